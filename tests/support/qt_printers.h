#pragma once
// How GoogleTest shows Qt's text types in a failed comparison: as quoted
// text, not as the bytes of the object. Every test file gets this header
// through the compiler (see CMakeLists.txt), so every file prints the same.

#include <QByteArray>
#include <QString>

#include <ostream>

namespace plx_test::detail {
// Quoted, with quotes, backslashes and control bytes escaped; bytes from
// 0x80 up are kept as they are (UTF-8 text) or escaped (raw bytes).
inline void print_quoted(const char* data, qsizetype size, bool keep_high, std::ostream* os) {
    static const char HEX[] = "0123456789ABCDEF";
    *os << '"';
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '"' || c == '\\') *os << '\\' << char(c);
        else if (c == '\n') *os << "\\n";
        else if (c == '\t') *os << "\\t";
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !keep_high)) *os << "\\x" << HEX[c >> 4] << HEX[c & 15];
        else *os << char(c);
    }
    *os << '"';
}
}  // namespace plx_test::detail

// Found by argument-dependent lookup: Qt's types live in the global namespace.
inline void PrintTo(const QString& text, std::ostream* os) {
    if (text.isNull()) {
        *os << "null QString";
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    plx_test::detail::print_quoted(utf8.constData(), utf8.size(), /*keep_high=*/true, os);
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    if (bytes.isNull()) {
        *os << "null QByteArray";
        return;
    }
    plx_test::detail::print_quoted(bytes.constData(), bytes.size(), /*keep_high=*/false, os);
}
