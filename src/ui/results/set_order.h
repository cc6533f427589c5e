#pragma once
// The ordered list of sets a results view shows: the detect-bar chips, the
// duplicate tab, the content filter, then a base order by the smallest path
// key of each set and a stable sort for the chosen order on top of it, so
// sets that tie keep the base order (descending orders included).
//
// Lists are never edited: each step answers a new list, or the same list when
// it keeps every set. GUI thread (the location order may read files).

#include "core/models.h"
#include "ui/results/result_model.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plx_ui {

// The sort combo's entries.
enum SortOrder : int { SORT_SPACE = 0, SORT_COPIES = 1, SORT_NEWEST = 2, SORT_FOLDER = 3, SORT_LOCATION = 4 };

// The detect-bar chips: a detection kind, a lower-case extension with its
// dot, and the edited-copies paths when the AI-only chip is in force (an
// empty set keeps everything).
struct ChipFilter {
    std::optional<QString> kind;
    std::optional<QString> ext;
    const QSet<QString>* ai_paths = nullptr;   // null: AI-only not in force
};
SetListPtr chip_filtered(const SetListPtr& groups, const ChipFilter& chips);

// The base order of one list object: each set's rank when the whole list is
// ordered by base key (the smallest normalised path key of its members,
// compared as text), and each set's folder rank for the folder order. Both
// are made on first use and kept while the list is the same object; a new
// list starts afresh.
class BaseOrderMemo {
public:
    int rank_of(const SetListPtr& list, const plx_models::PhotoSet* set);
    int folder_rank_of(const SetListPtr& list, const plx_models::PhotoSet* set);
    // The folder ranks of `list`'s sets, by their place in the list.
    const std::vector<int>& folder_ranks(const SetListPtr& list);
    // Goes on making the folder ranks of the list this memo holds until
    // `until`, so that a later sort by folder finds them made (it makes what
    // is left at once); true once they are whole.
    bool make_folder_ranks(std::chrono::steady_clock::time_point until);
    bool holds(const SetListPtr& list) const { return list && list.get() == list_; }
    bool folder_ranks_made() const { return hold_ && folder_by_place_.size() == hold_->size(); }
    std::size_t size() const { return std::size_t(ranks().size()); }
    static QString base_key(const plx_models::PhotoSet& set);
    // Takes the base ranks made with `list` on the thread that prepared it,
    // when `known` holds them for that very list and this memo has no ranks
    // of it yet: a new list then costs the GUI thread no sort of its paths.
    // Folder ranks made there too are taken with them.
    void adopt(const SetListPtr& list, const std::shared_ptr<const KnownSets>& known);

    // The folder ranks under way: each folder met, copied (a path may be
    // renamed between two parts), and each set's folder so far.
    struct FolderWalk {
        QHash<QString, int> index;
        std::vector<QString> folders;
        std::vector<int> of_set;
        void add(const plx_models::PhotoSet& set);
        // Each set's folder rank by place, from the folders met.
        std::vector<int> ranks();
    };

private:
    void take(const SetListPtr& list);
    void start(const SetListPtr& list);
    const QHash<const plx_models::PhotoSet*, int>& ranks() const { return adopted_ ? adopted_->base_rank : rank_; }

    const void* list_ = nullptr;
    SetListPtr hold_;   // keeps the list alive, so its address stays its own
    std::shared_ptr<const KnownSets> adopted_;
    QHash<const plx_models::PhotoSet*, int> rank_;
    std::vector<int> folder_by_place_;
    FolderWalk folder_walk_;
    QHash<const plx_models::PhotoSet*, int> folder_rank_;   // made from the above when a set is asked for
};

// Each set's folder rank by its place in `sets` (the name order of the
// folder of its first member; sets of one folder share a rank), as
// BaseOrderMemo makes them; any thread (it only reads the sets).
std::vector<int> folder_ranks_of(std::span<const plx_models::PhotoSet> sets);
std::vector<int> folder_ranks_of(std::span<const plx_models::SetPtr> sets);

// Each set's rank when `list` is ordered by base key, equal keys keeping the
// list's order; any thread (it only reads the sets).
QHash<const plx_models::PhotoSet*, int> base_ranks(std::span<const plx_models::SetPtr> list);
// The same order as positions in `sets` (the set at each rank), made from
// set values; and the ranks of `list` from such an order of the same sets.
std::vector<int> base_order(std::span<const plx_models::PhotoSet> sets);
QHash<const plx_models::PhotoSet*, int> ranks_by_order(std::span<const plx_models::SetPtr> list,
                                                      const std::vector<int>& order);

// A photo's position (latitude, longitude), nothing when it has none.
using PositionOf = std::function<std::optional<std::pair<double, double>>(const plx_models::PhotoInfo&)>;

// `sets` ordered by base key (memoised on `source`, the list the sets come
// from), then by `order`. `position` serves SORT_LOCATION only.
SetListPtr order_sets(const SetListPtr& sets, const SetListPtr& source, int order, BaseOrderMemo& memo,
                      const PositionOf& position = {});

}  // namespace plx_ui
