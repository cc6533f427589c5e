#pragma once
// White space as settings, reports, command-line values and file facts trim
// it: the Unicode White_Space characters plus the four information separators
// U+001C..U+001F, which texts from other tools may carry.

#include <QChar>
#include <QStringView>

namespace plx_const {

constexpr bool is_text_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
inline bool is_text_space(QChar c) { return is_text_space(char32_t(c.unicode())); }

// `s` without text space at either end. Every such character is in the Basic
// Multilingual Plane, so no surrogate pair is ever split.
inline QStringView strip_text_space(QStringView s) {
    qsizetype from = 0, to = s.size();
    while (from < to && is_text_space(s[from])) ++from;
    while (to > from && is_text_space(s[to - 1])) --to;
    return s.sliced(from, to - from);
}

}  // namespace plx_const
