#pragma once
// Counts the heap bytes in use, for benchmarks that report a peak. Linking
// heap_meter.cpp replaces malloc and friends in the whole executable (the
// C++ allocator and libraries such as libjpeg included) with counting
// wrappers around glibc's own allocator.

#include <cstdint>

namespace plx_bench {

std::int64_t heap_in_use();
// Starts a new peak at the bytes in use now.
void reset_heap_peak();
std::int64_t heap_peak();

}  // namespace plx_bench
