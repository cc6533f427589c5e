/*
 * Compares the set lists from before and after a refine or regroup and builds the lists that
 * follow from them. Sets are shared and constant, so a change makes a new set and a new list,
 * while an untouched set is passed on as the same pointer. Only _record_false_positives writes to
 * the model; the other functions just return their answer. Files are matched by their stored path
 * when claims and changed sets are worked out, and by normpath_key when a layout, a removal or a
 * selection is applied, so the two kinds of path set must not be mixed.
 */
#include "ui/results/refine_book.h"

#include "core/log.h"
#include "core/probes.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <set>

namespace plx_ui {

using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// What tells a set that survived a refine unchanged: its member paths as
// stored, and its label (none for a plain set).
struct RefineKey {
    // Sorted and without repeats once refine_key has filled it; the comparison relies on that.
    std::vector<QString> paths;
    // Kept apart from the text so that a related set with an empty label does not pass for a plain
    // one.
    bool labelled = false;
    QString label;
    friend bool operator<(const RefineKey& a, const RefineKey& b) {
        return std::tie(a.paths, a.labelled, a.label) < std::tie(b.paths, b.labelled, b.label);
    }
};

RefineKey refine_key(const PhotoSet& set) {
    RefineKey key;
    key.paths.reserve(set.size());
    for (const PhotoPtr& p : set)
        if (p) key.paths.push_back(p->path);
    std::sort(key.paths.begin(), key.paths.end());
    // Members b, a, b give the paths a, b: neither order nor repetition tells two sets apart.
    key.paths.erase(std::unique(key.paths.begin(), key.paths.end()), key.paths.end());
    key.labelled = set.is_related;
    // A label left on a plain set is not copied, so it cannot make two plain sets differ.
    if (set.is_related) key.label = set.label;
    return key;
}

// The same for every order of the same members and label.
std::size_t order_free_hash(const PhotoSet& set) {
    // Sum and exclusive-or come out the same in any order, so nothing needs sorting. Different
    // sets may still share a hash; whoever looks one up has to compare the sets themselves.
    std::size_t sum = 0, mix = 0;
    for (const PhotoPtr& p : set)
        if (p) {
            const std::size_t h = qHash(p->path);
            sum += h;
            mix ^= h * 0x9E3779B97F4A7C15ull;
        }
    // The + 1 keeps a label whose hash is 0 apart from a plain set, which adds 0.
    return sum ^ (mix << 1) ^ (set.is_related ? qHash(set.label) + 1 : 0);
}

// Same member paths (as stored) and label; small sets are compared without
// making their keys.
bool same_refine_key(const PhotoSet& a, const PhotoSet& b) {
    if (a.is_related != b.is_related || (a.is_related && a.label != b.label)) return false;
    constexpr std::size_t SMALL = 16;
    if (a.size() == b.size() && a.size() <= SMALL) {
        const auto in = [](const PhotoSet& set, const QString& path) {
            return std::any_of(set.begin(), set.end(), [&](const PhotoPtr& q) { return q && q->path == path; });
        };
        // Both directions are needed because a member may be repeated: all of {x, x} is found in
        // {x, y}, yet y is missing from the first.
        return std::all_of(a.begin(), a.end(), [&](const PhotoPtr& p) { return !p || in(b, p->path); }) &&
               std::all_of(b.begin(), b.end(), [&](const PhotoPtr& q) { return !q || in(a, q->path); });
    }
    // Sets of unequal size come here too, since {x, x, y} and {x, y} have the same key. Two keys
    // are equal when neither sorts before the other.
    const RefineKey ka = refine_key(a), kb = refine_key(b);
    return !(ka < kb) && !(kb < ka);
}

// Leaves the label out and keeps repeats, unlike refine_key: the false-positive sets it identifies
// are stored as plain sets.
std::vector<QString> sorted_paths(const PhotoSet& set) {
    std::vector<QString> out;
    out.reserve(set.size());
    for (const PhotoPtr& p : set)
        if (p) out.push_back(p->path);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A related group under any other label does not claim that its files are copies, so losing one is
// no false positive.
bool _is_dup_claim(const PhotoSet& set) { return !set.is_related || set.label == QStringView(UNSURE_LABEL); }

QSet<QString> claimed_paths(const SetListPtr& sets) {
    QSet<QString> out;
    if (!sets) return out;
    for (const SetPtr& set : *sets)
        if (set && _is_dup_claim(*set))
            for (const PhotoPtr& p : *set)
                if (p) out.insert(p->path);
    return out;
}

// Counts the files of every set, including the related groups that claimed_paths passes over.
QSet<QString> covered_paths(const SetListPtr& sets) {
    QSet<QString> out;
    if (!sets) return out;
    for (const SetPtr& set : *sets)
        if (set)
            for (const PhotoPtr& p : *set)
                if (p) out.insert(p->path);
    return out;
}

// A file is a false positive when some claim held it before and none holds it after. Its record is
// added once, and each claim that lost a file is added whole: when {a, b, c} shrinks to {a, b},
// the model gains the record c and the set {a, b, c}.
void _record_false_positives(ResultModel& model, const SetListPtr& before, const SetListPtr& after) {
    try {
        const QSet<QString> claimed_after = claimed_paths(after);
        QSet<QString> gone = claimed_paths(before);
        gone.removeIf([&](const QString& p) { return claimed_after.contains(p); });
        // A null `before` claims nothing and therefore ends here, ahead of the loops that read it.
        if (gone.isEmpty()) return;
        QSet<QString> known;
        for (const PhotoPtr& p : model._false_positive_infos)
            if (p) known.insert(p->path);
        for (const SetPtr& set : *before)
            for (const PhotoPtr& p : *set)
                if (p && gone.contains(p->path) && !known.contains(p->path)) {
                    known.insert(p->path);
                    model._false_positive_infos.push_back(p);
                }
        std::set<std::vector<QString>> recorded;
        // The model's list is shared and constant, so it is copied, extended and put back as a new
        // list.
        std::vector<SetPtr> sets(model._false_positive_sets->begin(), model._false_positive_sets->end());
        for (const SetPtr& s : sets) recorded.insert(sorted_paths(*s));
        bool added = false;
        for (const SetPtr& set : *before) {
            if (!set || !_is_dup_claim(*set)) continue;
            const bool lost = std::any_of(set->begin(), set->end(),
                                          [&](const PhotoPtr& p) { return p && gone.contains(p->path); });
            // The insert both tests and records: it fails for a set already in the list, so
            // repeating a refine adds no set twice.
            if (!lost || !recorded.insert(sorted_paths(*set)).second) continue;
            sets.push_back(std::make_shared<const PhotoSet>(PhotoSet::plain(set->members)));
            added = true;
        }
        if (added) model._false_positive_sets = make_set_list(std::move(sets));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not record false positives (view only)");
    }
}

// Lists the members of each earlier claim that has no equal in `after`. When {a, b, c} becomes {a,
// b}, all three paths are listed, not just c; a changed label counts as a change as well. A file
// in two such sets is listed twice.
QStringList paths_the_refine_changed(const SetListPtr& before, const SetListPtr& after) {
    QStringList out;
    if (!before) return out;
    const std::size_t n_after = after ? after->size() : 0;
    // Sets that kept their place are matched in one pass; the others are
    // looked up by a hash that ignores member order, and only sets sharing
    // it are compared.
    std::vector<const PhotoSet*> moved;
    for (std::size_t i = 0; i < before->size(); ++i) {
        const PhotoSet* set = (*before)[i].get();
        if (!set || !_is_dup_claim(*set)) continue;
        const PhotoSet* there = i < n_after ? (*after)[i].get() : nullptr;
        if (there && (there == set || same_refine_key(*set, *there))) continue;
        moved.push_back(set);
    }
    // When each claim kept its place, the hash table is never built.
    if (moved.empty()) return out;
    QMultiHash<std::size_t, const PhotoSet*> kept;
    kept.reserve(qsizetype(n_after));
    for (std::size_t i = 0; i < n_after; ++i)
        if (const PhotoSet* set = (*after)[i].get()) kept.insert(order_free_hash(*set), set);
    for (const PhotoSet* set : moved) {
        bool found = false;
        const std::size_t h = order_free_hash(*set);
        // Entries with the same key lie next to each other, so the walk ends where the key changes
        // or a match is found.
        for (auto it = kept.constFind(h); it != kept.cend() && it.key() == h && !found; ++it)
            found = *it == set || same_refine_key(*set, **it);
        if (found) continue;
        for (const PhotoPtr& p : *set)
            if (p) out << p->path;
    }
    return out;
}

// One file from an earlier unsure set is enough to mark a whole plain set: after unsure {a, b}, a
// new plain {b, c} becomes unsure {b, c}. Sets that are already related keep their label.
SetListPtr _carry_deep_doubt(const SetListPtr& before, const SetListPtr& after) {
    QSet<QString> doubted;
    if (before)
        for (const SetPtr& set : *before)
            if (set && set->is_related && set->label == QStringView(UNSURE_LABEL))
                for (const PhotoPtr& p : *set)
                    if (p) doubted.insert(plx_const::normpath_key(p->path));
    // With nothing doubted, the caller gets its own list back, the same pointer.
    if (doubted.isEmpty() || !after) return after;
    std::vector<SetPtr> out;
    out.reserve(after->size());
    for (const SetPtr& set : *after) {
        const bool doubt = set && !set->is_related &&
                           std::any_of(set->begin(), set->end(), [&](const PhotoPtr& p) {
                               return p && doubted.contains(plx_const::normpath_key(p->path));
                           });
        out.push_back(doubt ? std::make_shared<const PhotoSet>(
                                  PhotoSet::related(set->members, QString::fromUtf16(UNSURE_LABEL), {}))
                            : set);
    }
    return make_set_list(std::move(out));
}

// Puts the sets of `after` where the layout had their files and cuts a set that spans several
// layout sets. With the layout {a, b}, {c, d}, a set {c, d, a, b, e} is cut into {c, d} and {a,
// b}; the new file e joins the first piece, and the result is {a, b}, {c, d, e}.
SetListPtr follow_layout(const SetListPtr& after, const SetListPtr& layout) {
    if (!after || !layout || layout->empty()) return after;
    // Where each file stood: its set's place in the layout and its own place there.
    QHash<QString, std::pair<int, int>> stood;
    // A file found in two layout sets counts for the later one, since each insert replaces the
    // place before it.
    for (int i = 0; i < int(layout->size()); ++i) {
        const SetPtr& set = (*layout)[std::size_t(i)];
        if (!set) continue;
        for (int k = 0; k < int(set->size()); ++k)
            if (const PhotoPtr& p = set->members[std::size_t(k)]) stood.insert(plx_const::normpath_key(p->path), {i, k});
    }
    struct Part {
        int at = -1;   // the layout set, -1: none
        PhotoList members;
        SetPtr from;
    };
    std::vector<Part> parts;
    for (const SetPtr& set : *after) {
        if (!set) continue;
        std::vector<Part> cut;
        PhotoList loose;
        for (const PhotoPtr& p : *set) {
            const auto it = p ? stood.constFind(plx_const::normpath_key(p->path)) : stood.cend();
            if (it == stood.cend()) {
                loose.push_back(p);
                continue;
            }
            auto part = std::find_if(cut.begin(), cut.end(), [&](const Part& c) { return c.at == it->first; });
            if (part == cut.end()) part = cut.insert(cut.end(), Part{it->first, {}, set});
            part->members.push_back(p);
        }
        // No member is known to the layout, so the set stays in one piece and goes to the end.
        if (cut.empty()) {
            parts.push_back(Part{-1, set->members, set});
            continue;
        }
        // Newcomers join the first piece; a single one left by itself would be dropped by the size
        // test below.
        cut.front().members.insert(cut.front().members.end(), loose.begin(), loose.end());
        for (Part& part : cut) parts.push_back(std::move(part));
    }
    std::vector<std::pair<int, SetPtr>> out;
    out.reserve(parts.size());
    for (Part& part : parts) {
        // Cutting can leave one file alone, and one file is no set.
        if (part.members.size() < 2) continue;
        if (part.at >= 0) {
            const SetPtr& was = (*layout)[std::size_t(part.at)];
            std::stable_sort(part.members.begin(), part.members.end(), [&](const PhotoPtr& a, const PhotoPtr& b) {
                const auto pa = stood.constFind(plx_const::normpath_key(a->path));
                const auto pb = stood.constFind(plx_const::normpath_key(b->path));
                // A newcomer has no place in this layout set and gets the largest number, so it
                // goes behind the known files; the stable sort keeps newcomers in their order.
                const int ka = pa != stood.cend() && pa->first == part.at ? pa->second : std::numeric_limits<int>::max();
                const int kb = pb != stood.cend() && pb->first == part.at ? pb->second : std::numeric_limits<int>::max();
                return ka < kb;
            });
            // The same files in the same order: the layout's own set is handed on, which the
            // pointer comparison at the end depends on.
            const bool whole = part.members.size() == was->size() &&
                               std::equal(part.members.begin(), part.members.end(), was->begin(),
                                          [](const PhotoPtr& a, const PhotoPtr& b) {
                                              return a && b && plx_const::normpath_key(a->path) ==
                                                                   plx_const::normpath_key(b->path);
                                          });
            if (whole) {
                out.emplace_back(part.at, was);
                continue;
            }
        }
        const bool unchanged = part.members.size() == part.from->size() &&
                               std::equal(part.members.begin(), part.members.end(), part.from->begin());
        out.emplace_back(part.at < 0 ? std::numeric_limits<int>::max() : part.at,
                         unchanged ? part.from : std::make_shared<const PhotoSet>(part.from->with_members(part.members)));
    }
    // Stable, because pieces cut from the same layout set share a place and must keep the order
    // `after` gave them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool as_before = out.size() == layout->size() &&
                           std::equal(out.begin(), out.end(), layout->begin(),
                                      [](const auto& made, const SetPtr& was) { return made.second == was; });
    // Every entry is the layout's own set in its old place, so returning the layout itself lets a
    // caller see by the pointer that nothing moved.
    if (as_before) return layout;
    std::vector<SetPtr> sets;
    sets.reserve(out.size());
    for (auto& [at, set] : out) sets.push_back(std::move(set));
    return make_set_list(std::move(sets));
}

// The result holds the regrouped sets first, then the edited-copy sets, then the related groups.
// Removed files leave all three; `ruled_out` files leave only the plain regrouped sets. Whatever
// falls below two members is left out.
plx_models::ScanResult assemble_regrouped(const plx_models::ScanResult& regrouped, const QSet<QString>& removed_paths,
                                          const PhotoList& ruled_out, const SetListPtr& edited_copy_sets,
                                          const SetListPtr& related_snapshot) {
    QSet<QString> removed_keys;
    for (const QString& p : removed_paths) removed_keys.insert(plx_const::normpath_key(p));
    QSet<QString> ruled_out_keys;
    for (const PhotoPtr& p : ruled_out)
        if (p) ruled_out_keys.insert(plx_const::normpath_key(p->path));

    plx_models::ScanResult out;
    out.reserve(regrouped.size());
    for (const PhotoSet& set : regrouped) {
        PhotoList kept;
        kept.reserve(set.size());
        const bool check_ruled_out = !set.is_related && !ruled_out_keys.isEmpty();
        // With nothing to filter the set is taken as it is, under the same minimum of two members.
        if (removed_keys.isEmpty() && !check_ruled_out) {
            if (set.size() >= 2) out.push_back(set);
            continue;
        }
        for (const PhotoPtr& p : set) {
            if (!p) continue;
            const QString key = plx_const::normpath_key(p->path);
            if (removed_keys.contains(key)) continue;
            if (check_ruled_out && ruled_out_keys.contains(key)) continue;
            kept.push_back(p);
        }
        if (kept.size() < 2) continue;
        out.push_back(set.with_members(std::move(kept)));
    }

    const bool adds_back = (edited_copy_sets && !edited_copy_sets->empty()) || (related_snapshot && !related_snapshot->empty());
    if (!adds_back) return out;
    QSet<QString> covered;
    for (const PhotoSet& set : out)
        for (const PhotoPtr& p : set) covered.insert(p->path);
    // Keeps the members that no set in `covered` shows yet and that were not removed. It reads
    // `covered` at the time of the call, so the order of the loops below decides who gets a file.
    const auto survivors = [&](const PhotoSet& set) {
        PhotoList kept;
        for (const PhotoPtr& p : set)
            if (p && !covered.contains(p->path) && !removed_keys.contains(plx_const::normpath_key(p->path)))
                kept.push_back(p);
        return kept;
    };
    // Edited-copy sets do not cover one another; what they add covers the
    // related groups after them.
    plx_models::ScanResult edited;
    if (edited_copy_sets)
        for (const SetPtr& set : *edited_copy_sets)
            if (set)
                if (PhotoList kept = survivors(*set); kept.size() >= 2) edited.push_back(PhotoSet::plain(std::move(kept)));
    for (PhotoSet& set : edited) {
        for (const PhotoPtr& p : set) covered.insert(p->path);
        out.push_back(std::move(set));
    }
    // After edited-copy sets {a, b} and {a, c}, a related group {a, d, e} comes back as {d, e},
    // and {b, d} not at all.
    if (related_snapshot)
        for (const SetPtr& set : *related_snapshot)
            if (set)
                if (PhotoList kept = survivors(*set); kept.size() >= 2)
                    out.push_back(PhotoSet::related(std::move(kept), set->label, set->title));
    return out;
}

// Finds the plain sets whose unselected copies are all missing from disk, so that the selection
// covers every copy that may be left. For {a, b, c} with a and b selected and c missing, it
// returns the keys of a and b and a count of 1. `selected_keys` must hold normpath_key forms.
std::pair<QSet<QString>, int> sets_with_no_survivor_on_disk(const SetListPtr& sets, const QSet<QString>& selected_keys,
                                                             const std::function<bool(const QString&)>& exists) {
    QSet<QString> dropped;
    int count = 0;
    if (!sets || selected_keys.isEmpty()) return {dropped, count};
    for (const SetPtr& set : *sets) {
        if (!set || set->is_related || set->size() < 2) continue;
        PhotoList goes, stays;
        for (const PhotoPtr& p : *set)
            if (p) (selected_keys.contains(plx_const::normpath_key(p->path)) ? goes : stays).push_back(p);
        // A set selected as a whole, or not at all, is not counted: there is no unselected copy to
        // look for, or nothing to drop.
        if (goes.empty() || stays.empty()) continue;
        // One unselected copy on disk is enough, and the search stops there; the selected files
        // are never looked up.
        if (std::any_of(stays.begin(), stays.end(), [&](const PhotoPtr& p) { return exists(p->path); })) continue;
        ++count;
        // A file in two such sets appears once among the keys while both sets are counted, so the
        // count cannot be worked out from the keys.
        for (const PhotoPtr& p : goes) dropped.insert(plx_const::normpath_key(p->path));
    }
    return {dropped, count};
}

}  // namespace plx_ui
