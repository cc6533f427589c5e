/*
 * Keeps the result of a scan as shared, immutable lists of sets and derives from them the
 * reclaimable counts, the files outside the sets, digest lookups, review entries and history
 * records. Lists are replaced rather than edited, so the caches tell whether they still hold by
 * comparing list pointers, with _files_epoch added where the disk matters. Starting a scan first
 * gathers the old lists and caches, then resets the state, and last hands the old ones to a pool
 * thread to be freed. Worker results that arrive during a removal are parked and replayed later,
 * sorted by kind.
 */
#include "ui/results/result_model.h"

#include "core/file_ops.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/number_text.h"
#include "core/probes.h"
#include "ui/services/detect_kinds.h"

#include <QThreadPool>

#include <algorithm>

namespace plx_ui {

using plx_models::PhotoList;
using plx_models::PhotoSet;

SetListPtr empty_set_list() {
    // One shared instance, so two empty lists from here compare equal by pointer and callers can
    // dereference the result without a null check.
    static const SetListPtr empty = std::make_shared<const std::vector<SetPtr>>();
    return empty;
}

SetListPtr make_set_list(std::vector<PhotoSet> sets) {
    std::vector<SetPtr> out;
    out.reserve(sets.size());
    for (auto& s : sets) out.push_back(std::make_shared<const PhotoSet>(std::move(s)));
    return std::make_shared<const std::vector<SetPtr>>(std::move(out));
}

SetListPtr make_set_list(std::vector<SetPtr> sets) {
    return std::make_shared<const std::vector<SetPtr>>(std::move(sets));
}

// Copies the sets and leaves the scan result intact, where the make_set_list overloads take over
// what they are given.
SetListPtr share_sets(const plx_models::ScanResult& sets) {
    std::vector<SetPtr> out;
    out.reserve(sets.size());
    for (const PhotoSet& s : sets) out.push_back(std::make_shared<const PhotoSet>(s));
    return std::make_shared<const std::vector<SetPtr>>(std::move(out));
}

// ---- Review store ------------------------------------------------------------------

std::optional<SetKey> _set_key(const PhotoSet& set) {
    // A set without members has no identity to file a review under; _review_entry_for turns this
    // into a null entry even when asked to create one.
    if (set.empty()) return std::nullopt;
    SetKey key;
    key.keys.reserve(set.size());
    // A null member counts as an empty key instead of being skipped.
    for (const auto& p : set) key.keys.push_back(p ? plx_const::normpath_key(p->path) : QString());
    // Sorting and dropping repeats make the key independent of member order: members b, a, a and
    // members a, b both give {a, b}, so a reordered set finds its old review entry.
    std::sort(key.keys.begin(), key.keys.end());
    key.keys.erase(std::unique(key.keys.begin(), key.keys.end()), key.keys.end());
    // Each step mixes in the hash so far, so the result depends on the order of the keys; this
    // must run after the sort or equal sets would hash differently.
    std::size_t h = key.keys.size();
    for (const QString& k : key.keys) h ^= qHash(k) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    key.hash = h;
    return key;
}

ReviewEntry* ResultModel::_review_entry_for(const PhotoSet& set, bool create) {
    auto key = _set_key(set);
    if (!key) return nullptr;
    // A plain lookup must not go through operator[], which would add an empty entry for a set
    // nobody has reviewed.
    if (!create) {
        const auto it = _review_state.find(*key);
        return it == _review_state.end() ? nullptr : &it->second;
    }
    return &_review_state[std::move(*key)];
}

void ResultModel::_drop_stored_keepers() {
    // Clears just the stored keeper; the entries and whatever else they hold stay.
    for (auto& [key, entry] : _review_state) entry.keep.reset();
}

// ---- Scan history ------------------------------------------------------------------

plx_json::Object _history_record(const HistoryFacts& f) {
    // A file total of zero falls back to the number of records. Likewise below, a missing or zero
    // ran_at falls back to the scan's own strength.
    const std::int64_t files = f.file_total ? f.file_total : f.records;
    const int strength = f.ran_at && *f.ran_at ? *f.ran_at : f.scan_strength;
    const double elapsed = plx_const::round_decimals(std::max(0.0, f.elapsed_s), 2);
    plx_json::Object r;
    r.insert(QStringLiteral("timestamp"), f.timestamp);
    r.insert(QStringLiteral("folder"), f.folders.join(QStringLiteral(" ; ")));
    r.insert(QStringLiteral("files_scanned"), files);
    r.insert(QStringLiteral("duplicates_found"), f.counted.extras);
    // The set count is stored twice, here and as "dup_sets"; _restate_history_record rewrites both
    // so that they stay equal.
    r.insert(QStringLiteral("sets"), f.counted.sets);
    r.insert(QStringLiteral("strength"), strength);
    r.insert(QStringLiteral("elapsed"), elapsed);
    r.insert(QStringLiteral("quick"), f.quick);
    r.insert(QStringLiteral("dup_sets"), f.counted.sets);
    r.insert(QStringLiteral("bytes"), f.counted.bytes);
    return r;
}

// Overwrites the fields that a later recount changes and leaves timestamp, folder, files scanned,
// strength and quick as first recorded.
void _restate_history_record(plx_json::Object& record, const Reclaimable& counted, double elapsed_s) {
    record.insert(QStringLiteral("duplicates_found"), counted.extras);
    record.insert(QStringLiteral("sets"), counted.sets);
    record.insert(QStringLiteral("elapsed"), plx_const::round_decimals(std::max(0.0, elapsed_s), 2));
    record.insert(QStringLiteral("dup_sets"), counted.sets);
    record.insert(QStringLiteral("bytes"), counted.bytes);
}

void _append_history(plx_json::Array& history, plx_json::Object record) {
    history.push_back(std::move(record));
    // The newest record sits at the end, so the surplus is cut from the front: one record over the
    // limit drops the oldest one.
    if (history.size() > std::size_t(SCAN_HISTORY_MAX))
        history.erase(history.begin(), history.end() - SCAN_HISTORY_MAX);
}

// ---- The model ---------------------------------------------------------------------

ResultModel::ResultModel(LinkIdSource link_ids)
    : link_source_(link_ids ? std::move(link_ids) : LinkIdSource(&plx_const::file_link_id)) {}

void release_elsewhere(HeldLists held) {
    if (held.empty()) return;
    // The lambda owns the references, so a list whose last owner this is gets destroyed on the
    // pool thread and not on the caller's. It is mutable because clearing changes the captured
    // vector.
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.clear(); });
}

