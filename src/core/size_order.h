#pragma once
// Putting files in order of size, the first step of every search for files
// that share one: a hundred thousand sizes sorted in a few passes over them.
//
//     std::vector<SizeAt> by_size = ...;   // (size, index), rising index
//     plx_const::sort_by_size(by_size);    // as std::sort would leave them

#include <cstdint>
#include <utility>
#include <vector>

namespace plx_const {

using SizeAt = std::pair<std::int64_t, std::uint32_t>;   // a size and where it is

// Sorts by size, then by index: the order std::sort gives pairs.
void sort_by_size(std::vector<SizeAt>& pairs);

}  // namespace plx_const
