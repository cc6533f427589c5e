/*
 * Hands out aligned pieces by moving a pointer through the newest block; pieces are not freed
 * singly, but with the blocks that hold them.
 */
#include "app/block_room.h"

#include "platform/memory_advice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace plovex {

namespace {

constexpr std::size_t HUGE_BLOCK = std::size_t(2) << 20;

}  // namespace

void BlockRoom::Free::operator()(void* p) const { std::free(p); }

void* BlockRoom::take(std::size_t bytes, std::size_t align) {
    const std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(room_) % align) % align;
    if (!room_ || pad + bytes > left_) {
        std::size_t size = std::max(next_block_, bytes);
        void* block = nullptr;
        if (size >= HUGE_BLOCK) {
            // aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB.
            size = (size + HUGE_BLOCK - 1) / HUGE_BLOCK * HUGE_BLOCK;
            block = std::aligned_alloc(HUGE_BLOCK, size);
            if (block) plx_platform::advise_huge_pages(block, size);
        } else {
            block = std::malloc(size);   // aligned for any type
        }
        if (!block) throw std::bad_alloc();
        blocks_.emplace_back(block);
        room_ = static_cast<std::byte*>(block);
        left_ = size;
        next_block_ = HUGE_BLOCK;
        // The new block holds at least `bytes` and needs no padding, so this recurses once; what
        // was left of the old block goes unused.
        return take(bytes, align);
    }
    std::byte* const at = room_ + pad;
    room_ = at + bytes;
    left_ -= pad + bytes;
    return at;
}

void BlockRoom::take_blocks(BlockRoom&& other) {
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    other.blocks_.clear();
    // The other no longer owns this room; its next take() must start a new block.
    other.room_ = nullptr;
    other.left_ = 0;
}

}  // namespace plovex
