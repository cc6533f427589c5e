/*
 * Defines malloc, free and their relatives over glibc's internal entry points and keeps two
 * process-wide atomic counters: the bytes now held and their highest value. Blocks count at the
 * size malloc_usable_size reports, so allocator rounding is included. Allocating wrappers add
 * after glibc succeeds, and free subtracts before the block goes back. A caller resets the peak,
 * runs its work, then reads the peak.
 */
#include "heap_meter.h"

#include <atomic>
#include <cstddef>
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::int64_t> in_use{0};
std::atomic<std::int64_t> peak{0};

void added(void* p) {
    if (!p) return;
    // fetch_add returns the total before the addition, so the size is added again to get the new
    // one.
    const std::int64_t now = in_use.fetch_add(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                             std::int64_t(malloc_usable_size(p));
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this total is stored or a higher one
    // is found.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void removed(void* p) {
    if (p) in_use.fetch_sub(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

namespace plx_bench {
std::int64_t heap_in_use() { return in_use.load(); }
void reset_heap_peak() { peak.store(in_use.load()); }
std::int64_t heap_peak() { return peak.load(); }
}  // namespace plx_bench

extern "C" {

void* malloc(std::size_t n) {
    void* p = __libc_malloc(n);
    added(p);
    return p;
}

void* calloc(std::size_t count, std::size_t n) {
    void* p = __libc_calloc(count, n);
    added(p);
    return p;
}

void* realloc(void* old, std::size_t n) {
    // Measured before the call, since the old block may be gone afterwards.
    const std::int64_t before = old ? std::int64_t(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (p) {
        in_use.fetch_sub(before, std::memory_order_relaxed);
        added(p);
    } else if (n == 0) {
        in_use.fetch_sub(before, std::memory_order_relaxed);   // glibc frees the block
    }
    return p;
}

void free(void* p) {
    removed(p);
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t n) {
    void* p = __libc_memalign(alignment, n);
    added(p);
    return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    void* p = memalign(alignment, n);
    if (!p) return 12;   // ENOMEM
    *out = p;
    return 0;
}

}  // extern "C"
