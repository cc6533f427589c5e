/*
 * Reduces duplicate sets to short signatures and compares two collections of them to tell what is
 * new. Sets become a map from signature to paths; _watch_diff then needs the signatures alone,
 * because the number in front of the colon carries the count of files. Paths are normalised where
 * they are compared across scans or sets, but not inside a signature, where the exact spelling
 * counts. Nothing is kept between calls.
 */
#include "ui/automation/watch_signatures.h"

#include "core/probes.h"
#include "ui/services/detect_kinds.h"

#include <QCryptographicHash>

#include <algorithm>

namespace plx_ui {

// QString::toUtf8 may replace or drop an unpaired surrogate, which could make two different names
// look alike. Here a lone U+D800 keeps its own form, ED A0 80.
QByteArray _watch_utf8(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 3);
    const auto put3 = [&out](char32_t c) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Both halves must be present to be joined, and the low one is then skipped. U+1F600
        // arrives as two units and leaves as F0 9F 98 80.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        if (c < 0x80) {
            out.append(char(c));
        } else if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            put3(c);   // a lone surrogate lands here too
        } else {
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// Distinct paths with their UTF-8 forms, in code-point order: the byte order
// of UTF-8 is the code-point order (UTF-16 units order the astral planes
// before U+E000..U+FFFF).
std::vector<std::pair<QByteArray, QString>> sorted_paths(const plx_models::PhotoSet& set) {
    std::vector<std::pair<QByteArray, QString>> out;
    QSet<QString> seen;
    for (const plx_models::PhotoPtr& member : set.members) {
        // Null members and repeated paths are skipped, so a set listing one file twice does not
        // count as two files. The match is exact, including case.
        if (!member || seen.contains(member->path)) continue;
        seen.insert(member->path);
        out.emplace_back(_watch_utf8(member->path), member->path);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::optional<QString> signature_of(const plx_models::PhotoSet& set,
                                    const std::vector<std::pair<QByteArray, QString>>& paths) {
    if (paths.size() < 2) return std::nullopt;
    QByteArray joined;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A path cannot contain NUL, so the joint is unambiguous: "ab" with "c" and "a" with "bc"
        // hash differently.
        if (i) joined.append('\0');
        joined.append(paths[i].first);
    }
    const QByteArray digest = QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toHex().left(16);
    // Three paths normally give "3:…", worth two removable copies. A set that is never marked
    // automatically gets "1:…", worth none, yet it can still count as a new set.
    const qsizetype n = is_no_autodelete_label(set.label) ? 1 : qsizetype(paths.size());
    return QString::number(n) + u':' + QString::fromLatin1(digest);
}

}  // namespace

std::optional<QString> _watch_set_signature(const plx_models::PhotoSet& set) {
    return signature_of(set, sorted_paths(set));
}

WatchSigMap _watch_sig_map(const plx_models::SetListPtr& groups) {
    WatchSigMap map;
    if (!groups) return map;
    for (const plx_models::SetPtr& set : *groups) {
        if (!set) continue;
        // Sorted once and used both for the signature and for the list stored under it.
        const auto paths = sorted_paths(*set);
        const std::optional<QString> sig = signature_of(*set, paths);
        if (!sig) continue;
        QStringList list;
        for (const auto& [bytes, path] : paths) list << path;
        map[*sig] = std::move(list);
    }
    return map;
}

// "3:ab" gives 2, "0:ab" gives 0 and "x:ab" gives 1.
long long _watch_removable(const QString& sig) {
    bool ok = false;
    const long long n = sig.section(u':', 0, 0).toLongLong(&ok);
    if (!ok) return 1;
    return std::max(0LL, n - 1);
}

// A set that gains a file gets a new signature: from "2:a" to "3:b" is one new set, and 2 − 1 = 1
// new file. From "3:a" to "2:b" is also one new set, but no new files.
std::pair<int, long long> _watch_diff(const QSet<QString>& known, const QSet<QString>& fresh) {
    int new_sets = 0;
    long long before = 0, after = 0;
    for (const QString& sig : fresh) {
        if (!known.contains(sig)) ++new_sets;
        after += _watch_removable(sig);
    }
    for (const QString& sig : known) before += _watch_removable(sig);
    return {new_sets, std::max(0LL, after - before)};
}

plx_models::SetListPtr _watch_reproducible(const plx_models::SetListPtr& groups,
                                           const plx_models::SetListPtr& ai_extra) {
    // The result is never null: missing groups give an empty list.
    if (!groups) return std::make_shared<const std::vector<plx_models::SetPtr>>();
    std::vector<QSet<QString>> ai_sets;
    if (ai_extra)
        for (const plx_models::SetPtr& set : *ai_extra) {
            if (!set) continue;
            QSet<QString> keys;
            for (const plx_models::PhotoPtr& m : set->members)
                if (m) keys.insert(plx_const::normpath_key(m->path));
            ai_sets.push_back(std::move(keys));
        }
    // With no AI sets there is nothing to filter, so the caller's own list is shared, not copied.
    if (ai_sets.empty()) return groups;
    auto kept = std::make_shared<std::vector<plx_models::SetPtr>>();
    for (const plx_models::SetPtr& set : *groups) {
        if (!set) continue;
        QSet<QString> own;
        for (const plx_models::PhotoPtr& m : set->members)
            if (m) own.insert(plx_const::normpath_key(m->path));
        // One single AI set has to hold all the paths. Against {a, b, c}, a set {a, b} is dropped
        // and {a, d} stays. A set without members also passes this test and is dropped.
        const bool ai_only = std::any_of(ai_sets.begin(), ai_sets.end(), [&](const QSet<QString>& ai) {
            return std::all_of(own.begin(), own.end(), [&](const QString& k) { return ai.contains(k); });
        });
        if (!ai_only) kept->push_back(set);
    }
    return kept;
}

// Uses the same key as _watch_where does for its lookup, so the result can serve there as
// `known_paths`.
QSet<QString> _watch_paths_of(const WatchSigMap& map) {
    QSet<QString> out;
    for (const auto& [sig, paths] : map)
        for (const QString& p : paths) out.insert(plx_const::normpath_key(p));
    return out;
}

}  // namespace plx_ui
