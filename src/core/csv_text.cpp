#include "core/csv_text.h"

#include "core/log_file.h"
#include "core/text_space.h"

#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plx_const {

namespace {

bool is_special(char16_t c) { return c == u',' || c == u'"' || c == u'\r' || c == u'\n'; }

// Copies the leading run of ASCII characters that a field need not quote
// into `out`, one byte each; returns its length. Eight at a time where the
// processor allows: a report copies every path of the result this way.
qsizetype copy_plain_ascii(const char16_t* units, qsizetype n, char* out) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi16(','), quote = _mm_set1_epi16('"');
    const __m128i cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16('\n');
    const __m128i non_ascii_bits = _mm_set1_epi16(short(0xFF80)), zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, comma), _mm_cmpeq_epi16(v, quote)),
                                             _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, non_ascii_bits), zero);
        if (_mm_movemask_epi8(_mm_andnot_si128(special, ascii)) != 0xFFFF) break;   // the scalar loop finds where
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = units[i];
        if (c >= 0x80 || is_special(c)) break;
        out[i] = char(c);
    }
    return i;
}

}  // namespace

bool csv_needs_guard(QStringView value) {
    if (value.isEmpty()) return false;
    const auto risky = [](QChar c) { return c == u'=' || c == u'+' || c == u'-' || c == u'@'; };
    const QChar first = value.front();
    if (risky(first) || first == u'\t' || first == u'\r' || first == u'\n') return true;
    // A spreadsheet skips leading white space before it looks for a formula.
    qsizetype i = 0;
    while (i < value.size() && is_text_space(value[i])) ++i;
    return i < value.size() && risky(value[i]);
}

QString csv_safe(const QString& value) { return csv_needs_guard(value) ? u'\'' + value : value; }

char* write_csv_field(char* p, QStringView s, bool guard) {
    const char16_t* units = s.utf16();
    const qsizetype n = s.size();
    if (guard) *p++ = '\'';
    // Most paths are plain ASCII with nothing to quote: copied in one pass.
    qsizetype i = copy_plain_ascii(units, n, p);
    if (i == n) return p + n;
    bool quote = false;
    for (qsizetype k = i; k < n && !quote; ++k) quote = is_special(units[k]);
    if (quote) {
        std::memmove(p + 1, p, std::size_t(i));
        if (guard) std::swap(p[-1], p[0]);   // the "'" goes inside the quotes
        *(guard ? p - 1 : p) = '"';
        ++p;
    }
    p += i;
    // The rest in runs between double quotes, which are doubled; a quote is
    // never half of a surrogate pair, so no pair is split.
    while (i < n) {
        qsizetype j = i;
        while (j < n && units[j] != u'"') ++j;
        p += plx_log::encode_escaped_into(p, units + i, j - i);
        if (j < n) {
            *p++ = '"';
            *p++ = '"';
            ++j;
        }
        i = j;
    }
    if (quote) *p++ = '"';
    return p;
}

}  // namespace plx_const
