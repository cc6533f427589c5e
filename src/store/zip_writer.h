#pragma once
// The one ZIP writer of the program: files of the user's into a new archive
// that is read back whole before it is given its name.
//
// Every entry is compressed with Deflate under its UTF-8 name and the file's
// modification time; ZIP64 is used where a size needs it. The archive is
// written into target + ".part", created for this call only (a file already
// of that name is left alone and the call fails), then read back to the end
// of every entry: each entry's CRC, size and name, and the entry count, must
// match what was written. Only then does the ".part" take the target's name,
// never replacing a file that appeared there meanwhile. On any failure the
// file this call made is removed while its name still holds it, and nothing
// else is touched.
//
// A time the ZIP date cannot hold (before 1980 or after 2107, local time)
// fails the archive: the format would silently store another date.
// A source missing at writing time is left out (a missing name is no
// failure); any other read error fails the archive.
//
// Memory stays flat: files are streamed in 1 MiB pieces. Any thread; not
// re-entrant per target. libarchive stays inside the .cpp.

#include "platform/os_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace plx_archive {

inline constexpr std::int64_t ZIP_WRITE_CHUNK = 1 << 20;
inline constexpr int ZIP_PUBLISH_ATTEMPTS = 8;
inline constexpr int ZIP_MIN_YEAR = 1980;
inline constexpr int ZIP_MAX_YEAR = 2107;

struct ZipSource {
    QString name;   // the entry name, "/"-separated
    QString path;   // the file whose bytes it holds
    // Reads the entry's bytes whole when its turn comes (an archive
    // member), instead of `path`; written under the time of writing. An
    // answer of nothing leaves the entry out (see left_out).
    std::function<std::optional<QByteArray>()> read_whole;
};

// Test seams: a failure at a write, a change to the output before it is
// read back.
struct ZipWriteHooks {
    // Asked before each write to the output with the bytes already written
    // and the size of this write: an error fails the write.
    std::function<std::optional<plx_platform::OsError>(std::int64_t written, std::int64_t size)> before_write;
    // Called with the finished ".part" before it is read back.
    std::function<void(const QString& part)> before_verify;
};

struct ZipWriteOptions {
    // When the target name is taken at the moment of publishing: the next
    // name to try (nothing: the call fails). Asked at most
    // ZIP_PUBLISH_ATTEMPTS times.
    std::function<QString(const QString& taken)> next_target;
    ZipWriteHooks hooks;
    // Asked before each entry is written (done = its position) and before
    // each is read back (done = sources + its position), with total = twice
    // the sources: false stops the call, which then fails as cancelled.
    std::function<bool(std::size_t done, std::size_t total)> progress;
    // A source missing at writing time fails the archive instead of being
    // left out.
    bool missing_fails = false;
};

struct ZipWriteReport {
    bool ok = false;
    QString target;                               // where the archive now is
    std::optional<plx_platform::OsError> error;   // the system's error, when one caused the failure
    QString why;                                  // the failure in words (log and fallback text)
    std::vector<std::size_t> left_out;            // sources missing at writing time, by position
    std::size_t entries = 0;                      // entries written and verified
    bool cancelled = false;                       // the progress callback stopped it
};

ZipWriteReport write_verified_zip(const QString& target, const std::vector<ZipSource>& sources,
                                  const ZipWriteOptions& options = {});

// True when the ZIP date can hold this modification time (local time).
bool zip_can_hold_time(double mtime);

}  // namespace plx_archive
