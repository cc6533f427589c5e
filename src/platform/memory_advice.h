#pragma once
// Hints to the system about how the program will use a block of memory.

#include <cstddef>

namespace plx_platform {

// A large block about to be filled once and read often: back it with huge
// pages where the system offers them, so filling it costs a few hundred page
// faults instead of one per 4 KiB (fresh memory is expensive to fault in,
// above all in virtual machines). Only a hint: nothing happens elsewhere.
void advise_huge_pages(void* data, std::size_t size);

// For a process that allocates and frees blocks of the same large sizes one
// task after another (a pool worker decoding picture after picture): serve
// blocks of up to `reuse_bytes` from the process's heap instead of mapping
// each afresh, and keep up to `keep_free_bytes` of freed heap for the next
// task instead of handing it back at once. A fresh mapping costs a page
// fault for every 4 KiB as it is filled (a 12-megapixel RGB picture: about
// 9,000), dear above all in virtual machines. Process-wide and for the rest
// of its life; only a hint: nothing happens where the allocator has no such
// settings.
void reuse_freed_blocks(std::size_t reuse_bytes, std::size_t keep_free_bytes);

}  // namespace plx_platform
