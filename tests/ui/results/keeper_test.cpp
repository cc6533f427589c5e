/*
 * Checks how one photo out of a group of duplicates is picked to keep, and how that pick is
 * scored, ranked and explained. Small `Rec` tables become photo records and sets, which go through
 * two choosers, `_pick_best` for the window and `card_best` for the card, and results are compared
 * as positions in the set. The smart rule also reads learned weights held in shared state, so
 * tests that set them clear them again on exit. The last tests cover how a saved rule setting maps
 * to an index and how the weights follow their switch and store.
 */
#include "ui/results/keeper.h"

#include "core/json.h"
#include "store/preference_db.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using namespace plx_ui;
using plx_models::PhotoFields;
using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

// Decimal, not 1024-based, so the default 3 MB over 4000 x 3000 pixels is exactly 0.25 bytes per
// pixel.
constexpr std::int64_t MB = 1'000'000;

// The defaults describe a decoded 12 MP photo that scores 47, so a case names only what it
// changes. Designated initialisers must follow the declaration order, so moving a field here
// breaks the cases that name it together with others.
struct Rec {
    const char* path = "/p/a.jpg";
    std::int64_t size = 3 * MB;
    int w = 4000, h = 3000;
    std::optional<double> sharpness = 250.0;
    std::optional<double> exposure = std::nullopt;
    // Equal times by default make newest and oldest a tie unless a case sets its own.
    double mtime = 1000;
    bool edited = false;
};

// Each call makes a new record, so two equal `Rec`s still give two distinct pointers, which
// `index_in` relies on.
PhotoPtr rec(const Rec& r) {
    PhotoFields f;
    f.path = QString::fromUtf8(r.path);
    f.size = r.size;
    f.width = r.w;
    f.height = r.h;
    f.sharpness = r.sharpness;
    f.exposure = r.exposure;
    f.mtime = r.mtime;
    auto p = plx_models::make_photo(std::move(f));
    if (r.edited) p->set_ai_attached();
    return p;
}

// Members keep the order of the list, so an expected index in a case is the position of its `Rec`.
PhotoSet set_of(std::initializer_list<Rec> recs) {
    PhotoList members;
    for (const Rec& r : recs) members.push_back(rec(r));
    return PhotoSet::plain(std::move(members));
}

// The position of `p` in the set, -1 for none.
int index_in(const PhotoSet& set, const PhotoPtr& p) {
    // Compares pointers, not contents: `{{}, {}}` holds two equal photos that are still told
    // apart. A null `p` matches no member and gives -1, which is how "no keeper" is expected.
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set[i] == p) return int(i);
    return -1;
}

// Clears the learned weights when a test ends, also when an ASSERT leaves it early. Otherwise
// smart scores in later tests would depend on the order in which tests run.
struct WeightsReset {
    ~WeightsReset() { set_learn_weights(std::nullopt); }
};

}  // namespace

