#pragma once
// What the results review needs of the window beyond the kit's hosts: the
// chrome it states a result on (hero, empty state, status and phase lines,
// stat pills, deep button, view combo), the scan control (scanning flag,
// start time, statistics, strength, folders), automation (schedule stamp,
// watch baseline, end-of-scan notice) and rendering. The window implements
// them; tests fake them.

#include "core/json.h"
#include "core/models.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_workers {
class ScanWorker;
}

namespace plx_ui {

// One action button of the empty state.
struct EmptyAction {
    QString text;
    QString icon;
    std::function<void()> slot;
};

// The empty-state block: an icon name ("warn", "sparkles", "search", "stop"
// ...), a text, an optional sub-line and up to two actions. Texts are plain:
// they may carry folder names.
struct EmptyState {
    QString icon;
    QString text;
    QString sub;
    std::vector<EmptyAction> actions;
};

class ReviewChrome {
public:
    virtual ~ReviewChrome() = default;
    // Headline and sub-line of the hero, plain text.
    virtual void _set_hero(const QString& headline, const QString& sub) = 0;
    virtual void _set_empty(const EmptyState& state) = 0;
    virtual void _hide_empty() = 0;
    virtual void _set_status(const QString& text) = 0;
    virtual void _hide_phase() = 0;
    virtual void _remove_scan_skeletons() = 0;
    // Shows the find-edited-copies button and the views pill only with sets.
    virtual void _update_stat_pills(bool has_sets) = 0;
    virtual void _update_summary() = 0;
    virtual void _set_deep_enabled(bool on) = 0;
    // The view combo back on the duplicate sets, with its signals blocked.
    virtual void _view_combo_to_duplicates() = 0;
    // The headline counts the sets on show (the open tab's), once rendered.
    virtual void _restate_dup_hero() = 0;
};

// The statistics of the current scan as its `stats` left them.
struct ScanCounts {
    std::optional<std::int64_t> walked;   // nothing until statistics arrive
    std::int64_t file_total = 0;
    std::int64_t cloud_skipped = 0;
    std::int64_t walk_errors = 0;
    QStringList caps_broken;
};

class ScanControl {
public:
    virtual ~ScanControl() = default;
    virtual bool _scanning() const = 0;
    // The window's scan worker, kept after its scan; null when none.
    virtual const plx_workers::ScanWorker* _scan_worker() const = 0;
    // Monotonic seconds of the scan start, and now on the same clock.
    virtual std::optional<double> _scan_start_time() const = 0;
    virtual double _monotonic_now() const = 0;
    virtual ScanCounts _scan_counts() const = 0;
    virtual std::optional<int> _scan_ran_at() const = 0;
    virtual int _scan_strength() const = 0;
    virtual int _slider_value() const = 0;
    virtual std::pair<int, int> _slider_range() const = 0;
    // The folders that were scannable when the scan started.
    virtual QStringList _scan_folders_snapshot() const = 0;
    virtual bool _is_scannable_dir(const QString& path) const = 0;
    // The window's folder list.
    virtual QStringList _folders() const = 0;
    // An unattended (scheduled or watch) scan: no modal boxes.
    virtual bool _silent_scan() const = 0;
    // Files the scan failed to read, and the reasons as one line.
    virtual std::pair<std::int64_t, std::vector<std::pair<QString, std::int64_t>>> _unread_summary() const = 0;
    virtual QString _unread_reason_line() const = 0;
    virtual void start_scan(bool silent = false) = 0;
    virtual void add_folder_and_setup() = 0;
    // The strength set to `pct` and the folders scanned again.
    virtual void _loosen_to(int pct) = 0;
    virtual plx_json::Array& scan_history() = 0;
};

class AutomationSide {
public:
    virtual ~AutomationSide() = default;
    virtual bool _sched_enabled() const = 0;
    virtual void _set_sched_last(double epoch_s) = 0;
    virtual void _sync_watch_baseline(const plx_models::SetListPtr& groups) = 0;
    virtual void _set_watch_new_files(int n) = 0;
    virtual void _notify_scan_done(std::int64_t extras, std::int64_t bytes, int sets, const QString& partial) = 0;
};

class RenderSide {
public:
    virtual ~RenderSide() = default;
    // Builds the set cards of current_groups from the first page.
    virtual void _render_all() = 0;
    // Removes the shown set cards and stops their rendering.
    virtual void _clear_results() = 0;
};

}  // namespace plx_ui
