#pragma once
// Every text the user sees: the current language, lookups by key (tr), by key
// and count (tr_n, which picks the plural row), by English wording (trt), and
// numbers written with the language's digit grouping (group_num).
//
// Threads: every function may be called from any thread. The tables are built
// once, on first use, and never change; the current language is written only
// by set_language (on the GUI thread) and read whole by everyone else.
// Failures: none. A missing key gives the English text or the key itself, a
// text whose fields cannot be filled comes back unfilled.

#include <QString>
#include <QStringList>

#include <array>
#include <concepts>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace plx_i18n {

struct Language {
    QString code;   // "en", "zh", …
    QString name;   // in its own language: "English", "中文", …
};

// The 16 shipped languages in menu order; every table is keyed by these codes.
const std::vector<Language>& LANGUAGES();

// The keys of the four scan kinds as words for running text; their count is
// the default total of join_kinds.
inline constexpr std::array<std::string_view, 4> SCAN_KIND_KEYS = {
    "kind_photos", "kind_videos", "kind_audio", "kind_documents"};

// A count that chooses a plural row: any whole number, or a double (whose
// fraction is cut toward zero for the plural rules).
class Count {
public:
    template <std::integral T>
    Count(T v) : kind_(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned) {   // NOLINT: implicit by design
        if constexpr (std::is_signed_v<T>) s_ = v;
        else u_ = v;
    }
    Count(double v) : kind_(Kind::Real), d_(v) {}   // NOLINT: implicit by design

    bool is_one() const;                   // equals 1 (also 1.0)
    std::optional<long long> whole() const;  // cut toward zero; nullopt when not finite
    QString text() const;                  // "21", "2.5"

private:
    enum class Kind { Signed, Unsigned, Real } kind_;
    long long s_ = 0;
    unsigned long long u_ = 0;
    double d_ = 0;
};

// The value of a named field: a text as it is, a whole number in plain digits.
class Arg {
public:
    Arg(const QString& text) : text_(text) {}                  // NOLINT: implicit by design
    Arg(const char* utf8) : text_(QString::fromUtf8(utf8)) {}  // NOLINT
    template <std::integral T>
    Arg(T v) : text_(QString::number(v)) {}                    // NOLINT
    Arg(double v);                                             // NOLINT: shortest round-trip text
    const QString& text() const { return text_; }

private:
    QString text_;
};

struct Field {
    std::string_view name;
    Arg value;
};
using Fields = std::initializer_list<Field>;

// The list itself, in menu order (the settings dialog fills its list from it).
const std::vector<Language>& available();

// Makes the code current when a table exists for it, else English; then stores
// the language's decimal mark in plx_const::DECIMAL_MARK for the size texts,
// and whether they need left-to-right marks in plx_const::SIZES_LEFT_TO_RIGHT.
void set_language(const QString& code);
QString current_language();
bool is_rtl();   // Arabic and Urdu (also "he" and "fa", which do not ship)

// The current language's text, else the English text, else the key itself.
// Fields are left for the caller to fill.
QString tr(std::string_view key);

// The text for a count with its fields filled: a plural row ("#one", "#few",
// "#many") of the language that supplies the text replaces the base text when
// its rule says so; `n` is the count unless the caller passes its own `n`
// (for example the count written with group_num). A field that no value
// fills, or a stray brace, leaves the chosen text unfilled.
QString tr_n(std::string_view key, Count count, Fields fields = {});

// The translation of an English tooltip or short label; the English text when
// the current language has none. Pass the English wording as written, before
// filling its fields.
QString trt(const QString& english);

// "one", "few", "many" or "" (the base text) for a count in a language.
std::string_view plural_form(const QString& code, Count count);
std::string_view _plural_ru(long long n);
std::string_view _plural_ar(long long n);
std::string_view _plural_zero_is_one(long long n);

// True when the "#one" text holds every field of the base text, so that it can
// also serve counts other than 1 that a rule maps to "one" (21 in Russian).
bool one_row_keeps_count(const QString& base, const QString& one);

// "," where the language's group separator is not a comma, else ".". An empty
// code means the current language; an unknown one groups like English.
QChar decimal_mark(const QString& code = {});

// The value rounded to `decimals` (halves to even) with the language's digit
// grouping: 1,234,567 / 1.234.567 / 1 234 567 (no-break spaces) / 12,34,567.
// A value that is not a finite number, or a negative `decimals`, comes back as
// its plain text.
template <std::integral T>
QString group_num(T value, int decimals = 0, const QString& code = {});
QString group_num(double value, int decimals = 0, const QString& code = {});
QString group_num(const QString& value, int decimals = 0, const QString& code = {});

QString cap_first(const QString& text);   // Turkish "i" becomes "İ"
QString upper_all(const QString& text);   // full mapping: "ß" becomes "SS"

// The kind words joined by ", "; tr("files") when none is given or at least
// `total` are.
QString join_kinds(const QStringList& kinds, int total = int(SCAN_KIND_KEYS.size()));

namespace detail {
QString group_whole_digits(bool negative, const QString& whole, const QString& fraction,
                           const QString& code);
}  // namespace detail

template <std::integral T>
QString group_num(T value, int decimals, const QString& code) {
    if (decimals < 0 || decimals > 100) return QString::number(value);
    QString digits = QString::number(value);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative) digits.remove(0, 1);
    return detail::group_whole_digits(negative, digits, QString(decimals, QLatin1Char('0')), code);
}

}  // namespace plx_i18n
