/*
 * Picks the one action a set card offers, and finds the burst runs among a set's shots by their
 * capture times. The choice is a chain of early returns, so a rule sees only the sets that the
 * rules above it let through. The two parts meet at the day group, whose action is enabled only
 * when the burst search finds a run.
 */
#include "ui/results/set_actions.h"

#include "engine/related/related_facts.h"
#include "engine/related/related_groups.h"
#include "i18n/i18n.h"

#include <algorithm>

namespace plx_ui {

namespace {

SplitVerb verb(QStringView action, const QString& label, QStringView kind, bool enabled = true,
               const QString& reason = {}) {
    return {action.toString(), label, kind.toString(), enabled, reason};
}

}  // namespace

SplitVerb _split_verb(const plx_models::PhotoSet& set, std::optional<int> removable) {
    // Only a given 0 disables the action here; an absent count passes on to the rules below.
    if (removable && *removable == 0)
        return verb(u"clean", plx_i18n::tr("clean_now"), SPLIT_DANGER, false, plx_i18n::tr("sv_none_removable"));
    const auto members = static_cast<long long>(set.size());
    if (members <= 1) return verb(u"delete", plx_i18n::tr("sv_delete"), SPLIT_DANGER);
    const QString& label = set.label;
    if (label == u"unverified" || label == u"audio") return verb(u"compare", plx_i18n::tr("compare"), SPLIT_PRIMARY);
    if (label == u"exif-date") {
        const bool bursts = !_day_bursts(set).empty();
        return verb(u"burstthin", plx_i18n::tr("sv_keep_one_per_burst"), SPLIT_GHOST, bursts,
                    bursts ? QString() : plx_i18n::tr("sv_no_bursts"));
    }
    if (plx_models::is_circumstance_group(set) && label != u"burst")
        return verb(u"compare", plx_i18n::tr("compare"), SPLIT_PRIMARY);
    if (is_no_autodelete_label(label)) return verb(u"keepbest", plx_i18n::tr("auto_select"), SPLIT_GHOST);
    // The number shows only while fewer than members - 1 can go: of 5 members, 2 removable shows
    // the 2, while 4 gives the plain label.
    if (removable && *removable > 0 && *removable < members - 1)
        return verb(u"clean", plx_i18n::tr("sv_clean_n").replace(QStringLiteral("{n}"), plx_i18n::group_num(*removable)), SPLIT_DANGER);
    return verb(u"clean", plx_i18n::tr("clean_now"), SPLIT_DANGER);
}

std::vector<plx_models::PhotoList> _day_bursts(const plx_models::PhotoSet& set, double gap,
                                               const CaptureTime& capture_time) {
    struct Shot {
        double ts;
        plx_models::PhotoPtr info;
    };
    std::vector<Shot> shots;
    for (const auto& p : set) {
        if (!p) continue;
        const auto ts = capture_time ? capture_time(p->path) : plx_related::known_exif_ts(p->path);
        if (ts) shots.push_back({*ts, p});
    }
    std::vector<plx_models::PhotoList> runs;
    if (shots.size() < 2) return runs;
    std::sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) {
        if (a.ts != b.ts) return a.ts < b.ts;
        return a.info->path < b.info->path;
    });
    plx_models::PhotoList run{shots.front().info};
    double first = shots.front().ts;
    const auto close = [&] {
        // A run above the maximum length is dropped whole, not cut down. The clear() serves both a
        // refused run and one just moved from.
        if (run.size() >= 2 && run.size() <= plx_related::BURST_MAX_LEN) runs.push_back(std::move(run));
        run.clear();
    };
    for (std::size_t i = 1; i < shots.size(); ++i) {
        const Shot& prev = shots[i - 1];
        const Shot& cur = shots[i];
        const double step = cur.ts - prev.ts;
        // Null cameras (unknown) count as equal to each other.
        const bool same_camera = cur.info->camera == prev.info->camera;
        // The span is measured from the run's first shot, so small steps cannot chain without end:
        // with a 30 s span and a gap of 10 s, shots at 0, 10, 20, 30 and 40 s are cut before the
        // 40.
        if (same_camera && cur.ts - first <= plx_related::BURST_MAX_SPAN && step >= 0.0 && step <= gap) {
            run.push_back(cur.info);
            continue;
        }
        close();
        run.push_back(cur.info);
        first = cur.ts;
    }
    close();
    return runs;
}

}  // namespace plx_ui
