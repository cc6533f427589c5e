/*
 * Reshapes text for where it is going: shown literally, read as plain words, wrapped, or stripped
 * of folders. The functions are independent of each other and keep no state beyond one compiled
 * pattern. Path scrubbing is the one built in steps: the pattern finds absolute paths, and each
 * match is cut down to its last part while the text between is copied over.
 */
#include "ui/services/safe_text.h"

#include "core/log_file.h"
#include "i18n/i18n.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace plx_ui {

// In a right-to-left language, left-to-right marks at both ends keep the parts of a path from
// being reordered on screen. A mark already there is not doubled, so a second pass changes
// nothing.
QString _path_text(const QString& path) {
    if (path.isEmpty() || !plx_i18n::is_rtl()) return path;
    constexpr QChar LRM(0x200E);
    QString out = path;
    if (!out.startsWith(LRM)) out.prepend(LRM);
    if (!out.endsWith(LRM)) out.append(LRM);
    return out;
}

QString _as_plain(const QString& text) {
    if (!text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&'))) return text;
    QString escaped;
    escaped.reserve(text.size() + text.size() / 4 + 64);
    // HTML would collapse line breaks and runs of spaces; pre-wrap keeps them.
    escaped += QStringLiteral("<html><body style='white-space:pre-wrap'>");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QStringLiteral("&amp;"); break;
        case '<': escaped += QStringLiteral("&lt;"); break;
        case '>': escaped += QStringLiteral("&gt;"); break;
        case '"': escaped += QStringLiteral("&quot;"); break;
        case '\'': escaped += QStringLiteral("&#x27;"); break;
        default: escaped += c;
        }
    }
    escaped += QStringLiteral("</body></html>");
    return escaped;
}

QString _spoken(const QString& text) {
    // Only text that Qt would take for rich text is parsed, so other strings keep their exact
    // spacing.
    if (text.isEmpty() || !Qt::mightBeRichText(text)) return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString _breakable_path(const QString& text) {
    constexpr QChar ZWSP(0x200B);
    QString out;
    out.reserve(text.size() + text.size() / PATH_BREAK_EVERY + 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        if (c == QLatin1Char('\\') || c == QLatin1Char('/')) {
            out += ZWSP;
            // The separator has just given a break, so the count starts anew. A longer run gets
            // its first break at PATH_BREAK_RUN characters, then one after every further
            // PATH_BREAK_EVERY.
            run = 0;
        } else if (++run >= PATH_BREAK_RUN && (run - PATH_BREAK_RUN) % PATH_BREAK_EVERY == 0) {
            out += ZWSP;
        }
    }
    return out;
}

namespace {

// Five alternatives, tried in this order at each position: a single-quoted
// and a double-quoted path (drive, UNC or POSIX start), an unquoted drive
// path, an unquoted UNC path, an unquoted POSIX path of two parts or more.
const QRegularExpression& abs_path_re() {
    static const QRegularExpression re(QStringLiteral(
        R"('(?:[A-Za-z]:[\\/]|\\\\|/)[^'\n]*')"
        R"(|"(?:[A-Za-z]:[\\/]|\\\\|/)[^"\n]*")"
        R"(|[A-Za-z]:[\\/][^\s"'<>|]*)"
        R"(|\\\\[^\s"'<>|]+)"
        R"(|/[^\s"'<>|/]+(?:/[^\s"'<>|/]+)+)"),
        // White space as Unicode counts it, no-break spaces included.
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString base_name_of(QStringView path) {
    while (!path.isEmpty() && (path.back() == QLatin1Char('\\') || path.back() == QLatin1Char('/'))) path.chop(1);
    // Either separator may come last: C:\a/b.txt is cut at index 4, leaving b.txt. With neither,
    // both searches give -1 and the whole text stays.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QStringView base = path.mid(cut + 1);
    // A bare drive ("C:" of "C:\") has no name either.
    const bool drive = base.size() == 2 && base[1] == QLatin1Char(':') && base[0].isLetter();
    return base.isEmpty() || drive ? QStringLiteral("\u2026") : base.toString();
}

}  // namespace

QString _scrub_paths(const QString& text) {
    QString out;
    qsizetype done = 0;
    bool found_any = false;
    for (auto it = abs_path_re().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(done, m.capturedStart() - done);
        const QStringView found = m.capturedView();
        const QChar first = found.front();
        if (first == QLatin1Char('\'') || first == QLatin1Char('"'))
            out += first + base_name_of(found.mid(1, found.size() - 2)) + first;
        else
            out += base_name_of(found);
        // The next copy starts behind this match, so the folders never reach the result.
        done = m.capturedEnd();
        found_any = true;
    }
    if (!found_any) return text;
    out += QStringView(text).mid(done);
    return out;
}

QString clip_safe(const QString& text) { return QString::fromUtf8(plx_log::encode_escaped(text)); }

}  // namespace plx_ui
