/*
 * Checks three steps that split sets of similar photos: incoherent video groups, weak variant
 * bridges and runaway chains. Each test builds photos from hand-picked or seeded hashes, so that
 * the bit distances are known, wraps them in sets and runs one step. shape() reduces the result to
 * file names for comparison, and a Lines object collects the "[cluster]" messages logged
 * meanwhile. Most inputs are deliberately out of path order, because the order of members in the
 * result is part of what is tested.
 */
#include "engine/grouping/grouping_splits.h"

#include "core/log.h"
#include "core/md5.h"
#include "engine/match/similarity_pair.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>
#include <random>

namespace {

using namespace plx_grouping;
using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;

// X and Y differ in all 64 bits, so two photos holding one each cannot match on these values.
constexpr Hash X = 0, Y = ~Hash(0);
constexpr Hash R_SHARED = 0x0000'0000'FFFF'FFFFull;   // 32 bits from X and from Y
// RX and RY are 64 bits apart from each other and 32 from X, Y and R_SHARED, far beyond the 6 bits
// used as the limit at 90.
constexpr Hash RX = 0x5555'5555'5555'5555ull, RY = 0xAAAA'AAAA'AAAA'AAAAull;

// The default dHash is the same for all photos, which leaves the pHash and the rotations to tell
// them apart. Without rotations the photo gets the null list, not an empty one.
PhotoPtr photo(const QString& name, std::vector<Hash> ph, std::vector<Hash> dh = {7}, std::vector<Hash> rot = {}) {
    return plx_models::make_photo({.path = "/p/" + name,
                                   .size = 1,
                                   .phash_ints = HashList(ph),
                                   .dhash_ints = HashList(dh),
                                   .phash_rotations = rot.empty() ? HashList::null_list() : HashList(rot)});
}

// All clips share one pHash and one dHash, so differences between them come from colour, size or
// bytes.
PhotoPtr clip(const QString& name, std::vector<double> colour, std::int64_t size = 1) {
    return plx_models::make_photo({.path = "/v/" + name,
                                   .size = size,
                                   .phash_ints = HashList{X},
                                   .dhash_ints = HashList{X},
                                   .video_color = plx_models::RealList(colour),
                                   .video_secs = 30.0});
}

// Keeps the order of the sets and of the members, so a comparison fails on a wrong order as well
// as on a wrong grouping.
std::vector<QStringList> shape(const ScanResult& sets) {
    std::vector<QStringList> out;
    for (const PhotoSet& s : sets) {
        QStringList names;
        for (const auto& p : s) names << QFileInfo(p->path).fileName();
        out.push_back(names);
    }
    return out;
}

// The range excludes `to`: names("c", 98, 101) gives c098, c099 and c100. Padding to three digits
// makes text order equal number order up to 999.
QStringList names(const QString& prefix, int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i) out << QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
    return out;
}

// Listens to the log for as long as it lives, so it must be created before the step under test
// runs.
class Lines final : public plx_log::Handler {
public:
    // The logger wants a shared pointer, but the object lives on the test's stack; the empty
    // deleter keeps the pointer from freeing it. The destructor must unregister it before the
    // memory goes away.
    Lines() : self_(std::shared_ptr<Lines>(this, [](Lines*) {})) { plx_log::LOG().add_handler(self_); }
    ~Lines() override { plx_log::LOG().remove_handler(self_); }
    plx_log::Level level() const override { return plx_log::Level::Info; }
    // Other messages are dropped here so that tests can compare the whole list. The lock covers
    // records published from other threads.
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock_);
        if (r.message.startsWith(QLatin1String("[cluster]"))) lines_ << r.message;
    }
    QStringList lines() const {
        std::lock_guard g(lock_);
        return lines_;
    }

private:
    std::shared_ptr<Lines> self_;
    mutable std::mutex lock_;
    QStringList lines_;
};

// ---- step 1 ---------------------------------------------------------------------------------

