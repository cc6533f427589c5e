/*
 * Holds the current language and serves the text lookups, plural forms, number grouping and
 * upper-casing that depend on a language. The language is one atomic index into LANGUAGES(), whose
 * order the catalogue's tables and the number-group table share. The free lookups read that index
 * and hand it to the catalogue, which in turn calls plural_form here to choose a row. Number
 * formatting rounds first and then places the separators, for a given language code or, when the
 * code is empty, for the current language.
 */
#include "i18n/i18n.h"

#include "core/display_format.h"
#include "core/number_text.h"
#include "i18n/catalogue.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace plx_i18n {
namespace {

// Index into LANGUAGES(); a reader on any thread sees a whole value.
std::atomic<int> g_current{ENGLISH};

// The decimal mark is not stored, as mark_of derives it: a point where commas separate groups, a
// comma otherwise. indian marks grouping in twos above the last three digits.
struct NumGroup {
    QChar separator;
    bool indian;
};

// By language index, in the order of LANGUAGES().
const NumGroup& num_group(int lang) {
    static const QChar NBSP(0x00A0);
    static const NumGroup TABLE[] = {
        {u',', false},  // en
        {u',', false},  // zh
        {u',', true},   // hi
        {u'.', false},  // es
        {u',', false},  // ar
        {NBSP, false},  // fr
        {u',', true},   // bn
        {u'.', false},  // pt
        {NBSP, false},  // ru
        {u',', false},  // ja
        {u'.', false},  // de
        {u',', false},  // ko
        {u'.', false},  // it
        {u'.', false},  // id
        {u'.', false},  // tr
        {u',', false},  // ur
    };
    static const NumGroup UNKNOWN{u',', false};   // groups like English
    return lang >= 0 && lang < int(std::size(TABLE)) ? TABLE[lang] : UNKNOWN;
}

// An empty code means the current language; an unknown one gives -1.
QChar mark_of(const NumGroup& g) { return g.separator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(','); }

int resolve(const QString& code) {
    return code.isEmpty() ? g_current.load(std::memory_order_relaxed) : language_index(code);
}

bool is_turkish_current() { return LANGUAGES()[std::size_t(g_current.load())].code == QLatin1String("tr"); }

// In C++ % takes the sign of n, so a negative count needs the shift: -21 % 10 is -1 and becomes 9.
// m must be positive.
long long floor_mod(long long n, long long m) {
    const long long r = n % m;
    return r < 0 ? r + m : r;
}

}  // namespace

// The position of a language is its index, so English has to stay first to match ENGLISH, and a
// new language also needs a row at the same place in num_group.
const std::vector<Language>& LANGUAGES() {
    static const std::vector<Language> list = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("bn"), QStringLiteral("বাংলা")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("ur"), QStringLiteral("اردو")},
    };
    return list;
}

int language_index(QStringView code) {
    const auto& list = LANGUAGES();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].code == code) return int(i);
    return -1;
}

// ---- counts and field values

bool Count::is_one() const {
    switch (kind_) {
    case Kind::Signed: return s_ == 1;
    case Kind::Unsigned: return u_ == 1;
    case Kind::Real: return d_ == 1.0;
    }
    return false;
}

std::optional<long long> Count::whole() const {
    switch (kind_) {
    case Kind::Signed: return s_;
    case Kind::Unsigned:
        // The rules look at the last two digits and at zero only: a huge value
        // keeps its last two digits and stays non-zero.
        return u_ <= (unsigned long long)std::numeric_limits<long long>::max() ? (long long)u_
                                                                                : (long long)(u_ % 100 + 100);
    case Kind::Real:
        // The limit lies just under the largest long long, about 9.22e18, because converting a
        // larger double is undefined. Below it the fraction is cut towards zero, so 0.5 counts as
        // 0.
        if (!std::isfinite(d_) || std::fabs(d_) >= 9.2e18) return std::nullopt;
        return (long long)std::trunc(d_);
    }
    return std::nullopt;
}

QString Count::text() const {
    switch (kind_) {
    case Kind::Signed: return QString::number(s_);
    case Kind::Unsigned: return QString::number(u_);
    case Kind::Real: return plx_const::float_repr(d_);
    }
    return {};
}

Arg::Arg(double v) : text_(plx_const::float_repr(v)) {}

// ---- language

const std::vector<Language>& available() { return LANGUAGES(); }

void set_language(const QString& code) {
    const int lang = language_index(code);
    // An unknown code selects English, so g_current holds a valid index at all times. It is stored
    // before the two lines below because is_rtl reads it back.
    g_current.store(lang < 0 ? ENGLISH : lang);
    plx_const::DECIMAL_MARK.store(decimal_mark().unicode());
    plx_const::SIZES_LEFT_TO_RIGHT.store(is_rtl());
}

QString current_language() { return LANGUAGES()[std::size_t(g_current.load())].code; }

bool is_rtl() {
    const QString code = current_language();
    return code == QLatin1String("ar") || code == QLatin1String("he") || code == QLatin1String("fa") ||
           code == QLatin1String("ur");
}

// ---- lookups

QString tr(std::string_view key) { return catalogue().tr(g_current.load(std::memory_order_relaxed), key); }

// Relaxed order is enough for the index: no other data is published through it, and the catalogue
// is read-only once built.
QString tr_n(std::string_view key, Count count, Fields fields) {
    return catalogue().tr_n(g_current.load(std::memory_order_relaxed), key, count, fields);
}

