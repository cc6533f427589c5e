// The deep judge over sets of records whose unified scores come from a table
// and whose files are real (byte identity reads them); ORB is a counting fake.

#include "pipeline/deep_judge.h"

#include "core/union_find.h"
#include "deep_judge_fixtures.h"
#include "pipeline/scan_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

namespace {

using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_test::JudgeBench;
using plx_workers::DeepJudge;
using plx_workers::PairVerdict;

// ---- The pair check ------------------------------------------------------------

struct CheckCase {
    const char* name;
    const char* ext_a;
    const char* ext_b;
    double score;
    float ai_cos;   // 0: none known
    bool has_opencv;
    PairVerdict::Kind want;
};

const CheckCase CHECK_CASES[] = {
    {"score_at_strength_asks_orb", ".jpg", ".jpg", 90, 0, true, PairVerdict::Alike},
    {"score_at_strength_no_opencv", ".jpg", ".jpg", 90, 0, false, PairVerdict::Ok},
    {"score_at_strength_raw", ".jpg", ".nef", 90, 0, true, PairVerdict::Ok},
    {"score_below_goes_to_orb", ".jpg", ".jpg", 80, 0, true, PairVerdict::Orb},
    {"orb_floor_is_60", ".jpg", ".jpg", 59.9, 0, true, PairVerdict::No},
    {"no_opencv_no_orb", ".jpg", ".jpg", 80, 0, false, PairVerdict::No},
    {"raw_never_to_orb", ".jpg", ".nef", 80, 0, true, PairVerdict::No},
    {"video_never_to_orb", ".mp4", ".jpg", 80, 0, true, PairVerdict::No},
    {"ai_cosine_lifts_72", ".jpg", ".jpg", 72, 0.96f, true, PairVerdict::Alike},
    {"ai_cosine_needs_70", ".jpg", ".jpg", 65, 0.96f, true, PairVerdict::Orb},
    {"ai_cosine_below_095", ".jpg", ".jpg", 85, 0.94f, true, PairVerdict::Orb},
};

class PairCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PairCheck, FollowsTheDeepRules) {
    const CheckCase& c = GetParam();
    JudgeBench bench;
    const auto a = bench.rec(QStringLiteral("a") + c.ext_a, 10);
    const auto b = bench.rec(QStringLiteral("b") + c.ext_b, 11);
    bench.score(a, b, c.score);
    if (c.ai_cos > 0) bench.ai_cos.insert(plx_hashing::pair_cosine_key(a->path, b->path), c.ai_cos);
    bench.has_opencv = c.has_opencv;
    EXPECT_EQ(bench.judge(90).pair_check(*a, *b).kind, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, PairCheck, ::testing::ValuesIn(CHECK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Close hashes say two pictures look alike: ORB decides where it can read
// both, and without it they settle the pair.
TEST(PairCheck, CloseInformativeHashesSettleWithoutTheScore) {
    JudgeBench bench;
    const plx_models::Hash h = 0x0000'0000'FFFF'FFFFull;   // 32 bits set: informative
    const auto a = bench.rec(QStringLiteral("a.jpg"), 10, {}, {h}, {h});
    const auto b = bench.rec(QStringLiteral("b.jpg"), 11, {}, {h ^ 0x7}, {h ^ 0x1F});   // 3 and 5 bits off
    const auto flat_a = bench.rec(QStringLiteral("c.jpg"), 12, {}, {0}, {0});
    const auto flat_b = bench.rec(QStringLiteral("d.jpg"), 13, {}, {0}, {0});
    DeepJudge judge = bench.judge(90);   // tight bound max(2, 6 / 2) = 3; dHash 5
    EXPECT_EQ(judge.pair_check(*a, *b).kind, PairVerdict::Alike);
    bench.has_opencv = false;
    EXPECT_EQ(bench.judge(90).pair_check(*a, *b).kind, PairVerdict::Ok);
    EXPECT_EQ(bench.score_calls, 0);
    // A flat picture's hashes agree with anything: the score decides.
    EXPECT_EQ(judge.pair_check(*flat_a, *flat_b).kind, PairVerdict::No);
    EXPECT_EQ(bench.score_calls, 1);
}

// ---- Whole sets -------------------------------------------------------------------

// Members are named by letter; "a=b 95" scores that pair 95, every other pair 0.
// Sizes: members with the same digit share a size and, when marked "!", bytes.
struct SetCase {
    const char* name;
    std::vector<const char*> members;   // "a.jpg:1" size class 1; "a.jpg:1!" identical bytes within class
    std::vector<std::pair<const char*, double>> scores;
    const char* want;                   // sets of the outcome, "U:" for unverified
    int orphans;
};

const SetCase SET_CASES[] = {
    {"size_identical_jpegs_kept_unjudged", {"a.jpg:1", "b.jpg:1", "c.jpg:1"}, {}, "a,b,c", 0},
    {"fixed_size_bmps_are_judged", {"a.bmp:1", "b.bmp:1"}, {}, "", 2},
    {"rejected_pair_dropped", {"a.jpg:1", "b.jpg:2"}, {{"a=b", 10}}, "", 2},
    {"confirmed_pair_kept", {"a.jpg:1", "b.jpg:2"}, {{"a=b", 95}}, "a,b", 0},
    {"outlier_makes_unverified", {"a.jpg:1", "b.jpg:2", "c.jpg:3"}, {{"a=b", 95}}, "U:a,b,c", 1},
    {"four_split_into_two_pairs", {"a.jpg:1", "b.jpg:2", "c.jpg:3", "d.jpg:4"}, {{"a=b", 95}, {"c=d", 95}},
     "a,b|c,d", 0},
    {"chain_joins_through_union", {"a.jpg:1", "b.jpg:2", "c.jpg:3"}, {{"a=b", 95}, {"b=c", 95}}, "a,b,c", 0},
    {"byte_identical_stray_rescued", {"a.png:1!", "b.png:2", "c.png:1!"}, {{"a=b", 95}}, "a,b,c", 0},
    {"same_size_other_bytes_not_rescued", {"a.png:1", "b.png:2", "c.png:1"}, {{"a=b", 95}}, "U:a,b,c", 1},
};

class JudgeSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(JudgeSets, RefinesAsTheRulesSay) {
    const SetCase& c = GetParam();
    JudgeBench bench;
    const PhotoList members = bench.members(c.members);
    for (const auto& [pair, score] : c.scores) bench.score_named(pair, score);
    const auto out = bench.run({PhotoSet::plain(members)});
    ASSERT_TRUE(out);
    EXPECT_EQ(bench.describe(out->refined), QString::fromUtf8(c.want));
    EXPECT_EQ(out->orphans, c.orphans);
}

INSTANTIATE_TEST_SUITE_P(Cases, JudgeSets, ::testing::ValuesIn(SET_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JudgeSets, SizeIdenticalSetsAreNeitherScoredNorRead) {
    JudgeBench bench;
    const PhotoList set = bench.members({"a.jpg:1", "b.jpg:1"});
    ASSERT_TRUE(bench.run({PhotoSet::plain(set)}));
    EXPECT_EQ(bench.score_calls, 0);
    EXPECT_EQ(bench.digests.files_read(), 0);
}

TEST(JudgeSets, KeptSetsComeFirstThenPairwiseOutcomesInSetOrder) {
    JudgeBench bench;
    const PhotoList pair1 = bench.members({"a.jpg:1", "b.jpg:2"});
    const PhotoList same = bench.members({"c.jpg:3", "d.jpg:3"});
    const PhotoList pair2 = bench.members({"e.jpg:4", "f.jpg:5"});
    const PhotoList lone = bench.members({"g.jpg:6"});
    bench.score_named("a=b", 95);
    bench.score_named("e=f", 95);
    const auto out = bench.run({PhotoSet::plain(pair1), PhotoSet::related(bench.members({"h.jpg:7", "i.jpg:8"}), QStringLiteral("burst")),
                                PhotoSet::plain(same), PhotoSet::plain(pair2), PhotoSet::plain(lone)});
    ASSERT_TRUE(out);
    EXPECT_EQ(bench.describe(out->refined), QStringLiteral("R:h,i|c,d|a,b|e,f"));
}

// Pairs that score as copies look alike; ORB's verdict decides what they
// hold: one picture (or a picture ORB cannot read) a set of copies; two
// pictures no copies, so sound parts stay sets of their own and members
// held by nothing else need a look. Such checks spend no budget, both as
// the retries go through them and in anchor mode.
TEST(JudgeSets, PairsThatLookAlikeHoldAsOrbSays) {
    using plx_hashing::OrbVerdict;
    for (const bool prefetch : {false, true})
        for (const auto& [verdict, want, orphans] : {std::tuple{OrbVerdict(OrbVerdict::OnePicture), "a,b,c", 0},
                                                     std::tuple{OrbVerdict(OrbVerdict::CannotTell), "a,b,c", 0},
                                                     std::tuple{OrbVerdict(OrbVerdict::Different), "U:a,b,c", 3}}) {
            JudgeBench bench;
            bench.budget = 0;
            bench.orb_answer = verdict;
            const PhotoList members = bench.members({"a.jpg:1", "b.jpg:2", "c.jpg:3"});
            bench.score_named("a=b", 95);
            bench.score_named("b=c", 92);
            const auto out = bench.run({PhotoSet::plain(members)}, prefetch);
            ASSERT_TRUE(out);
            EXPECT_EQ(bench.describe(out->refined), QString::fromUtf8(want)) << int(verdict.kind) << prefetch;
            EXPECT_EQ(out->orphans, orphans);
            EXPECT_EQ(bench.orb_asked.load(), 2);
        }
    // Two pictures, each with its copy: two sets of copies, not one to look at.
    {
        JudgeBench bench;
        bench.orb_named.insert(QStringLiteral("a=c"), OrbVerdict::Different);
        const PhotoList members = bench.members({"a.jpg:1", "b.jpg:2", "c.jpg:3", "d.jpg:4"});
        bench.score_named("a=b", 95);
        bench.score_named("a=c", 95);
        bench.score_named("c=d", 95);
        const auto out = bench.run({PhotoSet::plain(members)});
        ASSERT_TRUE(out);
        EXPECT_EQ(bench.describe(out->refined), QStringLiteral("a,b|c,d"));
    }
    // Anchor mode asks the same of the anchor's pairs.
    for (const auto& [verdict, related] : {std::pair{plx_hashing::OrbVerdict(plx_hashing::OrbVerdict::CannotTell), false},
                                           std::pair{plx_hashing::OrbVerdict(plx_hashing::OrbVerdict::Different), true}}) {
        JudgeBench bench;
        bench.budget = 0;
        bench.orb_answer = verdict;
        std::vector<std::string> names;
        for (int i = 0; i < 41; ++i) names.push_back("m" + std::to_string(i) + ".jpg:" + std::to_string(i));
        std::vector<const char*> spec;
        for (const auto& s : names) spec.push_back(s.c_str());
        const PhotoList members = bench.members(spec, /*sharp_at=*/0);
        for (int j = 1; j < 41; ++j) bench.score(members[0], members[j], 95);
        const auto out = bench.run({PhotoSet::plain(members)});
        ASSERT_TRUE(out);
        ASSERT_EQ(out->refined.size(), 1u);
        EXPECT_EQ(out->refined[0].is_related, related);
        EXPECT_EQ(out->refined[0].size(), 41u);
    }
}

TEST(JudgeSets, AnchorModeAboveFortyMembers) {
    // 41 members: all pair with the sharpest, except the last, which matches nobody.
    for (const int n : {40, 41}) {
        JudgeBench bench;
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.push_back("m" + std::to_string(i) + ".jpg:" + std::to_string(i));
        std::vector<const char*> spec;
        for (const auto& s : names) spec.push_back(s.c_str());
        const PhotoList members = bench.members(spec, /*sharp_at=*/5);
        for (int i = 0; i + 1 < n; ++i)
            for (int j = i + 1; j + 1 < n; ++j) bench.score(members[i], members[j], 95);
        const auto out = bench.run({PhotoSet::plain(members)});
        ASSERT_TRUE(out);
        ASSERT_EQ(out->refined.size(), 1u) << n;
        EXPECT_TRUE(out->refined[0].is_related);
        EXPECT_EQ(out->refined[0].size(), std::size_t(n));
        EXPECT_EQ(out->orphans, 1);
        // Anchor mode: the anchor against each member, then the outlier's later rounds.
        if (n == 41) {
            EXPECT_LT(bench.score_calls, 120);
        }
    }
}

TEST(JudgeSets, PairwiseCheckSkipsPairsAlreadyJoinedAndSeesAll780Otherwise) {
    JudgeBench bench;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("m" + std::to_string(i) + ".jpg:" + std::to_string(i));
    std::vector<const char*> spec;
    for (const auto& s : names) spec.push_back(s.c_str());
    ASSERT_TRUE(bench.run({PhotoSet::plain(bench.members(spec))}));
    EXPECT_EQ(bench.score_calls, 780);
}

TEST(AnchorMode, ProbesTakeWhatTheAnchorMissedAndLaterRoundsUseTheCheapJudge) {
    JudgeBench bench;
    const PhotoList m = bench.members({"a.jpg:1", "b.jpg:2", "c.jpg:3", "d.jpg:4", "e.jpg:5", "f.jpg:6"}, 0);
    // The anchor a takes b and c; probe c takes d; e and f only pass the cheap judge.
    const auto accept = [](const QStringList& ok) {
        return [ok](const plx_models::PhotoInfo& x, const plx_models::PhotoInfo& y) {
            const QString key = JudgeBench::name(x) + JudgeBench::name(y);
            return ok.contains(key) || ok.contains(JudgeBench::name(y) + JudgeBench::name(x));
        };
    };
    int strict_calls = 0, cheap_calls = 0;
    const auto strict_ok = accept({"ab", "ac", "cd"});
    const auto cheap_ok = accept({"ef"});
    const auto parts = plx_workers::_anchor_mode_components(
        m, [&](const auto& x, const auto& y) { ++strict_calls; return strict_ok(x, y); }, bench.digests,
        [&](const auto& x, const auto& y) { ++cheap_calls; return cheap_ok(x, y); }, plx_workers::ANCHOR_MAX_ROUNDS);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(JudgeBench::names(parts[0]), QStringLiteral("a,b,c,d"));
    EXPECT_EQ(JudgeBench::names(parts[1]), QStringLiteral("e,f"));
    EXPECT_GT(strict_calls, 0);
    EXPECT_EQ(cheap_calls, 1);   // round two has a part already: e against f
}

TEST(AnchorMode, ByteTwinsPlacedInARoundAreNotJudgedAgain) {
    JudgeBench bench;
    // The anchor a takes b; the copies t, u and v match nobody but are one
    // file's bytes; x and y pass the cheap judge.
    const PhotoList m = bench.members({"a.jpg:1", "b.jpg:2", "t.png:3!", "u.png:3!", "v.png:3!", "x.jpg:4", "y.jpg:5"}, 0);
    const auto accept = [](const QStringList& ok) {
        return [ok](const plx_models::PhotoInfo& x, const plx_models::PhotoInfo& y) {
            return ok.contains(JudgeBench::name(x) + JudgeBench::name(y)) || ok.contains(JudgeBench::name(y) + JudgeBench::name(x));
        };
    };
    const auto parts = plx_workers::_anchor_mode_components(m, accept({"ab"}), bench.digests, accept({"xy"}),
                                                            plx_workers::ANCHOR_MAX_ROUNDS);
    QStringList got;
    for (const PhotoList& part : parts) got << JudgeBench::names(part);
    EXPECT_EQ(got, (QStringList{"a,b", "t,u,v", "x,y"}));
}

// ---- ORB retries -------------------------------------------------------------------

TEST(OrbRetries, HighestScoresFirstUntilTheBudgetRunsOut) {
    for (const bool prefetch : {false, true}) {
        JudgeBench bench;
        bench.budget = 2;
        std::vector<PhotoList> sets;
        for (const char* spec : {"a.jpg:1,b.jpg:2", "c.jpg:3,d.jpg:4", "e.jpg:5,f.jpg:6"}) {
            const QStringList two = QString::fromLatin1(spec).split(u',');
            sets.push_back(bench.members({two[0].toLatin1().constData(), two[1].toLatin1().constData()}));
        }
        bench.score_named("a=b", 71);
        bench.score_named("c=d", 89);
        bench.score_named("e=f", 80);
        const auto out = bench.run({PhotoSet::plain(sets[0]), PhotoSet::plain(sets[1]), PhotoSet::plain(sets[2])},
                                   prefetch);
        ASSERT_TRUE(out);
        EXPECT_EQ(bench.describe(out->refined), QStringLiteral("c,d|e,f")) << prefetch;
        EXPECT_EQ(bench.budget, 0);
        // The prefetcher may have started the third before it was closed.
        if (prefetch) {
            EXPECT_GE(bench.orb_asked.load(), 2);
        } else {
            EXPECT_EQ(bench.orb_asked.load(), 2);
        }
    }
}

TEST(OrbRetries, RawPairsNeverReachOrb) {
    JudgeBench bench;
    const PhotoList raws = bench.members({"a.cr2:1", "b.cr2:2"});
    bench.score_named("a=b", 85);
    const auto out = bench.run({PhotoSet::plain(raws)}, true);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->refined.empty());
    EXPECT_EQ(bench.orb_asked.load(), 0);
    EXPECT_EQ(bench.budget, plx_workers::DEEP_ORB_BUDGET);
}

TEST(OrbRetries, AbortEndsWithNothing) {
    JudgeBench bench;
    const PhotoList a = bench.members({"a.jpg:1", "b.jpg:2"});
    const PhotoList b = bench.members({"c.jpg:3", "d.jpg:4"});
    bench.score_named("a=b", 80);
    bench.score_named("c=d", 95);
    for (const int at : {1, 2, 7}) {   // before a set, before a first member, before the retry
        int polls = 0;
        bench.abort = [&] { return ++polls >= at; };
        EXPECT_FALSE(bench.run({PhotoSet::plain(a), PhotoSet::plain(b)}, true)) << at;
    }
}

// ---- Byte-identity rescue and the outcome of a set ----------------------------------------

TEST(Rescue, FailedTwinsJoinKeptOrFormPartsAndEachFileIsReadOnce) {
    JudgeBench bench;
    const PhotoList kept = bench.members({"a.png:1!", "b.png:2"});
    const PhotoList failed = bench.members({"x.png:1!", "y.png:3!", "z.png:3!", "w.png:3", "v.png:4"});
    auto [k, extra] = plx_workers::_rescue_byte_identical(kept, failed, bench.digests);
    EXPECT_EQ(JudgeBench::names(k), QStringLiteral("a,b,x"));
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(JudgeBench::names(extra[0]), QStringLiteral("y,z"));
    EXPECT_EQ(bench.digests.files_read(), 5);   // v has no partner of its size and is never read

    auto [same, none] = plx_workers::_rescue_byte_identical(kept, {}, bench.digests);
    EXPECT_EQ(JudgeBench::names(same), QStringLiteral("a,b"));
    EXPECT_TRUE(none.empty());
}

TEST(Rescue, StraysJoinTheirFirstByteTwin) {
    JudgeBench bench;
    const PhotoSet set = PhotoSet::plain(bench.members({"a.png:1!", "b.png:1", "c.png:2", "d.png:1!", "e.png:2"}));
    plx_const::UnionFind parent(set.size());
    parent.unite(2, 4);   // c and e already together
    plx_workers::_union_byte_identical_strays(set, parent, bench.digests);
    EXPECT_EQ(parent.find(0), parent.find(3));
    EXPECT_NE(parent.find(0), parent.find(1));
    EXPECT_NE(parent.find(1), parent.find(2));
}

TEST(EmitRefined, OutcomeByOrphansAndKeptParts) {
    JudgeBench bench;
    const PhotoList m = bench.members({"a.jpg:1", "b.jpg:2", "c.jpg:3", "d.jpg:4"});
    const PhotoSet set = PhotoSet::plain(m);
    struct Row {
        std::vector<PhotoList> parts;
        const char* want;
        int orphans;
    } rows[] = {
        {{{m[0], m[1]}, {m[2], m[3]}}, "a,b|c,d", 0},
        {{{m[0], m[1], m[2], m[3]}, {}}, "a,b,c,d", 0},
        {{{m[0]}, {m[1]}}, "", 2},
        {{{m[0], m[1], m[2]}, {m[3]}}, "U:a,b,c,d", 1},
    };
    for (const Row& r : rows) {
        ScanResult out;
        EXPECT_EQ(plx_workers::_emit_refined(set, r.parts, out), r.orphans) << r.want;
        EXPECT_EQ(bench.describe(out), QString::fromUtf8(r.want));
    }
}

}  // namespace
