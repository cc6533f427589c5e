/*
 * Checks how a keeper rule is chosen and turned into a number that ranks copies of a photo. A
 * legacy index resolves to a rule key, the key selects a measure through keep_measure, and the
 * measure is called with a photo, the exposure flag and a scorer. FakeScores is that scorer, so
 * the expected values can be worked out by hand. The learned weights are shared by the whole
 * process, so a test that sets them must clear them again.
 */
#include "ui/services/keep_rules.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace plx_ui;
using plx_models::PhotoInfo;
using plx_models::PhotoFields;

namespace {

// Scores that show which inputs reached them.
class FakeScores : public KeeperScores {
public:
    // The last two digits of the size and the 1000 for exposure stay apart in one number: size 7
    // gives 7 without exposure and 1007 with it.
    int quality_score(const PhotoInfo& info, bool use_exposure) const override {
        return int(info.size % 100) + (use_exposure ? 1000 : 0);
    }
    int smart_score(const PhotoInfo& info, bool use_exposure, const LearnWeights* weights) const override {
        return quality_score(info, use_exposure) + (weights ? learn_adjustment(info, *weights) : 0);
    }
};

// Clears the process-wide weights on leaving the scope, even if a fatal assertion ends the test
// early, so later tests do not rank with them.
struct WeightsReset {
    ~WeightsReset() { set_learn_weights(std::nullopt); }
};

}  // namespace

TEST(KeepRules, LegacyIndexesResolve) {
    const std::pair<std::int64_t, const char16_t*> cases[] = {
        {0, u"sharp"},   {1, u"res"},     {2, u"largest"}, {3, u"newest"}, {4, u"oldest"},
        {5, u"quality"}, {6, u"smart"},   {7, u"smart"},   {8, u"smart"},  {-1, u"smart"}};
    for (const auto& [index, key] : cases) EXPECT_EQ(rule_from_legacy_index(index), QStringView(key)) << index;
    EXPECT_EQ(rule_position(u"largest"), 4);
    EXPECT_EQ(rule_position(u"prefer"), -1);
    EXPECT_EQ(rule_text_key(u"smart"), "rule_smart");
}

TEST(KeepRules, MeasuresRankTheKeptCopyHighest) {
    const FakeScores scores;
    const PhotoInfo unmeasured(PhotoFields{.path = "a", .size = 5, .width = 10, .height = 10, .mtime = 100.0});
    const PhotoInfo blurred(
        PhotoFields{.path = "b", .size = 7, .width = 20, .height = 10, .mtime = 50.0, .sharpness = 0.0});
    const auto m = [&](QStringView rule, const PhotoInfo& p) { return keep_measure(rule)(p, false, scores); };
    // A copy without a sharpness ranks below one of sharpness 0.
    EXPECT_LT(m(u"sharp", unmeasured), m(u"sharp", blurred));
    EXPECT_EQ(m(u"sharp", unmeasured), -1.0);
    EXPECT_LT(m(u"res", unmeasured), m(u"res", blurred));
    EXPECT_LT(m(u"largest", unmeasured), m(u"largest", blurred));
    EXPECT_GT(m(u"newest", unmeasured), m(u"newest", blurred));
    EXPECT_LT(m(u"oldest", unmeasured), m(u"oldest", blurred));
    EXPECT_EQ(m(u"quality", blurred), 7);
    EXPECT_EQ(keep_measure(u"quality")(blurred, true, scores), 1007);
    EXPECT_EQ(keep_measure(u"bogus"), keep_measure(u"smart"));
}

TEST(KeepRules, SmartReadsTheLearnedWeights) {
    WeightsReset reset;
    const FakeScores scores;
    const PhotoInfo p(PhotoFields{.path = "a", .size = 20'000'000, .width = 6000, .height = 4000, .sharpness = 2000.0});
    EXPECT_EQ(keep_measure(u"smart")(p, false, scores), scores.quality_score(p, false));   // no weights: equal
    set_learn_weights(LearnWeights{{"sharp", 1.0}});
    // The size ends in 00, so the quality score is 0 and the 8 comes wholly from the sharpness
    // term at weight 1.0.
    EXPECT_EQ(keep_measure(u"smart")(p, false, scores), scores.quality_score(p, false) + 8);
    set_learn_weights(std::nullopt);
    EXPECT_FALSE(learn_weights());
}

struct AdjustCase {
    const char* name;
    LearnWeights weights;
    double sharpness, size, pixels;
    int points;
};
void PrintTo(const AdjustCase& c, std::ostream* os) { *os << c.name; }
// The expected points treat a weight of 0.5 as neutral and give each term up to 8 points either
// way, with halves rounded to even. Sharpness is full at 1000: 312.5 at weight 1.0 gives 0.3125 *
// 8 = 2.5, hence 2, while 2000 still gives 8.
const AdjustCase ADJUST_CASES[] = {
    {"no_weights", {}, 2000, 2e7, 24e6, 0},
    {"sharp_only_full", {{"sharp", 1.0}}, 2000, 0, 0, 8},
    {"neutral_weight", {{"sharp", 0.5}, {"size", 0.5}, {"res", 0.5}}, 2000, 2e7, 24e6, 0},
    {"all_full", {{"sharp", 1.0}, {"size", 1.0}, {"res", 1.0}}, 1000, 4e7, 48e6, 24},
    {"all_zero", {{"sharp", 0.0}, {"size", 0.0}, {"res", 0.0}}, 1000, 4e7, 48e6, -24},
    {"half_rounds_down_to_even", {{"sharp", 1.0}}, 312.5, 0, 0, 2},   // 2.5
    {"half_rounds_up_to_even", {{"sharp", 1.0}}, 937.5, 0, 0, 8},     // 7.5
    {"unknown_term_and_nan_weight_skipped", {{"other", 1.0}, {"size", std::nan("")}}, 1000, 2e7, 0, 0},
};
class LearnAdjust : public ::testing::TestWithParam<AdjustCase> {};
TEST_P(LearnAdjust, PointsFromTerms) {
    const AdjustCase& c = GetParam();
    // The height is fixed at 1000, so 24e6 pixels become a width of 24000.
    const PhotoInfo p(PhotoFields{.path = "a", .size = std::int64_t(c.size), .width = std::int32_t(c.pixels / 1000),
                                  .height = 1000, .sharpness = c.sharpness});
    EXPECT_EQ(learn_adjustment(p, c.weights), c.points);
}
INSTANTIATE_TEST_SUITE_P(Cases, LearnAdjust, ::testing::ValuesIn(ADJUST_CASES),
                         [](const auto& info) { return std::string(info.param.name); });