QString trt(const QString& english) {
    return catalogue().trt(g_current.load(std::memory_order_relaxed), english);
}

// ---- plural rules

std::string_view _plural_ru(long long n) {
    // 21 ends in 1 and gives "one", 22 gives "few", while 11 and 12 to 14 are excepted by their
    // last two digits. The rest return an empty form, which leaves the base text.
    const long long m10 = floor_mod(n, 10), m100 = floor_mod(n, 100);
    if (m10 == 1 && m100 != 11) return "one";
    if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return "few";
    return "";
}

// Only the last two digits count: 103 gives "few" and 111 "many", while 100 and 102 keep the base
// text.
std::string_view _plural_ar(long long n) {
    const long long r = floor_mod(n, 100);
    if (r >= 3 && r <= 10) return "few";
    if (r >= 11 && r <= 99) return "many";
    return "";
}

std::string_view _plural_zero_is_one(long long n) { return n == 0 ? "one" : ""; }

// An empty result tells tr_n to keep the base text. That happens for languages without a rule and
// for counts that have no whole value, such as infinity.
std::string_view plural_form(const QString& code, Count count) {
    if (count.is_one()) return "one";
    using Rule = std::string_view (*)(long long);
    Rule rule = nullptr;
    if (code == QLatin1String("ru")) rule = _plural_ru;
    else if (code == QLatin1String("ar")) rule = _plural_ar;
    else if (code == QLatin1String("fr") || code == QLatin1String("hi") || code == QLatin1String("pt"))
        rule = _plural_zero_is_one;
    if (!rule) return "";
    const auto n = count.whole();
    return n ? rule(*n) : "";
}

// ---- numbers

QChar decimal_mark(const QString& code) {
    return mark_of(num_group(resolve(code)));
}

namespace detail {

// Expects bare digits in whole, with the sign passed apart. A separator goes in where the number
// of digits left is a multiple of the group size: 1234567 becomes 1,234,567. With Indian grouping
// the head 1234 gives 12,34 and the result is 12,34,567.
QString group_whole_digits(bool negative, const QString& whole, const QString& fraction, const QString& code) {
    const int lang = resolve(code);
    const NumGroup& g = num_group(lang);
    QString out;
    const qsizetype len = whole.size();
    if (!g.indian || len <= 3) {
        for (qsizetype i = 0; i < len; ++i) {
            if (i > 0 && (len - i) % 3 == 0) out += g.separator;
            out += whole[i];
        }
    } else {
        const qsizetype head = len - 3;   // grouped in twos from the right
        for (qsizetype i = 0; i < head; ++i) {
            if (i > 0 && (head - i) % 2 == 0) out += g.separator;
            out += whole[i];
        }
        out += g.separator;
        out += whole.right(3);
    }
    if (!fraction.isEmpty()) out += mark_of(g) + fraction;
    // A value that rounds to zero shows no sign: "-0" would read as a different number.
    const bool all_zero = !std::any_of(out.cbegin(), out.cend(), [](QChar c) { return c.isDigit() && c != QLatin1Char('0'); });
    // Tested on the rounded digits: -0.004 with two decimals arrives as 0 and 00 and shows 0.00.
    if (negative && !all_zero) out.prepend(QLatin1Char('-'));
    return out;
}

}  // namespace detail

QString group_num(double value, int decimals, const QString& code) {
    // The limit of 100 decimals belongs to the buffer size below: 309 + 1 + 1 + 100 = 411
    // characters fit in 512, so the conversion cannot run out of room and its error code is not
    // looked at.
    if (!std::isfinite(value) || decimals < 0 || decimals > 100) return plx_const::float_repr(value);
    // to_chars rounds the exact binary value correctly, ties to the even
    // digit, and unlike printf never takes its decimal mark from the locale.
    // Room for the largest double (309 digits), a sign, a point and 100 decimals.
    char buf[512];
    const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text(buf, written.ptr);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.erase(0, 1);
    const auto point = text.find('.');
    const QString whole = QString::fromLatin1(text.substr(0, point));
    const QString fraction = point == std::string::npos ? QString() : QString::fromLatin1(text.substr(point + 1));
    return detail::group_whole_digits(negative, whole, fraction, code);
}

QString group_num(const QString& value, int decimals, const QString& code) {
    const auto v = plx_const::parse_float(value);
    if (!v || !std::isfinite(*v)) return value;
    if (decimals < 0 || decimals > 100) return value;
    return group_num(*v, decimals, code);
}

// ---- casing and kinds

QString cap_first(const QString& text) { return upper_char_at(text, 0, is_turkish_current()); }

QString upper_all(const QString& text) {
    if (text.isEmpty()) return text;
    if (!is_turkish_current()) return text.toUpper();
    // toUpper ignores the locale and would turn i into I, so each i is replaced first: "bilgi"
    // becomes "BİLGİ".
    QString dotted = text;
    dotted.replace(QLatin1Char('i'), QChar(0x0130));
    return dotted.toUpper();
}

QString join_kinds(const QStringList& kinds, int total) {
    QStringList kept;
    for (const QString& k : kinds)
        if (!k.isEmpty()) kept.append(k);
    // Blank kinds are dropped before the comparison with total. With a total of 3, two kinds give
    // "a, b"; all three, or none, give the general word.
    if (kept.isEmpty() || kept.size() >= total) return tr("files");
    return kept.join(QStringLiteral(", "));
}

}  // namespace plx_i18n