TEST(VideoCoherence, ClipsApartByColourAndTheByteIdenticalRescue) {
    // Seed order a, b, c: a and c lie 30 apart in colour and their motion does
    // not agree; b is within 15 of both.
    const auto a = clip("a.mp4", {100, 100, 100}), b = clip("b.mp4", {100, 100, 115}, 5),
               c = clip("c.mp4", {100, 100, 130}, 5);
    // b is 15 from a and joins it; c is 30 from a, stays alone and is not returned, as a part of
    // one is no set.
    EXPECT_EQ(shape(_split_incoherent_video_groups({PhotoSet::plain({c, a, b})})),
              (std::vector<QStringList>{{"a.mp4", "b.mp4"}}));

    // Equal digests make c a byte copy of b, and that outweighs its colour distance from a.
    Md5Cache same{{b->path, plx_const::md5_digest("clip")}, {c->path, plx_const::md5_digest("clip")}};
    EXPECT_EQ(shape(_split_incoherent_video_groups({PhotoSet::plain({c, a, b})}, &same)),
              (std::vector<QStringList>{{"a.mp4", "b.mp4", "c.mp4"}}));

    // Two clips are never split; a labelled set is only put in seed order.
    EXPECT_EQ(shape(_split_incoherent_video_groups({PhotoSet::plain({c, a})})),
              (std::vector<QStringList>{{"a.mp4", "c.mp4"}}));
    // a and c stay together here in spite of the 30 between them, since the label exempts the set
    // from splitting.
    const ScanResult labelled = _split_incoherent_video_groups({PhotoSet::related({c, b, a}, "animation")});
    EXPECT_EQ(shape(labelled), (std::vector<QStringList>{{"a.mp4", "b.mp4", "c.mp4"}}));
    EXPECT_EQ(labelled[0].label, "animation");

    // Aborted: sets pass as they came.
    EXPECT_EQ(shape(_split_incoherent_video_groups({PhotoSet::plain({c, a, b})}, nullptr, [] { return true; })),
              (std::vector<QStringList>{{"c.mp4", "a.mp4", "b.mp4"}}));

    // A split set's part takes its place among the sets around it.
    const auto x = clip("x.mp4", {10, 10, 10}), y = clip("y.mp4", {10, 10, 10});
    const auto v = clip("v.mp4", {50, 50, 50}), w = clip("w.mp4", {50, 50, 50});
    EXPECT_EQ(shape(_split_incoherent_video_groups(
                  {PhotoSet::plain({y, x}), PhotoSet::plain({c, a, b}), PhotoSet::plain({w, v})})),
              (std::vector<QStringList>{{"x.mp4", "y.mp4"}, {"a.mp4", "b.mp4"}, {"v.mp4", "w.mp4"}}));
}

// ---- step 2 ---------------------------------------------------------------------------------

// `count` photos that match among themselves without variants, each carrying
// rotation hashes that match nothing outside, except the first `bridges`,
// which share R_SHARED with the other side's bridges.
PhotoList family(const QString& prefix, int count, Hash ph, Hash rot, int bridges) {
    // A member i below `bridges` has R_SHARED in place of its first rotation. With one bridge,
    // a000 and z000 are the single cross pair to share it; with two, four cross pairs do.
    PhotoList out;
    for (int i = 0; i < count; ++i)
        out.push_back(photo(QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0')), {ph}, {7},
                            {i < bridges ? R_SHARED : rot, rot, rot, rot}));
    return out;
}

// Puts `b` before `a`, so the set does not arrive in path order and the step has to establish it.
PhotoSet joined(const PhotoList& a, const PhotoList& b) {
    PhotoList all = b;
    all.insert(all.end(), a.begin(), a.end());
    return PhotoSet::plain(all);
}

