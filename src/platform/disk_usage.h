#pragma once
// What a file takes on its volume and whether the user may change it, as the
// property rows of a file show them.

#include <QString>

#include <cstdint>
#include <optional>

namespace plx_platform {

// Bytes the file at `path` (links followed) takes on its volume: on Windows
// the compressed file size the system reports; on Linux the allocated blocks
// times 512. nullopt when the file cannot be examined.
std::optional<std::int64_t> size_on_disk(const QString& path);

// The size from the two halves of a compressed-size answer. The low half
// 0xFFFFFFFF is also the failure value: it is a failure only when the system
// reports an error with it (`last_error` non-zero), since a file of such a
// size answers the same low half with no error.
std::optional<std::int64_t> compressed_size(std::uint32_t high, std::uint32_t low, std::uint32_t last_error);

// Whether the current user may write the file: on Windows the read-only
// attribute decides; on Linux the system's access check. nullopt when it
// cannot be told (the file is gone).
std::optional<bool> may_write(const QString& path);

// Windows file attribute of hidden files; no file has it on Linux.
inline constexpr std::uint32_t HIDDEN_ATTRIBUTE = 2;

}  // namespace plx_platform
