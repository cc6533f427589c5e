#include "platform/memory_advice.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

void reuse_freed_blocks(std::size_t reuse_bytes, std::size_t keep_free_bytes) {
#if defined(__GLIBC__)
    const auto as_int = [](std::size_t n) { return int(std::min<std::size_t>(n, INT_MAX)); };
    // Setting either also stops glibc from moving both limits on its own.
    ::mallopt(M_MMAP_THRESHOLD, as_int(reuse_bytes));
    ::mallopt(M_TRIM_THRESHOLD, as_int(keep_free_bytes));
#else
    (void)reuse_bytes;
    (void)keep_free_bytes;
#endif
}

}  // namespace plx_platform
