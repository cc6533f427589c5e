/*
 * Checks that grouping from stored pairs gives what a fresh grouping gives, and that the cache
 * refuses to serve when it can't. A test builds a cache from a list of records, then reads its
 * pair arrays (a and b hold positions in that list) or asks for groups through edge_clusters or
 * _regroup_with_edges. The memo of digests goes into the build and comes back with the digests it
 * computed. Scoped seams switch array support and the pair budget for the length of a block, so
 * they have to be in place before the build they are meant for.
 */
#include "engine/grouping/edge_cache.h"

#include "core/file_identity.h"
#include "core/log.h"
#include "core/union_find.h"
#include "edge_fixtures.h"
#include "engine/match/similarity_index.h"
#include "i18n/i18n.h"
#include "engine/match/similarity_pair.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

using namespace plx_grouping;
using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::ScanResult;

namespace {

// Array support is forced on, because without it the build returns nothing and there would be no
// cache to look at.
const detail::EdgeSeams WITH_ARRAYS{.has_arrays = true};

PhotoPtr photo(const QString& path, std::vector<Hash> ph, std::vector<Hash> dh, std::int64_t size = 10) {
    return plx_models::make_photo(
        {.path = path, .size = size, .phash_ints = HashList(std::move(ph)), .dhash_ints = HashList(std::move(dh))});
}

// Collects log messages while it is in scope. The lock covers lines_ because publish and lines may
// run on different threads.
class LogLines final : public plx_log::Handler {
public:
    // The logger takes a shared pointer, but this object lives on the test's stack, so self_ has a
    // deleter that does nothing. The destructor has to take the handler out again, or the logger
    // would keep a pointer to a dead object.
    LogLines() : self_(std::shared_ptr<LogLines>(this, [](LogLines*) {})) { plx_log::LOG().add_handler(self_); }
    ~LogLines() override { plx_log::LOG().remove_handler(self_); }
    plx_log::Level level() const override { return plx_log::Level::Info; }
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock_);
        lines_ << r.message;
    }
    QStringList lines() const {
        std::lock_guard g(lock_);
        return lines_;
    }

private:
    std::shared_ptr<LogLines> self_;
    mutable std::mutex lock_;
    QStringList lines_;
};

// Sets as lists of paths, for comparing groupings.
std::vector<QStringList> paths_of(const ScanResult& sets) {
    // The order of sets and of the members in a set is kept, so two equal results agree in order
    // as well as in content.
    std::vector<QStringList> out;
    for (const auto& s : sets) {
        QStringList paths;
        for (const auto& p : s) paths << p->path;
        out.push_back(paths);
    }
    return out;
}

}  // namespace

// Every stored pair is judged at every distance exactly as the pair test
// judges it, and a regroup at every strength the cache serves gives the sets
// of a fresh grouping.
TEST(EdgeCache, JudgesEveryPairAsThePairTestAtEveryStrength) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    // Built at 80 % the cache serves 70 to 89 %; at 95 %, 95 to 97 %.
    for (const auto [seed, built_at] : {std::pair{1u, 80.0}, {2u, 80.0}, {3u, 95.0}}) {
        auto lib = plx_test::edge_library(600, seed);
        // The build may add to the memo, so it works on a copy and lib.digests stays as it was for
        // the fresh groupings below.
        Md5Cache memo = lib.digests;
        const auto cache = _build_similarity_edges(lib.infos, true, true, memo, built_at);
        ASSERT_TRUE(cache);
        // Floors for the random library: with hardly any pairs the loops below would pass without
        // having compared much.
        ASSERT_GT(cache->pair_count(), 500u);
        ASSERT_GT(cache->exact_a.size(), 5u);
        // Every bar a strength from 70 % up can set, and the widest.
        for (int d = 0; d <= 24 || d == 64; d = d == 24 ? 64 : d + 1) {
            // d runs from 0 to 24, jumps to 64 (all bits of a hash) and ends at 65, where neither
            // half of the loop condition holds.
            const auto match = detail::matching_pairs(*cache, d);
            for (std::size_t k = 0; k < cache->pair_count(); ++k)
                ASSERT_EQ(bool(match[k]), plx_similarity::_pair_matches(*lib.infos[std::size_t(cache->a[k])],
                                                                       *lib.infos[std::size_t(cache->b[k])], d))
                    << "seed " << seed << " pair " << k << " at " << d;
        }
        int served = 0;
        for (int p = 70; p <= 100; ++p) {
            // The band count decides which records meet as candidates. A strength that needs
            // another count could want pairs this cache has never stored, so it is passed over
            // here.
            if (plx_similarity::_optimal_lsh_bands(p, 64, cache->n) != cache->num_bands) continue;
            ++served;
            Md5Cache fresh_memo = lib.digests;
            const ScanResult fresh = build_groups(lib.infos, p, true, true, &fresh_memo);
            const ScanResult regrouped = _regroup_with_edges(lib.infos, *cache, p, true, &memo);
            EXPECT_EQ(paths_of(regrouped), paths_of(fresh)) << "seed " << seed << " at " << p << "%";
            ASSERT_EQ(regrouped.size(), fresh.size());
            for (std::size_t k = 0; k < fresh.size(); ++k) EXPECT_EQ(regrouped[k].label, fresh[k].label);
        }
        // Guards against a loop that skips everything. Three is the tightest case: the cache built
        // at 95 % serves 95, 96 and 97.
        EXPECT_GE(served, 3);
    }
}

