#pragma once
// Hints to the system about how the program will use a block of memory.

#include <cstddef>

namespace plx_platform {

// A large block about to be filled once and read often: back it with huge
// pages where the system offers them, so filling it costs a few hundred page
// faults instead of one per 4 KiB (fresh memory is expensive to fault in,
// above all in virtual machines). Only a hint: nothing happens elsewhere.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace plx_platform
