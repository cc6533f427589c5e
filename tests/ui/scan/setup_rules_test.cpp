// What the setup dialog works out without widgets: the skip impact's
// wildcard (separators, classes, the case rule), the count over records,
// and the history's match, estimate and rate.

#include "ui/scan/setup_rules.h"

#include "core/models.h"

#include <QDateTime>

#include <gtest/gtest.h>

using plx_ui::ImpactGlob;
using plx_ui::PathRule;

namespace {

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores. Pattern and path are UTF-8 and are decoded in the test body.
struct GlobCase {
    const char* name;
    const char* pattern;
    const char* path;
    PathRule rule;
    bool match;
};

// Some rows guard a particular way of matching. An emoji takes two UTF-16 units in a QString, so
// "?" and class ranges must step by code point. "ab*ba" must not match "aba", because head and
// tail would share the b; the shortest match has four characters. The row with many stars has no b
// in its path, so a matcher that backtracks over every star would try a huge number of splits
// before failing.
const GlobCase GLOB_CASES[] = {
    {"star_crosses_separators", "*/cache/*", "/home/a/b/cache/x/y.jpg", PathRule::Posix, true},
    {"star_matches_empty", "/a/*", "/a/", PathRule::Posix, true},
    {"anchored_at_both_ends", "cache", "/x/cache/y", PathRule::Posix, false},
    {"question_is_one_char", "/a/?.jpg", "/a/b.jpg", PathRule::Posix, true},
    {"question_takes_a_whole_code_point", "/a/?.jpg", "/a/\U0001F600.jpg", PathRule::Posix, true},
    {"class_of_code_points", "/a/[\U0001F600-\U0001F64F]", "/a/\U0001F602", PathRule::Posix, true},
    {"question_needs_a_char", "/a/?.jpg", "/a/.jpg", PathRule::Posix, false},
    {"class_member", "*/IMG_[0-9][0-9].jpg", "/p/IMG_42.jpg", PathRule::Posix, true},
    {"class_not_member", "*/IMG_[0-9][0-9].jpg", "/p/IMG_4a.jpg", PathRule::Posix, false},
    {"negated_class_bang", "*.[!j]pg", "/p/a.ppg", PathRule::Posix, true},
    {"negated_class_caret", "*.[^j]pg", "/p/a.jpg", PathRule::Posix, false},
    {"bracket_first_in_class", "*[]]*", "/p/a]b", PathRule::Posix, true},
    {"unclosed_bracket_is_itself", "*[a", "/p/x[a", PathRule::Posix, true},
    {"posix_keeps_case", "*/Cache/*", "/p/cache/x", PathRule::Posix, false},
    {"windows_folds_case", "*\\Cache\\*", "C:\\P\\CACHE\\x.jpg", PathRule::Windows, true},
    {"windows_slash_is_separator", "*/Lightroom Previews/*", "D:\\Pics\\Lightroom Previews\\a.jpg", PathRule::Windows,
     true},
    {"windows_class_folds", "*\\[A-C]*.jpg", "c:\\p\\b1.JPG", PathRule::Windows, true},
    {"head_and_tail_may_not_overlap", "ab*ba", "aba", PathRule::Posix, false},
    {"no_wildcard_is_exact", "/a/b.jpg", "/a/b.jpg.bak", PathRule::Posix, false},
    {"many_stars_stay_linear", "*a*a*a*a*a*a*a*a*b", "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", PathRule::Posix,
     false},
};

class GlobCases : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobCases, MatchesWholePaths) {
    const GlobCase& c = GetParam();
    EXPECT_EQ(ImpactGlob(QString::fromUtf8(c.pattern), c.rule).matches(QString::fromUtf8(c.path)), c.match);
}

// Names each case after its row, so a failure reads like
// Cases/GlobCases.MatchesWholePaths/star_matches_empty and not as a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, GlobCases, ::testing::ValuesIn(GLOB_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The default mtime is old by design: a record that should not fall to the age rule has to be
// given a recent one.
plx_models::PhotoPtr photo(const char* path, std::int64_t size, int w = 0, int h = 0, double mtime = 1000.0) {
    return std::make_shared<plx_models::PhotoInfo>(
        plx_models::PhotoFields{.path = QString::fromUtf8(path), .size = size, .width = w, .height = h, .mtime = mtime});
}

TEST(SkipImpact, EachRuleCountsAFileOnce) {
    // Puts a file with mtime 1000 exactly 400 days in the past, beyond the 365-day limit, without
    // reading the real clock.
    const double now = 1000.0 + 400 * plx_ui::DAY_SECONDS;
    const plx_models::PhotoList records = {
        photo("/a/small.jpg", 10),                          // below the low bound
        photo("/a/huge.mov", 5000),                         // above the high bound
        photo("/a/old.jpg", 500, 0, 0, 1000.0),             // older than a year
        photo("/a/tiny.png", 500, 10, 10, now),             // too few pixels
        photo("/a/unknown.png", 500, 0, 10, now),           // unknown size: not tested for pixels
        photo("/b/cache/x.jpg", 500, 100, 100, now),        // a pattern
        photo("/b/keep.jpg", 10, 100, 100, now),            // small and matched by nothing else: once
    };
    // Six of the seven records are skipped. small.jpg is both under 100 bytes and 400 days old yet
    // adds one, not two. tiny.png has 10 x 10 = 100 pixels, under 400, while unknown.png has a
    // width of 0 and so escapes the pixel rule and is the one left out of the count.
    plx_ui::SkipRules rules{.low = 100, .high = 1000, .days = 365, .min_pixels = 400, .patterns = {"*/cache/*"}};
    EXPECT_EQ(plx_ui::skip_impact_count(records, rules, now, PathRule::Posix), 6);
    // Default rules have no limit in force, so even the smallest and oldest records pass.
    EXPECT_EQ(plx_ui::skip_impact_count(records, plx_ui::SkipRules{}, now, PathRule::Posix), 0);
}

