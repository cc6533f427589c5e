#pragma once
// A whole file copied to a new name, its bytes moved inside the kernel
// (copy_file_range, else sendfile) where the system can, as the standard
// library's plain copies move them; through a buffer where it cannot.

#include "platform/file_identity.h"
#include "platform/os_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace plx_platform {

// Copies the regular file `from` (links followed) to `to`, created new:
// never over an existing name ("exists"), mode 0600 until it holds every
// byte, then `from`'s permission bits and times, set through the open file
// where the file system keeps them.
// On a failure `to` is removed again and the error names `from` when the
// source could not be opened or read, `to` for every step on the new file.
// `made` gets the new file's status as it was finished. No sync.
FileResult copy_to_new_file(const QString& from, const QString& to, EntryStatus* made = nullptr);

// Makes the unnamed files copy_to_new_name fills; tests put in one that
// refuses, as some file systems do.
class UnnamedFiles {
public:
    virtual ~UnnamedFiles() = default;
    // A new file without a name in the folder `folder`, open for writing,
    // mode 0600; -1 with errno set when it cannot be made.
    virtual int open_in(const QByteArray& folder);
};
UnnamedFiles& unnamed_files();

// copy_to_new_file's copy made without a name in `to`'s folder, which takes
// `to` only once it holds every byte, its permission bits and its times: no
// half-written file is ever seen under any name, a failure or a crash leaves
// nothing, and an existing `to` is never replaced ("exists", naming `to`).
// Nothing when that folder's file system makes no unnamed files, or they
// cannot be given a name: then nothing was made, and the caller stages the
// copy under a name of its own.
std::optional<FileResult> copy_to_new_name(const QString& from, const QString& to, EntryStatus* made = nullptr);

class NativeFile;
// The same two copies from the regular file `source`, already open for
// reading at its start (`from` names it in errors): the bytes of that very
// file, whatever its path names by now.
FileResult copy_to_new_file(const NativeFile& source, const QString& from, const QString& to,
                            EntryStatus* made = nullptr);
std::optional<FileResult> copy_to_new_name(const NativeFile& source, const QString& from, const QString& to,
                                           EntryStatus* made = nullptr);

namespace detail {
// Copies the rest of `in` (from its position) to `out` (at its position)
// inside the kernel. False when the kernel would not or failed, or met the
// end before `expected` bytes (some file systems copy nothing this way):
// both positions then stand after the bytes copied, and reading and writing
// carry on from there. Not tried for an expected 0: some files report no
// size and still have contents.
bool send_rest(int in, int out, std::int64_t expected);
}  // namespace detail

}  // namespace plx_platform
