#include "layering/layering_check.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace plx_test {

namespace {

// The cast matters for bytes above 127: where char is signed they are negative, which isalnum does
// not accept.
bool is_ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier or number that ends right before `at`.
QByteArray token_before(const QByteArray& text, qsizetype at) {
    // Apostrophes count as part of the token so that in 1'000'000 the second one still sees 1'000,
    // a token that begins with a digit.
    qsizetype from = at;
    while (from > 0 && (is_ident(text[from - 1]) || text[from - 1] == '\'')) --from;
    return text.mid(from, at - from);
}

int line_of(const QByteArray& text, qsizetype at) { return int(text.left(at).count('\n')) + 1; }

// "engine/hashes" of "engine/hashes/x.h"; empty for a file directly in its top folder.
QString sub_folder(const QString& path) {
    return path.count(QLatin1Char('/')) >= 2 ? path.section(QLatin1Char('/'), 0, 1) : QString();
}

// The slash in the prefix keeps ui from matching a folder such as uikit. Only the start of an
// entry is compared, so its first name decides which top folder it belongs to.
bool layered_inside(const QString& top, const QStringList& inner) {
    const QString prefix = top + QLatin1Char('/');
    return std::any_of(inner.begin(), inner.end(), [&](const QString& sub) { return sub.startsWith(prefix); });
}

// The rank of a sub-folder in `inner`, whose entries may name several
// sub-folders of one rank ("ui/cards|ui/review"); -1 when none names it.
qsizetype inner_rank(const QString& sub, const QStringList& inner) {
    if (sub.isEmpty()) return -1;
    for (qsizetype rank = 0; rank < inner.size(); ++rank)
        if (inner[rank].split(QLatin1Char('|')).contains(sub)) return rank;
    return -1;
}

}  // namespace

// Replaces comments and the insides of literals by spaces, byte for byte. Newlines and the quotes
// around literals stay, so offsets and line numbers hold for both texts and an include line still
// shows its opening quote.
QByteArray code_only(const QByteArray& text) {
    QByteArray out = text;
    const qsizetype n = text.size();
    // Stops at the end of the text, so callers may pass an end that lies beyond it, as happens
    // when a backslash is the last byte.
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (out[k] != '\n') out[k] = ' ';
    };
    // Skips a quoted literal starting at `open`; returns the offset after it.
    const auto quoted = [&](qsizetype open, char quote) {
        // A backslash takes the next character with it, so \" does not close the literal. A bare
        // newline ends the scan, which keeps an unclosed quote from swallowing the rest of the
        // file.
        qsizetype j = open + 1;
        while (j < n && text[j] != quote && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
        blank(open + 1, j);
        return j + 1;
    };
    qsizetype i = 0;
    while (i < n) {
        const char c = text[i];
        const char next = i + 1 < n ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            // A backslash right before the newline continues a line comment, so the next line is
            // blanked as well.
            qsizetype j = i;
            while (j < n && text[j] != '\n') j += text[j] == '\\' && j + 1 < n && text[j + 1] == '\n' ? 2 : 1;
            blank(i, j);
            i = j;
        } else if (c == '/' && next == '*') {
            const qsizetype close = text.indexOf("*/", i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            blank(i, end);
            i = end;
        } else if (c == '"') {
            // The letters before the quote tell a raw string, in which backslashes and quotes are
            // plain text.
            const QByteArray prefix = token_before(text, i);
            if (prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR") {
                const qsizetype paren = text.indexOf('(', i + 1);
                // The closing mark repeats the delimiter: for R"x(a"b)x" it is )x", so the quote
                // after a does not end it. With no opening parenthesis this value goes unused and
                // the rest of the text is blanked.
                const QByteArray close = ")" + text.mid(i + 1, paren - i - 1) + "\"";
                const qsizetype end = paren < 0 ? -1 : text.indexOf(close, paren + 1);
                const qsizetype stop = end < 0 ? n : end + close.size() - 1;
                blank(i + 1, stop);
                i = stop + 1;
            } else {
                i = quoted(i, '"');
            }
        } else if (c == '\'') {
            const QByteArray before = token_before(text, i);
            // An apostrophe after a token that begins with a digit separates digits, as in 1'000,
            // and is stepped over. After a prefix such as L it opens a character literal.
            const bool separator = !before.isEmpty() && std::isdigit(static_cast<unsigned char>(before[0]));
            i = separator ? i + 1 : quoted(i, '\'');
        } else {
            ++i;
        }
    }
    return out;
}

