#pragma once
// Appends one code point as UTF-8 to a byte buffer (std::string or QByteArray).
// No checking: a surrogate is written as its own three-byte sequence, which
// callers that build keys rely on; callers that want valid text replace
// surrogates and values above U+10FFFF before calling.

namespace plx_const {

template <class Bytes>
void put_utf8(Bytes& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace plx_const
