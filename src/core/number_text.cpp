#include "core/number_text.h"

#include <charconv>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plx_const {
namespace {

bool is_space(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// ASCII body of a number text: whitespace trimmed, underscores between digits
// removed. nullopt when a non-ASCII character or a misplaced underscore is met.
std::optional<std::string> number_body(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && is_space(text[begin].unicode())) ++begin;
    while (end > begin && is_space(text[end - 1].unicode())) --end;
    std::string out;
    out.reserve(std::size_t(end - begin));
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7F) return std::nullopt;
        if (c == u'_') {
            const bool digit_before = i > begin && text[i - 1].isDigit();
            const bool digit_after = i + 1 < end && text[i + 1].isDigit() && text[i + 1].unicode() <= 0x7F;
            if (!digit_before || !digit_after) return std::nullopt;
            continue;
        }
        out.push_back(char(c));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// The decimal exponent of the first non-zero digit of a number text that
// from_chars accepted (digits, an optional point, an optional exponent): 2 for
// "123.4", -3 for "0.00123", 0 for "10e-1". The exponent saturates far beyond
// the range of a double, so no text can overflow it.
long long leading_exponent(std::string_view s) {
    const auto e = s.find_first_of("eE");
    long long exp = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = s.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        constexpr long long LIMIT = 1'000'000'000'000;
        for (char c : digits) exp = std::min(exp * 10 + (c - '0'), LIMIT);
        if (negative) exp = -exp;
    }
    const std::string_view mantissa = s.substr(0, e);
    const auto point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    if (const auto first = whole.find_first_not_of('0'); first != std::string_view::npos)
        return exp + static_cast<long long>(whole.size() - first) - 1;
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    const auto first = fraction.find_first_not_of('0');
    return exp - static_cast<long long>(first == std::string_view::npos ? fraction.size() : first) - 1;
}

}  // namespace

std::optional<double> parse_float(QStringView text) {
    auto body = number_body(text);
    if (!body) return std::nullopt;
    std::string_view s = *body;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars takes no sign of its own and would accept "nan(…)" forms.
    if (s.empty() || s.front() == '+' || s.front() == '-' || s.find('(') != std::string_view::npos)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of range reads as infinity (too large) or zero (too small),
        // decided by where the first significant digit stands: "0.000…01"
        // and "1000…0e-1" carry their size in the digits, not in the sign of
        // the exponent.
        value = leading_exponent(s) < 0 ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<long long> parse_int(QStringView text) {
    auto body = number_body(text);
    if (!body) return std::nullopt;
    std::string_view s = *body;
    if (s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

int float_repr_chars(double value, char* out) {
    const auto put = [&](const char* text) {
        const int n = int(std::strlen(text));
        std::memcpy(out, text, std::size_t(n));
        return n;
    };
    if (std::isnan(value)) return put("nan");
    if (std::isinf(value)) return put(value < 0 ? "-inf" : "inf");
    // Shortest round-trip digits in scientific form, then laid out as plain or
    // exponent notation by the decimal exponent.
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    char* o = out;
    if (*p == '-') *o++ = *p++;
    char digits[24];
    int nd = 0;
    digits[nd++] = *p++;
    if (*p == '.')
        for (++p; *p != 'e'; ++p) digits[nd++] = *p;
    ++p;   // 'e'
    const bool negative_exp = *p == '-';
    int exp = 0;
    for (++p; p < res.ptr; ++p) exp = exp * 10 + (*p - '0');
    if (negative_exp) exp = -exp;
    const auto copy = [&](int from, int to) {
        for (int i = from; i < to; ++i) *o++ = digits[i];
    };
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            *o++ = '0';
            *o++ = '.';
            for (int i = 0; i < -exp - 1; ++i) *o++ = '0';
            copy(0, nd);
        } else if (exp + 1 >= nd) {
            copy(0, nd);
            for (int i = 0; i < exp + 1 - nd; ++i) *o++ = '0';
            *o++ = '.';
            *o++ = '0';
        } else {
            copy(0, exp + 1);
            *o++ = '.';
            copy(exp + 1, nd);
        }
    } else {
        *o++ = digits[0];
        if (nd > 1) {
            *o++ = '.';
            copy(1, nd);
        }
        *o++ = 'e';
        *o++ = exp < 0 ? '-' : '+';
        const int a = exp < 0 ? -exp : exp;
        if (a >= 100) *o++ = char('0' + a / 100);
        *o++ = char('0' + a / 10 % 10);
        *o++ = char('0' + a % 10);
    }
    return int(o - out);
}

QString float_repr(double value) {
    char buf[FLOAT_REPR_MAX];
    return QString::fromLatin1(buf, float_repr_chars(value, buf));
}

void pin_numeric_locale() { std::setlocale(LC_NUMERIC, "C"); }

double round_half_even(double x) {
    if (!std::isfinite(x)) return x;
    if (std::fabs(x - std::trunc(x)) == 0.5) return std::copysign(2.0 * std::round(x / 2.0), x);
    return std::round(x);
}

double round_decimals(double x, int n) {
    if (!std::isfinite(x)) return x;
    if (n < 0) {
        // Whole tens, hundreds …: the nearer of the two multiples around x,
        // the even one on a tie.
        if (n < -308) return std::copysign(0.0, x);
        const double unit = std::pow(10.0, -n);
        const double low = std::floor(x / unit) * unit;
        const double high = low + unit;
        const double dl = x - low, dh = high - x;
        double r = dl < dh ? low : dh < dl ? high : (std::fmod(low / unit, 2.0) == 0 ? low : high);
        if (!std::isfinite(r)) return x;
        return r == 0 ? std::copysign(0.0, x) : r;
    }
    // A double has at most 1074 fraction digits; beyond them nothing changes.
    if (n > 1074) return x;
    // The exact decimal expansion of any double with up to 1074 decimals fits
    // in 309 whole digits, a sign, a point and the decimals.
    char buf[1400];
    const auto text = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, n);
    if (text.ec != std::errc()) return x;
    double out = x;
    std::from_chars(buf, text.ptr, out);
    return out;
}

double round_one_decimal(double x) { return round_decimals(x, 1); }

}  // namespace plx_const
