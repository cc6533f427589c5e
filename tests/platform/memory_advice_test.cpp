#include "platform/memory_advice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// After reuse_freed_blocks a block below the limit comes from the heap, not
// from a mapping of its own, and stays there for the next one once freed:
// the next task finds its pages already faulted in.
TEST(ReuseFreedBlocks, ALargeBlockIsServedFromTheHeapAndKeptAfterFree) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "only glibc's allocator takes these settings";
#else
    constexpr std::size_t BLOCK = std::size_t(40) << 20;
    plx_platform::reuse_freed_blocks(std::size_t(128) << 20, std::size_t(128) << 20);
    const std::size_t mapped_before = mallinfo2().hblkhd;
    void* block = std::malloc(BLOCK);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, BLOCK);
    EXPECT_EQ(mallinfo2().hblkhd, mapped_before) << "no mapping of its own";
    std::free(block);
    EXPECT_GE(mallinfo2().fordblks, BLOCK) << "kept as free heap for the next task";
#endif
}
