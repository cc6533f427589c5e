// The finders by name and folder: RAW+JPEG pairs (with the capture-second
// rule), orphan RAWs beside duplicate sets, and copies under a copy name;
// the cloud-folder test; what the finders' files share.

#include "engine/related_groups.h"

#include "core/path_text.h"
#include "engine/media_pass.h"
#include "engine/related_detail.h"
#include "engine/related_facts.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <map>
#include <numeric>

namespace plx_related {

using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

// ---- Shared ---------------------------------------------------------------------

namespace detail {

bool asked_to_stop(const AbortCallback& abort_cb, std::size_t item) {
    // The remainder is tested first, so the callback runs only when `item` is a multiple of
    // ABORT_STRIDE. Callers must pass a counter that rises by one, or a stop request may go
    // unasked.
    return item % ABORT_STRIDE == 0 && plx_media::_stop(abort_cb);
}

// The lookup compares whole strings, so covered paths must be spelled exactly as in the photo
// records.
bool is_covered(const PathSet& covered, const QString& path) { return !covered.isEmpty() && covered.contains(path); }

bool has_ext_in(const QString& path, const plx_const::ExtSet& exts) { return exts.contains(plx_media::lower_ext(path)); }

QString abs_folder(const QString& path) {
    // A relative path is resolved against the process's current directory, so its folder key
    // changes if that directory does.
    QString abs = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    // The walk gives clean paths; others are cleaned as an absolute path would be.
    if (abs.contains(u"//") || abs.contains(u"/./") || abs.contains(u"/../"))
        abs = QDir::cleanPath(abs);
    const qsizetype slash = abs.lastIndexOf(u'/');
    // For "/a.jpg" the slash is at 0 and the left part would be empty, hence the explicit "/";
    // "/p/a.jpg" gives "/p".
    return slash <= 0 ? QStringLiteral("/") : abs.left(slash);
}

std::pair<QString, QString> stem_and_ext(const QString& path) {
    // Without a slash lastIndexOf gives -1, so the view starts at 0 and takes the whole text.
    const QStringView name = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
    const auto [stem, ext] = plx_const::splitext(name);
    return {stem.toString(), ext.toString()};
}

}  // namespace detail

const plx_const::ExtSet& BURST_EXTS() {
    static const plx_const::ExtSet s = plx_const::IMAGE_EXTS() | plx_const::RAW_EXTS();
    return s;
}

const plx_const::ExtSet& RAW_JPEG_EXTS() {
    static const plx_const::ExtSet s = plx_const::RAW_EXTS() | plx_const::IMAGE_EXTS();
    return s;
}

namespace {

using detail::has_ext_in;
using Ref = const PhotoPtr*;   // a record of the caller's list, not copied

QString label(const char* text) { return QString::fromLatin1(text); }

bool is_raw(const QString& path) { return has_ext_in(path, plx_const::RAW_EXTS()); }
bool is_image(const QString& path) { return has_ext_in(path, plx_const::IMAGE_EXTS()); }

// Items of a key in the order keys were first met.
template <class Item>
class FirstMetGroups {
public:
    // The returned reference holds only until the next call with a new key, because growing
    // `groups_` may move its elements; use it at once and do not store it.
    std::vector<Item>& at(const QString& key) {
        const auto it = index_.constFind(key);
        if (it != index_.cend()) return groups_[*it];
        // The size is read before the new element is added, so it is that element's index.
        index_.insert(key, groups_.size());
        return groups_.emplace_back();
    }
    const std::vector<std::vector<Item>>& groups() const { return groups_; }

private:
    QHash<QString, std::size_t> index_;
    std::vector<std::vector<Item>> groups_;
};

// The NUL between the parts keeps ("ab", "c") and ("a", "bc") apart; plain joining would make one
// key of both.
QString key_of(const QString& a, const QString& b) { return a + QChar(0) + b; }

// ---- RAW+JPEG ------------------------------------------------------------------

bool same_exposure(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b) {
    return a.size == b.size && a.phash_ints == b.phash_ints && a.dhash_ints == b.dhash_ints;
}
// Without this test two RAWs with no hashes and equal sizes would compare as the same exposure.
bool has_exposure_key(const plx_models::PhotoInfo& p) { return !p.phash_ints.empty() || !p.dhash_ints.empty(); }

// Candidate sets of one capture second per folder (folders holding both a
// RAW and an image), appended to `sets`.
void _raw_jpeg_by_capture(const PhotoList& infos, const PathSet& covered, plx_media::MediaSigStore* cache,
                         std::vector<std::vector<Ref>>& sets) {
    struct Folder {
        std::vector<Ref> files;
        bool has_raw = false, has_image = false;
    };
    QHash<QString, std::size_t> index;
    std::vector<Folder> folders;
    for (const auto& p : infos) {
        if (!p || detail::is_covered(covered, p->path) || !has_ext_in(p->path, RAW_JPEG_EXTS())) continue;
        const QString folder = detail::abs_folder(p->path);
        auto it = index.constFind(folder);
        if (it == index.cend()) {
            // `it` is pointed at the new entry, so the lookup below works for new and known
            // folders alike.
            it = index.insert(folder, folders.size());
            folders.emplace_back();
        }
        Folder& f = folders[*it];
        f.files.push_back(&p);
        (is_raw(p->path) ? f.has_raw : f.has_image) = true;
    }
    for (const Folder& f : folders) {
        // This comes before the loop that asks for capture times, so folders that cannot give a
        // pair cost no metadata lookup.
        if (!f.has_raw || !f.has_image) continue;
        // Files share an entry only when their times are exactly equal; there is no tolerance. The
        // ordered map also makes the sets of a folder come out in time order, and files without a
        // time drop out.
        std::map<double, std::vector<Ref>> seconds;
        for (Ref r : f.files)
            if (const auto ts = _photo_exif_ts((*r)->path, cache, (*r)->size, (*r)->mtime)) seconds[*ts].push_back(r);
        for (const auto& [ts, files] : seconds) {
            // A crowded second is dropped whole, not cut down to the limit.
            if (files.size() > RAW_JPEG_MAX_PER_SECOND) continue;
            std::vector<Ref> raws, images;
            for (Ref r : files) (is_raw((*r)->path) ? raws : images).push_back(r);
            if (raws.empty() || images.empty()) continue;
            // Two different RAW exposures in one second pair nothing.
            const bool one_exposure = std::all_of(raws.begin(), raws.end(), [&](Ref r) {
                // The front RAW is tested against itself too, so even a lone RAW needs at least
                // one hash to be paired by time.
                return has_exposure_key(**r) && same_exposure(**r, **raws.front());
            });
            if (!one_exposure) continue;
            // RAWs go in front of the images, and merging keeps that order within the set.
            raws.insert(raws.end(), images.begin(), images.end());
            sets.push_back(std::move(raws));
        }
    }
}

// Sets sharing a path become one group: a later set is joined under the
// component of the earlier set where the path was first seen; each group
// takes its members set by set, each path once, and groups come in the
// order of their components' representative sets.
Groups merged(const std::vector<std::vector<Ref>>& sets) {
    // A union-find forest over set indexes: a set whose parent is itself represents its component.
    std::vector<std::size_t> parent(sets.size());
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    // Walks up to the representative and points visited entries at their grandparent on the way,
    // which keeps later walks short.
    const auto find = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    QHash<QString, std::size_t> first_set;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (Ref r : sets[i]) {
            const auto it = first_set.constFind((*r)->path);
            if (it == first_set.cend()) {
                first_set.insert((*r)->path, i);
            } else if (*it != i) {
                // The current set's root goes under the root of the path's first set. With sets 0
                // {x}, 1 {y} and 2 {x, y}, x puts 2 under 0, then y puts 0 under 1. Set 1 then
                // represents all three, and its group lists x before y because members are
                // gathered in set order.
                const std::size_t a = find(i), b = find(*it);
                if (a != b) parent[a] = b;
            }
        }
    }
    // Members are gathered in a second pass, once all joins are done; a root found earlier could
    // still have been put under another.
    std::vector<PhotoList> members(sets.size());
    std::vector<QSet<QString>> seen(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::size_t root = find(i);
        for (Ref r : sets[i]) {
            if (seen[root].contains((*r)->path)) continue;
            seen[root].insert((*r)->path);
            members[root].push_back(*r);
        }
    }
    Groups out;
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (find(i) == i && !members[i].empty())
            out.push_back(PhotoSet::related(std::move(members[i]), label(RAW_JPEG_LABEL)));
    return out;
}

// Collects candidate sets by equal folder and stem, then by capture second, and lets merged() join
// those that share a file. The name sets come first, so they lead the order in which members are
// gathered.
Groups raw_jpeg_groups(const PhotoList& infos, const PathSet& covered, plx_media::MediaSigStore* cache) {
    FirstMetGroups<Ref> by_name;
    for (const auto& p : infos) {
        if (!p || detail::is_covered(covered, p->path)) continue;
        // Only the stem is lower-cased here; folders differing in case stay separate, unlike in
        // attach_orphan_raws.
        by_name.at(key_of(detail::abs_folder(p->path), detail::stem_and_ext(p->path).first.toLower())).push_back(&p);
    }
    std::vector<std::vector<Ref>> sets;
    for (const auto& group : by_name.groups()) {
        if (group.size() < 2) continue;
        std::vector<Ref> kept;
        bool has_raw = false, has_image = false;
        for (Ref r : group) {
            // Other files with the same stem, such as a text sidecar, are left out without
            // spoiling the pair.
            if (!has_ext_in((*r)->path, RAW_JPEG_EXTS())) continue;
            kept.push_back(r);
            (is_raw((*r)->path) ? has_raw : has_image) = true;
        }
        if (kept.size() >= 2 && has_raw && has_image) sets.push_back(std::move(kept));
    }
    _raw_jpeg_by_capture(infos, covered, cache, sets);
    return merged(sets);
}

// ---- Copy names -----------------------------------------------------------------

bool is_separator(QChar c) { return c.isSpace() || c == u'_' || c == u'-'; }

// Where "(" of a "(d)", "(dd)" or "(ddd)" ending at `end` stands, or -1.
qsizetype number_in_parens(QStringView s, qsizetype end) {
    // The shortest match, "(1)", needs three characters; this test also keeps the index below from
    // going negative.
    if (end < 3 || s[end - 1] != u')') return -1;
    qsizetype i = end - 2;
    // Counting may reach four so that a longer number is seen and refused: "(2024)" is no copy
    // number. For "a (12)" the scan passes two digits and returns 2, the place of "(".
    int digits = 0;
    while (i >= 0 && digits < 4 && s[i].isDigit()) --i, ++digits;
    if (digits < 1 || digits > 3 || i < 0 || s[i] != u'(') return -1;
    return i;
}

qsizetype skip_spaces_back(QStringView s, qsizetype at) {
    while (at > 0 && s[at - 1].isSpace()) --at;
    return at;
}

// Where one or more separators in front of `word` (ending at `end`) begin,
// or -1 when `word` is not there or has no separator before it.
qsizetype separated_word(QStringView s, qsizetype end, QStringView word) {
    // The length test must come first, or the start given to mid() would be negative.
    if (end < word.size() || s.mid(end - word.size(), word.size()).compare(word, Qt::CaseInsensitive) != 0) return -1;
    const qsizetype w = end - word.size();
    qsizetype at = w;
    while (at > 0 && is_separator(s[at - 1])) --at;
    // A separator is required, so "photocopy" does not match, while "photo_copy" gives 5, the
    // place of the underscore.
    return at < w ? at : -1;
}

// The start of the leftmost copy suffix that ends the stem, or -1. The
// suffixes: separators + "copy", optionally + spaces + "(n)"; spaces + "(n)";
// separators + "dup" or "duplicate" (n one to three digits, case ignored).
qsizetype copy_suffix_start(QStringView s) {
    const qsizetype n = s.size();
    qsizetype best = -1;
    const auto consider = [&](qsizetype at) {
        if (at >= 0 && (best < 0 || at < best)) best = at;
    };
    const qsizetype paren = number_in_parens(s, n);
    if (paren >= 0) {
        // Both readings are offered and the smaller start wins. In "photo copy (2)" the number
        // alone starts at 10, with its space, but the word before it moves the start to 5, leaving
        // "photo".
        consider(skip_spaces_back(s, paren));
        consider(separated_word(s, skip_spaces_back(s, paren), u"copy"));
    }
    consider(separated_word(s, n, u"copy"));
    consider(separated_word(s, n, u"dup"));
    consider(separated_word(s, n, u"duplicate"));
    return best;
}

QString without_trailing_space(const QString& s) { return s.left(skip_spaces_back(s, s.size())); }

Groups filename_similar_groups(const PhotoList& infos, const PathSet& covered) {
    struct Key {
        std::vector<Ref> files;
        bool marked = false;
    };
    QHash<QString, std::size_t> index;
    std::vector<Key> keys;
    for (const auto& p : infos) {
        if (!p || detail::is_covered(covered, p->path)) continue;
        const auto [stem, ext] = detail::stem_and_ext(p->path);
        const QString lower = stem.toLower();
        const QString stripped = strip_copy_suffixes(stem).toLower();
        // The extension is part of the key, so "a copy.png" is not grouped with "a.jpg". Stem and
        // extension ignore case, the folder does not.
        const QString key = key_of(key_of(stripped, ext.toLower()), detail::abs_folder(p->path));
        auto it = index.constFind(key);
        if (it == index.cend()) {
            it = index.insert(key, keys.size());
            keys.emplace_back();
        }
        keys[*it].files.push_back(&p);
        // One changed name is enough to mark the key, and the plain name need not be present: "a
        // (1).jpg" and "a (2).jpg" meet under "a". Names differing only in case do not mark it. A
        // trailing space in the stem does, since stripping removes it.
        if (stripped != lower) keys[*it].marked = true;
    }
    Groups out;
    for (const Key& k : keys) {
        if (!k.marked || k.files.size() < 2 || k.files.size() > RELATED_MAX_LEN) continue;
        PhotoList members;
        members.reserve(k.files.size());
        for (Ref r : k.files) members.push_back(*r);
        out.push_back(PhotoSet::related(std::move(members), label(FILENAME_LABEL)));
    }
    return out;
}

}  // namespace