TEST(Keeper, QualityScoreParts) {
    struct Case {
        const char* what;
        Rec r;
        bool use_exposure;
        int expected;
    };
    // Exposure enters as 0.85 x quality + 0.15 x exposure: 0.85 x 47 + 0.15 x 80 = 51.95, so 52.
    // With no width the file size adds nothing either, so exposure 10 alone gives 1.5 and exposure
    // 30 gives 4.5, which pin down rounding half to even. A NaN exposure leaves the unblended 47,
    // while an infinite sharpness drops the whole score to 0.
    const Case cases[] = {
        {"12 MP, 0.25 B/px, sharp 250", {}, true, 47},
        {"exposure 80 blends in", {.exposure = 80.0}, true, 52},   // round(39.95 + 12.0)
        {"switch off", {.exposure = 80.0}, false, 47},
        {"every part at its cap", {.size = 50 * MB, .w = 6000, .h = 4000, .sharpness = 5000.0}, true, 100},
        {"undecoded: sharpness only", {.w = 0, .h = 0, .sharpness = 90.0}, true, 4},
        {"no sharpness, no size", {.size = 0, .sharpness = std::nullopt}, true, 15},
        {"blend 1.5 to even 2", {.w = 0, .sharpness = std::nullopt, .exposure = 10.0}, true, 2},
        {"blend 4.5 to even 4", {.w = 0, .sharpness = std::nullopt, .exposure = 30.0}, true, 4},
        {"NaN exposure ends the sum", {.exposure = std::nan("")}, true, 47},
        {"infinite sharpness ends it at once", {.sharpness = INFINITY}, true, 0},
        {"negative sides clamp at 0", {.size = 0, .w = -4000, .sharpness = std::nullopt}, true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(_quality_score(*rec(c.r), c.use_exposure), c.expected) << c.what;
}

TEST(Keeper, SmartScoreLearnedAdjustment) {
    const PhotoPtr p = rec({.size = 20 * MB, .w = 6000, .h = 4000, .sharpness = 500.0});
    const int quality = _quality_score(*p, false);
    // A weight of 0.5 is neutral, so only the sharpness preference moves this score.
    const LearnWeights sharp_liked{{"sharp", 0.8}, {"size", 0.5}, {"res", 0.5}};
    const LearnWeights neutral{{"sharp", 0.5}, {"size", 0.5}, {"res", 0.5}, {"newer", 1.0}, {"faces", 1.0}};
    const LearnWeights all_liked{{"sharp", 1.0}, {"size", 1.0}, {"res", 1.0}};
    EXPECT_EQ(_smart_score(*p, false, nullptr), quality);
    EXPECT_EQ(_smart_score(*p, false, &neutral), quality);   // newer and faces play no part
    EXPECT_EQ(_smart_score(*p, false, &sharp_liked), quality + 2);   // 24 x 0.3 / 3 = 2.4
    // Quality is at its cap of 100 and the three liked measures add the full 24, so the smart
    // score may pass 100.
    EXPECT_EQ(_smart_score(*rec({.size = 1'000'000'000, .w = 9000, .h = 9000, .sharpness = 1e6}), false, &all_liked), 124);
    EXPECT_EQ(keeper_scoring().smart_score(*p, false, &sharp_liked), quality + 2);
}

// Both choosers must agree on these cases. Edited copies compete only when there is no other
// candidate, decoded photos go before undecoded ones, and the rule's measure and then its
// tie-breaker decide among the rest.
TEST(Keeper, ChoosersUnderEachRule) {
    const WeightsReset reset;
    struct Case {
        const char* what;
        const char16_t* rule;
        PhotoSet set;
        int expected;   // -1: no keeper
    };
    // In the last case the unnamed heights are 3000 too, so the second and third photos tie at 200
    // x 3000 and the earlier one wins.
    const Case cases[] = {
        {"archive members only", u"quality", set_of({{.path = "/z/a.zip>x.jpg"}, {.path = "/z/a.zip>y.jpg"}}), -1},
        {"undecoded, equal scores: first", u"quality",
         set_of({{.size = 10, .w = 0, .h = 0}, {.size = 90, .w = 0, .h = 0}}), 0},
        {"undecoded under res: the largest file", u"res",
         set_of({{.size = 10, .w = 0, .h = 0}, {.size = 90, .w = 0, .h = 0}}), 1},
        {"undecoded under newest: size breaks no tie", u"newest",
         set_of({{.size = 10, .w = 0, .h = 0}, {.size = 90, .w = 0, .h = 0}}), 0},
        {"decoded under oldest: size breaks the tie", u"oldest", set_of({{.size = 10}, {.size = 90}}), 1},
        {"edited copy never beats a hash-found one", u"sharp",
         set_of({{.sharpness = 10.0}, {.sharpness = 900.0, .edited = true}}), 0},
        {"only edited copies", u"sharp",
         set_of({{.sharpness = 10.0, .edited = true}, {.sharpness = 900.0, .edited = true}}), 1},
        {"decoded preferred", u"largest", set_of({{.size = 9 * MB, .w = 0}, {.size = MB}}), 1},
        {"unmeasured sharpness loses to 0", u"sharp",
         set_of({{.sharpness = std::nullopt}, {.w = 10, .h = 10, .sharpness = 0.0}}), 1},
        {"equal keys: first", u"largest", set_of({{}, {}}), 0},
        {"newest", u"newest", set_of({{.mtime = 5}, {.mtime = 9}}), 1},
        {"smart: file size breaks a quality tie", u"smart", set_of({{.size = 3 * MB}, {.size = 4 * MB}}), 1},
        {"quality: resolution only breaks the tie", u"quality", set_of({{.size = 3 * MB}, {.size = 4 * MB}}), 0},
        {"unknown rule ranks like res", u"bogus", set_of({{.w = 100}, {.w = 200}, {.w = 200, .h = 3000}}), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index_in(c.set, _pick_best(c.set, c.rule)), c.expected) << "window: " << c.what;
        // The card's chooser takes the bare member list, whose order is that of the set, so the
        // same index applies.
        EXPECT_EQ(index_in(c.set, card_best(c.set.members, c.rule)), c.expected) << "card: " << c.what;
    }
}

TEST(Keeper, ExposureSwitchIsTakenAtDifferentStepsByTheTwoChoosers) {
    // Without exposure the first scores 47 and the second 45; with it 40 and
    // 53. The edited copy has no exposure: the card decides before leaving it
    // out, the window after.
    const PhotoSet set = set_of({{.exposure = 0.0}, {.sharpness = 200.0, .exposure = 100.0}, {.edited = true}});
    // The scores are 0.85 x 47 = 39.95 and 0.85 x 45 + 15 = 53.25. Smart gives the same answer as
    // quality here only because no weights are set at this point.
    for (const char16_t* rule : {u"quality", u"smart"}) {
        EXPECT_EQ(index_in(set, card_best(set.members, rule)), 0);
        EXPECT_EQ(index_in(set, _pick_best(set, rule)), 1);
    }
    // Without the edited copy every member has an exposure, so the card counts it as well and
    // moves to the second photo.
    const PhotoSet all_measured = set_of({{.exposure = 0.0}, {.sharpness = 200.0, .exposure = 100.0}});
    EXPECT_EQ(index_in(all_measured, card_best(all_measured.members, u"quality")), 1);
}

TEST(Keeper, WindowChooserPutsProtectionFirst) {
    const PhotoSet set = set_of({{.path = "/keep/a.jpg", .sharpness = 1.0}, {.path = "/x/b.jpg"}, {.path = "/z/c.zip>d.jpg"}});
    // The returned predicate keeps only the `folder` pointer, so the argument must outlive it;
    // string literals do.
    const auto under = [](const char* folder) {
        return IsProtected([folder](const QString& path) { return path.startsWith(QLatin1String(folder)); });
    };
    EXPECT_EQ(index_in(set, _pick_best(set, u"sharp")), 1);
    // Protection outranks the measure: sharpness 1 is kept over 250.
    EXPECT_EQ(index_in(set, _pick_best(set, u"sharp", under("/keep/"))), 0);
    // When no member is protected, the rule decides as if no predicate had been given.
    EXPECT_EQ(index_in(set, _pick_best(set, u"sharp", under("/none/"))), 1);
    // There is no fallback to the unprotected `/x/b.jpg`; the result is null.
    EXPECT_EQ(_pick_best(set, u"sharp", under("/z/")), nullptr);   // protected, but an archive member
}

TEST(Keeper, SmartReadsTheLearnedWeights) {
    const WeightsReset reset;
    // Quality 48 against 47; the second file's 20 MB earn it 8 points when
    // the user is known to keep larger files.
    const PhotoSet set = set_of({{.sharpness = 260.0}, {.size = 20 * MB}});
    EXPECT_EQ(index_in(set, _pick_best(set, u"smart")), 0);
    // The second file now reaches 47 + 8 = 55 and passes the first.
    set_learn_weights(LearnWeights{{"size", 1.0}});
    EXPECT_EQ(index_in(set, _pick_best(set, u"smart")), 1);
    EXPECT_EQ(index_in(set, card_best(set.members, u"smart")), 1);
    // The quality rule leaves the weights out, so its pick stays the same.
    EXPECT_EQ(index_in(set, _pick_best(set, u"quality")), 0);
}

// A report resolves its rule once: every set of it is chosen under the
// weights of that moment, even when the window learns meanwhile.
TEST(Keeper, ARuleResolvedOnceKeepsItsWeights) {
    const WeightsReset reset;
    const PhotoSet set = set_of({{.sharpness = 260.0}, {.size = 20 * MB}});
    // The weights are taken in the constructor, so this object must be built before they change
    // and `after` only afterwards.
    const KeeperChoice before(u"smart");
    set_learn_weights(LearnWeights{{"size", 1.0}});
    const KeeperChoice after(u"smart");
    EXPECT_EQ(index_in(set, before.best(set)), 0);
    EXPECT_EQ(index_in(set, after.best(set)), 1);
    // `best_record` returns a bare pointer to the same photo, so it is valid only while something,
    // here the set, still owns that photo.
    EXPECT_EQ(after.best_record(set), after.best(set).get());
    const PhotoSet archived = set_of({{.path = "/z/a.zip>m.jpg"}});
    EXPECT_EQ(after.best_record(archived), nullptr);
}

TEST(Keeper, RankingUnderARule) {
    const PhotoSet set = set_of({{.sharpness = 300.0}, {.sharpness = std::nan("")}, {.sharpness = 500.0},
                                 {.path = "/z/a.zip>m.jpg", .sharpness = 300.0}});
    // The keeper chosen by hand is the first member: the sharper copy shows +200.
    const auto rows = keep_ranking(set, u"sharp", set[0].get());
    ASSERT_EQ(rows.size(), 4u);
    // Positions in the set by falling sharpness: 500, 300, 300, and last the NaN one, which has
    // neither value nor rank.
    const int order[] = {2, 0, 3, 1};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].record, set[std::size_t(order[i])]) << i;
    EXPECT_EQ(rows[0].rank, 0);
    EXPECT_EQ(rows[0].delta, 200.0);
    EXPECT_EQ(rows[1].delta, 0.0);
    EXPECT_EQ(rows[2].rank, 2);   // equal values keep set order; archive members take part
    EXPECT_EQ(rows[3].value, std::nullopt);
    EXPECT_EQ(rows[3].rank, std::nullopt);

    // Without a keeper, or with one outside the set, deltas are against the highest.
    const PhotoPtr stranger = rec({});
    // The highest value is 500, so the row with 300 shows 300 - 500 = -200.
    EXPECT_EQ(keep_ranking(set, u"sharp")[1].delta, -200.0);
    EXPECT_EQ(keep_ranking(set, u"sharp", stranger.get())[1].delta, -200.0);

    // Exposure over the whole group: the edited copy without one switches it off.
    const PhotoSet mixed = set_of({{.exposure = 80.0}, {.exposure = 80.0, .edited = true}, {.edited = true}});
    // Had exposure counted, the value would be 52. Edited copies are part of this decision, as
    // they are in `card_best`.
    EXPECT_EQ(keep_ranking(mixed, u"quality")[0].value, 47.0);

    // An unknown rule gives no rows here, although the choosers treat it like res. A set without a
    // single usable number gives none either.
    EXPECT_TRUE(keep_ranking(set, u"bogus").empty());
    EXPECT_TRUE(keep_ranking(PhotoSet{}, u"sharp").empty());
    EXPECT_TRUE(keep_ranking(set_of({{.sharpness = std::nan("")}}), u"sharp").empty());
}

// The reason is asked for the first member. It names the rule only when that member beats every
// other copy on the rule's measure, so a tie or a copy without a number leaves it empty.
TEST(Keeper, KeepReasonOnlyForAStrictWin) {
    struct Case {
        const char* what;
        const char16_t* rule;
        PhotoSet set;
        QString expected;
    };
    const QString lossless = QStringLiteral("lossless — every other copy is compressed");
    // Lossless against compressed is settled before the rule: the FLAC gets its reason although it
    // is the smaller file. With WAV on the other side both are lossless, so size decides, 3
    // against 2.
    const Case cases[] = {
        {"strictly sharpest", u"sharp", set_of({{.sharpness = 400.0}, {.sharpness = 300.0}}), "Sharpest / clearest"},
        {"equal sharpness", u"sharp", set_of({{.sharpness = 300.0}, {.sharpness = 300.0}}), ""},
        {"beaten on the measure", u"largest", set_of({{.size = 1}, {.size = 2}}), ""},
        {"a copy without a number", u"sharp", set_of({{.sharpness = 400.0}, {.sharpness = std::nan("")}}), ""},
        {"one copy", u"sharp", set_of({{}}), ""},
        {"documents", u"largest", set_of({{.path = "/d/a.pdf", .size = 9}, {.path = "/d/b.pdf", .size = 1}}), ""},
        {"FLAC over MP3 whatever the rule", u"largest",
         set_of({{.path = "/m/a.flac", .size = 1}, {.path = "/m/a.mp3", .size = 2}}), lossless},
        {"lossless against lossless: the rule", u"largest",
         set_of({{.path = "/m/a.flac", .size = 3}, {.path = "/m/a.wav", .size = 2}}), "Largest file size"},
        {"unknown rule", u"bogus", set_of({{.size = 9}, {.size = 1}}), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(_keep_reason(c.set[0].get(), c.set, c.rule), c.expected) << c.what;
    const PhotoSet two = set_of({{}, {}});
    // Without a keeper the reason is empty.
    EXPECT_EQ(_keep_reason(nullptr, two, u"sharp"), "");
}

TEST(Keeper, SavedRuleValues) {
    using plx_json::Value;
    struct Case {
        Value value;
        const char16_t* default_key;
        int expected;
    };
    // Whole numbers are read as positions in an older rule list, not the present one: 0 was sharp,
    // now at 2. The old 6 was prefer, so it yields the default, 0 for smart, and reaches 6 only
    // when the default is oldest. Unusable values also yield the default, and an unknown default
    // yields 0.
    const Case cases[] = {
        {Value(std::int64_t(0)), u"smart", 2},     // legacy "sharp"
        {Value(std::int64_t(5)), u"smart", 1},     // legacy "quality"
        {Value(std::int64_t(6)), u"smart", 0},     // legacy "prefer" is gone
        {Value(std::int64_t(6)), u"oldest", 6},
        {Value(std::int64_t(99)), u"smart", 0},
        {Value(std::int64_t(-1)), u"res", 3},
        {Value(QStringLiteral("largest")), u"smart", 4},
        {Value(QStringLiteral("prefer")), u"smart", 0},
        {Value(QStringLiteral("bogus")), u"bogus", 0},
        {Value(true), u"newest", 5},   // a flag is no index
        {Value(), u"smart", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(_rule_index_for(c.value, c.default_key), c.expected) << plx_json::dump(c.value).toStdString();
}

TEST(Keeper, LearnedWeightsFollowTheSwitchAndTheStore) {
    const WeightsReset reset;
    QTemporaryDir dir;
    // Declared after `dir`, so the store is destroyed before its directory is removed.
    plx_cache::PreferenceDB store(dir.filePath(QStringLiteral("prefs.db")));
    bool learn = false;

    // The switch is passed by reference and updated by the call, which also loads the weights from
    // the store.
    set_learn_keep(true, learn, &store);
    EXPECT_TRUE(learn);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(learn_weights());
    EXPECT_EQ(learn_weights()->at(QStringLiteral("sharp")), 0.5);   // nothing learned yet

    set_learn_keep(false, learn, &store);
    EXPECT_FALSE(learn);
    EXPECT_FALSE(learn_weights());

    refresh_learn_weights(&store, true);
    EXPECT_TRUE(learn_weights());
    // Without a store there are no weights, even with learning on, and those loaded before are
    // dropped.
    refresh_learn_weights(nullptr, true);
    EXPECT_FALSE(learn_weights());
}