// The counts and the flag are taken as JSON values, not as numbers and a bool, so that a test can
// store text or an empty value where a number or flag belongs.
plx_json::Object record(const QString& folder, plx_json::Value files, plx_json::Value elapsed, plx_json::Value quick,
                        const QString& stamp = QStringLiteral("2026-12-01 10:00")) {
    plx_json::Object r;
    r.insert(QStringLiteral("timestamp"), stamp);
    r.insert(QStringLiteral("folder"), folder);
    r.insert(QStringLiteral("files_scanned"), std::move(files));
    r.insert(QStringLiteral("elapsed"), std::move(elapsed));
    r.insert(QStringLiteral("quick"), std::move(quick));
    return r;
}

// Records are appended oldest first and searched from the newest. The search passes F:\Other,
// which shares no root, and the entry that is no record, then stops at the first one, since one
// common root is enough. Its 10 files prove which record was found.
TEST(History, MatchTakesTheNewestRecordSharingARoot) {
    plx_json::Array history;
    history.emplace_back(record(QStringLiteral("D:\\Photos ; E:\\Pics"), 10, 1.0, false));
    history.emplace_back(QStringLiteral("not a record"));
    history.emplace_back(record(QStringLiteral("F:\\Other"), 20, 1.0, false));
    const auto* win = plx_ui::history_match(history, {QStringLiteral("d:\\photos")}, PathRule::Windows);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(plx_ui::file_estimate(win), 10);
    // Under the Posix rule letter case counts, so the same folder finds nothing; an empty folder
    // list matches nothing under either rule.
    EXPECT_EQ(plx_ui::history_match(history, {QStringLiteral("d:\\photos")}, PathRule::Posix), nullptr);
    EXPECT_EQ(plx_ui::history_match(history, {}, PathRule::Windows), nullptr);
    EXPECT_EQ(plx_ui::file_estimate(nullptr), 0);
    const plx_json::Object bad = record(QStringLiteral("x"), QStringLiteral("lots"), 1.0, false);
    EXPECT_EQ(plx_ui::file_estimate(&bad), 0);
    // A number stored as text still counts, with the spaces around it ignored, whereas text that
    // is no number gives 0.
    const plx_json::Object text = record(QStringLiteral("x"), QStringLiteral(" 12 "), 1.0, false);
    EXPECT_EQ(plx_ui::file_estimate(&text), 12);
}

TEST(History, TimeIsLocalMinutes) {
    const plx_json::Object r = record(QStringLiteral("x"), 1, 1.0, false, QStringLiteral("2026-12-01 10:30"));
    const auto t = plx_ui::history_time(r);
    ASSERT_TRUE(t.has_value());
    // Turned back into local time before comparing, so the check holds in whatever time zone the
    // test runs.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(*t)).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
              QStringLiteral("2026-12-01 10:30"));
    EXPECT_FALSE(plx_ui::history_time(record(QStringLiteral("x"), 1, 1.0, false, QStringLiteral("yesterday"))));
}

TEST(History, RateUsesTheNewestFullScans) {
    plx_json::Array quick_only;
    // None of these may serve as a sample: three quick scans, one with too few files, one whose
    // zero time would mean dividing by zero, and one with no quick flag, which is not taken for a
    // full scan.
    for (int i = 0; i < 3; ++i) quick_only.emplace_back(record(QStringLiteral("x"), 1000, 30.0, true));
    quick_only.emplace_back(record(QStringLiteral("x"), 199, 30.0, false));   // too few files
    quick_only.emplace_back(record(QStringLiteral("x"), 5000, 0.0, false));   // no time
    quick_only.emplace_back(record(QStringLiteral("x"), 5000, 10.0, plx_json::Value()));   // not said to be full
    const plx_ui::ScanRate none = plx_ui::scan_rate(quick_only);
    EXPECT_EQ(none.samples, 0);
    EXPECT_DOUBLE_EQ(none.per_minute, plx_ui::FALLBACK_RATE);

    plx_json::Array six;
    // At 100000 files in one second this record would give 6,000,000 a minute and wreck the
    // average. The five newer ones each give 1000 files in 30 seconds, which is 2000 a minute, so
    // the expected figure holds only if the sixth is dropped.
    six.emplace_back(record(QStringLiteral("x"), 100000, 1.0, false));   // oldest: left out
    for (int i = 0; i < 5; ++i) six.emplace_back(record(QStringLiteral("x"), 1000, 30.0, false));
    const plx_ui::ScanRate rate = plx_ui::scan_rate(six);
    EXPECT_EQ(rate.samples, 5);
    EXPECT_DOUBLE_EQ(rate.per_minute, 2000.0);
}

// The 2.5 and 3.5 cases pin the rounding: half to even gives 2 and 4, while rounding halves up
// would give 3 and 4. Ten files at 4200 a minute come to almost nothing and are raised to one
// minute.
TEST(History, MinutesRoundHalvesToEvenAndAreAtLeastOne) {
    EXPECT_EQ(plx_ui::estimate_minutes(20000, 4200.0), 5);   // 4.76
    EXPECT_EQ(plx_ui::estimate_minutes(5000, 2000.0), 2);    // 2.5
    EXPECT_EQ(plx_ui::estimate_minutes(7000, 2000.0), 4);    // 3.5
    EXPECT_EQ(plx_ui::estimate_minutes(10, 4200.0), 1);
    EXPECT_EQ(plx_ui::estimate_minutes(10, 0.0), 10);        // the rate is at least 1
    EXPECT_NEAR(plx_ui::estimate_gb(20000), 0.53, 1e-9);
}

}  // namespace