TEST(EdgeCache, StoresEachPairOnceAndLeavesFlatFramesOut) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    // With h and its complement as the two values, the photos a and b meet again and again, in the
    // bands of both values. The arrays below must still hold the pair (0, 1) a single time.
    const Hash h = 0x0123456789ABCDEFull;
    // a and b agree in every band of two values; the flat frames agree with
    // each other in every band too.
    const PhotoList infos = {photo("/a.jpg", {h, ~h}, {1}), photo("/b.jpg", {h, ~h}, {1}, 11),
                             photo("/flat1.jpg", {0}, {0}, 12), photo("/flat2.jpg", {0}, {0}, 13)};
    Md5Cache memo;
    const auto cache = _build_similarity_edges(infos, false, true, memo, 90.0);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->a, std::vector<std::int32_t>{0});
    EXPECT_EQ(cache->b, std::vector<std::int32_t>{1});
    EXPECT_EQ(cache->phd, std::vector<std::int16_t>{0});
    EXPECT_EQ(cache->phdw, std::vector<std::int16_t>{EDGE_UNKNOWN});   // no crop windows
    EXPECT_EQ(cache->rotd, std::vector<std::int16_t>{EDGE_UNKNOWN});   // no rotations
    EXPECT_EQ(cache->dhd, std::vector<std::int16_t>{0});
    // The flat frames are in no pair but still count as records: n is 4, and the band count is the
    // one for 4 records, not for 2.
    EXPECT_EQ(cache->n, 4);
    EXPECT_EQ(cache->num_bands, plx_similarity::_optimal_lsh_bands(90.0, 64, 4));
    EXPECT_TRUE(cache->exact_a.empty());
}

TEST(EdgeCache, CropWindowsMatchOnlyWithinTheirTighterBar) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    // Seven variants each: index 0, then six crop windows. Only the windows
    // come close (3 bits); every other pair of variants is far apart.
    const Hash w = 0x00FF00FF00FF00FFull;
    // The two values at index 0 are complements, 64 bits apart, so the whole pictures can't match
    // at any bar used here.
    std::vector<Hash> pa = {0xAAAAAAAAAAAAAAAAull}, pb = {0x5555555555555555ull};
    for (int k = 0; k < 6; ++k) {
        // k + 1 makes the six windows of one photo differ from each other. Windows with the same k
        // are 0x7, so 3 bits, apart across the photos. Different k add to that: k = 0 and k = 2
        // differ by 1 ^ 3 = 2, one more bit, which makes 4. The smallest window distance is
        // therefore 3.
        pa.push_back(w ^ (Hash(k + 1) << 40));
        pb.push_back(w ^ (Hash(k + 1) << 40) ^ 0x7ull);
    }
    // Both photos get the same dHashes, so their dHash distance is 0 and the pHashes alone decide.
    std::vector<Hash> d(7, 0xF0F0F0F0F0F0F0F0ull);
    const PhotoList infos = {photo("/a.jpg", pa, d), photo("/b.jpg", pb, d, 11)};
    Md5Cache memo;
    const auto cache = _build_similarity_edges(infos, false, true, memo, 90.0);
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->pair_count(), 1u);
    EXPECT_EQ(cache->phdw[0], 3);
    // Above 6, the plain distance can't join the pair at the bars tried below. Whatever joins them
    // there is the window distance.
    EXPECT_GT(cache->phd[0], 6);
    // Max distance 6 (window bar 3) joins them; 4 (window bar 2) does not.
    EXPECT_EQ(detail::matching_pairs(*cache, 6), std::vector<std::uint8_t>{1});
    EXPECT_EQ(detail::matching_pairs(*cache, 4), std::vector<std::uint8_t>{0});
    EXPECT_EQ(detail::edge_clusters(infos, *cache, 90.0, true).size(), 1u);   // D = 6
    EXPECT_TRUE(detail::edge_clusters(infos, *cache, 94.0, true).empty());    // D = 4
}

