/*
 * Sorts (size, index) pairs with a radix sort, lowest digit first, and falls back to std::sort for
 * short lists or input the passes would order wrongly. Each pass is stable, so equal sizes keep
 * their rising index order.
 */
#include "core/size_order.h"

#include <algorithm>
#include <array>

namespace plx_const {

void sort_by_size(std::vector<SizeAt>& pairs) {
    constexpr std::size_t FEW = 256;
    const auto by_index = [](const SizeAt& a, const SizeAt& b) { return a.second < b.second; };
    const bool sizes_ok =
        std::none_of(pairs.begin(), pairs.end(), [](const SizeAt& p) { return p.first < 0; });
    // A radix sort keeps the order of equal sizes: the pairs must come by
    // index, as every caller makes them.
    if (pairs.size() < FEW || !sizes_ok || !std::is_sorted(pairs.begin(), pairs.end(), by_index)) {
        std::sort(pairs.begin(), pairs.end());
        return;
    }
    constexpr int DIGIT_BITS = 11;
    constexpr std::size_t BUCKETS = std::size_t(1) << DIGIT_BITS;
    std::uint64_t largest = 0;
    for (const SizeAt& p : pairs) largest = std::max(largest, std::uint64_t(p.first));
    std::vector<SizeAt> other(pairs.size());
    // Stops once no size has higher bits: a largest size of 3,000,000 needs 22 bits, so two
    // passes.
    for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += DIGIT_BITS) {
        std::array<std::size_t, BUCKETS> start{};
        for (const SizeAt& p : pairs) ++start[(std::uint64_t(p.first) >> shift) & (BUCKETS - 1)];
        std::size_t at = 0;
        // Turns counts into first positions: 3, 0, 2 becomes 0, 3, 3.
        for (std::size_t& s : start) at += std::exchange(s, at);
        for (const SizeAt& p : pairs) other[start[(std::uint64_t(p.first) >> shift) & (BUCKETS - 1)]++] = p;
        pairs.swap(other);
    }
}

}  // namespace plx_const
