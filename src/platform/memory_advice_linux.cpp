#include "platform/memory_advice.h"

#include <cstdint>
#include <sys/mman.h>

namespace plx_platform {

void advise_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + size) & ~(HUGE_PAGE - 1);
    // Only whole huge pages inside the block: the advice must not reach
    // memory that belongs to anything else.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace plx_platform
