// The text of a process argument; kept apart from the roads so that a fuzz
// target can take it alone.

#include "app/roads.h"

#include <cstdint>

namespace plovex {

// Decodes strict UTF-8 in one pass from left to right without losing a byte. A well-formed
// sequence becomes its code point; a byte that starts none becomes a lone surrogate, and decoding
// resumes at the very next byte. A `length` still 0 after the branches marks that second case.
QString decode_argument(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto byte = [&](qsizetype i) { return std::uint8_t(bytes[i]); };
    // False past the end too, so a sequence cut short is refused before its missing bytes are
    // read.
    const auto continuation = [&](qsizetype i) { return i < bytes.size() && (byte(i) & 0xC0) == 0x80; };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = byte(i);
        char32_t cp = 0;
        int length = 0;
        if (b < 0x80) {
            cp = b;
            length = 1;
        } else if (b >= 0xC2 && b <= 0xDF && continuation(i + 1)) {
            cp = char32_t(b & 0x1F) << 6 | (byte(i + 1) & 0x3F);
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            cp = char32_t(b & 0x0F) << 12 | char32_t(byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
            // Overlong forms and encoded surrogates are not UTF-8.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) length = 3;
        } else if (b >= 0xF0 && b <= 0xF4 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            cp = char32_t(b & 0x07) << 18 | char32_t(byte(i + 1) & 0x3F) << 12 | char32_t(byte(i + 2) & 0x3F) << 6 |
                 (byte(i + 3) & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) length = 4;
        }
        if (length == 0) {
            // Only bytes from 0x80 up get here: 0xFF gives U+DCFF. Encoded surrogates are refused
            // above, so a lone one stands for a raw byte.
            out += QChar(char16_t(0xDC00 + b));
            ++i;
            continue;
        }
        out += QString::fromUcs4(&cp, 1);
        i += length;
    }
    return out;
}

}  // namespace plovex
