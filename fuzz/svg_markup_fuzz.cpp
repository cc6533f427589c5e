// Any bytes as SVG markup: the preparation ends, reads nothing outside the
// data, and what it gives the renderer holds no reference to another file.
// Wide input comes out as valid UTF-8; the reference search alone never
// lengthens the text and is stable when run again.

#include "engine/decode/svg_markup.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Every `href = "value"` left names data, a place in the document, or nothing.
void check_references(const QByteArray& s) {
    for (qsizetype at = 0; at + 4 <= s.size(); ++at) {
        if (lower(s[at]) != 'h' || lower(s[at + 1]) != 'r' || lower(s[at + 2]) != 'e' || lower(s[at + 3]) != 'f')
            continue;
        qsizetype i = at + 4;
        while (i < s.size() && space(s[i])) ++i;
        if (i >= s.size() || s[i] != '=') continue;
        ++i;
        while (i < s.size() && space(s[i])) ++i;
        if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) continue;
        const qsizetype close = s.indexOf(s[i], i + 1);
        if (close < 0) continue;
        qsizetype v = i + 1;
        while (v < close && space(s[v])) ++v;
        if (close == i + 1 || s[v] == '#') continue;
        const QByteArray head = s.mid(v, 5).toLower();
        if (head == "data:") continue;
        std::abort();
    }
}

bool valid_utf8(const QByteArray& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.constData());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned c = p[i];
        const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (more < 0 || i + more >= n + (more == 0)) return false;
        for (int k = 1; k <= more; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    const QByteArray utf8 = plx_hashing::_svg_markup_to_utf8(input);
    const bool wide = utf8 != input;
    if (wide && !valid_utf8(utf8)) std::abort();

    const QByteArray searched = plx_hashing::svg_without_external_references(input);
    if (searched.size() > input.size()) std::abort();
    check_references(searched);
    if (plx_hashing::svg_without_external_references(searched) != searched) std::abort();

    check_references(plx_hashing::prepare_svg_markup(input));
    return 0;
}
