#pragma once
// The window's set model: the sets it shows, the latest result, the last
// scan's records and digests, the ruled-out and removed files, the cleanup
// findings; beside it the review store (per-set state of the set cards),
// the results parked while a removal runs, the removal flags and the
// counting queries over the sets with their two memos.
//
// Ownership: set lists are replaced whole, never edited, so "the same list"
// is pointer identity (the unique-count memo relies on it). Records are
// shared with the scan worker, which may still fill their deep fields; the
// model never writes a record's plain fields and rebuilds sets, not records.
//
// GUI thread only; nothing here locks.

#include "core/json.h"
#include "core/models.h"
#include "platform/file_identity.h"
#include "ui/results/set_classification.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plx_grouping {
struct EdgeCache;
}

namespace plx_ui {

using plx_models::SetListPtr;
using plx_models::SetPtr;

// A list of sets as the model shares it; never null.
SetListPtr empty_set_list();
SetListPtr make_set_list(std::vector<plx_models::PhotoSet> sets);
SetListPtr make_set_list(std::vector<SetPtr> sets);
// The sets of a worker's result as a shared list, each set copied once.
SetListPtr share_sets(const plx_models::ScanResult& sets);

// One junk-file finding: path, bytes, kind ("junk", "zero", "partial",
// "big") and modification time when it could be read.
struct CleanupRow {
    QString path;
    std::int64_t size = 0;
    QString kind;
    std::optional<double> mtime;
};

// ---- Review store ------------------------------------------------------------------

// The identity of a set for stored per-set state: its members' normalised
// path keys, sorted and without repeats, with their hash. Two sets with the
// same members share a key whatever their order or label.
struct SetKey {
    std::vector<QString> keys;
    std::size_t hash = 0;
    friend bool operator==(const SetKey& a, const SetKey& b) { return a.hash == b.hash && a.keys == b.keys; }
};
struct SetKeyHash {
    std::size_t operator()(const SetKey& k) const { return k.hash; }
};
// Nothing for a set without members.
std::optional<SetKey> _set_key(const plx_models::PhotoSet& set);

// What the user did to one set card. Every field is optional: an absent
// `keep` (no keeper chosen) differs from an empty one (every keeper flag
// cleared).
struct ReviewEntry {
    std::optional<bool> reviewed;
    std::optional<bool> collapsed;
    std::optional<std::pair<QString, bool>> sort;   // column, descending
    std::optional<QSet<QString>> keep;              // normalised keeper paths
    bool empty() const { return !reviewed && !collapsed && !sort && !keep; }
};
using ReviewStore = std::unordered_map<SetKey, ReviewEntry, SetKeyHash>;

// ---- Counting ----------------------------------------------------------------------

struct Reclaimable {
    std::int64_t sets = 0;
    std::int64_t extras = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const Reclaimable&, const Reclaimable&) = default;
};

// What removal could free over `groups` without the hard-link reader (see
// ResultModel::_reclaimable_of). Reads the records' plain fields only, so
// any thread may count a list it holds.
Reclaimable count_reclaimable(const SetListPtr& groups, bool ignore_labels = false);

// What one set adds to that count, worked out once: sets never change, so a
// list of sets already seen is counted from these without reading a record.
struct ReclaimFacts {
    std::int64_t removable = 0;   // members removable without the reader
    std::int64_t sum = 0;         // their bytes
    std::int64_t largest = 0;
    bool never_auto = false;      // a labelled set that is never marked automatically
};
ReclaimFacts reclaim_facts_of(const plx_models::PhotoSet& set);
// The facts of the sets of `owner`, by address; holding `owner` keeps those
// addresses from being reused. Any thread may make one; read-only once shared.
struct KnownSets {
    SetListPtr owner = empty_set_list();
    QHash<const plx_models::PhotoSet*, ReclaimFacts> facts;
    // Each set's base rank in `owner` (see BaseOrderMemo); empty when not made.
    QHash<const plx_models::PhotoSet*, int> base_rank;
    // Each set's folder rank by its place in `owner` (see folder_ranks_of);
    // empty when not made.
    std::vector<int> folder_rank;
    // `owner` in the most-space-first order; null when not made.
    SetListPtr space_order;
};
// With `known`, a set found there is counted from its facts.
Reclaimable count_reclaimable(std::span<const SetPtr> groups, bool ignore_labels = false,
                              const KnownSets* known = nullptr);