HeldLists ResultModel::_hold_last_result() {
    // These are copies of the shared pointers: the model still points at its lists until
    // _begin_scan replaces them, and the copies keep them alive past that. The caches below are
    // moved out and left empty.
    HeldLists held{current_groups, _dup_groups,    _ai_extra_groups, _related_snapshot,
                   _false_positive_sets, scanned_infos, scanned_md5, _scan_order};
    // The memo's list has to be taken before the reset, which would otherwise drop that reference
    // here.
    if (reclaimable_memo_) held.push_back(std::move(reclaimable_memo_->list));
    reclaimable_memo_.reset();
    held.push_back(std::move(known_sets_));
    held.push_back(std::move(unique_source_hold_));
    held.push_back(std::move(unique_infos_hold_));
    _unique_count_memo.reset();
    // The memo is stored by value, so it is moved into a shared object to fit among the held
    // pointers.
    if (_singles_cache) held.push_back(std::make_shared<const SinglesMemo>(std::move(*_singles_cache)));
    _singles_cache.reset();
    held.push_back(std::make_shared<const QHash<QString, std::size_t>>(std::exchange(md5_index_, {})));
    // With md5_indexed_ emptied along with the index, the next _md5_of sees that it differs from a
    // non-null scanned_md5 and rebuilds.
    held.push_back(std::move(md5_indexed_));
    std::erase(held, nullptr);
    return held;
}

