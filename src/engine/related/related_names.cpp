// The finders by name and folder: RAW+JPEG pairs (with the capture-second
// rule), orphan RAWs beside duplicate sets, and copies under a copy name;
// the cloud-folder test; what the finders' files share.

#include "engine/related/related_groups.h"

#include "core/path_text.h"
#include "engine/media/media_pass.h"
#include "engine/related/related_detail.h"
#include "engine/related/related_facts.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <map>
#include <numeric>
#include <span>

namespace plx_related {

using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

// ---- Shared ---------------------------------------------------------------------

namespace detail {

bool asked_to_stop(const AbortCallback& abort_cb, std::size_t item) {
    return item % ABORT_STRIDE == 0 && plx_media::_stop(abort_cb);
}

bool is_covered(const PathSet& covered, const QString& path) { return !covered.isEmpty() && covered.contains(path); }

bool has_ext_in(const QString& path, const plx_const::ExtSet& exts) { return exts.contains(plx_media::lower_ext(path)); }

namespace {
// QDir::isAbsolutePath builds a QFileInfo, an allocation per file here.
bool is_absolute(const QString& path) {
#ifdef Q_OS_WIN
    return QDir::isAbsolutePath(path);
#else
    return path.startsWith(u'/');
#endif
}
}  // namespace

PathParts parts_of(const QString& path) {
    PathParts out;
    out.abs = is_absolute(path) ? path : QDir::current().absoluteFilePath(path);
    // The walk gives clean paths; others are cleaned as an absolute path would be.
    if (out.abs.contains(u"//") || out.abs.contains(u"/./") || out.abs.contains(u"/../"))
        out.abs = QDir::cleanPath(out.abs);
    out.slash = out.abs.lastIndexOf(u'/');
    const QStringView name = QStringView(out.abs).sliced(out.slash + 1);
    out.dot = out.slash + 1 + plx_const::splitext(name).first.size();
    return out;
}

QString abs_folder(const QString& path) { return parts_of(path).folder().toString(); }

std::pair<QString, QString> stem_and_ext(const QString& path) {
    const PathParts parts = parts_of(path);
    return {parts.stem().toString(), parts.ext().toString()};
}

QString joined_key(std::initializer_list<QStringView> parts) {
    qsizetype n = 0;
    for (const QStringView part : parts) n += part.size() + 1;
    QString out;
    out.reserve(n);
    for (const QStringView part : parts) {
        out.append(part);
        out.append(QChar(0));
    }
    return out;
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

// Ids 0, 1, 2 ... for keys in the order first met.
class FirstMetIds {
public:
    std::uint32_t id_of(const QString& key) {
        const auto it = index_.constFind(key);
        if (it != index_.cend()) return *it;
        const auto id = std::uint32_t(index_.size());
        index_.insert(key, id);
        return id;
    }
    std::uint32_t size() const { return std::uint32_t(index_.size()); }

private:
    QHash<QString, std::uint32_t> index_;
};

// The items of each id in the order given, as ranges of one array: most
// keys hold one file, and a list per key would cost an allocation per file.
class Buckets {
public:
    Buckets(const std::vector<std::pair<std::uint32_t, Ref>>& tagged, std::uint32_t ids) : begin_(ids + 1, 0) {
        for (const auto& entry : tagged) ++begin_[entry.first + 1];
        std::partial_sum(begin_.begin(), begin_.end(), begin_.begin());
        std::vector<std::size_t> at(begin_.begin(), begin_.end() - 1);
        items_.resize(tagged.size());
        for (const auto& [id, ref] : tagged) items_[at[id]++] = ref;
    }
    std::uint32_t size() const { return std::uint32_t(begin_.size() - 1); }
    std::span<const Ref> of(std::uint32_t id) const {
        return {items_.data() + begin_[id], begin_[id + 1] - begin_[id]};
    }

private:
    std::vector<std::size_t> begin_;
    std::vector<Ref> items_;
};

// ---- RAW+JPEG ------------------------------------------------------------------

bool same_exposure(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b) {
    return a.size == b.size && a.phash_ints == b.phash_ints && a.dhash_ints == b.dhash_ints;
}
bool has_exposure_key(const plx_models::PhotoInfo& p) { return !p.phash_ints.empty() || !p.dhash_ints.empty(); }

// Candidate sets of one capture second per folder, appended to `sets`:
// `folders` holds the uncovered RAW and image files of each folder,
// `kinds` per folder whether it has a RAW (1) and an image (2).
void _raw_jpeg_by_capture(const Buckets& folders, const std::vector<std::uint8_t>& kinds,
                          plx_media::MediaSigStore* cache, std::vector<std::vector<Ref>>& sets) {
    struct Timed {
        double ts;
        Ref ref;
    };
    std::vector<Timed> timed;
    std::vector<Ref> raws, images;
    for (std::uint32_t f = 0; f < folders.size(); ++f) {
        if (kinds[f] != 3) continue;
        timed.clear();
        for (Ref r : folders.of(f))
            if (const auto ts = _photo_exif_ts((*r)->path, cache, (*r)->size, (*r)->mtime)) timed.push_back({*ts, r});
        std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.ts < b.ts; });
        for (std::size_t begin = 0, end = 0; begin < timed.size(); begin = end) {
            while (end < timed.size() && timed[end].ts == timed[begin].ts) ++end;
            if (end - begin > RAW_JPEG_MAX_PER_SECOND) continue;
            raws.clear();
            images.clear();
            for (std::size_t i = begin; i < end; ++i) (is_raw((*timed[i].ref)->path) ? raws : images).push_back(timed[i].ref);
            if (raws.empty() || images.empty()) continue;
            // Two different RAW exposures in one second pair nothing.
            const bool one_exposure = std::all_of(raws.begin(), raws.end(), [&](Ref r) {
                return has_exposure_key(**r) && same_exposure(**r, **raws.front());
            });
            if (!one_exposure) continue;
            std::vector<Ref>& set = sets.emplace_back(raws);
            set.insert(set.end(), images.begin(), images.end());
        }
    }
}

// Sets sharing a path become one group: a later set is joined under the
// component of the earlier set where the path was first seen; each group
// takes its members set by set, each path once, and groups come in the
// order of their components' representative sets.
Groups merged(const std::vector<std::vector<Ref>>& sets) {
    std::vector<std::size_t> parent(sets.size());
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    const auto find = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    // Path → the set where it was first seen; TAKEN once it is a member.
    constexpr std::size_t TAKEN = std::size_t(-1);
    QHash<QString, std::size_t> first_set;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (Ref r : sets[i]) {
            const auto it = first_set.constFind((*r)->path);
            if (it == first_set.cend()) {
                first_set.insert((*r)->path, i);
            } else if (*it != i) {
                const std::size_t a = find(i), b = find(*it);
                if (a != b) parent[a] = b;
            }
        }
    }
    // A path's first set comes first in set order within its component.
    std::vector<PhotoList> members(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::size_t root = find(i);
        for (Ref r : sets[i]) {
            std::size_t& first = first_set[(*r)->path];
            if (first == TAKEN) continue;
            first = TAKEN;
            members[root].push_back(*r);
        }
    }
    Groups out;
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (find(i) == i && !members[i].empty())
            out.push_back(PhotoSet::related(std::move(members[i]), label(RAW_JPEG_LABEL)));
    return out;
}

