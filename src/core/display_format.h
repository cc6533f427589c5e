#pragma once
// Short texts for byte counts and durations, shared by the window, the command
// line, the logs and the reports so that a size or a time reads the same
// everywhere. Units are fixed English abbreviations; only the decimal mark of
// sizes follows the chosen language. All functions are safe on any thread.

#include <QString>

#include <atomic>
#include <concepts>
#include <optional>

namespace plx_const {

// The mark between whole and tenths in human_size: "." at start; the language
// setting stores "," or "." here. Read on every call, from any thread.
extern std::atomic<char16_t> DECIMAL_MARK;

// Set by the language setting for right-to-left languages: human_size then
// puts a left-to-right mark on each side of its text, so that inside
// right-to-left text the unit stays after the number ("12.3 MB", not
// "MB 12.3"). Read on every call, from any thread.
extern std::atomic<bool> SIZES_LEFT_TO_RIGHT;

namespace detail {
QString human_size_en_signed(long long bytes);
QString human_size_en_unsigned(unsigned long long bytes);
QString apply_decimal_mark(QString english);
}  // namespace detail

// "0 B", "1023 B", "1.5 KB", "953.6 MB", "3072.0 TB": binary units, the tenths
// cut off rather than rounded; negative counts stay in bytes ("-5 B").
template <std::integral T>
QString _human_size_en(T bytes) {
    if constexpr (std::is_signed_v<T>) return detail::human_size_en_signed(bytes);
    else return detail::human_size_en_unsigned(bytes);
}
QString _human_size_en(double bytes);          // fraction cut; NaN or infinite gives "0 B"
QString _human_size_en(const QString& bytes);  // a whole number in text; anything else "0 B"

// _human_size_en with the current DECIMAL_MARK in place of its ".", and the
// marks of SIZES_LEFT_TO_RIGHT when it is set.
template <std::integral T>
QString human_size(T bytes) {
    return detail::apply_decimal_mark(_human_size_en(bytes));
}
QString human_size(double bytes);
QString human_size(const QString& bytes);

// human_size of a whole count into `out` (room for TEXT_BUF_UNITS units),
// without making a string and without direction marks; answers its length.
// For writers of many rows into files.
inline constexpr qsizetype TEXT_BUF_UNITS = 40;
qsizetype human_size_into(char16_t* out, long long bytes);

// Compact duration: "250ms", "59s", "1m 01s", "25h 1m". Negative counts as 0;
// "" for NaN, infinity and text that is not a number.
QString _fmt_eta(double seconds);
QString _fmt_eta(const QString& seconds);

// The seconds snapped to the time ladder used for the shown time left: below a
// minute as they are, from 12 hours on down to whole hours, between rungs to the
// nearer one by geometric mean (the mean itself goes down). 0 for NaN or infinity.
long long _eta_rung(double seconds);

// "1:05", "1:00:00"; "" for a negative time, NaN, infinity or text that is not a number.
QString fmt_clock(double seconds);
QString fmt_clock(const QString& seconds);

// How long ago a modification time (seconds since the epoch) was: "today",
// "3d ago", "2w ago", "5mo ago", "1y ago"; the local date "yyyy-MM-dd" for a
// time more than 2 s in the future; "" for a missing, zero, NaN or infinite time.
QString _fmt_age(std::optional<double> mtime);
QString _fmt_age(std::optional<double> mtime, double now_secs);   // with a given "now"
// The same into `out` (room for TEXT_BUF_UNITS units); answers its length.
qsizetype fmt_age_into(char16_t* out, std::optional<double> mtime, double now_secs);

}  // namespace plx_const
