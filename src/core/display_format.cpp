/*
 * Builds short texts for sizes, durations, clock times and ages. Sizes are made in English first,
 * with integer arithmetic, and the decimal mark and direction marks are applied to the finished
 * text. Durations and sizes given as doubles pass through whole(), which turns away values no
 * 64-bit count can hold, and text input is parsed before it takes the same route as a number. The
 * routines that fill a caller's buffer write no terminator, so the returned length is the only
 * sign of where the text ends. The shared state is two atomics, loaded afresh whenever a size is
 * localised.
 */
#include "core/display_format.h"

#include "core/number_text.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace plx_const {

std::atomic<char16_t> DECIMAL_MARK{u'.'};
std::atomic<bool> SIZES_LEFT_TO_RIGHT{false};

namespace {

// Times this far in the future still count as now: clocks of file systems and
// machines disagree by up to this much.
constexpr double AGE_FUTURE_TOLERANCE_SECS = 2.0;

// Must stay in ascending order: _eta_rung takes neighbours as ranges and the first and last
// entries as the ends of the ladder.
constexpr std::array<long long, 19> ETA_RUNGS = {60,   120,  180,  300,   600,   900,   1200,
                                                 1500, 1800, 2400, 3000,  3600,  5400,  7200,
                                                 10800, 14400, 21600, 28800, 43200};

// Whole seconds of a finite value, or nullopt when it is not finite or does not
// fit in 64 bits.
std::optional<long long> whole(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    // The limit lies just under 2^63 (about 9.223e18), because converting a double outside the
    // range of long long is undefined.
    if (t >= 9.2e18 || t <= -9.2e18) return std::nullopt;
    return static_cast<long long>(t);
}

QString two_digits(long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

namespace detail {

namespace {

// The English text of a count of at least 1024 bytes into `text` (32
// bytes); answers its end.
char* human_size_en_chars(char* text, unsigned long long bytes) {
    static constexpr const char* UNITS[] = {"KB", "MB", "GB", "TB"};
    int i = 0;
    // Picks the first unit whose whole part is below 1024. 1048576 >> 10 is 1024, so KB is passed
    // over, and >> 20 is 1, so MB is taken. TB is the last unit and its whole part may grow past
    // 1023.
    for (; i < 3; ++i)
        if ((bytes >> (10 * (i + 1))) < 1024) break;
    const int shift = 10 * (i + 1);
    const unsigned long long whole_part = bytes >> shift;
    // The remainder below one unit gives the tenths: 1536 leaves 512, and 5120 >> 10 is 5, hence
    // "1.5 KB". For 2047 it leaves 1023, and 10230 >> 10 is 9, hence "1.9 KB" and not "2.0 KB".
    const unsigned long long rest = bytes - (whole_part << shift);
    // rest < 2^shift <= 2^40, so rest * 10 cannot overflow.
    const unsigned long long tenths = (rest * 10) >> shift;
    char* end = std::to_chars(text, text + 24, whole_part).ptr;
    *end++ = '.';
    *end++ = char('0' + tenths);
    *end++ = ' ';
    *end++ = UNITS[i][0];
    *end++ = 'B';
    return end;
}

}  // namespace

QString human_size_en_unsigned(unsigned long long bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    // Built in one buffer: reports call this for every file they list.
    char text[32];
    return QString::fromLatin1(text, human_size_en_chars(text, bytes) - text);
}

QString human_size_en_signed(long long bytes) {
    // This also catches negative counts, so the cast below never wraps one into a huge size.
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    return human_size_en_unsigned(static_cast<unsigned long long>(bytes));
}

QString apply_decimal_mark(QString english) {
    const QChar mark(DECIMAL_MARK.load(std::memory_order_relaxed));
    if (mark != QLatin1Char('.')) {
        // Counts below 1024 have no point, so a text such as "1023 B" passes unchanged.
        const qsizetype at = english.indexOf(QLatin1Char('.'));
        if (at >= 0) english[at] = mark;
    }
    if (SIZES_LEFT_TO_RIGHT.load(std::memory_order_relaxed)) {
        // A digit after a left-to-right mark reads left to right with the
        // Latin unit that follows it.
        english.prepend(QChar(0x200E));
        english.append(QChar(0x200E));
    }
    return english;
}

}  // namespace detail

QString _human_size_en(double bytes) {
    const auto w = whole(bytes);
    return w ? detail::human_size_en_signed(*w) : QStringLiteral("0 B");
}

QString _human_size_en(const QString& bytes) {
    const auto w = parse_int(bytes);
    return w ? detail::human_size_en_signed(*w) : QStringLiteral("0 B");
}

qsizetype human_size_into(char16_t* out, long long bytes) {
    char text[32];
    // A null end means the count needs a larger unit; the signed comparison keeps negative counts
    // here, in bytes.
    char* end = bytes < 1024 ? std::to_chars(text, text + 24, bytes).ptr : nullptr;
    if (end) {
        *end++ = ' ';
        *end++ = 'B';
    } else {
        end = detail::human_size_en_chars(text, static_cast<unsigned long long>(bytes));
    }
    const char16_t mark = DECIMAL_MARK.load(std::memory_order_relaxed);
    // The text is plain ASCII, so widening each character gives its UTF-16 unit, and the length
    // stays the same.
    for (const char* c = text; c != end; ++c) *out++ = *c == '.' ? mark : char16_t(*c);
    return end - text;
}

QString human_size(double bytes) { return detail::apply_decimal_mark(_human_size_en(bytes)); }
QString human_size(const QString& bytes) { return detail::apply_decimal_mark(_human_size_en(bytes)); }

QString _fmt_eta(double seconds) {
    if (std::isnan(seconds)) return {};
    double v = seconds < 0 ? 0.0 : seconds;
    if (v > 0 && v < 1) {
        const double ms = std::nearbyint(v * 1000);   // default rounding: halves to even
        // Rounding can reach a full second: 0.9996 gives 1000, which falls through to be shown as
        // "1s" instead of "1000ms".
        if (ms < 1000) return QString::number(static_cast<long long>(ms)) + QStringLiteral("ms");
        v = 1;
    }
    const auto s = whole(v);
    if (!s) return {};
    // From an hour on the seconds are dropped: 3725 gives "1h 2m".
    if (*s >= 3600) return QStringLiteral("%1h %2m").arg(*s / 3600).arg(*s % 3600 / 60);
    if (*s >= 60) {
        const long long rest = *s % 60;
        QString text = QString::number(*s / 60) + QLatin1Char('m');
        // A full minute stands alone, so 120 gives "2m" while 125 gives "2m 05s".
        if (rest != 0) text += QLatin1Char(' ') + two_digits(rest) + QLatin1Char('s');
        return text;
    }
    return QString::number(*s) + QLatin1Char('s');
}

QString _fmt_eta(const QString& seconds) {
    const auto v = parse_float(seconds);
    return v ? _fmt_eta(*v) : QString();
}

long long _eta_rung(double seconds) {
    const auto w = whole(seconds);
    if (!w) return 0;
    const long long s = *w;
    if (s < ETA_RUNGS.front()) return s;
    // Integer division cuts to the hour: 50000 / 3600 is 13, giving 46800.
    if (s >= ETA_RUNGS.back()) return s / 3600 * 3600;
    for (std::size_t i = 0; i + 1 < ETA_RUNGS.size(); ++i) {
        const long long lo = ETA_RUNGS[i], hi = ETA_RUNGS[i + 1];
        // Comparing squares finds the nearer rung by ratio without a root. Between 60 and 120 the
        // product is 7200, so 84 (7056) goes down to 60 and 85 (7225) goes up to 120.
        if (lo <= s && s < hi) return s * s > lo * hi ? hi : lo;
    }
    return s;
}

QString fmt_clock(double seconds) {
    const auto w = whole(seconds);
    if (!w || *w < 0) return {};
    const long long h = *w / 3600, m = *w % 3600 / 60, s = *w % 60;
    if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(two_digits(m), two_digits(s));
    return QStringLiteral("%1:%2").arg(m).arg(two_digits(s));
}

QString fmt_clock(const QString& seconds) {
    const auto v = parse_float(seconds);
    return v ? fmt_clock(*v) : QString();
}

qsizetype fmt_age_into(char16_t* out, std::optional<double> mtime, double now_secs) {
    // Length 0 stands for "no text" in every early return here, and _fmt_age turns it into an
    // empty string.
    if (!mtime || !std::isfinite(*mtime) || *mtime == 0) return 0;
    const double d = now_secs - *mtime;
    if (-d > AGE_FUTURE_TOLERANCE_SECS) {
        const auto ms = whole(*mtime * 1000);
        if (!ms) return 0;
        const QString date = QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("yyyy-MM-dd"));
        // Cuts the date to the room the caller promised, however long its text is.
        const qsizetype n = std::min<qsizetype>(date.size(), TEXT_BUF_UNITS);
        std::copy_n(date.utf16(), n, out);
        return n;
    }
    // A time ahead of now but within the tolerance gives a negative age, which becomes 0 and reads
    // "today".
    const double days = std::max(0.0, d / 86400);
    if (std::isnan(days) || days > 4'000'000) return 0;
    // Built in one buffer: reports call this for every file they list.
    const auto ago = [out](double count, std::string_view unit) {
        // Room for at most 24 characters of number and the longest unit, "mo ago"; the cast cuts
        // the fraction, so 13 days (1.86 weeks) is "1w ago".
        char text[40];
        char* end = std::to_chars(text, text + 24, static_cast<long long>(count)).ptr;
        end = std::copy(unit.begin(), unit.end(), end);
        std::copy(text, end, out);
        return qsizetype(end - text);
    };
    // The largest unit that fits wins, so the tests must run from years down: 400 days gives "1y
    // ago", 364 gives "12mo ago" and 29 gives "4w ago".
    if (days >= 365) return ago(days / 365, "y ago");
    if (days >= 30) return ago(days / 30, "mo ago");
    if (days >= 7) return ago(days / 7, "w ago");
    if (days >= 1) return ago(days, "d ago");
    constexpr std::string_view today = "today";
    std::copy(today.begin(), today.end(), out);
    return qsizetype(today.size());
}

QString _fmt_age(std::optional<double> mtime, double now_secs) {
    char16_t text[TEXT_BUF_UNITS];
    const qsizetype n = fmt_age_into(text, mtime, now_secs);
    return n == 0 ? QString() : QString::fromUtf16(text, n);
}

QString _fmt_age(std::optional<double> mtime) {
    return _fmt_age(mtime, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

}  // namespace plx_const
