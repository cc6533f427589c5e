#pragma once
// What the scan controller needs of the window: the chrome widgets it drives
// while a scan runs (each a QPointer, empty until the piece that builds it
// exists), the window's own state a scan start resets, the run window, and
// the display routines of the live scan. The window implements every call;
// tests fake it.
//
// GUI thread only.

#include "core/json.h"
#include "core/models.h"
#include "store/saved_results.h"
#include "ui/kit/empty_state.h"
#include "ui/scan/settings_binding.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QAbstractButton;
class QAction;
class QBoxLayout;
class QLabel;
class QProgressBar;
class QWidget;

namespace plx_ui {

class NumberColumn;
class ProgressBand;

// The widgets of the panel foot, the phase strip and the top bar that a
// scan writes. Any of them may be missing; a missing one is skipped.
struct ScanChrome {
    QPointer<QLabel> status_label;
    QPointer<QProgressBar> progress;
    QPointer<QLabel> phase_label;
    QPointer<QWidget> phase_ticks;   // its property "step" holds the step shown
    QPointer<QLabel> phase_word;
    QPointer<QLabel> stats_label;
    QPointer<QLabel> hero_label;     // the hero's sub-line
    QPointer<QLabel> review_label;
    QPointer<QWidget> pending_pill;
    QPointer<QAbstractButton> scan_btn;
    QPointer<QAbstractButton> pause_btn;
    QPointer<QAbstractButton> stop_btn;
    // The top bar's live scan display.
    QPointer<QLabel> hero;           // the headline
    QPointer<QWidget> pulse_dot;
    QPointer<QWidget> phase_strip;
    QPointer<QBoxLayout> drive_chip_row;
    QPointer<NumberColumn> num_box;
    QPointer<ProgressBand> band;
};

// What an automatic save of the scan writes.
struct ScanSave {
    plx_models::ScanResult sets;
    plx_persist::DigestMap md5s;
    plx_models::ScanResult false_positives;
    std::optional<plx_models::ScanResult> ai_sets;   // none: no AI pass ran, no record written
    bool complete = true;
    bool saw_hard_links = true;
};

class ScanHost {
public:
    virtual ~ScanHost() = default;

    virtual ScanChrome& scan_chrome() = 0;

    // ---- The window's scan state ----
    virtual QStringList _scan_folders() const = 0;
    virtual bool _is_scannable_dir(const QString& path) const = 0;
    virtual bool _is_cloud_folder(const QString& path) const = 0;
    virtual bool _scanning() const = 0;
    virtual void _set_scanning(bool on) = 0;
    // The window's `worker` attribute (read by the other pieces).
    virtual void _set_worker(QObject* worker) = 0;
    virtual bool _sched_scan_active() const = 0;
    virtual void _set_sched_scan_active(bool on) = 0;
    // The window's scan settings and the type boxes, as a save writes them.
    virtual BoundSettings _scan_settings() const = 0;
    // The AI similarity can run here.
    virtual bool _ai_usable() const = 0;
    // The type boxes' state for the folder watch.
    virtual void _set_watch_types(const std::vector<std::pair<QString, bool>>& types) = 0;

    // ---- Steps of a start ----
    // Aborts the AI, watch and deep passes that run; forgets the AI and deep ones.
    virtual void _stop_background_passes() = 0;
    // Forgets what removals and the deep check recorded of the last result.
    virtual void _clear_removal_records() = 0;
    // Resets the result state and the strength; answers the strength this
    // scan runs at.
    virtual int _reset_result_state() = 0;
    virtual void _remember_folder(const QString& folder) = 0;
    virtual bool _save_settings() = 0;
    // Empties the results area, the stats line, the warnings strip and the
    // search box; placeholder cards shown, footer and detect bar hidden.
    virtual void _clear_results_area() = 0;
    virtual void _refresh_result_pane() = 0;

    // ---- Results of the worker ----
    // The sets after the automatic deep check.
    virtual void _on_auto_deep_done(const plx_models::ScanResult& groups) = 0;
    // Reclaimable bytes, duplicates and live sets of the current result.
    virtual std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> _reclaimable_now() = 0;
    // Members of ordinary (not related) sets in the current result.
    virtual std::int64_t _set_members_now() = 0;
    virtual bool _has_sets() const = 0;
    // The walk met hard-linked files (the result's counts read it).
    virtual void _set_saw_hard_links(bool on) = 0;

    // ---- Notices ----
    virtual void _show_warning(const QString& text, const QString& action_label = {},
                               const std::function<void()>& action = {}) = 0;
    virtual void _dismiss_warnings() = 0;
    // The scan setup at its section for a smaller scan.
    virtual void _open_shrink_routes() = 0;

    // ---- The run window and the scrim ----
    // A new scan run window (a ScanRunDialog); null: none is shown.
    virtual QWidget* _open_run_window() = 0;
    virtual void _show_scan_scrim(bool on) = 0;

    // ---- The end of a scan ----
    // The result arrival saw the scan through to its end.
    virtual bool _scan_was_complete() const = 0;
    // The empty state is on screen.
    virtual bool _empty_shown() const = 0;
    virtual void _set_empty(const QString& icon, const QString& text, const EmptyArgs& args) = 0;
    virtual void _set_results_chrome_visible(bool on) = 0;
    virtual void _remove_scan_skeletons() = 0;
    // The Scan button enabled by the type rule.
    virtual void _update_scan_enabled() = 0;
    virtual void _sync_num_column() = 0;
    virtual void _sync_apply_strength_btn() = 0;
    virtual void _clear_drive_chips() = 0;
    // What loosening the strength reads: the last scan looked for similar
    // images and kept its files; the slider's (minimum, value), none without
    // a slider; the strength the shown sets were made at.
    virtual bool _scanned_similar() const = 0;
    virtual bool _has_scanned_infos() const = 0;
    virtual std::optional<std::pair<int, int>> _slider_min_value() const = 0;
    virtual std::optional<int> _applied_sim() const = 0;
    virtual void _set_slider_value(int value) = 0;
    // Adds a folder or drive to the list (the folder picker).
    virtual void choose_folder() = 0;
    // ---- After-scan automations ----
    virtual QString _saved_scan_dir() const = 0;
    virtual QString _default_scan_name() const = 0;
    virtual ScanSave _scan_to_save() const = 0;
    virtual void _remember_saved_scan(const QString& path) = 0;
    virtual void _offer_consolidate_after_scan() = 0;

    // ---- Display routines of the live scan ----
    virtual void _set_hero(const QString& headline, const QString& sub) = 0;
    virtual void _hero_sub(const QString& text) = 0;
    virtual void _sync_phase_strip() = 0;
    virtual void _sync_num_rail(std::int64_t current, std::int64_t total) = 0;
    virtual void _sync_scan_band(std::int64_t current = 0, std::int64_t total = 0) = 0;
    virtual void _set_band_state(const QString& state) = 0;
    virtual void _sync_rail_progress() = 0;
    virtual void _note_drive_counts(const std::vector<std::pair<QString, std::int64_t>>& drives) = 0;
    virtual std::int64_t _quantize_eta(std::int64_t seconds) = 0;
    virtual void _start_pulse() = 0;
    virtual void _stop_pulse() = 0;
    virtual void _set_detection_locked(bool locked) = 0;
    virtual void _set_pause_icon(QAbstractButton* button, bool paused) = 0;
    // The more-actions menu's actions that a scan locks.
    virtual QList<QPointer<QAction>> _scan_lock_actions() = 0;
    virtual void _sync_bar_pill() = 0;

protected:
    ScanHost() = default;
};

}  // namespace plx_ui
