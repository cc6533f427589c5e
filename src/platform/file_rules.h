#pragma once
// How this system's file calls treat names and contention: the one place
// where Windows and POSIX differ in ways the careful file helpers must know.
// Tests swap in a fake (Seam<FileSystemRules>) to play Windows' rules here.

#include "platform/os_error.h"

#include <QString>

#include <chrono>

namespace plx_platform {

class FileSystemRules {
public:
    virtual ~FileSystemRules() = default;
    // True where the file API strips trailing spaces and dots from a name
    // component, so that "a.jpg." opens "a.jpg" (Windows).
    virtual bool strips_trailing_dots() const = 0;
    // True where "name:stream" after the drive names an alternate data stream
    // of the file "name" (NTFS), so writing it can create "name" as a side
    // effect. False on POSIX, where a colon is part of the name.
    virtual bool names_carry_streams() const = 0;
    // A failure that means another process holds the file open and that may
    // clear if we wait a moment: Windows sharing and lock violations (32, 33),
    // and an access-denied failure that carries no Windows code.
    virtual bool is_lock_error(const OsError& error) const = 0;
    // A failure of a rename over a held target that is worth retrying:
    // Windows errors 5, 32 and 33.
    virtual bool is_replace_retryable(const OsError& error) const = 0;
    // Waits between retries (a fake returns at once and counts).
    virtual void pause(std::chrono::milliseconds wait) = 0;
    // Forces a folder's entries (a rename into it) to the device, as
    // plx_platform::sync_folder; a fake can make it fail.
    virtual FileResult sync_folder(const QString& folder) = 0;
};

FileSystemRules& file_system_rules();

}  // namespace plx_platform
