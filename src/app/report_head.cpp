// The guard's reading of a file's first bytes. Depends on Qt Core alone, so
// that the fuzz target can build it by itself.

#include "core/text_space.h"
#include "app/report_guard.h"

#include <QString>
#include <QStringView>

namespace plovex {

namespace {

// Where a text breaks into lines: line feed, carriage return, the form and
// line controls, the separators U+001C..U+001E and the Unicode line breaks.
bool is_line_boundary(char16_t c) {
    switch (c) {
    case u'\n': case u'\r': case u'\v': case u'\f': case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool is_white(char16_t c) { return plx_const::is_text_space(char32_t(c)); }

QStringView strip_leading(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && is_white(s[i].unicode())) ++i;
    return s.mid(i);
}

QStringView strip(QStringView s) {
    s = strip_leading(s);
    qsizetype end = s.size();
    while (end > 0 && is_white(s[end - 1].unicode())) --end;
    return s.left(end);
}

}  // namespace

const QStringList& CLI_CSV_FIELDS() {
    static const QStringList fields = {
        QStringLiteral("group"),  QStringLiteral("path"),   QStringLiteral("size"),
        QStringLiteral("width"),  QStringLiteral("height"), QStringLiteral("keeper"),
        QStringLiteral("removable"), QStringLiteral("label"), QStringLiteral("scan_complete"),
        QStringLiteral("mtime")};
    return fields;
}

const QStringList& CLI_CSV_HEADERS_EVER() {
    static const QStringList headers = {
        CLI_CSV_FIELDS().join(u','),
        QStringLiteral("group,path,size,width,height,keeper,removable,label,scan_complete"),
        QStringLiteral("group,path,size,width,height,keeper,removable,label"),
        QStringLiteral("group,path,size,width,height,keeper")};
    return headers;
}

QString report_name_of(const QString& path) {
    const qsizetype cut = path.lastIndexOf(u'/');
    return cut < 0 ? path : path.mid(cut + 1);
}

std::optional<QString> report_head_refusal(QByteArrayView head, const QString& name) {
    head = head.first(std::min(head.size(), REPORT_GUARD_HEAD_BYTES));
    // Each invalid sequence becomes U+FFFD.
    const QString decoded = QString::fromUtf8(head);
    QStringView text(decoded);
    while (!text.isEmpty() && text.front() == u'\uFEFF') text = text.mid(1);

    qsizetype line_end = 0;
    while (line_end < text.size() && !is_line_boundary(text[line_end].unicode())) ++line_end;
    const QStringView first_line = strip(text.left(line_end));
    if (!first_line.isEmpty())
        for (const QString& header : CLI_CSV_HEADERS_EVER())
            if (first_line == header) return std::nullopt;

    // A JSON array of rows (the earlier JSON form), or the present JSON form.
    const QStringView body = strip_leading(text);
    if (body.startsWith(u'[') && (body.startsWith(u"[]") || text.contains(u"\"keeper\"")))
        return std::nullopt;
    if (body.startsWith(u'{') && text.contains(u"\"schema_version\"") && text.contains(u"\"rows\""))
        return std::nullopt;
    return QStringLiteral(
               "'%1' already exists and is not a report this tool wrote — refusing to overwrite it. "
               "Name a new file, or delete that one first.")
        .arg(name);
}

}  // namespace plovex
