#include "platform/ansi_code_page.h"

namespace plx_platform {

namespace {
// Windows-1252 bytes 0x80–0x9F; the rest of the page is Latin-1. Zero marks
// the five bytes the page leaves undefined.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
}  // namespace

QString decode_ansi(QByteArrayView bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* p = out.data();
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        char16_t c = u;
        if (u >= 0x80 && u < 0xA0) c = CP1252_HIGH[u - 0x80] ? CP1252_HIGH[u - 0x80] : char16_t(0xFFFD);
        *p++ = QChar(c);
    }
    return out;
}

}  // namespace plx_platform