// Takes the path relative to the source root and the raw bytes. Whether a file exists is asked
// through a callback, so the check itself does not touch the disk.
std::vector<LayerFinding> check_file(const QString& relative, const QByteArray& text, const QStringList& order,
                                     const std::function<bool(const QString&)>& exists, const QStringList& inner) {
    std::vector<LayerFinding> found;
    const QString own = relative.section(QLatin1Char('/'), 0, 0);
    // A file directly in the root has no folder. Without the slash test its own name would be
    // looked up in the order.
    const qsizetype own_rank = relative.contains(QLatin1Char('/')) ? order.indexOf(own) : -1;
    if (own_rank < 0) {
        found.push_back({relative, 0, QStringLiteral("%1 is not a folder of the layer order (%2)")
                                          .arg(own, order.join(QStringLiteral(", ")))});
        return found;
    }
    // Sub-folder ranks apply only where inner names some for this top folder; elsewhere a file may
    // lie at any depth.
    const bool inside = layered_inside(own, inner);
    const QString own_sub = sub_folder(relative);
    const qsizetype own_sub_rank = inside ? inner_rank(own_sub, inner) : -1;
    if (inside && own_sub_rank < 0) {
        QStringList subs;
        for (const auto& rank : inner)
            for (const auto& sub : rank.split(QLatin1Char('|')))
                if (sub.startsWith(own + QLatin1Char('/'))) subs << sub.section(QLatin1Char('/'), 1);
        found.push_back({relative, 0, QStringLiteral("%1 is not in a sub-folder of the layer order of %2 (%3)")
                                          .arg(relative, own, subs.join(QStringLiteral(", ")))});
        return found;
    }
    const QByteArray code = code_only(text);
    const QString folder = QFileInfo(relative).path();

    static const QRegularExpression include(QStringLiteral("^[ \\t]*#[ \\t]*include[ \\t]*([<\"])"),
                                            QRegularExpression::MultilineOption);
    // Latin-1 gives one character per byte, so match positions can be used as byte offsets.
    // Decoding as UTF-8 would shift them after the first non-ASCII character.
    const QString code_text = QString::fromLatin1(code);
    for (auto it = include.globalMatch(code_text); it.hasNext();) {
        const auto m = it.next();
        const qsizetype open = m.capturedEnd(1);
        const char closer = m.captured(1) == QLatin1String("<") ? '>' : '"';
        // Read from the original text, because a name in quotes is blanked in the copy.
        const qsizetype close = text.indexOf(closer, open);
        const qsizetype eol = text.indexOf('\n', open);
        if (close < 0 || (eol >= 0 && close > eol)) continue;
        const QString name = QString::fromUtf8(text.mid(open, close - open));
        // Written relative to the including file, or below the source root.
        QString target = QDir::cleanPath(folder + QLatin1Char('/') + name);
        // From ui/cards/a.cpp, core/x.h is first tried as ui/cards/core/x.h and, if that does not
        // exist, taken from the root. A name that begins with a dot stays relative to the file.
        if (!name.startsWith(QLatin1Char('.')) && !exists(target)) target = QDir::cleanPath(name);
        // Headers without a folder, such as <vector>, have no layer, and paths that leave the root
        // are not judged.
        if (!target.contains(QLatin1Char('/')) || target.startsWith(QLatin1String(".."))) continue;
        const QString top = target.section(QLatin1Char('/'), 0, 0);
        const qsizetype rank = order.indexOf(top);
        // A folder outside the order, such as that of <gtest/gtest.h>, has rank -1 and so never
        // counts as above.
        if (rank > own_rank)
            found.push_back({relative, line_of(text, open),
                             QStringLiteral("includes \"%1\": %2 is above %3").arg(name, top, own)});
        if (inside && top == own) {
            const QString sub = sub_folder(target);
            const qsizetype sub_rank = inner_rank(sub, inner);
            // A target directly in the top folder or in an unlisted sub-folder has rank -1 and
            // raises no finding here.
            if (sub_rank > own_sub_rank)
                found.push_back({relative, line_of(text, open),
                                 QStringLiteral("includes \"%1\": %2 is above %3").arg(name, sub, own_sub)});
            else if (sub_rank == own_sub_rank && sub != own_sub)
                found.push_back({relative, line_of(text, open),
                                 QStringLiteral("includes \"%1\": %2 and %3 are of one rank; they meet through "
                                                "host interfaces")
                                     .arg(name, sub, own_sub)});
        }
    }

    if (own == QLatin1String("ui")) {
        static const QRegularExpression call(QStringLiteral("\\btr\\s*\\("));
        for (auto it = call.globalMatch(code_text); it.hasNext();) {
            const qsizetype at = it.next().capturedStart();
            // Walks back over spaces and line breaks, so a qualifier on the line before is seen
            // too. A name before :: passes whatever it is, since only the two colons are checked.
            qsizetype before = at;
            while (before > 0 && (code[before - 1] == ' ' || code[before - 1] == '\t' || code[before - 1] == '\n'))
                --before;
            if (before >= 2 && code[before - 1] == ':' && code[before - 2] == ':') continue;
            found.push_back({relative, line_of(text, at),
                             QStringLiteral("unqualified tr( calls QObject::tr in window classes; write plx_i18n::tr(")});
        }
    }
    return found;
}

std::vector<LayerFinding> check_tree(const QString& root, const QStringList& order, const QStringList& inner) {
    std::vector<LayerFinding> found;
    const QDir base(root);
    // The check passes paths relative to the root, so they are resolved against it and not against
    // the working directory.
    const auto exists = [&](const QString& rel) { return QFileInfo(base.filePath(rel)).isFile(); };
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.hpp"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened becomes a finding, so it is not mistaken for one that
        // passed.
        if (!f.open(QIODevice::ReadOnly)) {
            found.push_back({base.relativeFilePath(path), 0, QStringLiteral("cannot be read")});
            continue;
        }
        for (auto& finding : check_file(base.relativeFilePath(path), f.readAll(), order, exists, inner))
            found.push_back(std::move(finding));
    }
    return found;
}

}  // namespace plx_test