// The sets of `groups`, in order, that ResultModel::_ai_sets_of and
// _related_of pick; any thread.
std::vector<SetPtr> ai_sets_among(std::span<const SetPtr> groups, const std::vector<QSet<QString>>& ai_sets);
std::vector<SetPtr> related_among(std::span<const SetPtr> groups);

// The bucket of paths that lie in no set; above every real set index.
inline constexpr int NO_SET_BUCKET = 1 << 30;

// Extra files of a result counted over all sets (members less one per set),
// related groups included, above which the result is called large.
inline constexpr std::int64_t LARGE_RESULT_EXTRAS = 4000;
inline constexpr int SCAN_HISTORY_MAX = 20;

// The inputs of one scan-history record.
struct HistoryFacts {
    QString timestamp;              // "%Y-%m-%d %H:%M", local time
    QStringList folders;
    std::int64_t file_total = 0;    // from the scan's statistics; 0: unknown
    std::int64_t records = 0;       // scanned records, used when file_total is 0
    Reclaimable counted;
    std::optional<int> ran_at;      // the strength the scan ran at
    int scan_strength = 90;         // used when ran_at is nothing or 0
    double elapsed_s = 0.0;
    bool quick = false;             // an exact-only scan
};
// The record, keys in the order the readers of the history expect.
plx_json::Object _history_record(const HistoryFacts& facts);
// Appends and keeps the last SCAN_HISTORY_MAX records.
void _append_history(plx_json::Array& history, plx_json::Object record);
// The figures of a record once the scan's automatic double-check has changed
// its sets: what removal could free and the time from the scan's start.
void _restate_history_record(plx_json::Object& record, const Reclaimable& counted, double elapsed_s);

// References that keep a result's lists and memos alive.
using HeldLists = std::vector<std::shared_ptr<const void>>;
// Drops `held` on a pool thread: freeing a large result's sets, records and
// memos takes longer than a frame. Whatever is held must be safe to destroy
// off the GUI thread (lists of sets and records, containers of strings).
void release_elsewhere(HeldLists held);

// ---- The model ---------------------------------------------------------------------

class ResultModel {
public:
    using LinkIdSource = std::function<std::optional<plx_platform::FileIdentity>(const QString& path)>;
    // `link_ids` reads one path's hard-link identity; empty: file_link_id.
    explicit ResultModel(LinkIdSource link_ids = {});

    // ---- Set model ----
    SetListPtr current_groups = empty_set_list();
    SetListPtr _dup_groups = empty_set_list();
    SetListPtr _ai_extra_groups = empty_set_list();
    bool _ai_ran = false;
    bool _ai_only = false;
    SetListPtr _related_snapshot = empty_set_list();
    plx_models::PhotoList _false_positive_infos;
    SetListPtr _false_positive_sets = empty_set_list();
    bool _fp_record_missing = false;
    QSet<QString> _removed_paths;   // as stored
    std::shared_ptr<const plx_models::PhotoList> scanned_infos = std::make_shared<const plx_models::PhotoList>();
    // The records as the scan delivered them: files an undo brings back take
    // their places in scanned_infos again, so that grouping them again meets
    // them in the same order. Empty without a scan's records.
    std::shared_ptr<const plx_models::PhotoList> _scan_order = std::make_shared<const plx_models::PhotoList>();
    // Path and MD5 text in the worker's order; _md5_of looks one up.
    using DigestList = std::vector<std::pair<QString, QString>>;
    std::shared_ptr<const DigestList> scanned_md5 = std::make_shared<const DigestList>();
    // The digest of a path, empty when the scan computed none; the index is
    // built on the first lookup of each list.
    QString _md5_of(const QString& path);
    // A list's paths and their places, as _md5_of looks them up (a path
    // listed twice: its last place).
    using DigestIndex = QHash<QString, std::size_t>;
    static DigestIndex index_digests(const DigestList& list);
    // Takes `list` with its index, made elsewhere (index_digests); the list
    // and index before are freed on another thread.
    void _adopt_digests(std::shared_ptr<const DigestList> list, DigestIndex index);
    bool scanned_exact = true;
    bool scanned_similar = true;
    std::vector<CleanupRow> cleanup_junk;
    QStringList cleanup_empty;
    std::optional<int> _applied_sim;
    bool _scan_was_complete = false;
    bool _applying_scan_result = false;
    // The last record of the scan history is this result's, and its figures
    // wait for the scan's automatic double-check.
    bool _history_awaits_check = false;
    std::shared_ptr<const plx_grouping::EdgeCache> _regroup_edges;