// `expected_sizes` follows the order of the returned sets. `log` is the end of the one expected
// message, or null when nothing may be logged.
struct BridgeCase {
    const char* name;
    int left, right, bridges;
    std::vector<int> expected_sizes;
    const char* log;
};
// The cases with 48 and 49 photos stand on either side of the size at which one link stops being
// enough for a lone photo. For two groups of equal size it already falls short at ten and ten.
const BridgeCase BRIDGE_CASES[] = {
    {"one_weak_link_splits_ten_and_ten", 10, 10, 1, {10, 10}, "split a 20-photo set into 2"},
    {"two_weak_links_are_voted_together", 10, 10, 2, {20}, nullptr},
    {"a_lone_photo_joins_48_by_one_link", 48, 1, 1, {49}, nullptr},
    // 49 needs two links; the lone photo is re-homed by its one match.
    {"a_lone_photo_of_49_is_split_then_rehomed", 49, 1, 1, {50}, "split a 50-photo set into 2"},
};
class WeakBridges : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(WeakBridges, VoteGrowsWithComponentSizes) {
    const auto& c = GetParam();
    // A lone photo ("a02000") sorts among the left family's names.
    const PhotoList left = family("a", c.left, X, RX, c.bridges);
    // "a02" plus "000" sorts after "a020" and before "a021". If the re-homed photo were simply
    // appended, the order check below would fail.
    const PhotoList right = family(c.right == 1 ? "a02" : "z", c.right, Y, RY, c.bridges);
    Lines lines;
    const ScanResult out = _split_weak_variant_bridges({joined(left, right)}, 90);
    std::vector<int> sizes;
    for (const auto& s : out) sizes.push_back(int(s.size()));
    EXPECT_EQ(sizes, c.expected_sizes);
    for (const auto& s : out) {   // seed order throughout; a re-homed orphan in its place
        // The strict comparison also catches a photo that appears twice in a set.
        for (std::size_t i = 1; i < s.size(); ++i) EXPECT_LT(s[i - 1]->path, s[i]->path);
    }
    const QStringList logged = lines.lines();
    if (c.log) {
        EXPECT_EQ(logged, QStringList{QStringLiteral("[cluster] variant bridge too weak — ") + c.log});
    } else {
        EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, WeakBridges, ::testing::ValuesIn(BRIDGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WeakBridgesStep, SetsWithoutVariantsSmallSetsAndAbortPassUnchanged) {
    const PhotoList plain = {photo("b", {X}), photo("a", {X}), photo("c", {X})};
    // The order b, a, c comes back as it went in: a set in which no photo has variants is not even
    // sorted.
    EXPECT_EQ(shape(_split_weak_variant_bridges({PhotoSet::plain(plain)}, 90)),
              (std::vector<QStringList>{{"b", "a", "c"}}));
    const PhotoList left = family("a", 40, X, RX, 1), right = family("z", 40, Y, RY, 1);
    int polls = 0;
    // The first poll lets the work begin and later ones abort it. Both sets must come back with
    // all 80 photos, so an abort never leaves a set half split.
    const ScanResult aborted =
        _split_weak_variant_bridges({joined(left, right), joined(left, right)}, 90, [&] { return ++polls > 1; });
    ASSERT_EQ(aborted.size(), 2u);
    EXPECT_EQ(aborted[0].size(), 80u);
    EXPECT_EQ(aborted[1].size(), 80u);
}

TEST(WeakBridgesStep, OrphanMatchingNoSurvivingPartIsDroppedWithAWarning) {
    // A byte-identical copy without hashes joined the set by its bytes: it
    // matches nothing, so no part takes it.
    PhotoList left = family("a", 3, X, RX, 1), right = family("z", 3, Y, RY, 1);
    // The path holds a quote and one backslash to pin the quoting in the warning: the backslash is
    // doubled and the quote is left alone.
    right.push_back(plx_models::make_photo({.path = "/p/it's\\here", .size = 1}));
    Lines lines;
    const ScanResult out = _split_weak_variant_bridges({joined(left, right)}, 90);
    // At three and three a single link is enough, so the two families stay one set and the copy
    // without hashes is the sole loss.
    EXPECT_EQ(shape(out), (std::vector<QStringList>{{"a000", "a001", "a002", "z000", "z001", "z002"}}));
    EXPECT_TRUE(lines.lines().contains("[cluster] the weak-bridge split left '/p/it's\\\\here' with no surviving set "
                                       "it matches — not published"))
        << lines.lines().join('\n').toStdString();
}

TEST(WeakBridgesStep, VariantSpanAndBareCopies) {
    for (const auto& [count, span] : std::vector<std::pair<int, std::optional<std::pair<int, int>>>>{
             {1, std::nullopt}, {4, std::nullopt}, {5, std::pair{1, 4}}, {7, std::pair{1, 6}}, {11, std::pair{1, 10}}}) {
        // The pHash list has one value throughout, so the layout is read from the number of
        // dHashes. Index 0 is the photo's own hash and the variants start at 1; counts of 1 and 4
        // are no variant layout.
        const auto p = photo("p", {1}, std::vector<Hash>(std::size_t(count), 3));
        EXPECT_EQ(_variant_span(*p), span) << count;
    }
    // Five dHashes mean one own hash and four variants. The sixth pHash, 99, lies behind the
    // variants and must survive the stripping.
    const auto rotated = photo("r", {1, 2, 3, 4, 5, 99}, {11, 12, 13, 14, 15}, {6, 7, 8, 9});
    const PhotoPtr bare = _strip_variants(rotated);
    EXPECT_EQ(bare->phash_ints, (HashList{1, 99}));   // first value and the trailing block hash
    EXPECT_EQ(bare->dhash_ints, (HashList{11}));
    EXPECT_TRUE(bare->phash_rotations.empty());
    EXPECT_EQ(bare->path, rotated->path);
    const auto only_rotations = photo("o", {1}, {2}, {6, 7, 8, 9});
    EXPECT_EQ(_strip_variants(only_rotations)->phash_ints, (HashList{1}));
    EXPECT_TRUE(_strip_variants(only_rotations)->phash_rotations.empty());
    const auto none = photo("n", {1}, {2});
    // With nothing to strip, the photo passed in is returned itself and no copy is made.
    EXPECT_EQ(_strip_variants(none), none);
}

// Random sets with every variant layout: the filtered pairs hold every pair
// the pair test accepts, and the step gives the same sets with or without it.
TEST(BridgeCandidates, HoldEveryMatchingPairAndChangeNoResult) {
    // A fixed seed gives the same members on every run, so a failure can be repeated.
    std::mt19937_64 rng(28);
    // Flips up to `bits` random bits. A bit drawn twice flips back, so the distance is at most
    // `bits`, not exactly that.
    const auto near = [&](Hash h, int bits) {
        for (int i = 0; i < bits; ++i) h ^= Hash(1) << (rng() % 64);
        return h;
    };
    // The first round gives all photos the seven-hash layout with a trailing hash; the second
    // mixes four layouts, optional trailing hashes and some photos without dHashes.
    for (const bool uniform : {true, false}) {
        PhotoList members;
        const Hash base = rng();
        for (int i = 0; i < 220; ++i) {
            static constexpr int COUNTS[] = {1, 5, 7, 11};
            const int g = uniform ? 7 : COUNTS[rng() % 4];
            std::vector<Hash> ph, dh, rot;
            // About two thirds of the photos scatter around one common centre and the rest around
            // their own, which gives both many matches and many misses.
            const Hash centre = rng() % 3 ? base : rng();
            for (int k = 0; k < g; ++k) ph.push_back(near(centre, int(rng() % 12)));
            if (uniform || rng() % 2) ph.push_back(rng());
            for (int k = 0; k < g; ++k) dh.push_back(near(centre, int(rng() % 12)));
            if (rng() % 2)
                for (int k = 0; k < 4; ++k) rot.push_back(near(centre, int(rng() % 12)));
            if (!uniform && rng() % 20 == 0) dh.clear();
            members.push_back(photo(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), ph, dh, rot));
        }
        PhotoSet g = PhotoSet::plain(members);
        // Candidate lists hold positions in the set, so the order must be settled before they are
        // made.
        _seed_order(g);
        for (const int d : {3, 6, 10}) {
            const auto lists = _bridge_candidates(g, d);
            if (!lists) GTEST_SKIP() << "this processor has no vector bit count";
            for (std::size_t a = 0; a < g.size(); ++a) {
                const auto& l = (*lists)[a];
                // The binary search below relies on this order.
                EXPECT_TRUE(std::is_sorted(l.begin(), l.end()));
                for (std::size_t b = a + 1; b < g.size(); ++b) {
                    // The check runs one way: a candidate that does not match costs time only, but
                    // a missing match would change the result.
                    if (!plx_similarity::_pair_matches(*g[a], *g[b], d)) continue;
                    EXPECT_TRUE(std::binary_search(l.begin(), l.end(), int(b))) << a << "," << b << " at " << d;
                }
            }
        }
        for (const double p : {95.0, 90.0, 85.0})
            EXPECT_EQ(shape(detail::split_weak_variant_bridges({g}, p, {}, true)),
                      shape(detail::split_weak_variant_bridges({g}, p, {}, false)))
                << p;
    }
    // Below the vector size, or without a vector bit count, the filter stands aside.
    EXPECT_FALSE(_bridge_candidates(PhotoSet::plain(family("s", 95, X, RX, 0)), 6));
    // Ninety-six photos are enough for the filter, unlike the 95 before, so this call tests the
    // missing bit count alone. The override is global and has to be reset afterwards, or later
    // tests would run with it.
    detail::set_vector_bit_count(false);
    EXPECT_FALSE(_bridge_candidates(PhotoSet::plain(family("s", 96, X, RX, 0)), 6));
    detail::set_vector_bit_count(std::nullopt);
}

// ---- step 3 ---------------------------------------------------------------------------------

// A chain whose neighbours lie one bit apart: member i has its low i bits
// set (the walk turns back after 64), so members match within D = 6 steps.
PhotoList chain(int n) {
    PhotoList out;
    for (int i = 0; i < n; ++i) {
        const int k = i % 128;
        // i = 3 gives 0b111 and i = 64 all ones, written separately because a shift by 64 is
        // undefined. From 65 on the low bits are cleared again, and i = 128 is back at zero, one
        // bit from its neighbour.
        const Hash h = k <= 64 ? (k == 64 ? ~Hash(0) : (Hash(1) << k) - 1) : ~((Hash(1) << (k - 64)) - 1);
        out.push_back(photo(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')), {h}));
    }
    return out;
}

TEST(RunawayChains, OnlySetsAboveTheBoundAreRederived) {
    Lines lines;
    // One hundred is the largest size left alone; the message check below also proves that this
    // call logged nothing.
    const ScanResult hundred = _split_runaway_chains({PhotoSet::plain(chain(100))}, 90);
    EXPECT_EQ(hundred.size(), 1u);
    const ScanResult out = _split_runaway_chains({PhotoSet::plain(chain(101))}, 90);
    // Complete linkage in seed order: parts of seven neighbours, then three.
    ASSERT_EQ(out.size(), 15u);
    // c000 and c006 are six bits apart and c007 is seven from c000, so the first part closes at
    // seven. 101 is 14 times 7 plus 3, hence 15 parts.
    EXPECT_EQ(shape(out).front(), names("c", 0, 7));
    EXPECT_EQ(shape(out).back(), names("c", 98, 101));
    EXPECT_EQ(lines.lines(),
              QStringList{"[cluster] chain collapse — a 101-photo set re-derived under complete linkage into 15 sets"});
    EXPECT_TRUE(_split_runaway_chains({}, 90).empty());
    EXPECT_EQ(_split_runaway_chains({PhotoSet::plain(chain(101))}, 90, [] { return true; }).size(), 1u);
}

TEST(RunawayChains, ReHomedOrphanStandsLast) {
    // p1, p2, p4 form a part; p3 matches p1 only, so it is left alone and
    // re-homed after p4. Ninety-seven far photos fill the set past the bound.
    const Hash x2 = 0x3F, x3 = 0x07, o = Hash(0x3F) << 58;
    // p1 is 6 bits from p2 and 3 from p4, and p2 and p4 are 3 apart, so all three fit together. p3
    // is 6 from p1 but 12 from p2 and 9 from p4, which bars it under complete linkage.
    PhotoList members = {photo("p4", {x3}), photo("p3", {o}), photo("p2", {x2}), photo("p1", {0})};
    // This hash is at least 29 bits from each of the four above, so the fillers form a part of
    // their own and cannot adopt p3.
    for (int i = 0; i < 97; ++i)
        members.push_back(photo(QStringLiteral("q%1").arg(i, 3, 10, QLatin1Char('0')), {0x0F0F'0F0F'0F0F'0F0Full}));
    const ScanResult out = _split_runaway_chains({PhotoSet::plain(members)}, 90);
    ASSERT_EQ(out.size(), 2u);
    // p3 follows p4 although its path sorts first, unlike in the weak-bridge step, where an orphan
    // is put in its place.
    EXPECT_EQ(shape(out)[0], (QStringList{"p1", "p2", "p4", "p3"}));
    EXPECT_EQ(out[1].size(), 97u);
}

TEST(RunawayChains, NoKeptPartLeavesTheSetWhole) {
    // Random pHashes: no two lie within 6 bits, so every part is a single.
    std::mt19937_64 rng(5);
    PhotoList members;
    // The standard fixes the output of this generator, so the distances between these hashes are
    // the same on every platform.
    for (int i = 0; i < 101; ++i) members.push_back(photo(QStringLiteral("u%1").arg(i, 3, 10, QLatin1Char('0')), {rng()}));
    Lines lines;
    const ScanResult out = _split_runaway_chains({PhotoSet::plain(members)}, 90);
    // Publishing only parts of two or more would lose all 101 photos here, so the step returns the
    // set as it was and logs that instead of a split.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 101u);
    EXPECT_EQ(lines.lines(), QStringList{"[cluster] a 101-member set survived unchanged — complete linkage kept no "
                                         "part of it, which says the pair test could not judge these members, not "
                                         "that they differ"});
}

}  // namespace
