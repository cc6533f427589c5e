/*
 * Narrows a list of sets to those the chips let through and sorts the result, using a memo of
 * ranks that belongs to one source list. Ranks are numbers worked out once over the whole source
 * list, so a sort of any filtered part compares integers instead of paths. The memo is keyed by
 * the list's address: asking it for ranks of another list throws the old ones away and starts
 * again. Folder ranks can be built in time slices, and a sort that needs them finishes whatever is
 * left.
 */
#include "ui/results/set_order.h"

#include "core/probes.h"
#include "ui/results/set_classification.h"
#include "ui/services/card_tables.h"

#include <QCollatorSortKey>

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <vector>

namespace plx_ui {

using plx_models::PhotoSet;

namespace {

// The dot counts only when it comes after the last separator of either kind: "/a.b/c" gives an
// empty text, "/a/B.JPG" gives ".jpg". With neither dot nor separator both searches give -1, which
// also ends as empty.
QString lower_ext(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (dot <= slash) return {};
    return path.mid(dot).toLower();
}

bool any_member(const PhotoSet& set, const auto& test) {
    return std::any_of(set.begin(), set.end(), [&](const plx_models::PhotoPtr& p) { return p && test(*p); });
}

// Everything but the largest member: sizes 10, 7 and 3 give 20 - 10 = 10. An empty set gives 0.
std::int64_t wasted_bytes(const PhotoSet& set) {
    std::int64_t total = 0, largest = 0;
    for (const auto& p : set) {
        total += p->size;
        largest = std::max(largest, p->size);
    }
    return total - largest;
}

double newest_mtime(const PhotoSet& set) {
    double newest = 0.0;
    bool any = false;
    for (const auto& p : set) {
        // The first member's time is taken as it is, so a set whose times are all negative doesn't
        // come out as 0.
        newest = any ? std::max(newest, p->mtime) : p->mtime;
        any = true;
    }
    return newest;
}

}  // namespace

SetListPtr chip_filtered(const SetListPtr& groups, const ChipFilter& chips) {
    const bool ai = chips.ai_paths && !chips.ai_paths->isEmpty();
    if (!chips.kind && !chips.ext && !ai) return groups;
    std::vector<plx_models::SetPtr> kept;
    for (const plx_models::SetPtr& set : *groups) {
        // The chips combine as "and" over the set, but the extension and AI chips each need just
        // one matching member, not necessarily the same one. A kept set keeps all its members.
        if (chips.kind && _detection_kind(*set) != *chips.kind) continue;
        if (chips.ext && !any_member(*set, [&](const plx_models::PhotoInfo& p) { return lower_ext(p.path) == *chips.ext; }))
            continue;
        if (ai && !any_member(*set, [&](const plx_models::PhotoInfo& p) { return chips.ai_paths->contains(p.path); }))
            continue;
        kept.push_back(set);
    }
    // Handing back the same pointer matters: the folder order recognises the whole list by it.
    if (kept.size() == groups->size()) return groups;
    return make_set_list(std::move(kept));
}

QString BaseOrderMemo::base_key(const PhotoSet& set) {
    // Paths the scan made are mostly their own keys already: only the others
    // are made into keys, and the smallest is copied once.
    const QString* smallest = nullptr;
    QString made, made_smallest;
    for (const auto& p : set) {
        if (!p) continue;
        const QString* key = &p->path;
        if (!plx_const::is_own_path_key(p->path)) {
            made = plx_const::normpath_key(p->path);
            key = &made;
        }
        if (!smallest || *key < *smallest) {
            if (key == &made) {
                // `made` is overwritten by the next member that needs a key, so a smallest key
                // found there is copied out; pointing at `made` itself would let the minimum
                // change unnoticed.
                made_smallest = made;
                smallest = &made_smallest;
            } else {
                smallest = key;
            }
        }
    }
    // A set without members gets an empty key, which sorts before every other.
    return smallest ? *smallest : QString();
}

namespace {

// Gives the place in the list for each rank: keys c, a, b give {1, 2, 0}. The keys are made up
// front, so the sort compares finished texts.
template <class SetAt>
std::vector<int> base_order_of(std::size_t n, SetAt set_at) {
    std::vector<QString> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) keys.push_back(BaseOrderMemo::base_key(set_at(i)));
    std::vector<int> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = int(i);
    // Equal keys keep the list's order.
    std::sort(order.begin(), order.end(), [&keys](int a, int b) {
        const int c = QString::compare(keys[std::size_t(a)], keys[std::size_t(b)], Qt::CaseSensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return order;
}

}  // namespace

std::vector<int> base_order(std::span<const PhotoSet> sets) {
    return base_order_of(sets.size(), [&sets](std::size_t i) -> const PhotoSet& { return sets[i]; });
}

// Turns places by rank into ranks by set: order {1, 2, 0} gives the set at place 1 rank 0 and the
// set at place 0 rank 2. The keys are bare addresses, so the map is good only while the sets live.
QHash<const PhotoSet*, int> ranks_by_order(std::span<const plx_models::SetPtr> list, const std::vector<int>& order) {
    QHash<const PhotoSet*, int> rank;
    rank.reserve(qsizetype(order.size()));
    for (std::size_t r = 0; r < order.size(); ++r) rank.insert(list[std::size_t(order[r])].get(), int(r));
    return rank;
}

QHash<const PhotoSet*, int> base_ranks(std::span<const plx_models::SetPtr> list) {
    return ranks_by_order(list, base_order_of(list.size(), [&list](std::size_t i) -> const PhotoSet& { return *list[i]; }));
}

void BaseOrderMemo::start(const SetListPtr& list) {
    list_ = list.get();
    hold_ = list;
    folder_by_place_.clear();
    folder_walk_ = FolderWalk();
    folder_rank_.clear();
    adopted_.reset();
    rank_.clear();
}

void BaseOrderMemo::take(const SetListPtr& list) {
    if (list.get() == list_) return;
    start(list);
    rank_ = base_ranks(*list);
}

void BaseOrderMemo::adopt(const SetListPtr& list, const std::shared_ptr<const KnownSets>& known) {
    // Ranks are keyed by set address, so those made for another list object would match nothing
    // here.
    if (!list || list.get() == list_ || !known || known->owner != list) return;
    if (std::size_t(known->base_rank.size()) != list->size()) return;
    // This has to come before the assignments below, since it clears both of them.
    start(list);
    adopted_ = known;
    // Incomplete folder ranks are left out; make_folder_ranks then builds them on demand.
    if (known->folder_rank.size() == list->size()) folder_by_place_ = known->folder_rank;
}

int BaseOrderMemo::rank_of(const SetListPtr& list, const PhotoSet* set) {
    take(list);
    // A set that isn't in the list ranks behind all that are.
    return ranks().value(set, int(ranks().size()));
}

const std::vector<int>& BaseOrderMemo::folder_ranks(const SetListPtr& list) {
    take(list);
    // A deadline that is never reached, so the walk always runs to its end here.
    make_folder_ranks(std::chrono::steady_clock::time_point::max());
    return folder_by_place_;
}

void BaseOrderMemo::FolderWalk::add(const PhotoSet& set) {
    // Few folders hold many sets: a set's folder is looked up over its first
    // path's own characters, and each folder is copied once.
    QStringView folder;
    if (!set.empty()) {
        const QStringView path(set[0]->path);
        // The last separator of either kind, in one plain scan: the
        // library's search for one character costs far more here.
        qsizetype cut = path.size() - 1;
        while (cut >= 0 && path[cut] != u'/' && path[cut] != u'\\') --cut;
        // A separator at the very start is kept, so "/a.jpg" lies in "/"; "/x/a.jpg" lies in "/x".
        // A path with no separator, like an empty set, falls under the empty folder.
        if (cut >= 0) folder = cut == 0 ? path.left(1) : path.left(cut);
    }
    // Borrows the path's characters without copying, so it serves for the look-up only; the insert
    // below stores a copy of its own.
    const QString probe = QString::fromRawData(folder.data(), folder.size());
    auto it = index.constFind(probe);
    if (it == index.cend()) {
        it = index.insert(folder.toString(), int(folders.size()));
        folders.push_back(it.key());
    }
    of_set.push_back(*it);
}

// Folders are numbered in the order met, then renumbered by name: folders b, a with sets {0, 1, 0}
// give {1, 0, 1}. Moves `of_set` out, so the walk is used up afterwards.
std::vector<int> BaseOrderMemo::FolderWalk::ranks() {
    // Each folder's collation key is made once.
    std::vector<std::pair<QCollatorSortKey, int>> keys;
    keys.reserve(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) keys.emplace_back(name_sort_key(folders[i]), int(i));
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        // Different folders whose names collate as equal still get different ranks, the one met
        // first going first, so their sets don't mix.
        return c != 0 ? c < 0 : a.second < b.second;
    });
    std::vector<int> folder_rank(folders.size());
    for (std::size_t r = 0; r < keys.size(); ++r) folder_rank[std::size_t(keys[r].second)] = int(r);
    std::vector<int> out = std::move(of_set);
    for (int& f : out) f = folder_rank[std::size_t(f)];
    return out;
}

namespace {

template <class SetAt>
std::vector<int> folder_ranks_at(std::size_t n, SetAt set_at) {
    BaseOrderMemo::FolderWalk walk;
    walk.of_set.reserve(n);
    for (std::size_t i = 0; i < n; ++i) walk.add(set_at(i));
    return walk.ranks();
}

}  // namespace

std::vector<int> folder_ranks_of(std::span<const PhotoSet> sets) {
    return folder_ranks_at(sets.size(), [&sets](std::size_t i) -> const PhotoSet& { return sets[i]; });
}

std::vector<int> folder_ranks_of(std::span<const plx_models::SetPtr> sets) {
    return folder_ranks_at(sets.size(), [&sets](std::size_t i) -> const PhotoSet& { return *sets[i]; });
}

bool BaseOrderMemo::make_folder_ranks(std::chrono::steady_clock::time_point until) {
    const std::vector<plx_models::SetPtr>* list = hold_.get();
    if (!list || folder_by_place_.size() == list->size()) return true;
    FolderWalk& w = folder_walk_;
    if (w.of_set.empty()) w.of_set.reserve(list->size());
    std::size_t counted = 0;
    // The number of sets already walked is also the place to resume from, so a call that ran out
    // of time loses nothing.
    while (w.of_set.size() < list->size()) {
        // The clock is read at every 256th set only. Each call therefore adds up to 255 sets even
        // when its deadline has already passed, and repeated calls always get to the end.
        if (++counted % 256 == 0 && std::chrono::steady_clock::now() >= until) return false;
        w.add(*(*list)[w.of_set.size()]);
    }
    folder_by_place_ = w.ranks();
    w = FolderWalk();
    return true;
}

int BaseOrderMemo::folder_rank_of(const SetListPtr& list, const PhotoSet* set) {
    const std::vector<int>& by_place = folder_ranks(list);
    // The look-up by address is filled once per list, as start() empties it. A set not in the list
    // gets 0.
    if (folder_rank_.isEmpty() && !list->empty()) {
        folder_rank_.reserve(qsizetype(list->size()));
        for (std::size_t i = 0; i < list->size(); ++i) folder_rank_.insert((*list)[i].get(), by_place[i]);
    }
    return folder_rank_.value(set, 0);
}

SetListPtr order_sets(const SetListPtr& sets, const SetListPtr& source, int order, BaseOrderMemo& memo,
                      const PositionOf& position) {
    // Each order makes its key once per set and sorts on (key, base rank):
    // ties keep the base order whatever the direction.
    auto by_key = [&](auto key_fn, auto less) {
        // A key may be read by the set's place in `sets` instead.
        auto key_at = [&key_fn](const PhotoSet& set, std::size_t place) {
            // A key function taking two arguments gets the place as well; the others see only the
            // set.
            if constexpr (std::is_invocable_v<decltype(key_fn), const PhotoSet&, std::size_t>) return key_fn(set, place);
            else return key_fn(set);
        };
        using Key = decltype(key_at(*sets->front(), 0));
        struct Row {
            Key key;
            int rank;
            plx_models::SetPtr set;
        };
        std::vector<Row> rows;
        rows.reserve(sets->size());
        for (std::size_t i = 0; i < sets->size(); ++i)
            rows.push_back({key_at(*(*sets)[i], i), memo.rank_of(source, (*sets)[i].get()), (*sets)[i]});
        // Only `less` changes with the direction; the rank is always compared upwards.
        std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            if (less(a.key, b.key)) return true;
            if (less(b.key, a.key)) return false;
            return a.rank < b.rank;
        });
        std::vector<plx_models::SetPtr> out;
        out.reserve(rows.size());
        for (Row& r : rows) out.push_back(std::move(r.set));
        return make_set_list(std::move(out));
    };
    if (sets->empty()) return sets;
    switch (order) {
    case SORT_COPIES:
        return by_key([](const PhotoSet& s) { return s.size(); }, std::greater<>());
    case SORT_NEWEST:
        return by_key(newest_mtime, std::greater<>());
    case SORT_FOLDER:
        // Places in `sets` match places in the folder ranks only when both are the same list
        // object; a filtered list has to look each set up by address.
        if (sets == source) {
            // The whole list: its folder ranks by place, no look-up per set.
            const std::vector<int>& folders = memo.folder_ranks(source);
            // The reference stays valid during the sort because rank_of is asked about the same
            // `source`, which doesn't restart the memo.
            return by_key([&folders](const PhotoSet&, std::size_t place) { return folders[place]; }, std::less<>());
        }
        return by_key([&](const PhotoSet& s) { return memo.folder_rank_of(source, &s); }, std::less<>());
    case SORT_LOCATION:
        return by_key(
            [&position](const PhotoSet& s) {
                // The first member with a position stands for the set. The leading 0 or 1 puts
                // sets without one last: (0, 48.1, 11.5), then (0, 52.5, 13.4), then (1, 0, 0).
                // Without a reader all keys are equal and the base order remains.
                if (position)
                    for (const auto& p : s)
                        if (const auto at = position(*p)) return std::tuple<int, double, double>(0, at->first, at->second);
                return std::tuple<int, double, double>(1, 0.0, 0.0);
            },
            std::less<>());
    default:
        // Serves SORT_SPACE and any value not listed above.
        return by_key(wasted_bytes, std::greater<>());
    }
}

}  // namespace plx_ui
