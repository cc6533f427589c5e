#pragma once
// The main action a set card offers for its set, and the burst runs of a day
// group that the "Keep one per burst" action thins. Pure functions of the
// set; the review's day-group buttons use them too. GUI thread (the texts
// follow the current language).

#include "core/models.h"
#include "ui/services/detect_kinds.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace plx_ui {

// What the split button's main part shows and runs: an action key, its
// label, the button kind ("danger", "primary", "ghost"), whether it may run
// and, when it may not, why.
struct SplitVerb {
    QString action;
    QString label;
    QString kind;
    bool enabled = true;
    QString reason;
    friend bool operator==(const SplitVerb&, const SplitVerb&) = default;
};

// The first matching row decides: nothing removable (`removable` given and
// 0), a lone file, a label that asks for comparing, a day group, another
// circumstance group, another no-auto-delete label, then a plain clean-up
// ("Clean {n}" while some copies of the set stay besides the keeper).
SplitVerb _split_verb(const plx_models::PhotoSet& set, std::optional<int> removable = std::nullopt);

// A member's capture time in seconds, or nothing.
using CaptureTime = std::function<std::optional<double>(const QString& path)>;

// The burst runs of a day group: members with a known capture time (empty
// `capture_time`: the times already read in this process), in (time, path)
// order, cut wherever the camera changes, a shot comes more than `gap`
// seconds after the one before (or before it), or the run would span more
// than 30 s; runs of 2 to 300 shots are kept, each in time order.
std::vector<plx_models::PhotoList> _day_bursts(const plx_models::PhotoSet& set, double gap = DAY_BURST_GAP,
                                               const CaptureTime& capture_time = {});

}  // namespace plx_ui