Groups raw_jpeg_groups(const PhotoList& infos, const PathSet& covered, plx_media::MediaSigStore* cache) {
    FirstMetIds names, folders;
    std::vector<std::pair<std::uint32_t, Ref>> by_name, by_folder;
    std::vector<std::uint8_t> kinds;   // per folder: 1 a RAW, 2 an image
    by_name.reserve(infos.size());
    for (const auto& p : infos) {
        if (!p || detail::is_covered(covered, p->path)) continue;
        const detail::PathParts parts = detail::parts_of(p->path);
        by_name.emplace_back(names.id_of(detail::joined_key({parts.folder(), parts.stem().toString().toLower()})), &p);
        if (!has_ext_in(p->path, RAW_JPEG_EXTS())) continue;
        const std::uint32_t folder = folders.id_of(parts.folder().toString());
        if (folder == kinds.size()) kinds.push_back(0);
        kinds[folder] |= is_raw(p->path) ? 1 : 2;
        by_folder.emplace_back(folder, &p);
    }
    std::vector<std::vector<Ref>> sets;
    const Buckets name_groups(by_name, names.size());
    for (std::uint32_t id = 0; id < name_groups.size(); ++id) {
        const auto group = name_groups.of(id);
        if (group.size() < 2) continue;
        std::vector<Ref> kept;
        bool has_raw = false, has_image = false;
        for (Ref r : group) {
            if (!has_ext_in((*r)->path, RAW_JPEG_EXTS())) continue;
            kept.push_back(r);
            (is_raw((*r)->path) ? has_raw : has_image) = true;
        }
        if (kept.size() >= 2 && has_raw && has_image) sets.push_back(std::move(kept));
    }
    _raw_jpeg_by_capture(Buckets(by_folder, folders.size()), kinds, cache, sets);
    return merged(sets);
}