void ResultModel::_begin_scan() {
    // Must come before the assignments below: each of them could otherwise drop the last reference
    // to a big list and free it right here.
    HeldLists last_result = _hold_last_result();
    _removed_paths.clear();
    _false_positive_infos.clear();
    _false_positive_sets = empty_set_list();
    scanned_infos = std::make_shared<const PhotoList>();
    _scan_order = scanned_infos;
    _related_snapshot = empty_set_list();
    _ai_extra_groups = empty_set_list();
    current_groups = empty_set_list();
    _dup_groups = empty_set_list();
    cleanup_junk.clear();
    cleanup_empty.clear();
    _ai_only = false;
    _fp_record_missing = false;
    _regroup_edges.reset();
    _applied_sim.reset();
    _cur_view_idx = 0;
    _review_view.reset();
    _dup_view_marks.clear();
    _auto_overrides.clear();
    _marks_all.clear();
    _auto_tail_marks.clear();
    _forget_review_store();
    _scan_was_complete = false;
    // Comes last, once the model no longer refers to the replaced lists, so the pool thread can be
    // the one that frees them.
    release_elsewhere(std::move(last_result));
}

SetListPtr ResultModel::_drop_removed(const SetListPtr& groups) const {
    // With nothing removed the very same list goes back, so caches keyed on its pointer stay good.
    if (_removed_paths.isEmpty() || !groups) return groups;
    QSet<QString> gone;
    gone.reserve(_removed_paths.size());
    // Both sides are compared as normalized keys, so a path spelled differently in the two places
    // still matches.
    for (const QString& p : _removed_paths) gone.insert(plx_const::normpath_key(p));
    std::vector<SetPtr> out;
    out.reserve(groups->size());
    for (const SetPtr& set : *groups) {
        PhotoList kept;
        kept.reserve(set->size());
        for (const auto& p : *set)
            if (!gone.contains(plx_const::normpath_key(p->path))) kept.push_back(p);
        // Passing on the same pointer keeps facts stored by set address usable. A changed set
        // needs two members left: three less one stays as a pair, two less one is dropped.
        if (kept.size() == set->size()) out.push_back(set);   // untouched: the same set
        else if (kept.size() >= 2) out.push_back(std::make_shared<const PhotoSet>(set->with_members(std::move(kept))));
    }
    return make_set_list(std::move(out));
}

std::vector<SetPtr> ai_sets_among(std::span<const SetPtr> groups, const std::vector<QSet<QString>>& ai_sets) {
    // Path → the entries holding it; a path rarely sits in more than one.
    QHash<QString, std::vector<int>> where;
    // With entries {a, b, c} and {c, d}, c maps to both. The set [c, d] passes through the second
    // entry, while [b, d] fails because b leads to the first entry alone, which lacks d.
    for (int i = 0; i < int(ai_sets.size()); ++i)
        for (const QString& path : ai_sets[std::size_t(i)]) where[path].push_back(i);
    std::vector<SetPtr> out;
    for (const SetPtr& set : groups) {
        // The lookup below reads the first member, which an empty set doesn't have.
        if (set->empty()) continue;
        const auto first = where.constFind(set->members.front()->path);
        if (first == where.cend()) continue;
        // Any entry that holds the whole set also holds its first member, so testing the entries
        // found for that one is enough. Paths are compared as stored, not normalized.
        const bool inside = std::any_of(first->begin(), first->end(), [&](int entry) {
            const QSet<QString>& paths = ai_sets[std::size_t(entry)];
            return std::all_of(set->begin(), set->end(), [&](const auto& p) { return paths.contains(p->path); });
        });
        if (inside) out.push_back(set);
    }
    return out;
}

std::vector<SetPtr> related_among(std::span<const SetPtr> groups) {
    std::vector<SetPtr> out;
    for (const SetPtr& set : groups)
        if (set->is_related) out.push_back(set);
    return out;
}

SetListPtr ResultModel::_ai_sets_of(const SetListPtr& groups, const std::vector<QSet<QString>>& ai_sets) {
    return make_set_list(ai_sets_among(*groups, ai_sets));
}

SetListPtr ResultModel::_related_of(const SetListPtr& groups) { return make_set_list(related_among(*groups)); }

// ---- Parked results ----------------------------------------------------------------

const std::vector<QString>& ResultModel::_REPLAY_ORDER() {
    // Kinds not listed here are still replayed, after these and in the order they were parked.
    static const std::vector<QString> order = {
        QStringLiteral("done"),    QStringLiteral("deep_auto"), QStringLiteral("deep_manual"), QStringLiteral("regroup"),
        QStringLiteral("preview"), QStringLiteral("ai"),        QStringLiteral("groupview")};
    return order;
}

