/*
 * Converts digests to their text form and back; from_hex accepts only text that hex can write, so
 * parsing and writing again gives the same text.
 */
#include "core/digest.h"

namespace plx_const {

namespace {
constexpr char HEX_DIGITS[] = "0123456789abcdef";
}  // namespace

QString Digest::hex() const {
    // The string starts uninitialised; the loop writes two digits for each byte and so fills it.
    QString out(qsizetype(bytes.size()) * 2, Qt::Uninitialized);
    QChar* p = out.data();
    for (const std::uint8_t b : bytes) {
        *p++ = QLatin1Char(HEX_DIGITS[b >> 4]);
        *p++ = QLatin1Char(HEX_DIGITS[b & 15]);
    }
    return out;
}

std::optional<Digest> Digest::from_hex(QStringView text) {
    Digest out;
    if (text.size() != qsizetype(out.bytes.size()) * 2) return std::nullopt;
    auto nibble = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < out.bytes.size(); ++i) {
        const int hi = nibble(text[qsizetype(2 * i)]), lo = nibble(text[qsizetype(2 * i + 1)]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example "a7" gives 10 << 4 | 7 = 167.
        out.bytes[i] = std::uint8_t(hi << 4 | lo);
    }
    return out;
}

}  // namespace plx_const
