#pragma once
// The file-level end of every removal, rename and consolidation: one file to
// the bin or, where the bin would not keep it, to the quarantine folder with
// its origin recorded; one file moved to a free name; and the words in which
// a failure is shown to the user.
//
// Nothing here ever overwrites. Renames refuse a taken name, also one taken
// between a check and the call; a copy across volumes goes into a temporary
// file this call creates beside the destination, is forced to the device
// and its size checked, and only then takes the destination's name, before
// the source goes; a failed move removes only a copy this call made.
// Whatever step fails, or wherever the process is killed, the file is whole
// at its source or, once the move completed, at its destination: a copy cut
// short lies under a temporary name (plx_const::MOVE_TMP_PREFIX) that the
// walker skips and the link-temporary sweep removes once stale.
//
// GUI thread (the removal loop, undo and redo run there). Failures come back
// as values naming the file; the program's own refusals (names Windows would
// trim, folders, archive members) are is-a-directory errors, logged at error
// level, that change nothing on disk.

#include "platform/files.h"
#include "platform/os_error.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace plx_ui {

using plx_platform::FileResult;
using plx_platform::OsError;

// Where move_to_trash put a file.
struct TrashResult {
    FileResult result;                        // success, or why the file stayed where it was
    std::optional<QString> quarantine_path;   // its path in the quarantine; nothing: the bin has it
    bool ok() const { return result.ok(); }
    const OsError& error() const { return result.error(); }
};

// Sends one file away so that it stays recoverable: to the bin, or to the
// quarantine folder when that is forced, when the bin would delete it for
// good, or when the system has no bin. A quarantined file's way home is on
// the disk before it moves (quarantine_intents.h): when it cannot be written
// (a full disk) the file stays where it is and the error says why. A
// quarantine name taken in the meantime is passed over for the next free
// one.
TrashResult move_to_trash(const QString& path, bool force_quarantine = false);
// The same for the entry `name` of an open folder, which the absolute `path`
// names: the entry goes from that folder, wherever its path leads by now.
// A file whose volume has no trash folder only this user can use is
// quarantined too.
TrashResult move_to_trash_at(const plx_platform::OpenFolder& folder, const QByteArray& name, const QString& path,
                             bool force_quarantine = false);

// Moves one file to `dst`, a free name the caller chose: a rename, or across
// volumes a copy (times and permission bits kept) and the removal of the
// source. Fails with the "exists" error when `dst` is taken by then.
FileResult _move_file(const QString& src, const QString& dst);

// _move_file for a file named in an open folder, to a name in another: the
// rename goes by the open folders, without resolving their paths again.
// `src` and `dst` are the paths the names stand for (the checks, a copy
// across volumes and the errors use them).
FileResult _move_file_at(const plx_platform::OpenFolder& src_folder, const QByteArray& src_name,
                         const plx_platform::OpenFolder& dst_folder, const QByteArray& dst_name, const QString& src,
                         const QString& dst);

// A path in `folder` that did not exist at the time of the call: the base
// name of `name`, else stem + "_" + i + extension for i = 1, 2, 3 … (the
// extension from the last dot; a leading dot starts none).
QString unique_dest(const QString& folder, const QString& name);

// Both lie on one volume.
bool same_volume(const QString& file, const QString& folder);

// True, with base name + ": " + err_trimmed_name appended to `errors`, when
// Windows would act on another file than the name says.
bool _refuse_trimmed_name(const QString& path, QStringList& errors);

// The reason shown to the user after the file's base name and ": ": in use,
// blocked by the ransomware guard, no permission, or the error's own text
// with every absolute path cut to its base name.
QString _removal_reason(const OsError& error);

// Windows' Controlled Folder Access is on; read once, kept for the run.
bool _ransomware_guard_on();

// The system calls a removal makes, one step each, and the answers only
// Windows gives. The real steps by default; a test's fake fails any one of
// them, or plays a Windows bin that would delete a file for good.
class RemovalSystem {
public:
    virtual ~RemovalSystem() = default;
    virtual bool delete_would_be_permanent(const QString& path);
    virtual FileResult rename_no_replace(const QString& from, const QString& to);
    // The same move between names in open folders; `from` and `to` are the
    // paths they stand for. Here it asks rename_no_replace(from, to), so a
    // test's system that fails that step fails this one too; the real system
    // renames relative to the open folders.
    virtual FileResult rename_no_replace_at(const plx_platform::OpenFolder& from_folder, const QByteArray& from_name,
                                            const plx_platform::OpenFolder& to_folder, const QByteArray& to_name,
                                            const QString& from, const QString& to);
    virtual FileResult create_exclusive(const QString& path, unsigned mode, plx_platform::NativeFile* out);
    // One piece of a copy into `path`.
    virtual FileResult write(plx_platform::NativeFile& file, const char* data, std::int64_t size, const QString& path);
    virtual FileResult sync(plx_platform::NativeFile& file, const QString& path);
    // The source's removal after a copy.
    virtual FileResult remove_source(const QString& path);
    // The same for a source named in its open folder (`path` is the path it
    // stands for). Here it asks remove_source(path), as the open-folder
    // rename does; the real system removes the name from the folder.
    virtual FileResult remove_source_at(const plx_platform::OpenFolder& folder, const QByteArray& name,
                                        const QString& path);
    // The whole quarantine index, written atomically.
    virtual bool write_index(const QString& path, const QByteArray& bytes, QString* why);
    // Lines appended to the quarantine intents and forced to the device;
    // on failure the file is cut back to what it held.
    virtual FileResult write_intents(const QString& path, const QByteArray& lines);
    // A whole copy across volumes takes its name (never replacing one).
    virtual FileResult rename_into_place(const QString& temp, const QString& dst);
};

// The system in force: the real one, or a test's (Seam<RemovalSystem>).
RemovalSystem& removal_system();

namespace detail {
// Forgets the ransomware guard's memo (tests).
void reset_ransomware_memo();
// The size of the pieces a copy across volumes reads and writes.
inline constexpr std::int64_t MOVE_COPY_CHUNK = 1 << 20;
// Quarantine names tried when each is taken between its choice and the move.
inline constexpr int QUARANTINE_NAME_ATTEMPTS = 16;
}  // namespace detail

}  // namespace plx_ui
