#pragma once
// What the system tells about one directory entry: its kind, physical
// identity (device, inode, link count), owner, size and times.

#include "platform/os_error.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace plx_platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;        // the file index on Windows
    std::uint64_t link_count = 0;   // names that share the data; at least 1
};

enum class EntryType { Regular, Directory, Symlink, Other };

struct EntryStatus {
    EntryType type = EntryType::Other;
    FileIdentity id;
    std::int64_t size = 0;
    bool owned_by_current_user = false;
    bool owned_by_root = false;   // the system's administrator (uid 0)
    double atime = 0.0;   // seconds since the epoch, with a fraction
    double mtime = 0.0;
    unsigned mode = 0;    // POSIX permission bits (0 where the system has none)
    // Windows file attributes (cloud placeholders, reparse points); 0 where
    // the system has none, as here.
    std::uint32_t attributes = 0;
};

// The entry at `path`, following a final symbolic link when `follow` is true
// (then a dangling link fails). nullopt with *error set on failure.
std::optional<EntryStatus> entry_status(const QString& path, bool follow, OsError* error = nullptr);

}  // namespace plx_platform