bool ResultModel::_park_worker_result(const QString& key, std::function<void()> replay) {
    // False tells the caller that nothing was stored and the result is still its own to apply.
    if (!_removal_in_progress()) return false;
    // One result per key: a newer one replaces the older, whose replay then doesn't run.
    std::erase_if(_parked_results, [&](const auto& e) { return e.first == key; });
    _parked_results.emplace_back(key, std::move(replay));
    return true;
}

std::vector<QString> ResultModel::_parked_keys() const {
    std::vector<QString> keys;
    for (const auto& e : _parked_results) keys.push_back(e.first);
    return keys;
}

void ResultModel::_replay_parked_results() {
    if (_parked_results.empty()) return;
    // Swapped out first: what a replay parks again waits for the next replay.
    auto parked = std::exchange(_parked_results, {});
    // Indexes are sorted rather than the entries: parked as "ai", "x", "done", the order becomes
    // 2, 0, 1, with the unlisted "x" last.
    std::vector<std::size_t> order;
    for (const QString& key : _REPLAY_ORDER())
        for (std::size_t i = 0; i < parked.size(); ++i)
            if (parked[i].first == key) order.push_back(i);
    for (std::size_t i = 0; i < parked.size(); ++i)
        if (std::find(_REPLAY_ORDER().begin(), _REPLAY_ORDER().end(), parked[i].first) == _REPLAY_ORDER().end())
            order.push_back(i);
    for (const std::size_t i : order) {
        // A replay that throws is logged and the rest still run; the parked list was already
        // emptied, so the failed one is not tried again.
        try {
            parked[i].second();
        } catch (...) {
            PLX_EXCEPTION("parked %1 results failed to apply", parked[i].first);
        }
    }
}

QString ResultModel::_md5_of(const QString& path) {
    // The index holds positions in one particular list, so it is rebuilt as soon as scanned_md5
    // points at another. An unknown path gives an empty string.
    if (md5_indexed_ != scanned_md5) {
        md5_index_ = index_digests(*scanned_md5);
        md5_indexed_ = scanned_md5;
    }
    const auto it = md5_index_.constFind(path);
    return it == md5_index_.cend() ? QString() : (*scanned_md5)[*it].second;
}

ResultModel::DigestIndex ResultModel::index_digests(const DigestList& list) {
    DigestIndex index;
    index.reserve(qsizetype(list.size()));
    // If a path occurs twice, the later position replaces the earlier one.
    for (std::size_t i = 0; i < list.size(); ++i) index.insert(list[i].first, i);
    return index;
}

// Takes an index built beforehand, which spares _md5_of the rebuild. The index must come from this
// same list, since its positions are used without a bounds check.
void ResultModel::_adopt_digests(std::shared_ptr<const DigestList> list, DigestIndex index) {
    HeldLists held{std::exchange(scanned_md5, std::move(list)), std::move(md5_indexed_),
                   std::make_shared<const DigestIndex>(std::exchange(md5_index_, std::move(index)))};
    // Marks the adopted index as current; without this the next lookup would build it again.
    md5_indexed_ = scanned_md5;
    std::erase(held, nullptr);
    release_elsewhere(std::move(held));
}

// ---- Queries -----------------------------------------------------------------------

LinkReader ResultModel::_link_id_reader() {
    // An empty reader means that link identity plays no part; _reclaimable_of then takes its
    // cheaper path.
    if (!_exclude_hardlinks && !_scan_saw_hard_links) return {};
    // Identities read under an earlier _files_epoch may no longer match the disk, so the whole map
    // is dropped.
    if (!_link_id_epoch || *_link_id_epoch != _files_epoch) {
        link_ids_ = LinkIdMap();
        _link_id_epoch = _files_epoch;
    }
    // The reader captures this and fills link_ids_ as it goes, so it must not outlive the model.
    // Within an epoch a path is looked up at the source once.
    return [this](const QString& path) -> std::optional<plx_platform::FileIdentity> {
        const auto it = link_ids_.constFind(path);
        if (it != link_ids_.cend()) return *it;
        auto id = link_source_(path);
        link_ids_.insert(path, id);
        return id;
    };
}

PhotoList ResultModel::_removable_members(const PhotoSet& g) { return plx_ui::_removable_members(g, _link_id_reader()); }

