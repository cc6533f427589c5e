#pragma once
// Thin wrappers over the system's file calls, each returning its failure as a
// value. Paths are absolute or relative QStrings in the program's encoding;
// nothing here retries, logs or decides policy (core/file_ops.h does).

#include "platform/file_identity.h"
#include "platform/os_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

class QFile;

namespace plx_platform {

// Opens a regular file (links followed) for reading into `file`. Anything
// else — a folder, a named pipe, a device — fails without blocking: opening a
// pipe with no writer would otherwise wait for ever.
bool open_regular_for_read(const QString& path, QFile& file);

// Replaces `to` when it exists (one atomic step on POSIX).
FileResult rename_replace(const QString& from, const QString& to);
// Never replaces: fails with "exists" when `to` is present, also when it
// appears between a check and the call (renameat2 RENAME_NOREPLACE, or
// link + unlink for files on file systems without it).
FileResult rename_no_replace(const QString& from, const QString& to);
class NativeFile;

// A folder held open, so that names in it are reached without resolving the
// folder's path again (a batch of files in one folder). Names are native
// bytes; a QByteArray is always NUL-terminated. Closed when destroyed.
class OpenFolder {
public:
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    // The folder at `path`, symbolic links on the way followed as a path
    // naming a file in it would follow them.
    static std::optional<OpenFolder> open(const QString& path, OsError* error = nullptr);

    // The folder at the absolute `path` reached one name at a time without
    // following any symbolic link on the way ("/" itself excepted): a link
    // anywhere in the path fails with ELOOP or ENOTDIR.
    static std::optional<OpenFolder> open_without_links(const QString& path, OsError* error = nullptr);
    // The folder `name` inside this one, a symbolic link there never followed.
    std::optional<OpenFolder> child(const QByteArray& name, OsError* error = nullptr) const;
    // The folder `name` here leads to, a symbolic link there (and in its
    // target) followed: the caller checks what it reached.
    std::optional<OpenFolder> child_through_link(const QByteArray& name, OsError* error = nullptr) const;

    // The status of `name` in this folder; `follow` follows a symbolic link.
    std::optional<EntryStatus> status(const QByteArray& name, bool follow, OsError* error = nullptr) const;
    // The open folder's own status, whatever its path names by now.
    std::optional<EntryStatus> self_status(OsError* error = nullptr) const;
    // Removes the name `name` (never a folder) from this folder.
    FileResult remove(const QByteArray& name) const;
    // A new folder `name` here with POSIX mode `mode`; "exists" when taken.
    FileResult make_folder(const QByteArray& name, unsigned mode) const;
    // A new name `name` here for the file `existing` (a final symbolic link
    // followed); fails when `name` exists.
    FileResult link_from(const QString& existing, const QByteArray& name) const;
    // Renames `from` to `to` within this folder, replacing `to`.
    FileResult rename_replace(const QByteArray& from, const QByteArray& to) const;
    // A new regular file `name` here for writing; fails when the name exists.
    FileResult create_exclusive(const QByteArray& name, unsigned mode, NativeFile* out) const;
    // The regular file `name` here, never through a symbolic link, for
    // reading (`write` false) or reading and writing; anything else fails
    // without blocking.
    FileResult open_file(const QByteArray& name, bool write, NativeFile* out) const;
    // Forces the data of every file of this folder's file system to the device.
    FileResult sync_file_system() const;

private:
    friend class FolderListing;
    friend FileResult rename_no_replace_at(const OpenFolder&, const QByteArray&, const OpenFolder&, const QByteArray&);
    explicit OpenFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// rename_no_replace between a name in one open folder and a name in another
// (or the same).
FileResult rename_no_replace_at(const OpenFolder& from_folder, const QByteArray& from, const OpenFolder& to_folder,
                                const QByteArray& to);

// A new name `link_path` for the file `existing` (a final symbolic link is
// followed); fails when link_path exists.
FileResult make_link(const QString& existing, const QString& link_path);
// A symbolic link at `to` with the target text of the link `from`; fails
// when `to` exists (a link moves across volumes this way, as itself).
FileResult copy_link(const QString& from, const QString& to);
// Removes a name that is not a folder (a link itself, never what it points to).
FileResult remove_file(const QString& path);
// Removes `name` in the folder `parent` with everything under it, never
// following a symbolic link: each entry is looked at without following it,
// a folder is entered only when it opens as a real folder (O_NOFOLLOW) that
// belongs to the current user, and anything else is removed as the name it
// is (a link as the link). An entry swapped for a link while this runs is
// removed as that link, so nothing outside the tree is reached. Folders of
// other users, and anything deeper than `max_depth`, are left with what
// they hold. True when `name` is gone.
bool remove_tree_no_follow(const QString& parent, const QString& name, int max_depth = 64);
// Does not follow a final symbolic link where the system can avoid it.
FileResult set_mode(const QString& path, unsigned mode);
// A new folder with POSIX mode `mode` from its creation (the process umask
// can only narrow it); fails with "exists" when the name is taken.
FileResult make_folder(const QString& path, unsigned mode);
FileResult set_times(const QString& path, double atime, double mtime);
// Forces a folder's entries (a rename into it) to the device.
FileResult sync_folder(const QString& folder);
// Fills `out` from the system's secure random source.
bool secure_random(std::span<std::uint8_t> out);
std::int64_t current_process_id();

// A regular file opened once for positioned reads, with the identity, size
// and time it had when opened; closed when destroyed. Opening fails, without
// blocking, for anything but a readable regular file.
class PositionedFile {
public:
    PositionedFile() = default;
    PositionedFile(PositionedFile&& other) noexcept;
    PositionedFile& operator=(PositionedFile&& other) noexcept;
    PositionedFile(const PositionedFile&) = delete;
    PositionedFile& operator=(const PositionedFile&) = delete;
    ~PositionedFile();