TEST(EdgeCache, VetoedClipsNeverMatchHoweverClose) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    const Hash h = 0x0123456789ABCDEFull;
    // All four clips carry the same hashes, so colour and length alone can keep them apart.
    // Against a, clip b is 190 off in the first channel and c is twice as long, while d is 2 off
    // and one second longer.
    const auto clip = [&](const char* path, std::vector<double> colour, double secs) {
        return plx_models::make_photo({.path = path,
                                       .size = 10,
                                       .phash_ints = HashList({h}),
                                       .dhash_ints = HashList({h}),
                                       .video_color = plx_models::RealList(std::move(colour)),
                                       .video_secs = secs});
    };
    const PhotoList infos = {clip("/a.mp4", {10, 10, 10}, 60), clip("/b.mp4", {200, 10, 10}, 60),
                             clip("/c.mp4", {10, 10, 10}, 120), clip("/d.mp4", {12, 10, 10}, 61)};
    Md5Cache memo;
    const auto cache = _build_similarity_edges(infos, false, true, memo, 100.0);
    ASSERT_TRUE(cache);
    // 70 % is the loosest strength used in these tests. Even there b and c join nobody, so a veto
    // does not depend on the distance bar.
    EXPECT_EQ(paths_of(detail::edge_clusters(infos, *cache, 70.0, true)),
              (std::vector<QStringList>{{"/a.mp4", "/d.mp4"}}));
}

