#pragma once
// Numbers read from and written as text the way the rest of the program's
// formats expect: what a settings value, a report field or a caller's text
// means as a number, and the shortest text that reads back as the same double.

#include <QString>
#include <QStringView>

#include <optional>

namespace plx_const {

// A decimal or scientific number with optional surrounding whitespace and sign,
// underscores allowed between digits; also "inf", "infinity" and "nan" in any
// case. nullopt for anything else, including an empty text.
std::optional<double> parse_float(QStringView text);

// A whole number in decimal digits with optional surrounding whitespace and
// sign, underscores allowed between digits. nullopt for anything else and for
// values outside the 64-bit range.
std::optional<long long> parse_int(QStringView text);

// The shortest text that reads back as the same double: "2.5", "3.0", "1e+16",
// "1e-05", "nan", "inf", "-inf". Plain notation for exponents from -4 to 15.
QString float_repr(double value);

// float_repr written into `out`, which has room for FLOAT_REPR_MAX chars;
// returns the number written. For writers that build large texts.
inline constexpr int FLOAT_REPR_MAX = 32;
int float_repr_chars(double value, char* out);

// Sets LC_NUMERIC to "C" and leaves the other categories alone. The C
// library's printf and strtod families, and every library that calls them,
// follow LC_NUMERIC: under a comma-decimal locale they would write and read
// "1,5" where the program's formats mean 1.5. The Qt application object
// sets the locale from the environment on Unix, so every road calls this
// right after making one.
void pin_numeric_locale();

// `x` rounded to a whole number, ties to even (2.5 -> 2, 3.5 -> 4), whatever
// the floating-point rounding mode. NaN and infinities come back unchanged.
double round_half_even(double x);

// `x` rounded to `n` decimals: the n-decimal number nearest the exact binary
// value of `x`, ties to even, read back as the nearest double. 2.675 at two
// decimals is 2.67, since its double lies below the tie. Negative `n` rounds
// to tens, hundreds and so on. NaN and infinities come back unchanged.
double round_decimals(double x, int n);

// round_decimals(x, 1).
double round_one_decimal(double x);

// The remainder of n / m with the sign of m (-1 mod 7 is 6), as the settings
// and plural rules count weekdays and digits. `m` is not 0.
constexpr long long floor_mod(long long n, long long m) {
    const long long r = n % m;
    return (r != 0 && ((r < 0) != (m < 0))) ? r + m : r;
}

}  // namespace plx_const
