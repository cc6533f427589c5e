#pragma once
// The content filters of the result list as one value, and the test that
// says whether one set passes them. The review reads the value from its
// controls (the hidden combos, the search box, the custom size bounds and two
// settings) once per build of the test; the test itself reads no widget.
//
// Member tests (search, smallest file, type, date, folder) pass a set when
// any one member passes; set tests (copies, set size, same folder, hard
// links, show, match badge) judge the set as a whole. The tests run in that
// fixed order and the first that fails ends the evaluation.
//
// GUI thread (the memo and the review store are the window's).

#include "core/models.h"
#include "ui/results/result_model.h"
#include "ui/results/set_classification.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

// The thresholds of the match-badge combo by index.
inline constexpr int MINSIM_THRESHOLDS[] = {0, 70, 80, 90, 95};
// Seconds of the date combo's relative choices.
inline constexpr double DATE_7_DAYS_S = 604'800;
inline constexpr double DATE_30_DAYS_S = 2'592'000;
inline constexpr double DATE_2_YEARS_S = 63'115'200;   // 730.5 days

// The type combo's choices.
enum FilterType { TYPE_ALL = 0, TYPE_PHOTOS, TYPE_VIDEOS, TYPE_AUDIO, TYPE_DOCUMENTS };
// The date combo's choices.
enum FilterDate { DATE_ANY = 0, DATE_7, DATE_30, DATE_THIS_YEAR, DATE_LAST_YEAR, DATE_2Y };
// The show combo's choices.
enum FilterShow { SHOW_ALL = 0, SHOW_EXACT, SHOW_REVIEWED, SHOW_UNREVIEWED };

// The threshold of a match-badge index; 0 for an index outside 0 to 4.
int minsim_threshold(int index);
// The show filter as a word ("exact", "reviewed", "unreviewed"); nothing for
// index 0 or any index outside 1 to 3.
std::optional<QString> show_word(int index);

using SizeBounds = std::pair<double, double>;   // bytes, both ends included

struct FilterState {
    QString search;                        // stripped and folded; empty: no search
    int show = SHOW_ALL;
    int min_sim = 0;                       // the match-badge threshold
    std::int64_t min_file_bytes = 0;       // the smallest-file preset
    int type = TYPE_ALL;
    int date = DATE_ANY;
    QString folder;                        // empty: all folders
    int min_copies = 0;
    std::int64_t min_set_bytes = 0;        // the set-size preset
    std::optional<SizeBounds> file_bounds; // a custom bound replaces the preset
    std::optional<SizeBounds> set_bounds;
    bool ignore_same_folder = false;
    bool exclude_hardlinks = false;
    double now_s = 0;                      // seconds since the epoch

    bool operator==(const FilterState&) const = default;
};

// The pairs of neighbouring characters a text holds, each hashed to one of
// 256 bits. A text holding another has every pair of it: a search whose
// pairs are not all set here cannot be found in the text.
using PairBits = std::array<std::uint64_t, 4>;
PairBits pair_bits(QStringView text);
// Whether `have` has every bit of `want`.
inline bool has_pairs(const PairBits& have, const PairBits& want) {
    return ((have[0] & want[0]) == want[0]) & ((have[1] & want[1]) == want[1]) & ((have[2] & want[2]) == want[2]) &
           ((have[3] & want[3]) == want[3]);
}

// What the test memoises per set of one list: the review key, the minimum
// similarity, the search text of its paths and the last answer. Bound to the
// list object it was made for and to the model's files epoch (a rename
// changes paths in place); a set of another list is worked out afresh each
// time.
class FilterMemo {
public:
    // Empties the memo unless `list` is the list it belongs to and `epoch`
    // the epoch its facts were read in; true when it did.
    bool adopt(const SetListPtr& list, std::uint64_t epoch = 0);
    const SetListPtr& list() const { return list_; }

    // What a keystroke reads of every set comes first: the fewer cache
    // lines a set's test touches, the faster a pass over 100,000 of them.
    struct Facts {
        std::uint64_t answer_for = 0;   // the answers' number (FilterAnswers); 0: none
        bool answer = false;
        bool folded_known = false;
        PairBits pairs{};  // the pairs of `folded` (when folded_known)
        QString folded;   // folded member paths, one per line
        bool key_known = false;
        std::optional<SetKey> key;
        bool sim_known = false;
        std::optional<int> min_sim;
    };
    // Null for a set that is not in the list.
    Facts* facts_of(const plx_models::PhotoSet& set);
    std::size_t size() const { return facts_.size(); }
    // Walks in the order of `order` (the list's sets in another order, or
    // some of them), or over a part of it in its order, find each set by
    // its place there rather than by its address. Kept until another order
    // is followed or the memo starts afresh.
    void follow(const SetListPtr& order);

private:
    SetListPtr list_;
    std::uint64_t epoch_ = 0;
    QHash<const plx_models::PhotoSet*, int> index_;
    std::vector<Facts> facts_;
    std::size_t next_ = 0;   // the place after the set found last
    SetListPtr order_;
    std::vector<int> order_place_;   // the facts of order_'s sets; -1: none
    std::vector<int> order_of_fact_;  // the place in order_ of each set's facts; -1: none
    std::size_t order_next_ = 0;
};

// The folded search text of a set's paths (one path per line).
QString folded_paths(const plx_models::PhotoSet& set);

// Names the answers of one filter state over one list in one files epoch,
// so that the memo can keep them per set: `number` 0 keeps none. Earlier
// answers that bound these (see answers_carry): a set whose answer under
// `carry_from` was `carried` has that answer here too.
struct FilterAnswers {
    std::uint64_t number = 0;
    std::uint64_t carry_from = 0;
    bool carried = false;
};

// What the test reads beside the state. Every pointer may be null: no memo,
// no review store (no set counts as reviewed).
struct FilterInputs {
    FilterMemo* memo = nullptr;
    const ReviewStore* reviews = nullptr;
    // Hard-link identities, read only when the state excludes hard links;
    // empty: every member counts as unknown and the set passes that test.
    LinkReader links;
    // The memo keeps each set's answer under `answers.number`, and an answer
    // kept under it is the answer (see answers_keep).
    FilterAnswers answers;
};

// Whether the answers of `state` stay the same while its sets do: not when
// a test reads the clock, the review store, files on disk or facts that a
// decode fills in later.
bool answers_keep(const FilterState& state);
// Whether two states give the same answers, the clock aside.
bool same_answers(const FilterState& a, const FilterState& b);
// Which answer of `before` stays the answer under `now` when the two differ
// only in their search text: a failing set still fails a search that
// extends the earlier one (false), a passing set still passes a search cut
// down from it (true). Nothing when neither holds.
std::optional<bool> answers_carry(const FilterState& before, const FilterState& now);

using SetFilter = std::function<bool(const plx_models::PhotoSet&)>;

// The test of `state`. The memo and the review store must outlive it.
SetFilter make_filter_predicate(FilterState state, FilterInputs inputs);

// The local calendar year of a time in seconds since the epoch; nothing when
// it cannot be converted.
std::optional<int> local_year_of(double secs);

}  // namespace plx_ui