    // ---- View state the arrival resets ----
    int _cur_view_idx = 0;
    std::optional<QString> _review_view;
    QHash<int, QSet<QString>> _dup_view_marks;   // marks stashed per view index
    QString _dup_tab = QStringLiteral("confirmed");

    // ---- Marks ----
    // Every mark the window remembers, also of sets not shown now; refreshed
    // at every summary update.
    QSet<QString> _marks_all;
    // In automatic mode, the files of sets without a built card that the
    // last summary counted as marked by the rule.
    QSet<QString> _auto_tail_marks;
    // Automatic mode only: a file of a shown plain set whose mark differs
    // from the rule's verdict (true: marked although the rule keeps it).
    QHash<QString, bool> _auto_overrides;
    // Set while the mode is being applied: overrides are not captured then.
    bool _applying_mode = false;
    // Protected files skipped while the last removal list was built.
    int _protected_skipped = 0;
    // The paths of the scanned records and junk rows (known), and those of
    // them in no duplicate set (single). Memoised on the identity of the
    // scanned records and the two set lists and on the files epoch, which
    // every change of the junk rows bumps.
    struct PathSets {
        QSet<QString> known;
        QSet<QString> single;
    };
    const PathSets& _path_sets();

    // ---- Once per run of the program ----
    bool _cache_unwritable_said = false;
    bool _rule_toast_shown = false;

    // ---- Files epoch: every arrival and every file operation bumps it ----
    std::uint64_t _files_epoch = 0;
    void _note_files_changed() { ++_files_epoch; }

    // References to the sets, records and digests of the last result, and
    // the memos over them moved out (a new result makes them stale): the
    // arrival holds them across its swap and then hands them to
    // release_elsewhere, so that the last reference does not drop here.
    HeldLists _hold_last_result();

    // What a scan start does to the model: the sets, records of removed and
    // ruled-out files, cleanup findings, the AI and applied-strength state,
    // the view's stashed marks, overrides and review store go; the digests and
    // the scan's exact/similar flags stay until the result arrives.
    void _begin_scan();

    // ---- Cleaning ----
    // The sets without the files of _removed_paths (normalised keys
    // compared); a set needs two survivors. The very same list when nothing
    // was removed.
    SetListPtr _drop_removed(const SetListPtr& groups) const;
    // The sets of `groups` whose member paths (as stored) all lie inside one
    // of `ai_sets`.
    static SetListPtr _ai_sets_of(const SetListPtr& groups, const std::vector<QSet<QString>>& ai_sets);
    // The related groups of `groups`.
    static SetListPtr _related_of(const SetListPtr& groups);

    // ---- Review store ----
    ReviewStore& _review_store() { return _review_state; }
    // Null when the set has no key; with `create` false also when it has no entry.
    ReviewEntry* _review_entry_for(const plx_models::PhotoSet& set, bool create = true);
    void _forget_review_store() { _review_state = ReviewStore(); }
    // Clearing all marks drops every chosen keeper.
    void _drop_stored_keepers();

    // ---- Parked results ----
    // The kinds in the order a replay applies them.
    static const std::vector<QString>& _REPLAY_ORDER();
    // False when no removal runs (the caller applies its result now); else
    // parks the closure under `key`, replacing an earlier one, and answers true.
    bool _park_worker_result(const QString& key, std::function<void()> replay);
    // Applies and empties the parked results in the replay order, then the
    // other kinds in the order parked. A result parked during the replay
    // waits for the next one; a failing replay is logged and skipped.
    void _replay_parked_results();
    std::vector<QString> _parked_keys() const;