// ---- Copy names -----------------------------------------------------------------

bool is_separator(QChar c) { return c.isSpace() || c == u'_' || c == u'-'; }

// Where "(" of a "(d)", "(dd)" or "(ddd)" ending at `end` stands, or -1.
qsizetype number_in_parens(QStringView s, qsizetype end) {
    if (end < 3 || s[end - 1] != u')') return -1;
    qsizetype i = end - 2;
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
    if (end < word.size() || s.mid(end - word.size(), word.size()).compare(word, Qt::CaseInsensitive) != 0) return -1;
    const qsizetype w = end - word.size();
    qsizetype at = w;
    while (at > 0 && is_separator(s[at - 1])) --at;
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
    FirstMetIds keys;
    std::vector<std::pair<std::uint32_t, Ref>> files;
    std::vector<bool> marked;   // per key: one of its files had something stripped
    files.reserve(infos.size());
    for (const auto& p : infos) {
        if (!p || detail::is_covered(covered, p->path)) continue;
        const detail::PathParts parts = detail::parts_of(p->path);
        // Copy suffixes are matched case-blind and hold no letter that
        // lower-casing changes, so stripping the lower-case stem is the same.
        const QString lower = parts.stem().toString().toLower();
        const QString stripped = strip_copy_suffixes(lower);
        const std::uint32_t key = keys.id_of(detail::joined_key({stripped, parts.ext().toString().toLower(), parts.folder()}));
        if (key == marked.size()) marked.push_back(false);
        if (stripped != lower) marked[key] = true;
        files.emplace_back(key, &p);
    }
    const Buckets groups(files, keys.size());
    Groups out;
    for (std::uint32_t key = 0; key < groups.size(); ++key) {
        const auto members_of_key = groups.of(key);
        if (!marked[key] || members_of_key.size() < 2 || members_of_key.size() > RELATED_MAX_LEN) continue;
        PhotoList members;
        members.reserve(members_of_key.size());
        for (Ref r : members_of_key) members.push_back(*r);
        out.push_back(PhotoSet::related(std::move(members), label(FILENAME_LABEL)));
    }
    return out;
}

}  // namespace

QString strip_copy_suffixes(const QString& stem) {
    QString current = stem;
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

std::pair<plx_models::ScanResult, PhotoList> attach_orphan_raws(const plx_models::ScanResult& groups,
                                                                const PhotoList& infos, const PathSet& covered) {
    try {
        const auto key = [](const QString& path) {
            const detail::PathParts parts = detail::parts_of(path);
            return detail::joined_key({parts.folder().toString().toLower(), parts.stem().toString().toLower()});
        };
        QHash<QString, std::size_t> index;   // (folder, stem) of an image → its set, the first set keeping it
        for (std::size_t s = 0; s < groups.size(); ++s) {
            if (groups[s].is_related && !groups[s].label.isEmpty()) continue;
            for (const PhotoPtr& m : groups[s]) {
                if (!m || !is_image(m->path)) continue;
                const QString k = key(m->path);
                if (!index.contains(k)) index.insert(k, s);
            }
        }
        if (index.isEmpty()) return {groups, {}};

        std::vector<std::pair<std::size_t, PhotoPtr>> queued;
        for (const PhotoPtr& p : infos) {
            if (!p || covered.contains(p->path) || !is_raw(p->path)) continue;
            const auto it = index.constFind(key(p->path));
            if (it != index.cend()) queued.emplace_back(*it, p);
        }
        if (queued.empty()) return {groups, {}};

        plx_models::ScanResult out = groups;
        PhotoList attached;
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
        return {groups, {}};
    }
}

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
    const auto segments = QStringView(lower).split(u'/', Qt::SkipEmptyParts);
    for (const Service& s : services)
        for (const QStringView segment : segments)
            for (const char16_t* prefix : s.prefixes)
                if (prefix && segment.startsWith(QStringView(prefix))) return QString::fromLatin1(s.name);
    return std::nullopt;
}

}  // namespace plx_related
