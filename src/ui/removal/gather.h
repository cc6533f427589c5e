#pragma once
// Gathering the keepers: one copy of every duplicate set (the best by the
// keep rule) plus every file without copies, moved or copied into one
// folder or copied into a new verified ZIP. Moving into a folder also sends
// the other copies of each set to the bin, but only of a set whose keeper
// reached the folder (or lay there already): a set whose keeper stayed
// behind keeps its copies. Archive members are always extracted, never
// removed. The whole run is one undo batch.
//
// The offers after a removal and after a scan ask first, or, when nobody is
// at the window, post the question in the warnings strip.
//
// GUI thread. From its start a gather counts as a removal (the window's
// flag, parked results and a parked close; the keep-awake hold once
// confirmed); the window handles its events between the steps before the
// work loop and every few files while the progress dialog is up.

#include "core/models.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

class FileActions;
class RemovalHost;
class RemovalRoad;
class ResultModel;

// What a gather uses of the system; each one left empty is the real thing.
struct GatherSeams {
    FileActions* actions = nullptr;
    std::function<std::optional<std::int64_t>(const QString& folder)> free_bytes;
    std::function<bool(const QString& file, const QString& folder)> same_volume;
    // A fresh per-volume predicate: the bin there may delete for good.
    std::function<std::function<bool(const QString&)>()> permanence_check;
    // The destination, in place of the folder dialog or the new-ZIP question.
    std::function<QString(bool zip)> destination;
};

// The tallies of the last run (what its report said).
struct GatherCounts {
    int protected_n = 0, unconfirmed = 0, moved = 0, copied = 0, extracted = 0, recycled = 0, skipped = 0;
    int left_with_keeper = 0;   // copies kept because their set's keeper did not reach the destination
    QStringList errors, changed;
    std::vector<double> shifts;
    std::optional<QString> lost_place;
    bool cancelled = false;
    bool progress_shown = false;
};

// Work items at or above which the progress dialog is shown.
inline constexpr int GATHER_PROGRESS_MIN = 25;
// Offer probes: records read without touching the disk, files checked on disk.
inline constexpr int OFFER_RECORD_PROBE = 20'000;
inline constexpr int OFFER_EXIST_PROBE = 2'000;

class Gatherer {
public:
    Gatherer(ResultModel& model, RemovalHost& host, RemovalRoad& road, GatherSeams seams = {});

    void _consolidate_keepers();
    // One per duplicate set ("real", or "archived" when every member lies in
    // archives) and one per file without copies.
    std::vector<std::pair<plx_models::PhotoPtr, QString>> _one_copy_per_set(const QString& rule);

    // With `may_ask` false the offer goes to the warnings strip, as it does
    // when nobody is at the window.
    void _offer_consolidate_after_delete(int removed_count, bool may_ask = true);
    // The removal that offer reports was undone: it leaves the warnings strip.
    void withdraw_after_delete_offer();
    void _offer_consolidate_after_scan();
    void _ask_consolidate(const QString& text, bool after_scan, bool may_ask = true);
    bool _nobody_is_here(bool after_scan);
    // (real files scanned, folders holding them) when an offer makes sense.
    std::optional<std::pair<std::int64_t, std::int64_t>> _consolidate_offer_counts();

    const GatherCounts& last_run() const { return last_; }

private:
    struct Lists;
    bool choose(Lists& lists);
    void run(Lists& lists, const QString& dest_kind, const QString& action, const QString& dest);
    FileActions& acts() const;
    std::optional<std::int64_t> free_bytes(const QString& folder) const;
    bool same_volume(const QString& file, const QString& folder) const;

    ResultModel& model_;
    RemovalHost& host_;
    RemovalRoad& road_;
    GatherSeams seams_;
    GatherCounts last_;
    QString after_delete_offer_;   // the last offer made after a removal
};

}  // namespace plx_ui