    // ---- Removal flags, set and cleared by their owners ----
    bool _deleting = false;   // a removal, restore or consolidation is under way
    bool _removing = false;   // its per-file loop runs
    bool _draining = false;   // the remaining result pages are being rendered
    bool _removal_in_progress() const { return _deleting || _removing || _draining; }
    bool _removal_loop_running() const { return _removing || _draining; }

    // ---- Queries ----
    // Hard links play a part when the setting excludes them or the last scan
    // saw some; then these answer through the reader.
    bool _exclude_hardlinks = false;
    bool _scan_saw_hard_links = false;
    // The memoised reader of this files epoch; empty when hard links play no part.
    LinkReader _link_id_reader();
    plx_models::PhotoList _removable_members(const plx_models::PhotoSet& g);
    // Sets, extra copies and bytes removal could free; labelled sets that
    // are never marked automatically count only with `ignore_labels`.
    // Asked again for the same list (and files epoch) it answers from a memo.
    Reclaimable _reclaimable_of(const SetListPtr& groups, bool ignore_labels = false);
    // Takes a count of `groups` made elsewhere by count_reclaimable (labels
    // honoured) as the memo's answer while the hard-link reader is off.
    void _remember_reclaimable(const SetListPtr& groups, const Reclaimable& counted);
    // The facts of the arrived sets, made with them: later counts over any
    // list of those sets read no record.
    void _remember_set_facts(std::shared_ptr<const KnownSets> known) { known_sets_ = std::move(known); }
    const std::shared_ptr<const KnownSets>& _set_facts() const { return known_sets_; }
    // Scanned records that lie in no duplicate set (related groups of copies count as sets).
    plx_models::PhotoList _unique_infos() const;
    // The same over given records and sets (the duplicate sets, else the
    // current ones); reads nothing else, so any thread may ask.
    static plx_models::PhotoList unique_infos_of(const std::shared_ptr<const plx_models::PhotoList>& scanned_infos,
                                                 const SetListPtr& source);
    // Their number, memoised on the identity of the source list and the records.
    std::int64_t _unique_count();
    // Normalised path key → index of its set in current_groups (the later set wins).
    QHash<QString, int> _group_index_by_path() const;
    // Set index (or NO_SET_BUCKET) → normalised keys of the given paths in it;
    // paths in a "cleanup" set are left out.
    std::map<int, QSet<QString>> _free_set_groups(const QStringList& paths) const;

    // The hard-link identities memoised in this epoch (the filter predicate fills them too).
    LinkIdMap& _link_id_cache() { return link_ids_; }

private:
    ReviewStore _review_state;
    std::vector<std::pair<QString, std::function<void()>>> _parked_results;
    LinkIdSource link_source_;
    LinkIdMap link_ids_;
    std::optional<std::uint64_t> _link_id_epoch;
    struct UniqueMemo {
        const void* source = nullptr;
        const void* infos = nullptr;
        std::int64_t count = 0;
    };
    std::optional<UniqueMemo> _unique_count_memo;
    struct SinglesMemo {
        std::shared_ptr<const plx_models::PhotoList> infos;
        SetListPtr dup_groups;
        SetListPtr current;
        std::uint64_t epoch = 0;
        PathSets sets;
    };
    std::optional<SinglesMemo> _singles_cache;
    std::shared_ptr<const DigestList> md5_indexed_;
    QHash<QString, std::size_t> md5_index_;
    // The last count: lists never change, so the same list, flag and (with
    // the reader) files epoch give the same answer.
    struct ReclaimableMemo {
        SetListPtr list;
        bool ignore_labels = false;
        bool with_reader = false;
        std::uint64_t epoch = 0;
        Reclaimable counted;
    };
    std::optional<ReclaimableMemo> reclaimable_memo_;
    std::shared_ptr<const KnownSets> known_sets_;
    SetListPtr unique_source_hold_;   // keeps the memo's source alive, so its address stays unique
    std::shared_ptr<const plx_models::PhotoList> unique_infos_hold_;
};

}  // namespace plx_ui
