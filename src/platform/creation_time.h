#pragma once
// When a file was created, as far as the system records it.

#include <QString>

#include <optional>

namespace plx_platform {

// Seconds since the epoch at which the file at `path` (links followed) was
// created: on Linux the birth time that statx reports, 0.0 when the file
// system keeps none; on Windows the creation time of the file's status.
// nullopt when the file cannot be examined. Never blocks on a named pipe.
std::optional<double> creation_time(const QString& path);

}  // namespace plx_platform
