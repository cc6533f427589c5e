/*
 * Checks how a moment, given as seconds since the epoch in a number or a text, becomes wording in
 * the interface language: an age, a short date with time, a clock time, or a date with clock.
 * Input that cannot be read gives a placeholder or an empty text instead of an error. The sample
 * moment is built from local time, so the expected texts hold in any time zone.
 */
#include "i18n/i18n.h"
#include "ui/services/time_texts.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

using namespace plx_ui;
using plx_json::Value;

namespace {

// 5 October 2023, 14:05:37 on this machine's clock, whatever its zone.
const double MOMENT = double(QDateTime(QDate(2023, 10, 5), QTime(14, 5, 37)).toSecsSinceEpoch());

class TimeTexts : public ::testing::Test {
protected:
    // The language is process-wide, so a test that ends in Russian or Arabic would otherwise pass
    // it on to whatever runs next.
    void TearDown() override { plx_i18n::set_language(QStringLiteral("en")); }
};

}  // namespace

TEST_F(TimeTexts, AgoCrossesItsBoundariesOnAnInjectedClock) {
    plx_i18n::set_language(QStringLiteral("en"));
    const QString day_old = _when_text(MOMENT);
    // The rows for a day-old and a future moment compare against this text, so the test stops if
    // it is merely the placeholder.
    ASSERT_NE(day_old, EMPTY_MOMENT);
    struct Row {
        double age_s;
        QString want;
    };
    // Ages are cut, not rounded: 119.9 s is still 1 min. The unit changes exactly at 60, 3600 and
    // 86400 seconds.
    const Row rows[] = {
        {0, "just now"},      {59, "just now"},    {60, "1 min ago"}, {119.9, "1 min ago"},
        {3'599, "59 min ago"}, {3'600, "1 h ago"}, {86'399, "23 h ago"}, {86'400, day_old},
        {-1, day_old},   // a moment in the future is shown as a date
    };
    for (const Row& r : rows) EXPECT_EQ(_time_ago(MOMENT, MOMENT + r.age_s), r.want) << r.age_s;
    // The moment may come as a text too.
    EXPECT_EQ(_time_ago(QString::number(MOMENT, 'f', 0), MOMENT + 120), "2 min ago");
    // Zero stands for "no moment" rather than 1970, and true is not read as 1.
    for (const Value& unreadable : {Value(), Value(0), Value(0.0), Value("soon"), Value(""), Value(true)})
        EXPECT_EQ(_time_ago(unreadable, MOMENT), EMPTY_MOMENT);
}

TEST_F(TimeTexts, AgoCountsInTheInterfaceLanguage) {
    plx_i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(_time_ago(MOMENT, MOMENT + 5 * 60), plx_i18n::tr_n("ago_min", 5));
    // If the Russian text fell back to English, both sides of the check above would still agree;
    // this one would catch it.
    EXPECT_NE(_time_ago(MOMENT, MOMENT + 5 * 60), "5 min ago");
}

TEST_F(TimeTexts, WhenTextTakesWholeSecondsOnly) {
    plx_i18n::set_language(QStringLiteral("en"));
    const QString whole = _when_text(MOMENT);
    EXPECT_EQ(whole, "10/5/23 2:05 PM");
    EXPECT_EQ(_when_text(MOMENT + 0.9), whole);   // a fraction is cut
    EXPECT_EQ(_when_text(QString::number(MOMENT, 'f', 0)), whole);
    EXPECT_TRUE(_when_text(MOMENT, true).contains("October")) << _when_text(MOMENT, true).toStdString();
    // A fraction is cut from a number but makes a text unreadable, hence "1696507537.5" in this
    // list. 1e300 is finite yet far beyond a 64-bit count of seconds.
    for (const Value& none : {Value(), Value(0), Value(""), Value("1696507537.5"), Value("x"),
                              Value(std::numeric_limits<double>::quiet_NaN()), Value(1e300), Value(false)})
        EXPECT_EQ(_when_text(none), EMPTY_MOMENT);
}

TEST_F(TimeTexts, ClockAndDateFollowTheLocaleOfTheInterfaceLanguage) {
    struct Row {
        const char* language;
        QString clock, date_clock, short_when;
    };
    const Row rows[] = {
        // A 12-hour locale.
        {"en", "2:05 PM", "05 Oct 2023, 2:05 PM", "10/5/23 2:05 PM"},
        {"de", "14:05", "05 Okt. 2023, 14:05", "05.10.23 14:05"},
        // Western digits, as every other number of the window.
        {"ar", "2:05 م", "05 أكتوبر 2023, 2:05 م", "5\u200F/10\u200F/2023 2:05 م"},
    };
    for (const Row& r : rows) {
        plx_i18n::set_language(QString::fromLatin1(r.language));
        EXPECT_EQ(_ui_locale().name().left(2), r.language);
        EXPECT_EQ(_clock_text(MOMENT), r.clock) << r.language;           // never the seconds
        EXPECT_EQ(_clock_text(MOMENT + 0.5), r.clock) << r.language;
        EXPECT_EQ(_date_clock_text(MOMENT), r.date_clock) << r.language;
        EXPECT_EQ(_when_text(MOMENT), r.short_when) << r.language;
    }
    // Unlike _when_text, these two answer unreadable input with an empty text, not with
    // EMPTY_MOMENT.
    for (const Value& bad : {Value(), Value("noon"), Value(std::numeric_limits<double>::infinity())}) {
        EXPECT_EQ(_clock_text(bad), "");
        EXPECT_EQ(_date_clock_text(bad), "");
    }
}
