#pragma once
// Room for many small things that live as long as their list, carved from
// blocks that never move: the first block small (a small list costs little),
// each next one of 2 MiB on huge pages where the system offers them. Every fresh page of memory costs a fault (dear in a virtual machine,
// and a lock other threads wait on); a huge page costs one for 512 of them.
// A library's worth of names or records then costs a few dozen faults.
//
// Threads: one at a time.

#include <cstddef>
#include <memory>
#include <vector>

namespace plovex {

class BlockRoom {
public:
    BlockRoom() = default;
    BlockRoom(BlockRoom&&) noexcept = default;
    BlockRoom& operator=(BlockRoom&&) noexcept = default;

    // `bytes` of room aligned to `align` (at most 16), valid while this
    // holds its blocks; never touched here.
    void* take(std::size_t bytes, std::size_t align);
    // Takes the other's blocks: what it gave stays valid.
    void take_blocks(BlockRoom&& other);

private:
    struct Free {
        void operator()(void* p) const;
    };
    std::vector<std::unique_ptr<void, Free>> blocks_;
    std::byte* room_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_block_ = std::size_t(256) << 10;   // then 2 MiB
};

}  // namespace plovex