TEST(EdgeCache, ExactPairsByDigestWithTheMemo) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    plx_test::TempTree tree;
    const QByteArray body = plx_test::patterned_bytes(300'000);
    QByteArray middle = body;
    // The changed byte sits in the middle of 300,000, so comparing sizes, heads or tails can't
    // tell c from a. It takes a digest of the whole content.
    middle[150'000] = char(middle[150'000] ^ 1);   // equal head and tail, other middle
    const QString a = tree.write("a.bin", body), b = tree.write("b.bin", body), c = tree.write("c.bin", middle),
                  flat = tree.write("flat.png", body), gone = tree.path("gone.bin");
    // All records claim the same size, which makes them candidates for a digest comparison. The
    // file gone.bin is never written, so its digest can't be computed.
    const auto rec = [](const QString& path, std::vector<Hash> ph = {}, std::vector<Hash> dh = {}) {
        return photo(path, std::move(ph), std::move(dh), 300'000);
    };
    // The blank picture never enters a bucket, but joins its byte-identical copies.
    const PhotoList infos = {rec(a), rec(c), rec(gone), rec(b), rec(flat, {0}, {0})};
    Md5Cache memo;
    const auto cache = _build_similarity_edges(infos, true, true, memo, 90.0);
    ASSERT_TRUE(cache);
    // The copies at 0, 3 and 4 are stored as a star around the first one: (0, 3) and (0, 4), with
    // no (3, 4). Joining the pairs still gives one set of three.
    EXPECT_EQ(cache->exact_a, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(cache->exact_b, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(cache->pair_count(), 0u);
    EXPECT_EQ(memo.value(a).hex(), plx_const::file_md5(a));   // computed digests reach the memo
    EXPECT_TRUE(memo.contains(c));
    // A file that can't be read leaves no entry in the memo and takes part in no pair.
    EXPECT_FALSE(memo.contains(gone));
    EXPECT_EQ(paths_of(detail::edge_clusters(infos, *cache, 90.0, true)), (std::vector<QStringList>{{a, b, flat}}));

    // With every digest of a size known, no file is opened: the memo alone pairs them.
    const PhotoList ghosts = {rec("/nowhere/1"), rec("/nowhere/2"), rec("/nowhere/3")};
    const plx_const::Digest x{{1}}, y{{2}};
    Md5Cache known = {{"/nowhere/1", x}, {"/nowhere/2", y}, {"/nowhere/3", x}};
    const auto from_memo = _build_similarity_edges(ghosts, true, false, known, 90.0);
    ASSERT_TRUE(from_memo);
    EXPECT_EQ(from_memo->exact_a, std::vector<std::int32_t>{0});
    EXPECT_EQ(from_memo->exact_b, std::vector<std::int32_t>{2});
}

TEST(EdgeCache, NothingWithoutArraysOrOnAbort) {
    auto lib = plx_test::edge_library(200, 7);
    Md5Cache memo = lib.digests;
    {
        const detail::ScopedEdgeSeams seams({.has_arrays = false});
        EXPECT_FALSE(_build_similarity_edges(lib.infos, true, true, memo, 90.0));
    }
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    // Abort at the n-th check point, for every point the build passes.
    int points = 0;
    // This callback never aborts, as points only grows from 0. It counts how often the build asks,
    // and that count sets the abort points tried below.
    ASSERT_TRUE(_build_similarity_edges(lib.infos, true, true, memo, 90.0, [&] { return ++points < 0; }));
    ASSERT_GT(points, 200);
    // The first two checks, one in the middle and the very last. With >= the answer stays true
    // once it has turned true, and even an abort at the last check must give no cache.
    for (const int at : {1, 2, points / 2, points}) {
        int asked = 0;
        EXPECT_FALSE(_build_similarity_edges(lib.infos, true, true, memo, 90.0, [&] { return ++asked >= at; }))
            << "abort at check " << at;
    }
}

TEST(EdgeCache, SimilarOffGivesOnlyExactPairs) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    auto lib = plx_test::edge_library(300, 11);
    Md5Cache memo = lib.digests;
    const auto cache = _build_similarity_edges(lib.infos, true, false, memo, 90.0);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->pair_count(), 0u);
    // The band count is filled in although no similar pairs were looked for.
    EXPECT_EQ(cache->num_bands, plx_similarity::_optimal_lsh_bands(90.0, 64, 300));
    const auto exact_only = paths_of(detail::edge_clusters(lib.infos, *cache, 90.0, false));
    EXPECT_FALSE(exact_only.empty());
    // Asking for similar sets can't bring back what was never stored: at the loosest and the
    // strictest strength the result is still the exact sets.
    for (const double p : {70.0, 100.0}) EXPECT_EQ(paths_of(detail::edge_clusters(lib.infos, *cache, p, true)), exact_only);
}

// Clusters of records with one pHash each: cluster k of m records gives
// m(m − 1)/2 pairs, and no two clusters share a band.
PhotoList pair_clusters(std::initializer_list<int> sizes) {
    PhotoList out;
    // k starts at 1 because a hash of 0 is a flat frame and would form no pairs. The
    // multiplication repeats k in all 16 nibbles, which holds up to k = 15. At 16 it overflows to
    // 0x1111111111111110 and shares nibbles with the first cluster.
    Hash k = 1;
    for (const int m : sizes) {
        const Hash h = k++ * 0x1111111111111111ull;   // every nibble differs between clusters
        for (int i = 0; i < m; ++i)
            out.push_back(photo(QStringLiteral("/c/%1.jpg").arg(out.size()), {h}, {h}, std::int64_t(out.size())));
    }
    return out;
}

