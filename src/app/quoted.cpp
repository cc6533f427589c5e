/*
 * Builds the quoted form in one pass over the UTF-16 units, joining surrogate pairs into code
 * points before anything is decided. Each code point then meets a chain of tests whose order
 * matters: characters needing a backslash, named escapes, ASCII controls, printable characters,
 * then the hex forms by size.
 */
#include "app/quoted.h"

#include <QChar>

#include <algorithm>

namespace plovex {

namespace {

void append_hex(QString& out, char prefix, char32_t cp, int digits) {
    out += u'\\';
    out += QLatin1Char(prefix);
    // Pads without ever cutting: 0x7 with two digits gives "07".
    out += QString::number(uint(cp), 16).rightJustified(digits, u'0');
}

}  // namespace

bool is_printable(char32_t cp) {
    // U+0020 is itself a Separator_Space, so it must pass before the switch.
    if (cp == U' ') return true;
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return false;
    default: return true;
    }
}

QString quoted(QStringView text) {
    const bool has_single = text.contains(u'\'');
    const bool has_double = text.contains(u'"');
    const char16_t quote = has_single && !has_double ? u'"' : u'\'';
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(quote);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        char32_t cp = unit;
        // An unpaired half keeps its own value, is refused by is_printable as a surrogate and ends
        // in the four-digit form.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        }
        if (cp == quote || cp == U'\\') {
            out += u'\\';
            out += QChar(char16_t(cp));
        } else if (cp == U'\t') {
            out += QStringLiteral("\\t");
        } else if (cp == U'\n') {
            out += QStringLiteral("\\n");
        } else if (cp == U'\r') {
            out += QStringLiteral("\\r");
        } else if (cp < 0x20 || cp == 0x7F) {
            append_hex(out, 'x', cp, 2);
        } else if (cp < 0x7F || is_printable(cp)) {
            // After a pair, i stands on the low half, so the view starts one unit back and takes
            // two.
            out += QStringView(text.data() + i - (cp > 0xFFFF ? 1 : 0), cp > 0xFFFF ? 2 : 1);
        } else if (cp <= 0xFF) {
            append_hex(out, 'x', cp, 2);
        } else if (cp <= 0xFFFF) {
            append_hex(out, 'u', cp, 4);
        } else {
            append_hex(out, 'U', cp, 8);
        }
    }
    out += QChar(quote);
    return out;
}

}  // namespace plovex
