/*
 * Brings SVG markup to UTF-8 and empties references that point outside the document.
 * prepare_svg_markup runs the steps in order: wide encodings are recognised by their first bytes
 * and transcoded, another declared encoding is decoded through Qt, and the declaration is
 * rewritten to match. The reference search comes last because it compares single bytes and would
 * miss "href" in UTF-16. Spans are offsets into one buffer and are found again after its text has
 * been decoded.
 */
#include "engine/decode/svg_markup.h"

#include "core/utf8_out.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstring>

namespace plx_hashing {
namespace {

using plx_const::put_utf8;

enum class Wide { None, Utf32Be, Utf32Le, Utf16Be, Utf16Le };

// Takes the length explicitly because several prefixes contain zero bytes, where a C string would
// end.
bool starts_with(QByteArrayView data, const char* prefix, qsizetype n) {
    return data.size() >= n && std::memcmp(data.data(), prefix, std::size_t(n)) == 0;
}

// The wide encoding and the length of its byte-order mark.
std::pair<Wide, qsizetype> wide_encoding(QByteArrayView data) {
    if (starts_with(data, "\x00\x00\xFE\xFF", 4)) return {Wide::Utf32Be, 4};
    // Must come before the UTF-16 test: FF FE 00 00 also begins with the two-byte mark FF FE. The
    // same holds below for "<" followed by three zero bytes.
    if (starts_with(data, "\xFF\xFE\x00\x00", 4)) return {Wide::Utf32Le, 4};
    if (starts_with(data, "\xFE\xFF", 2)) return {Wide::Utf16Be, 2};
    if (starts_with(data, "\xFF\xFE", 2)) return {Wide::Utf16Le, 2};
    if (starts_with(data, "\x00\x00\x00<", 4)) return {Wide::Utf32Be, 0};
    if (starts_with(data, "<\x00\x00\x00", 4)) return {Wide::Utf32Le, 0};
    if (starts_with(data, "\x00<", 2)) return {Wide::Utf16Be, 0};
    if (starts_with(data, "<\x00", 2)) return {Wide::Utf16Le, 0};
    return {Wide::None, 0};
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// Joins 2 or 4 bytes into a number, highest byte first. The little-endian bytes 3C 00 are read
// from the back, giving 0x003C, which is "<".
std::uint32_t unit(const unsigned char* p, int bytes, bool big_endian) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t(p[big_endian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}

bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

QByteArray wide_to_utf8(QByteArrayView data, Wide wide) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype n = data.size();
    const bool big_endian = wide == Wide::Utf32Be || wide == Wide::Utf16Be;
    QByteArray out;
    out.reserve(n);
    if (wide == Wide::Utf32Be || wide == Wide::Utf32Le) {
        qsizetype i = 0;
        for (; i + 4 <= n; i += 4) {
            const std::uint32_t c = unit(p + i, 4, big_endian);
            // Surrogates and numbers above 0x10FFFF are no characters and have no valid UTF-8
            // form, so each becomes the replacement character.
            put_utf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? REPLACEMENT : char32_t(c));
        }
        if (i < n) put_utf8(out, REPLACEMENT);   // a cut-off last character
        return out;
    }
    qsizetype i = 0;
    while (i + 2 <= n) {
        const std::uint32_t u = unit(p + i, 2, big_endian);
        i += 2;
        if (is_high_surrogate(u)) {
            if (i + 2 <= n) {
                const std::uint32_t low = unit(p + i, 2, big_endian);
                if (is_low_surrogate(low)) {
                    i += 2;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    put_utf8(out, char32_t(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                    continue;
                }
            }
            put_utf8(out, REPLACEMENT);   // the next unit is read on its own
        } else {
            put_utf8(out, is_low_surrogate(u) ? REPLACEMENT : char32_t(u));
        }
    }
    // An odd last byte is half a unit and becomes one replacement character.
    if (i < n) put_utf8(out, REPLACEMENT);
    return out;
}

// ASCII only and independent of the locale, so bytes of multi-byte characters pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `word` (lower-case) at `at`, in any case.
bool word_at(QByteArrayView s, qsizetype at, const char* word) {
    const qsizetype n = qsizetype(std::strlen(word));
    if (at < 0 || at + n > s.size()) return false;
    for (qsizetype i = 0; i < n; ++i)
        if (lower(s[at + i]) != word[i]) return false;
    return true;
}

// White space as the declaration and reference patterns take it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

qsizetype skip_space(QByteArrayView s, qsizetype i) {
    while (i < s.size() && is_space(s[i])) ++i;
    return i;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// `encoding`, white space, "=", white space, a quote, a name without quotes
// and the same quote, at `at`.
std::optional<ByteSpan> encoding_at(QByteArrayView s, qsizetype at) {
    if (!word_at(s, at, "encoding")) return std::nullopt;
    qsizetype i = skip_space(s, at + 8);
    if (i >= s.size() || s[i] != '=') return std::nullopt;
    i = skip_space(s, i + 1);
    if (i >= s.size() || !is_quote(s[i])) return std::nullopt;
    const char quote = s[i];
    // The first quote of either kind decides: the same one ends the name, the other one means no
    // match. The span leaves out both quotes and may be empty.
    for (qsizetype k = i + 1; k < s.size(); ++k) {
        if (!is_quote(s[k])) continue;
        if (s[k] != quote) return std::nullopt;
        return ByteSpan{i + 1, k};
    }
    return std::nullopt;
}

qsizetype find_word(QByteArrayView s, const char* word, qsizetype from) {
    const char first = word[0];
    // For "<" this gives a control character instead of a capital. That does no harm, since
    // word_at then rejects the place.
    const char first_upper = char(first - 'a' + 'A');
    for (qsizetype i = from; i < s.size(); ++i)
        if ((s[i] == first || s[i] == first_upper) && word_at(s, i, word)) return i;
    return -1;
}

// Spans found earlier may be wrong afterwards, because the new name can differ in length.
QByteArray with_name_replaced(QByteArray data, ByteSpan span, QByteArrayView name) {
    return data.replace(span.begin, span.end - span.begin, name.data(), name.size());
}

bool names_utf8(QByteArrayView name) {
    return name.compare(QByteArrayView("utf-8"), Qt::CaseInsensitive) == 0 ||
           name.compare(QByteArrayView("utf8"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Finds the name between its quotes as offsets into `s`. In `<?xml encoding="x"?>` the word starts
// at 6 and the opening quote is at 15, so the span is 16 to 17. The opening need not be at the
// start of the text.
std::optional<ByteSpan> xml_encoding_name(QByteArrayView s) {
    qsizetype start = 0;
    for (;;) {
        start = find_word(s, "<?xml", start);
        if (start < 0) return std::nullopt;
        // "encoding" may follow anywhere before the next ">". A start that
        // found nothing up to a ">" (or the end) leaves nothing for the
        // starts before that point, whose searches end there too.
        qsizetype j = start + 5;
        for (; j < s.size(); ++j) {
            if (auto span = encoding_at(s, j)) return span;
            if (s[j] == '>') break;
        }
        if (j >= s.size()) return std::nullopt;
        start = j;
    }
}

QByteArray _svg_markup_to_utf8(const QByteArray& data) {
    const auto [wide, mark] = wide_encoding(data);
    if (wide == Wide::None) return data;
    QByteArray out = wide_to_utf8(QByteArrayView(data).sliced(mark), wide);
    // The text is UTF-8 now, so a declaration still naming the old encoding would make the XML
    // reader misread it.
    if (const auto span = xml_encoding_name(out)) out = with_name_replaced(std::move(out), *span, "UTF-8");
    return out;
}

// Empties quoted href values unless they start with "#" or "data:", and keeps the attribute
// itself. `href="b.png"` becomes `href=""`, while `href="#a"` stays. The search matches the bare
// word, so it also finds it at the end of `xlink:href`.
QByteArray svg_without_external_references(QByteArray markup) {
    const qsizetype n = markup.size();
    char* s = markup.data();   // written in place: the text only ever shrinks
    const QByteArrayView in(s, n);
    qsizetype read = 0, write = 0;
    // Moves the text from `read` up to `end` down to `write`. As `write` never passes `read`, the
    // part still to be searched is intact; the ranges may overlap, hence memmove.
    const auto copy_to = [&](qsizetype end) {
        if (write != read) std::memmove(s + write, s + read, std::size_t(end - read));
        write += end - read;
        read = end;
    };
    for (qsizetype at = find_word(in, "href", 0); at >= 0; at = find_word(in, "href", read)) {
        qsizetype i = skip_space(in, at + 4);
        // Without "=" `i` is set to the end, which counts as no value below.
        if (i < n && s[i] == '=') i = skip_space(in, i + 1);
        else i = n;
        if (i >= n || !is_quote(s[i])) {
            // Copies one letter and searches on from there, so each round moves forward.
            copy_to(at + 1);
            continue;
        }
        const char quote = s[i];
        const char* close = static_cast<const char*>(std::memchr(s + i + 1, quote, std::size_t(n - i - 1)));
        const qsizetype value = skip_space(in, i + 1);
        // Judged after leading white space, so a value that begins with blanks before "#" is still
        // internal.
        const bool internal = value < n && (s[value] == '#' || word_at(in, value, "data:"));
        if (!close || internal) {
            // Kept as written; its value is searched too.
            copy_to(i + 1);
            continue;
        }
        copy_to(i + 1);
        // In `href="b.png"` the text up to offset 6 is kept and reading resumes at the closing
        // quote, offset 11, which drops the five bytes between.
        read = close - s;   // the closing quote is copied with what follows
    }
    copy_to(n);
    markup.truncate(write);
    return markup;
}

QByteArray prepare_svg_markup(QByteArray data) {
    // Markup that needs no decoding is taken over, not copied: the reference
    // search then works in place on the only copy.
    QByteArray markup = wide_encoding(data).first == Wide::None ? std::move(data) : _svg_markup_to_utf8(data);
    data = QByteArray();
    if (const auto span = xml_encoding_name(markup)) {
        const QByteArrayView name = QByteArrayView(markup).sliced(span->begin, span->end - span->begin);
        // Markup that came from a wide encoding has had its declared name changed to UTF-8
        // already, so it is not decoded a second time.
        if (!names_utf8(name)) {
            if (starts_with(markup, "\xEF\xBB\xBF", 3)) {
                // The byte-order mark says UTF-8 whatever the declaration says.
                markup = with_name_replaced(std::move(markup), *span, "UTF-8");
            } else {
                QStringDecoder decode(name.toByteArray().constData());
                // A name the decoder does not know, the XML reader refuses too.
                if (decode.isValid()) {
                    QString text = decode(markup);
                    // Released before the UTF-8 form is made, so the old bytes, the decoded text
                    // and the new bytes are not all held at once.
                    markup = QByteArray();
                    markup = text.toUtf8();
                    text = QString();
                    // Searched again because decoding can shift the offsets, so the first span may
                    // no longer fit.
                    if (const auto again = xml_encoding_name(markup))
                        markup = with_name_replaced(std::move(markup), *again, "UTF-8");
                }
            }
        }
    }
    return svg_without_external_references(std::move(markup));
}

}  // namespace plx_hashing
