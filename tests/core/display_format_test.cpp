/*
 * Checks the texts shown for sizes, durations, clock times and ages, and the number parsing,
 * printing and rounding that go with them. Most tests run a table of inputs against exact expected
 * results, picked at the edges where a unit or a rounding direction changes. Two kinds of
 * process-wide state come into play: the decimal mark, which its fixture puts back, and the C
 * numeric locale, which one test switches to a comma before pinning it.
 */
#include "core/display_format.h"
#include "core/number_text.h"
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

using namespace plx_const;

namespace {
// Restores the decimal mark whatever a test did with it.
class DecimalMarkGuard : public ::testing::Test {
protected:
    // Runs even when a test stops at a fatal assertion, so a comma left in the global mark cannot
    // change later tests in the same process.
    void TearDown() override { DECIMAL_MARK.store(u'.'); }
};
}  // namespace

TEST(HumanSize, BinaryUnitsWithTenthsCutOff) {
    // Tenths are cut, not rounded: 1048575 / 1024 is 1023.999, which must read 1023.9 KB and not
    // 1024.0 KB. TB is the last unit, so 3 << 50 stays at 3072.0 TB, and negative counts remain in
    // plain bytes.
    const std::pair<long long, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1023.9 KB"},
        {1048576, "1.0 MB"},
        {1000000000, "953.6 MB"},
        {1073741824, "1.0 GB"},
        {5LL << 40, "5.0 TB"},
        {3LL << 50, "3072.0 TB"},
        {-5, "-5 B"},
        {std::numeric_limits<long long>::min(), "-9223372036854775808 B"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(_human_size_en(bytes), QLatin1String(text)) << bytes;
    // 2^64 - 1 bytes is just under 2^24 TB. Going through a signed type would make it -1, and
    // going through a double would round it up to 16777216.0 TB.
    EXPECT_EQ(_human_size_en(std::numeric_limits<unsigned long long>::max()), QStringLiteral("16777215.9 TB"));
    EXPECT_EQ(_human_size_en(1536.9), QStringLiteral("1.5 KB"));
    EXPECT_EQ(_human_size_en(true), QStringLiteral("1 B"));
    // Input that yields no whole count reads as zero bytes instead of failing. A double may carry
    // a fraction, as 1536.9 does above, but a text with one is refused.
    EXPECT_EQ(_human_size_en(std::nan("")), QStringLiteral("0 B"));
    EXPECT_EQ(_human_size_en(QStringLiteral("2048")), QStringLiteral("2.0 KB"));
    EXPECT_EQ(_human_size_en(QStringLiteral("big")), QStringLiteral("0 B"));
    EXPECT_EQ(_human_size_en(QStringLiteral("1.5")), QStringLiteral("0 B"));   // not a whole number
}

TEST_F(DecimalMarkGuard, HumanSizeUsesTheCurrentMark) {
    EXPECT_EQ(human_size(1536), QStringLiteral("1.5 KB"));
    DECIMAL_MARK.store(u',');
    EXPECT_EQ(human_size(1536), QStringLiteral("1,5 KB"));
    EXPECT_EQ(human_size(std::uint64_t(1023)), QStringLiteral("1023 B"));
    EXPECT_EQ(human_size(QStringLiteral("x")), QStringLiteral("0 B"));
    // The _en form keeps the point although the mark is still a comma here.
    EXPECT_EQ(_human_size_en(1536), QStringLiteral("1.5 KB"));
}

TEST_F(DecimalMarkGuard, SizeIntoABufferReadsAsTheSizeText) {
    const long long counts[] = {0, -5, 1023, 1024, 1536, 1'048'575, 999'999'999'999, std::numeric_limits<long long>::max()};
    for (const char16_t mark : {u'.', u','}) {
        DECIMAL_MARK.store(mark);
        for (const long long n : counts) {
            char16_t text[TEXT_BUF_UNITS];
            // The returned length bounds the view, so the test does not rely on a terminator. The
            // largest count gives 8388607.9 TB, which takes 12 units of the buffer.
            EXPECT_EQ(QStringView(text, human_size_into(text, n)), human_size(n)) << n;
        }
    }
}

TEST(FmtEta, CompactDurations) {
    // Below a second the value is rounded to milliseconds with ties to even: 0.5 ms gives 0 and
    // 1.5 ms gives 2. 0.9996 rounds to 1000 ms and so must move up to 1s. From a second on
    // fractions are cut, seconds after minutes are padded to two digits, and hours drop the
    // seconds and never turn into days.
    const std::pair<double, const char*> cases[] = {
        {0, "0s"},        {0.0005, "0ms"},  {0.0015, "2ms"},      {0.25, "250ms"},
        {0.9996, "1s"},   {59.9, "59s"},    {60, "1m"},           {61, "1m 01s"},
        {3599, "59m 59s"}, {3600, "1h 0m"}, {90061, "25h 1m"},    {-5, "0s"},
    };
    for (const auto& [secs, text] : cases) EXPECT_EQ(_fmt_eta(secs), QLatin1String(text)) << secs;
    // An unusable duration gives an empty text, which keeps it apart from the 0s of a zero or
    // negative one.
    EXPECT_EQ(_fmt_eta(std::nan("")), QString());
    EXPECT_EQ(_fmt_eta(INFINITY), QString());
    EXPECT_EQ(_fmt_eta(QStringLiteral("soon")), QString());
    EXPECT_EQ(_fmt_eta(QStringLiteral("61")), QStringLiteral("1m 01s"));
}

TEST(EtaRung, SnapsToTheLadderByGeometricMean) {
    // The switch between two rungs lies at the root of their product: sqrt(60 * 120) is 84.85, so
    // 84 goes down to 60 and 85 up to 120. Likewise sqrt(900 * 1200) is 1039.2 and sqrt(28800 *
    // 43200) is 35272.6. Under a minute the value is only cut to whole seconds. Above 43200 it is
    // cut to whole hours, so 50000 gives 13 hours, 46800, although 14 hours would be nearer.
    const std::pair<double, long long> cases[] = {
        {0, 0},         {59.9, 59},       {60, 60},         {84, 60},        {85, 120},
        {1039, 900},    {1040, 1200},     {35272, 28800},   {35273, 43200},  {43199, 43200},
        {43200, 43200}, {50000, 46800},   {90000, 90000},   {-3, -3},
    };
    for (const auto& [secs, rung] : cases) EXPECT_EQ(_eta_rung(secs), rung) << secs;
    EXPECT_EQ(_eta_rung(std::nan("")), 0);
}

TEST(FmtClock, MinutesAndHours) {
    // The fraction is cut toward zero before the sign counts, so -0.5 still shows 0:00 while -1
    // gives an empty text.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"}, {65, "1:05"}, {3600, "1:00:00"}, {36000.9, "10:00:00"}, {-0.5, "0:00"}, {-1, ""},
    };
    for (const auto& [secs, text] : cases) EXPECT_EQ(fmt_clock(secs), QLatin1String(text)) << secs;
    EXPECT_EQ(fmt_clock(std::nan("")), QString());
    EXPECT_EQ(fmt_clock(QStringLiteral("x")), QString());
}

TEST(FmtAge, AgesInWholeUnits) {
    // A fixed now keeps the table independent of the real clock.
    const double now = 1'700'000'000;
    const double day = 86400;
    // Each age is divided by its unit and cut: 29 days is 4 weeks, 30 days starts the months, and
    // 364 / 30 gives 12 months before years take over. One second into the future still counts as
    // today.
    const std::pair<double, const char*> cases[] = {
        {now - 10, "today"},         {now + 1, "today"},          {now - day, "1d ago"},
        {now - 6.9 * day, "6d ago"}, {now - 7 * day, "1w ago"},   {now - 29 * day, "4w ago"},
        {now - 30 * day, "1mo ago"}, {now - 364 * day, "12mo ago"}, {now - 400 * day, "1y ago"},
        {now - 5e6 * day, ""},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(_fmt_age(t, now), QLatin1String(text)) << t;
    // An hour ahead is too far for today and shows a calendar date. The expected text uses the
    // same local-time conversion, so the check does not depend on the machine's time zone.
    const double future = now + 3600;
    EXPECT_EQ(_fmt_age(future, now),
              QDateTime::fromMSecsSinceEpoch(qint64(future) * 1000).toString(QStringLiteral("yyyy-MM-dd")));
    // A missing time, zero and values that are not finite all count as no time at all.
    for (const std::optional<double> bad : {std::optional<double>(), std::optional(0.0), std::optional(std::nan("")),
                                            std::optional(double(INFINITY))})
        EXPECT_EQ(_fmt_age(bad, now), QString());
    // Without a second argument the age is measured from the system clock, so the input has to be
    // taken from that clock too.
    EXPECT_EQ(_fmt_age(double(QDateTime::currentSecsSinceEpoch()) - 30), QStringLiteral("today"));
}

TEST(NumberText, ParsesLikeTheSettingsAndReportsWriteThem) {
    EXPECT_EQ(parse_float(QStringLiteral(" 12.5\n")), 12.5);
    EXPECT_EQ(parse_float(QStringLiteral("+1e3")), 1000.0);
    EXPECT_EQ(parse_float(QStringLiteral("1_000.5")), 1000.5);
    EXPECT_TRUE(std::isinf(*parse_float(QStringLiteral("-Infinity"))));
    EXPECT_TRUE(std::isnan(*parse_float(QStringLiteral("nan"))));
    // An underscore may stand only between digits, at most one sign is allowed, and digits outside
    // ASCII are refused.
    for (const char* bad : {"", " ", "1_", "_1", "1__0", "--1", "+-1", "1.2.3", "0x10", "nan(1)", "١٢"})
        EXPECT_FALSE(parse_float(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(parse_int(QStringLiteral(" -42 ")), -42);
    EXPECT_EQ(parse_int(QStringLiteral("1_024")), 1024);
    // The last text is about 1e20, beyond 64 bits; it must be refused, not clamped or wrapped.
    for (const char* bad : {"1.0", "1e3", "", "99999999999999999999"}) EXPECT_FALSE(parse_int(QString::fromUtf8(bad))) << bad;

    // Whole values keep a .0 and negative zero keeps its sign. The exponent form starts at 1e16
    // and below 0.0001, so 1e15 is still written out in full.
    const std::pair<double, const char*> reprs[] = {
        {2.5, "2.5"},        {3.0, "3.0"},      {-0.0, "-0.0"},   {0.1, "0.1"},     {1e16, "1e+16"},
        {1e15, "1000000000000000.0"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1.5e300, "1.5e+300"},
        {123456.789, "123456.789"},
    };
    for (const auto& [v, text] : reprs) EXPECT_EQ(float_repr(v), QLatin1String(text)) << text;
}

// Texts beyond the range of a double: the size is in where the first
// significant digit stands, whatever the exponent's sign says.
TEST(NumberText, OutOfRangeTextsReadByTheirMagnitude) {
    const QString zeros(400, u'0');
    // The first digit's place and the exponent must be added up: 1 with 400 zeros and e-1 is
    // 1e399, still too large, while 0.0, 400 zeros and 1e10 is 1e-392, still zero. 2e-324 lies
    // under half the smallest double, about 2.47e-324, and so falls to zero. The 23-digit
    // exponents would overflow an integer that simply gathered their digits.
    const std::pair<QString, double> rows[] = {
        {QStringLiteral("0.") + zeros + QStringLiteral("1"), 0.0},
        {QStringLiteral("-0.") + zeros + QStringLiteral("1"), -0.0},
        {QStringLiteral("1") + zeros + QStringLiteral("e-1"), HUGE_VAL},
        {QStringLiteral("1") + zeros, HUGE_VAL},
        {QStringLiteral("-1") + zeros + QStringLiteral(".5e-2"), -HUGE_VAL},
        {QStringLiteral("0.0") + zeros + QStringLiteral("1e10"), 0.0},
        {QStringLiteral("0.001e-322"), 0.0},
        {QStringLiteral("1e400"), HUGE_VAL},
        {QStringLiteral("1e-400"), 0.0},
        {QStringLiteral("2e-324"), 0.0},
        {QStringLiteral("1e99999999999999999999999"), HUGE_VAL},
        {QStringLiteral("1e-99999999999999999999999"), 0.0},
    };
    for (const auto& [text, expected] : rows) {
        const auto v = parse_float(text);
        ASSERT_TRUE(v) << text.left(40).toStdString();
        EXPECT_EQ(*v, expected) << text.left(40).toStdString();
        // Negative zero compares equal to zero, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(*v), std::signbit(expected)) << text.left(40).toStdString();
    }
}

TEST(NumericLocale, PinningSetsOnlyTheNumericCategory) {
    plx_test::CommaNumericLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale could be made: " << comma.why().toStdString();
    // Copied into a string because a later setlocale call may overwrite the buffer it returns.
    const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
    pin_numeric_locale();
    char text[16];
    // snprintf takes its decimal mark from the process locale, so it would print 1,5 if the
    // pinning had no effect.
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), ctype);
}

// The exact binary value of x decides the rounding, and only a true binary
// tie goes to the even digit (2.675 is stored just below, so it gives 2.67).
TEST(NumberText, RoundDecimalsNearestToTheBinaryValueTiesToEven) {
    struct Case {
        double x;
        int n;
        double want;
    };
    // 1.15 is stored just below and gives 1.1, while 0.05 is stored just above and gives 0.1.
    // Negative places round left of the point: 1250 at -2 is a tie of 12.5 hundreds and goes to
    // 1200. For 5e-324 at 400 places, scaling by 10^400 would overflow, yet the value must come
    // back unchanged.
    const Case cases[] = {
        {2.675, 2, 2.67},   {1.005, 2, 1.0},    {0.285, 2, 0.28},   {2.345, 2, 2.35},  {12.345, 2, 12.35},
        {0.125, 2, 0.12},   {0.375, 2, 0.38},   {1.25, 1, 1.2},     {1.35, 1, 1.4},    {-1.25, 1, -1.2},
        {1.15, 1, 1.1},     {0.05, 1, 0.1},     {99.95, 1, 100.0},  {66.66666666666667, 1, 66.7},
        {2.5, 0, 2.0},      {3.5, 0, 4.0},      {-2.5, 0, -2.0},    {0.1 + 0.2, 15, 0.3},
        {1e300, 2, 1e300},  {5e-324, 400, 5e-324}, {1234.5, -1, 1230.0}, {1250, -2, 1200},
        {1350, -2, 1400},   {-1250, -2, -1200},
    };
    for (const auto& c : cases) EXPECT_EQ(plx_const::round_decimals(c.x, c.n), c.want) << c.x << " at " << c.n;
    EXPECT_EQ(plx_const::round_one_decimal(1.25), 1.2);
    EXPECT_TRUE(std::signbit(plx_const::round_decimals(-0.04, 1)));
    EXPECT_TRUE(std::isnan(plx_const::round_decimals(std::nan(""), 2)));
    EXPECT_EQ(plx_const::round_decimals(-INFINITY, 2), -INFINITY);
}

TEST(NumberText, RoundHalfEvenOnWholeNumbers) {
    // 4503599627370497 is 2^52 + 1, where doubles are one apart. Adding 0.5 and cutting would turn
    // it into ...498, so such values must pass through untouched. The sign of the -0.0 result is
    // not tested here, as it equals 0.0.
    const std::pair<double, double> cases[] = {{0.5, 0.0}, {1.5, 2.0},  {2.5, 2.0},   {-0.5, -0.0}, {-1.5, -2.0},
                                               {2.4999999999999996, 2.0}, {2.5000000000000004, 3.0},
                                               {4503599627370497.0, 4503599627370497.0}, {-7.6, -8.0}};
    for (const auto& [x, want] : cases) EXPECT_EQ(plx_const::round_half_even(x), want) << x;
    EXPECT_TRUE(std::isinf(plx_const::round_half_even(INFINITY)));
}
