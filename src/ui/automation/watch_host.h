#pragma once
// What the folder watch needs of the main window: the watch switch, the
// folder list, the scan settings as the next scan would use them, the sets on
// show, whether anything forbids a check now, a scan worker factory, the
// settings save, messages and the side panel. Tests fake it.
//
// The texts and places where the watch speaks to the user (the hint, the
// watch rows, the explainer, the baseline note, the notice of new duplicates
// and where they turned up, the tray icon) are the window's too: it hands
// them to the watch notices and the tray.

#include "core/models.h"
#include "pipeline/scan_options.h"
#include "ui/automation/watch_signatures.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace plx_workers {
class ScanWorker;
}

namespace plx_ui {

class WatchHost {
public:
    virtual ~WatchHost() = default;

    // The watch switch; it may not exist yet.
    virtual bool _watch_switch_exists() const = 0;
    virtual bool _watch_switch_on() const = 0;
    virtual void _set_watch_switch_quietly(bool on) = 0;   // no signals

    virtual QStringList _watch_folders() const = 0;
    // The options the next full scan would start with (its strength, sizes,
    // kinds and switches); the watch changes what a check does differently.
    virtual plx_workers::ScanOptions _watch_scan_options() = 0;
    // The media kinds of the last scan started from the window, if known.
    virtual std::optional<std::vector<std::pair<QString, bool>>> _watch_types() const = 0;
    // The removal move destination; empty when none.
    virtual QString _watch_move_dest() const = 0;

    // The duplicate sets on show (or the current ones when none), and the
    // sets only the AI pass found.
    virtual plx_models::SetListPtr _watch_shown_sets() const = 0;
    virtual plx_models::SetListPtr _watch_ai_extra_sets() const = 0;
    virtual bool _scan_was_complete() const = 0;
    virtual QSet<QString> _watch_saved_baseline() const = 0;

    // A full scan, a background pass, the taking in of scan results or a
    // removal runs: no check may start beside it.
    virtual bool _watch_must_wait() const = 0;
    virtual plx_workers::ScanWorker* _make_watch_worker(const plx_workers::ScanOptions& options) = 0;

    virtual bool _save_settings() = 0;
    virtual void _watch_info_box(const QString& title, const QString& body) = 0;
    virtual void _watch_toast(const QString& text, const QString& kind) = 0;
    virtual void _refresh_panel_foot() = 0;
    // The side panel's interval and mode controls, set without signals.
    virtual void _show_watch_interval(int minutes) = 0;
    virtual void _show_watch_mode(int index) = 0;

    // What the watch tells the user.
    virtual void _update_watch_hint() = 0;
    virtual void _restate_watch_rows() = 0;
    virtual void _show_watch_intro(bool realtime, int interval) = 0;
    virtual QString _watch_baseline_note() = 0;
    virtual std::pair<QString, int> _watch_where(const QSet<QString>& new_sigs, const WatchSigMap& map,
                                                 const QSet<QString>& old_paths) = 0;
    virtual void _watch_notify(int new_sets, long long new_files, const QString& folder, int extra) = 0;
    virtual void _refresh_tray_icon() = 0;
};

}  // namespace plx_ui