Reclaimable count_reclaimable(const SetListPtr& groups, bool ignore_labels) {
    return groups ? count_reclaimable(std::span<const SetPtr>(*groups), ignore_labels) : Reclaimable{};
}

ReclaimFacts reclaim_facts_of(const PhotoSet& set) {
    ReclaimFacts f;
    // Only recorded here; count_reclaimable decides whether it matters, so the same facts serve
    // with and without ignore_labels.
    f.never_auto = set.is_related && is_no_autodelete_label(set.label);
    // The members _removable_members keeps without a reader; removal frees
    // all of them but one of the largest: the sum less the largest.
    for (const auto& p : set) {
        // Members inside an archive are not counted as removable. For the others, sizes 5, 3 and 3
        // give removable 3, sum 11 and largest 5, hence 2 extras and 6 bytes to gain.
        if (p->path.contains(plx_const::ARCHIVE_SEP)) continue;
        const std::int64_t size = std::max<std::int64_t>(p->size, 0);
        ++f.removable;
        f.sum += size;
        f.largest = std::max(f.largest, size);
    }
    return f;
}

Reclaimable count_reclaimable(std::span<const SetPtr> groups, bool ignore_labels, const KnownSets* known) {
    Reclaimable r;
    const auto add = [&](const ReclaimFacts& f) {
        // With fewer than two removable members nothing can go while one stays, so the set adds
        // nothing, not even to the set count.
        if ((f.never_auto && !ignore_labels) || f.removable < 2) return;
        r.sets += 1;
        r.extras += f.removable - 1;
        r.bytes += f.sum - f.largest;
    };
    for (const SetPtr& set : groups) {
        if (known) {
            // Facts are found by the set's address, so they help just for sets passed on as the
            // same object; others are worked out anew.
            if (const auto it = known->facts.constFind(set.get()); it != known->facts.cend()) {
                add(*it);
                continue;
            }
        }
        add(reclaim_facts_of(*set));
    }
    return r;
}

Reclaimable ResultModel::_reclaimable_of(const SetListPtr& groups, bool ignore_labels) {
    Reclaimable r;
    if (!groups) return r;
    const LinkReader reader = _link_id_reader();
    const bool with_reader = bool(reader);
    // The epoch counts only with a reader: without one the numbers come from the list alone and
    // changes on disk can't alter them.
    if (const auto& memo = reclaimable_memo_; memo && memo->list == groups && memo->ignore_labels == ignore_labels &&
                                               memo->with_reader == with_reader &&
                                               (!with_reader || memo->epoch == _files_epoch))
        return memo->counted;
    if (!with_reader) {
        // The known facts were made without link identities, so they can't be used in the other
        // branch.
        r = count_reclaimable(*groups, ignore_labels, known_sets_.get());
    } else {
        for (const SetPtr& set : *groups) {
            if (set->is_related && !ignore_labels && is_no_autodelete_label(set->label)) continue;
            // Every removable member but one of the largest: the sum less the largest.
            std::int64_t count = 0, sum = 0, largest = 0;
            for (const auto& p : plx_ui::_removable_members(*set, reader)) {
                const std::int64_t size = std::max<std::int64_t>(p->size, 0);
                ++count;
                sum += size;
                largest = std::max(largest, size);
            }
            if (count < 2) continue;
            r.sets += 1;
            r.extras += count - 1;
            r.bytes += sum - largest;
        }
    }
    // The memo holds the list itself, so its address can't be reused by another list while it is
    // being compared.
    reclaimable_memo_ = ReclaimableMemo{groups, ignore_labels, with_reader, _files_epoch, r};
    return r;
}

void ResultModel::_remember_reclaimable(const SetListPtr& groups, const Reclaimable& counted) {
    // Stored as a count with labels respected and no reader, so _reclaimable_of returns it for
    // just that kind of request.
    reclaimable_memo_ = ReclaimableMemo{groups, false, false, _files_epoch, counted};
}

PhotoList ResultModel::_unique_infos() const {
    // The duplicate sets decide when there are any; otherwise the sets on show do. _unique_count
    // and _path_sets follow the same choice and must change with it.
    return unique_infos_of(scanned_infos, _dup_groups->empty() ? current_groups : _dup_groups);
}

