/*
 * Reads duplicate sets as evidence about the folders their files lie in. Both answers first reduce
 * a set to its distinct folders with set_folders: _detect_folder_copies then counts sets per pair
 * of folders, while _folder_containment collects the duplicated files of each folder. The counts
 * are weighed against the totals from count_folder_totals. All of them split paths by the rule of
 * folder_of, which must stay common to them, or a folder would not be found in the totals.
 */
#include "engine/grouping/folder_copies.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>

namespace plx_grouping {

using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

bool is_sep(QChar c) {
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// The set's distinct folders in sorted order, or nothing when there are more
// than MAX_FOLDERS_PER_GROUP.
std::optional<QStringList> set_folders(const PhotoSet& set) {
    // The hash set answers "met before"; the list holds the result. Exactly 200 folders are
    // accepted, and the 201st ends the search without reading the other members.
    QSet<QString> seen;
    QStringList folders;
    for (const auto& p : set) {
        if (!p) continue;
        QString f = folder_of(p->path);
        if (seen.contains(f)) continue;
        seen.insert(f);
        folders.push_back(std::move(f));
        if (folders.size() > MAX_FOLDERS_PER_GROUP) return std::nullopt;
    }
    // Sorting gives two folders the same order in every set, so _detect_folder_copies meets them
    // under one key and not also under the reverse one.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// A count per key that remembers the order keys were first counted.
class OrderedCounts {
public:
    // The index holds a key's place in entries_, because a QHash has no dependable order of its
    // own. _folder_containment needs the order to settle ties.
    void add(const QString& key, std::int64_t by = 1) {
        const auto it = index_.constFind(key);
        if (it != index_.cend()) {
            entries_[std::size_t(*it)].second += by;
            return;
        }
        index_.insert(key, qsizetype(entries_.size()));
        entries_.emplace_back(key, by);
    }
    const std::vector<std::pair<QString, std::int64_t>>& entries() const { return entries_; }

private:
    QHash<QString, qsizetype> index_;
    std::vector<std::pair<QString, std::int64_t>> entries_;
};

// Keeps "no total known" apart from a total of 0, which the callers treat differently.
std::optional<std::int64_t> total_of(const FolderTotals& totals, const QString& folder) {
    const auto it = totals.constFind(folder);
    if (it == totals.cend()) return std::nullopt;
    return *it;
}

}  // namespace

// Walks back from the end: cut stops just after the last separator, end before the separators in
// front of it. "/a//b.jpg" gives cut 4 and end 2, so "/a"; "/b.jpg" gives "/"; "b.jpg" gives an
// empty string.
QString folder_of(const QString& path) {
    qsizetype cut = path.size();
    while (cut > 0 && !is_sep(path[cut - 1])) --cut;
    if (cut == 0) return {};
    qsizetype end = cut;
    while (end > 0 && is_sep(path[end - 1])) --end;
    // A part made only of separators (the root) stays as it is.
    return end == 0 ? path.left(cut) : path.left(end);
}

namespace {

// True when `path` names a file right inside `folder` as folder_of splits
// it: one separator after the folder and none further on. False when unsure.
bool in_folder(const QString& path, const QString& folder) {
    // Testing the character after the folder keeps "/a/bc/x.jpg" out of "/a/b". A false answer
    // costs only a split by folder_of, so odd cases such as a doubled separator or the root may
    // fail here without changing a count.
    const qsizetype n = folder.size();
    if (n == 0 || path.size() <= n + 1 || !is_sep(path[n]) || !path.startsWith(folder)) return false;
    for (qsizetype i = n + 1; i < path.size(); ++i)
        if (is_sep(path[i])) return false;
    return true;
}

}  // namespace

FolderTotals count_folder_totals(const plx_models::PhotoList& files) {
    FolderTotals totals;
    QString run_folder;
    std::int64_t run = 0;
    for (const plx_models::PhotoPtr& info : files) {
        if (!info) continue;
        if (run > 0 && in_folder(info->path, run_folder)) {
            ++run;
            continue;
        }
        // Adds instead of assigning, since a folder can come back later. For files in /a, /a, /b,
        // /a the runs 2, 1 and 1 make 3 for /a and 1 for /b.
        if (run > 0) totals[run_folder] += run;
        run_folder = folder_of(info->path);
        run = 1;
    }
    // The loop books a run only when the next folder begins, so the last run is booked here.
    if (run > 0) totals[run_folder] += run;
    return totals;
}

std::vector<FolderPair> _detect_folder_copies(const ScanResult& groups, const FolderTotals* folder_totals,
                                              int min_shared, double ratio) {
    std::vector<FolderPair> counted;   // in the order first counted
    QHash<QString, qsizetype> index;   // "a\0b" → place in counted; no path holds a NUL
    for (const PhotoSet& set : groups) {
        const auto folders = set_folders(set);
        if (!folders) continue;
        for (qsizetype i = 0; i < folders->size(); ++i)
            for (qsizetype j = i + 1; j < folders->size(); ++j) {
                // The NUL between the names keeps "a" with "bc" apart from "ab" with "c".
                const QString key = (*folders)[i] + QChar(0) + (*folders)[j];
                const auto it = index.constFind(key);
                if (it != index.cend()) {
                    // Counts sets, not files: a set with three files in one folder and one in the
                    // other adds 1.
                    ++counted[std::size_t(*it)].shared;
                    continue;
                }
                index.insert(key, qsizetype(counted.size()));
                counted.push_back({(*folders)[i], (*folders)[j], 1});
            }
    }

    std::vector<FolderPair> kept;
    for (FolderPair& pair : counted) {
        if (pair.shared < min_shared) continue;
        if (folder_totals) {
            const auto ta = total_of(*folder_totals, pair.folder_a), tb = total_of(*folder_totals, pair.folder_b);
            if (ta && tb) {
                const std::int64_t smaller = std::min(*ta, *tb);
                // With the default ratio of 0.8, 4 shared sets against totals of 5 and 100 give 4
                // / 5 and the pair stays; against 6 and 100 they give about 0.67 and it goes.
                if (smaller <= 0 || double(pair.shared) / double(smaller) < ratio) continue;
            }
        }
        kept.push_back(std::move(pair));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const FolderPair& x, const FolderPair& y) { return x.shared > y.shared; });
    return kept;
}

std::vector<FolderCover> _folder_containment(const ScanResult& groups, const FolderTotals* folder_totals,
                                             int min_files, double min_ratio) {
    if (!folder_totals || folder_totals->isEmpty()) return {};

    struct Covered {
        QStringList paths;
        QSet<QString> seen;
        OrderedCounts partners;
    };
    std::vector<Covered> covered;
    QStringList folder_order;
    QHash<QString, qsizetype> folder_index;
    // Places in covered and folder_order match, which the loop over the results relies on. The
    // returned reference holds only until the next call that adds a folder, as the vector may then
    // move.
    auto covered_of = [&](const QString& folder) -> Covered& {
        auto it = folder_index.constFind(folder);
        if (it == folder_index.cend()) {
            it = folder_index.insert(folder, qsizetype(covered.size()));
            folder_order.push_back(folder);
            covered.emplace_back();
        }
        return covered[std::size_t(*it)];
    };

    for (const PhotoSet& set : groups) {
        const auto folders = set_folders(set);
        // A set inside a single folder is no evidence, because a file counts as covered only by a
        // duplicate in another folder.
        if (!folders || folders->size() < 2) continue;
        for (const auto& p : set) {
            if (!p) continue;
            const QString own = folder_of(p->path);
            Covered& c = covered_of(own);
            if (!c.seen.contains(p->path)) {
                c.seen.insert(p->path);
                c.paths.push_back(p->path);
            }
            // Counts once per member, so two files in /a and one in /b give /a two points for /b,
            // but /b only one for /a.
            for (const QString& other : *folders)
                if (other != own) c.partners.add(other);
        }
    }

    std::vector<FolderCover> out;
    for (qsizetype i = 0; i < folder_order.size(); ++i) {
        const QString& folder = folder_order[i];
        const Covered& c = covered[std::size_t(i)];
        const auto given = total_of(*folder_totals, folder);
        if (!given || *given <= 0 || *given < min_files) continue;
        const auto n_covered = std::int64_t(c.paths.size());
        // The sets may name more files than the total does. With a total of 6 and 8 covered files
        // the total becomes 8, which keeps the ratio at 1 or below.
        const std::int64_t total = std::max(*given, n_covered);
        const double r = double(n_covered) / double(total);
        if (r < min_ratio) continue;
        QString partner;
        std::int64_t best = 0;
        // Only a strictly larger count replaces the best, so on a tie the partner counted first
        // wins.
        for (const auto& [other, n] : c.partners.entries())
            if (n > best) {
                best = n;
                partner = other;
            }
        out.push_back({folder, partner.isNull() ? QStringLiteral("") : partner, n_covered, total, r, c.paths});
    }
    std::stable_sort(out.begin(), out.end(), [](const FolderCover& x, const FolderCover& y) {
        if (x.ratio != y.ratio) return x.ratio > y.ratio;
        return x.total > y.total;
    });
    return out;
}

}  // namespace plx_grouping