QString strip_copy_suffixes(const QString& stem) {
    QString current = stem;
    // Suffixes can be stacked, so passes repeat until nothing changes: "photo copy (1) copy"
    // becomes "photo copy (1)", then "photo". A pass either shortens the text or returns, so the
    // loop ends.
    for (;;) {
        const qsizetype at = copy_suffix_start(current);
        const QString next = without_trailing_space(at >= 0 ? current.left(at) : current);
        if (next == current) return current;
        current = next;
    }
}

Groups _raw_jpeg_groups(const PhotoList& infos, const PathSet& covered_paths, plx_media::MediaSigStore* cache) {
    return detail::guarded("RAW+JPEG finder", [&] { return raw_jpeg_groups(infos, covered_paths, cache); });
}

Groups _filename_similar_groups(const PhotoList& infos, const PathSet& covered_paths) {
    return detail::guarded("filename finder", [&] { return filename_similar_groups(infos, covered_paths); });
}

// Returns the sets, with matching RAWs added, and the list of RAWs that were added. Sets keep
// their positions and number; one that receives a RAW is rebuilt as a related set with the
// RAW+JPEG label.
std::pair<plx_models::ScanResult, PhotoList> attach_orphan_raws(const plx_models::ScanResult& groups,
                                                                const PhotoList& infos, const PathSet& covered) {
    try {
        const auto key = [](const QString& path) {
            return key_of(detail::abs_folder(path).toLower(), detail::stem_and_ext(path).first.toLower());
        };
        QHash<QString, std::size_t> index;   // (folder, stem) of an image → its set, the first set keeping it
        for (std::size_t s = 0; s < groups.size(); ++s) {
            // A related set that has a label takes no RAWs; a related set without one still does.
            if (groups[s].is_related && !groups[s].label.isEmpty()) continue;
            for (const PhotoPtr& m : groups[s]) {
                if (!m || !is_image(m->path)) continue;
                const QString k = key(m->path);
                // The first set holding an image of this folder and stem wins, so a RAW is
                // attached to one set at most.
                if (!index.contains(k)) index.insert(k, s);
            }
        }
        if (index.isEmpty()) return {groups, {}};

        std::vector<std::pair<std::size_t, PhotoPtr>> queued;
        for (const PhotoPtr& p : infos) {
            // Nothing below checks whether the RAW is already a member of the set, so the caller
            // must list such RAWs in `covered`.
            if (!p || covered.contains(p->path) || !is_raw(p->path)) continue;
            const auto it = index.constFind(key(p->path));
            if (it != index.cend()) queued.emplace_back(*it, p);
        }
        if (queued.empty()) return {groups, {}};

        plx_models::ScanResult out = groups;
        PhotoList attached;
        // RAWs are collected per set first, so a set that receives several is rebuilt once with
        // all of them.
        std::map<std::size_t, PhotoList> received;
        for (auto& [s, p] : queued) {
            received[s].push_back(p);
            attached.push_back(p);
        }
        for (auto& [s, raws] : received) {
            PhotoList members = groups[s].members;
            members.insert(members.end(), raws.begin(), raws.end());
            out[s] = PhotoSet::related(std::move(members), label(RAW_JPEG_LABEL));
        }
        return {std::move(out), std::move(attached)};
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Warning, "[related] orphan RAWs not attached");
        // The caller gets its input sets back with nothing attached; a partly changed `out` is
        // dropped.
        return {groups, {}};
    }
}

// Compares lower-cased path segments with known folder-name prefixes and gives the service's name.
// A segment must begin with the prefix: "OneDrive - Work" matches, "old onedrive" does not.
std::optional<QString> _is_cloud_path(const QString& path) {
    struct Service {
        const char* name;
        const char16_t* prefixes[3];   // unused entries null
    };
    static const Service services[] = {
        {"OneDrive", {u"onedrive"}},
        {"Google Drive", {u"google drive", u"googledrive", u"my drive"}},
        {"Dropbox", {u"dropbox"}},
        {"iCloud", {u"icloud"}},
    };
    QString lower = path;
    lower.replace(u'\\', u'/');
    lower = lower.toLower();
    // The segments are views into `lower`, which must stay alive and unchanged while they are
    // used.
    const auto segments = QStringView(lower).split(u'/', Qt::SkipEmptyParts);
    // Services are the outer loop, so table order decides, not depth in the path:
    // "/dropbox/onedrive/x" gives OneDrive.
    for (const Service& s : services)
        for (const QStringView segment : segments)
            for (const char16_t* prefix : s.prefixes)
                if (prefix && segment.startsWith(QStringView(prefix))) return QString::fromLatin1(s.name);
    return std::nullopt;
}

}  // namespace plx_related