    bool open(const QString& path);
    bool is_open() const { return fd_ >= 0; }
    FileIdentity identity() const { return id_; }
    std::int64_t size() const { return size_; }
    // Exactly out.size() bytes from `offset`; false on an error or a short file.
    bool read_at(std::int64_t offset, std::span<char> out) const;
    // Up to out.size() bytes from `offset`: how many were read, 0 at the end
    // of the file, -1 on an error.
    std::int64_t read_some_at(std::int64_t offset, std::span<char> out) const;
    // Still the size and modification time it had when opened.
    bool unchanged() const;
    void close();

private:
    int fd_ = -1;
    FileIdentity id_;
    std::int64_t size_ = 0;
    std::int64_t mtime_ns_ = 0;
};

// One open file, closed when destroyed.
class NativeFile {
public:
    NativeFile() = default;
    NativeFile(NativeFile&& other) noexcept;
    NativeFile& operator=(NativeFile&& other) noexcept;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;
    ~NativeFile();

    // A new file that did not exist before (fails when the name exists), for
    // writing, with POSIX mode `mode`.
    static FileResult create_exclusive(const QString& path, unsigned mode, NativeFile* out);
    // A regular file opened for appending, created with POSIX mode `mode`
    // when missing; refuses a final symbolic link and anything but a
    // regular file. Each write lands at the end, whoever else appends.
    static FileResult open_append(const QString& path, unsigned mode, NativeFile* out);
    // An existing regular file for reading and writing, not truncated.
    // Refuses a final symbolic link and anything but a regular file.
    static FileResult open_existing_rw(const QString& path, NativeFile* out);
    // An existing regular file (links followed) for reading. Anything else —
    // a folder, a named pipe, a device — fails without blocking: a read of a
    // pipe whose writer never writes would otherwise wait for ever.
    static FileResult open_read(const QString& path, NativeFile* out);

    bool is_open() const { return fd_ >= 0; }
    // Writes every byte (retrying short writes); fails on the first error.
    FileResult write_all(const char* data, std::int64_t size);
    FileResult write_all(const QByteArray& bytes) { return write_all(bytes.constData(), bytes.size()); }
    // Up to `max_bytes` from the current position; an empty array at the end.
    FileResult read_some(std::int64_t max_bytes, QByteArray* out);
    // Up to `max_bytes` from `offset` (fewer only at the end), leaving the
    // position where it was.
    FileResult read_at(std::int64_t offset, std::int64_t max_bytes, QByteArray* out) const;
    FileResult sync();   // data and metadata to the device
    // Cuts (or extends with zero bytes) the file to `size` bytes.
    FileResult truncate(std::int64_t size);
    std::optional<EntryStatus> status(OsError* error = nullptr) const;
    FileResult close();
    // The system's descriptor, for the platform layer's own calls on it.
    int native_handle() const { return fd_; }

private:
    friend class OpenFolder;
    explicit NativeFile(int fd) : fd_(fd) {}
    // Takes `fd`, opened with O_NONBLOCK, when it is a regular file (and
    // clears that flag); closes it and fails otherwise.
    static FileResult adopt_regular(int fd, NativeFile* out);
    int fd_ = -1;
};

}  // namespace plx_platform