PhotoList ResultModel::unique_infos_of(const std::shared_ptr<const plx_models::PhotoList>& scanned_infos,
                                       const SetListPtr& source) {
    if (!scanned_infos || scanned_infos->empty() || !source) return {};
    QSet<QString> in_sets;
    for (const SetPtr& set : *source) {
        // Being in a related group doesn't make a file a copy, so its members still count as
        // unique unless the label is a copy label.
        if (set->is_related && !is_copy_label(set->label)) continue;
        for (const auto& p : *set) in_sets.insert(p->path);
    }
    PhotoList out;
    for (const auto& p : *scanned_infos)
        if (!in_sets.contains(p->path)) out.push_back(p);
    return out;
}

std::int64_t ResultModel::_unique_count() {
    const SetListPtr& source = _dup_groups->empty() ? current_groups : _dup_groups;
    if (_unique_count_memo && _unique_count_memo->source == source.get() &&
        _unique_count_memo->infos == scanned_infos.get())
        return _unique_count_memo->count;
    const std::int64_t n = scanned_infos->empty() ? 0 : std::int64_t(_unique_infos().size());
    // The memo compares raw addresses. Holding both lists keeps them alive, so a new list can't
    // turn up at an old address and match a stale count.
    unique_source_hold_ = source;
    unique_infos_hold_ = scanned_infos;
    _unique_count_memo = UniqueMemo{source.get(), scanned_infos.get(), n};
    return n;
}

QHash<QString, int> ResultModel::_group_index_by_path() const {
    QHash<QString, int> index;
    int i = 0;
    for (const SetPtr& set : *current_groups) {
        // A path that sits in several sets ends up with the index of the last one.
        for (const auto& p : *set)
            if (p && !p->path.isEmpty()) index.insert(plx_const::normpath_key(p->path), i);
        // Counts empty sets too, so the index matches the position in current_groups that
        // _free_set_groups relies on.
        ++i;
    }
    return index;
}

std::map<int, QSet<QString>> ResultModel::_free_set_groups(const QStringList& paths) const {
    const QHash<QString, int> index = _group_index_by_path();
    QSet<int> cleanup;
    for (int i = 0; i < int(current_groups->size()); ++i) {
        const PhotoSet& set = *(*current_groups)[std::size_t(i)];
        if (set.is_related && set.label == u"cleanup") cleanup.insert(i);
    }
    std::map<int, QSet<QString>> out;
    for (const QString& path : paths) {
        const QString key = plx_const::normpath_key(path);
        // Paths found in no set share the NO_SET_BUCKET entry instead of being lost; those in a
        // cleanup set are left out. With a and b in set 0 and c in none, the result is 0 → {a, b}
        // and NO_SET_BUCKET → {c}.
        const int at = index.value(key, NO_SET_BUCKET);
        if (cleanup.contains(at)) continue;
        out[at].insert(key);
    }
    return out;
}

// ---- Marks -------------------------------------------------------------------------

const ResultModel::PathSets& ResultModel::_path_sets() {
    // The list on show counts only while there are no duplicate sets (see
    // _unique_infos): another view of the same sets needs no new pass over
    // every record.
    const SetListPtr current = _dup_groups->empty() ? current_groups : SetListPtr();
    // While duplicate sets exist, current is null on both sides, so switching the view still hits
    // the cache.
    if (_singles_cache && _singles_cache->infos == scanned_infos && _singles_cache->dup_groups == _dup_groups &&
        _singles_cache->current == current && _singles_cache->epoch == _files_epoch)
        return _singles_cache->sets;
    PathSets sets;
    sets.known.reserve(qsizetype(scanned_infos->size() + cleanup_junk.size()));
    for (const plx_models::PhotoPtr& p : *scanned_infos) sets.known.insert(p->path);
    for (const plx_models::PhotoPtr& p : _unique_infos()) sets.single.insert(p->path);
    // Junk rows count as known and single alike, though they need not be among the scanned
    // records.
    for (const CleanupRow& row : cleanup_junk) {
        sets.known.insert(row.path);
        sets.single.insert(row.path);
    }
    _singles_cache = SinglesMemo{scanned_infos, _dup_groups, current, _files_epoch, std::move(sets)};
    // The reference points into the cache, so it is good until the next rebuild or until
    // _hold_last_result empties it.
    return _singles_cache->sets;
}

}  // namespace plx_ui
