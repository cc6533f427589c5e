/*
 * Joins two 32-bit halves into one signed byte count.
 */
#include "platform/disk_usage.h"

namespace plx_platform {

std::optional<std::int64_t> compressed_size(std::uint32_t high, std::uint32_t low, std::uint32_t last_error) {
    if (low == 0xFFFF'FFFFu && last_error != 0) return std::nullopt;
    // Widened before the shift: high 1, low 0 gives 4294967296.
    return std::int64_t(std::uint64_t(high) << 32 | low);
}

}  // namespace plx_platform