TEST(EdgeCache, BudgetEdge) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    // 1,999,000 + 990 + 10 = exactly 2,000,000 pairs.
    const PhotoList at_budget = pair_clusters({2000, 45, 5});
    Md5Cache memo;
    QStringList statuses;
    const auto status = [&](const QString& s) { statuses << s; };
    const auto cache = _build_similarity_edges(at_budget, false, true, memo, 90.0, {}, status);
    ASSERT_TRUE(cache);
    // A build that lands exactly on the budget is kept; giving up starts one pair later.
    EXPECT_EQ(cache->pair_count(), std::size_t(EDGE_BUDGET));
    // 17 bytes a pair: two 4-byte positions and four 2-byte distances make 16, and there is one
    // byte more. Exact pairs are off here, so they add nothing.
    EXPECT_EQ(cache->memory_bytes(), std::size_t(EDGE_BUDGET) * 17);
    EXPECT_EQ(statuses.first(), QStringLiteral("Building fast-regroup index… 0/2,050"));
    // The count moves on while the pairs are made, to its end.
    EXPECT_EQ(statuses.last(), QStringLiteral("Building fast-regroup index… 2,050/2,050"));

    LogLines log;
    statuses.clear();
    // The extra cluster of two adds a single pair, which makes 2,000,001 and is enough to give up.
    EXPECT_FALSE(_build_similarity_edges(pair_clusters({2000, 45, 5, 2}), false, true, memo, 90.0, {}, status));
    EXPECT_EQ(statuses.last(), QStringLiteral("Too many candidate pairs to cache — regrouping the slow way"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "[regroup] edge cache abandoned above 2000000 pairs (2052 photos) — falling back to a full recompute")));
}

// The index's texts are the language's.
TEST(EdgeCache, StatusTextsSpeakTheLanguage) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    plx_i18n::set_language(QStringLiteral("de"));
    Md5Cache memo;
    QStringList statuses;
    const auto status = [&](const QString& s) { statuses << s; };
    ASSERT_TRUE(_build_similarity_edges(pair_clusters({1200, 6}), false, true, memo, 90.0, {}, status));
    EXPECT_EQ(statuses.first(), QString::fromUtf8("Index für schnelles Neugruppieren wird erstellt… 0/1.206"));
    EXPECT_EQ(statuses.last(), QString::fromUtf8("Index für schnelles Neugruppieren wird erstellt… 1.206/1.206"));
    // Clusters of 6 and 2 give 15 + 1 = 16 pairs, above a budget of 10, so the German text for
    // giving up shows without millions of pairs.
    const detail::ScopedEdgeSeams tight({.has_arrays = true, .budget = 10});
    statuses.clear();
    EXPECT_FALSE(_build_similarity_edges(pair_clusters({6, 2}), false, true, memo, 90.0, {}, status));
    EXPECT_EQ(statuses.last(), QString::fromUtf8("Zu viele Kandidatenpaare für den Zwischenspeicher — es wird auf dem "
                                                 "langsamen Weg neu gruppiert"));
    // The language outlives this test, and other tests here compare English texts, so it is set
    // back.
    plx_i18n::set_language(QStringLiteral("en"));
}

TEST(EdgeCache, ServesOnlyTheListItWasBuiltFrom) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    auto lib = plx_test::edge_library(50, 5);
    Md5Cache memo = lib.digests;
    const auto cache = _build_similarity_edges(lib.infos, true, true, memo, 90.0);
    ASSERT_TRUE(cache);
    EXPECT_NO_THROW(_regroup_with_edges(lib.infos, *cache, 90.0, true));
    PhotoList reordered = lib.infos;
    // The same records in another order: the cache stores positions, so its pairs would now name
    // the wrong photos.
    std::swap(reordered[0], reordered[1]);
    PhotoList rescanned;   // the same files analysed again: other records
    // The edit changes nothing, so the copies have equal values but are new objects. Equal content
    // is not enough for the cache to accept a list.
    for (const auto& p : lib.infos) rescanned.push_back(plx_models::copy_photo_with(*p, [](auto&) {}));
    PhotoList shorter(lib.infos.begin(), lib.infos.end() - 1);
    for (const PhotoList* other : {&reordered, &rescanned, &shorter})
        EXPECT_THROW(_regroup_with_edges(*other, *cache, 90.0, true), std::invalid_argument);
    EdgeCache marker = *cache;
    // The list is the right one this time, so it is the gave_up mark alone that makes the call
    // throw.
    marker.gave_up = true;
    EXPECT_THROW(_regroup_with_edges(lib.infos, marker, 90.0, true), std::invalid_argument);
}
