/*
 * Cuts paths apart and joins them purely as text, without touching the disk, and escapes them for
 * one-line listings. The extension functions rest on splitext, whose views point into the caller's
 * text and must not outlive it. listing_text and needs_listing_escape share one test for control
 * characters, so they agree on what changes.
 */
#include "core/path_text.h"

#include <algorithm>

namespace plx_const {

std::pair<QStringView, QStringView> splitext(QStringView path) {
    qsizetype sep = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    sep = std::max(sep, path.lastIndexOf(u'\\'));
#endif
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last separator belongs to a folder. The loop then wants a non-dot character
    // ahead of the dot: ".tar.gz" gives ".gz", "..x" gives nothing, and "a." gives ".".
    if (dot > sep) {
        for (qsizetype i = sep + 1; i < dot; ++i)
            if (path[i] != u'.') return {path.left(dot), path.mid(dot)};
    }
    return {path, QStringView()};
}

QString lower_ext(QStringView path) { return splitext(path).second.toString().toLower(); }

// With no separator lastIndexOf returns -1, so mid(0) keeps the whole path.
QString base_name(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString folder_part(const QString& path) {
    const qsizetype i = path.lastIndexOf(u'/');
    return i < 0 ? QString() : i == 0 ? QStringLiteral("/") : path.left(i);
}

QString join_path(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

namespace {

bool is_control(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool needs_listing_escape(QStringView path) {
    return std::any_of(path.begin(), path.end(), [](QChar c) { return is_control(c.unicode()) || c == u'\\'; });
}

QString listing_text(QStringView path) {
    if (!needs_listing_escape(path)) return path.toString();
    QString out;
    out.reserve(path.size() + 8);
    for (const QChar ch : path) {
        // Two hex digits always suffice, as control characters end at 0x9F; 0x1B becomes "\x1b".
        const char16_t c = ch.unicode();
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (!is_control(c)) out += ch;
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else out += QStringLiteral("\\x") + QString::number(uint(c), 16).rightJustified(2, u'0');
    }
    return out;
}

}  // namespace plx_const
