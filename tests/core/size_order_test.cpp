// The order of sizes that every search for files of one size starts from:
// the same as std::sort's, however the sizes fall.

#include "core/size_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using plx_const::SizeAt;

namespace {

// The index is kept beside each size, so equal sizes are still different elements and their order
// can be checked. Sizes 5, 3, 5 become (5,0), (3,1), (5,2).
std::vector<SizeAt> pairs_of(const std::vector<std::int64_t>& sizes) {
    std::vector<SizeAt> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) out.emplace_back(sizes[i], std::uint32_t(i));
    return out;
}

}  // namespace

TEST(SortBySize, GivesStdSortsOrder) {
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    struct Case {
        const char* what;
        std::vector<std::int64_t> sizes;
    };
    std::vector<Case> cases;
    const auto drawn = [&](std::size_t n, std::int64_t below) {
        std::vector<std::int64_t> sizes(n);
        // The remainder lies in 0 to below - 1, so below must be positive; drawn(20, 1000) gives
        // sizes from 0 to 999.
        for (auto& s : sizes) s = std::int64_t(random() % std::uint64_t(below));
        return sizes;
    };
    cases.push_back({"few sizes, many repeats", drawn(5000, 40)});
    cases.push_back({"sizes past 4 GiB", drawn(5000, std::int64_t(1) << 45)});
    cases.push_back({"the largest sizes", drawn(3000, INT64_MAX)});
    cases.push_back({"fewer than a pass is worth", drawn(20, 1000)});
    std::vector<std::int64_t> with_negative = drawn(1000, 100);
    with_negative[500] = -1;
    cases.push_back({"a negative size", with_negative});
    cases.push_back({"all zero", std::vector<std::int64_t>(1000, 0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SizeAt> got = pairs_of(c.sizes), want = got;
        std::sort(want.begin(), want.end());
        plx_const::sort_by_size(got);
        EXPECT_EQ(got, want);
    }
    // Pairs not in index order are sorted all the same.
    std::vector<SizeAt> shuffled = pairs_of(drawn(2000, 50)), want;
    // In the cases above equal sizes start out in index order, so a stable sort by size alone
    // would pass. Shuffling makes the order among equals count.
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    want = shuffled;
    std::sort(want.begin(), want.end());
    plx_const::sort_by_size(shuffled);
    EXPECT_EQ(shuffled, want);
}
