#pragma once
// ScanController: the one road from the listed folders and the scan options
// to a running ScanWorker, and everything the window does while it runs:
// the handlers of the worker's signals with the live scan state they keep,
// pause, resume and stop with the kill of the worker's process pool, the
// lost folders of a running scan and the 1200 ms found line.
//
// The shell holds one and reaches it by name; the controller reaches the
// window only through ScanHost and the kit's hosts. It owns the worker (kept
// after its scan, so its answers describe the last scan) and ends a running
// one when it is destroyed.
//
// GUI thread only; the worker's signals arrive queued (`done`'s sets are
// made ready on the worker's thread first: see wire).

#include "core/models.h"
#include "pipeline/scan_options.h"
#include "ui/kit/empty_state.h"
#include "ui/services/settings_values.h"
#include "pipeline/scan_worker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace plx_platform {
class WorkerLauncher;
}

namespace plx_ui {

class Asker;
class BusyHost;
class ScanRunDialog;
class ResultsHost;
class ScanHost;
class ToastHost;
struct ScanModelWidgets;

inline constexpr int FOUND_LINE_MS = 1200;
inline constexpr double PROGRESS_MIN_GAP_S = 0.2;
inline constexpr int UNREACHABLE_SHOWN = 6;
inline constexpr int KILL_SWEEP_MS = 200;
inline constexpr int KILL_RETRIES = 6;
inline constexpr double REAP_BUDGET_S = 1.0;
inline constexpr double REAP_WAIT_S = 0.15;
inline constexpr double DAY_S = 86400.0;

// The live state of one scan, reset by start_scan.
struct ScanLive {
    QString _scan_status_msg;
    int _scan_step = -1;                   // -1, then 0 find, 1 read, 2 match, 3 double-check
    double _scan_started_at = 0.0;         // monotonic seconds
    double _scan_step_at = 0.0;
    std::map<int, double> _scan_step_took;
    QString _scan_current;
    double _scan_rate = 0.0;
    double _scan_known = 0.0;
    std::int64_t _scan_eta = 0;
    std::int64_t _scan_walking = 0;
    std::optional<std::int64_t> _scan_walked;
    std::int64_t _scan_file_total = 0;
    std::int64_t _scan_cloud_skipped = 0;
    std::int64_t _scan_walk_errors = 0;
    QStringList _scan_caps_broken;
    bool _scan_saw_hard_links = false;
    std::optional<plx_workers::ScanStats> _last_scan_stats;
    // The files in no set, as the stats line gave them once the scan ended.
    std::optional<std::int64_t> _stats_unique;
    QStringList _scan_roots_lost;
    bool _deep_refine_pending = false;
    double _deep_t0 = 0.0;
    std::optional<double> _last_prog_ui;
    // A count that came within PROGRESS_MIN_GAP_S of the last one shown: it
    // is shown when the gap ends, unless a newer one or the next phase comes.
    struct PendingProgress {
        qint64 current = 0, total = 0;
        QString msg;
    };
    std::optional<PendingProgress> _prog_pending;
    bool _prog_flush_armed = false;
    QString _scan_beat;                    // the worker's beat text while the count stands
    std::optional<double> _scan_start_time;
    QStringList _scan_folders_snapshot;
    bool _sleep_held = false;
    bool _prog_was_busy = false;
};

// What the controller works with; every pointer must outlive it.
struct ScanControllerDeps {
    ScanHost* host = nullptr;
    ToastHost* toasts = nullptr;
    Asker* asker = nullptr;
    BusyHost* busy = nullptr;
    ResultsHost* results = nullptr;
    ScanModelWidgets* widgets = nullptr;   // force_rescan_cb
    QWidget* box_parent = nullptr;
    // Seams; empty: the program's own.
    std::function<plx_workers::ScanWorker*(const plx_workers::ScanOptions&)> make_worker;
    std::function<double()> monotonic;     // seconds
    std::function<double()> wall_now;      // seconds since the epoch
    plx_platform::WorkerLauncher* launcher = nullptr;
    std::function<void(int ms, QObject* context, std::function<void()> fire)> later;
    std::function<bool(bool on)> keep_awake;   // keep_system_awake
    std::function<bool()> has_video_decoder;   // HAS_OPENCV
    std::function<void(double seconds)> nap;   // the reaper's wait between looks
    // Trims the thumbnail cache at a scan's end; null: start_thumb_trim_detached.
    std::function<void()> trim_thumbs;
};

// Settings flag of an after-scan automation -> the key of its failure notice.
struct AutomationFailKey {
    const char* flag;
    const char* key;
};
inline constexpr AutomationFailKey AUTOMATION_FAIL_KEYS[] = {{"_auto_save_scan", "ss_auto_save_failed"}};
inline constexpr char AUTOMATION_FAIL_DEFAULT[] = "ss_auto_failed";

class ScanController final : public QObject {
    Q_OBJECT
public:
    explicit ScanController(ScanControllerDeps deps, QObject* parent = nullptr);
    // Ends a running worker: abort, pool killed, waits for the thread.
    ~ScanController() override;

    // ---- Starting ----
    void start_scan(bool silent = false);
    QWidget* open_scan_run_window();
    void _force_rescan_now();
    // The worker runs now.
    bool _worker_running() const;
    void _reap_stale_workers(double budget_s = REAP_BUDGET_S);
    // (smallest, largest) bytes of the size fields; largest 0: no bound.
    std::pair<std::int64_t, std::int64_t> _scan_size_range();
    // The worker's options as a start builds them.
    plx_workers::ScanOptions _scan_options(int sim_percent, std::pair<std::int64_t, std::int64_t> sizes) const;

    // ---- Slots of the worker's signals ----
    void _on_progress(qint64 current, qint64 total, const QString& msg);
    void _on_beat(qint64 current, qint64 total, const QString& text);
    void _on_status(const QString& msg);
    void _on_phase(const QString& phase);
    void _on_walked(qint64 n);
    void _on_stats(const plx_workers::ScanStats& s);
    void _on_telemetry(const plx_workers::Telemetry& t);
    void _on_root_lost(const QString& folder);
    void _on_failed(const QString& message);
    void _on_cancelled();

    QString _scan_phase_line() const;
    void _set_scan_sub(const QString& path, const QString& fallback = {});
    void _warn_results_are_partial(const char* key);
    void _set_more_actions_scan_locked(bool locked);
    void _retry_lost_roots();
    void _dismiss_lost_roots();
    void _pump_scan_window(bool slow = false);
    void _update_scan_found_line();
    // The lines a finished scan leaves, written again into new widgets in the
    // language now in force (a language switch builds them anew): the stats
    // line from the last scan's statistics, and the status line, which read
    // `status_was`: in the new language when it held the controller's own
    // words, else as it read. Nothing while a scan runs.
    void _restate_scan_lines(const QString& status_was);

    // ---- Pause and stop ----
    void _toggle_scan();
    void stop_scan();
    void _force_kill_pool(std::shared_ptr<plx_workers::ProcessPool> ex, int retries = KILL_RETRIES);
    void _set_pause_btn(bool paused);
    void _toggle_pause();
    bool _paused() const;

    // ---- The end of a scan (scan_end.cpp) ----
    // The way back to the idle window; safe to run twice (a stop or failure
    // runs it from its handler and again on the thread's end).
    void _scan_finished_ui();
    // After a complete scan with sets, at most once per scan: save the scan,
    // offer to consolidate, each when its setting is on.
    void _run_post_scan_automations();
    void _auto_save_scan_now();
    void _auto_consolidate_now();
    // The sub-line and actions of an empty state after a scan or regroup
    // that found nothing.
    EmptyArgs _empty_result_actions();
    // The strength lowered by LOOSEN_STEP and the sets regrouped at it.
    void _loosen_strength();
    // The scrim laid again (a new snapshot) while a run window is open.
    void _retake_scan_scrim();
    ScanRunDialog* run_dialog() const;

    plx_workers::ScanWorker* worker() const { return worker_.data(); }
    QTimer* found_line_timer() const;
    QWidget* run_window() const;
    // The window forgets a run window that is closing.
    void _release_run_window(QWidget* window);
    ScanLive live;

protected:
    // A resize of the window lays the scrim again while a run window is open.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool refused(bool silent);
    bool ask_about_unreachable(const QStringList& folders, bool silent);
    void state_controls_scanning();
    void wire(plx_workers::ScanWorker* w);
    void sweep(std::shared_ptr<plx_workers::ProcessPool> ex, int retries);
    void status_by_rule(const QString& msg);
    void set_status(const QString& text);
    // The status line in the text of `key`, remembered so that it can be
    // said again in another language.
    void set_status_key(const char* key);
    void write_stats_line(const plx_workers::ScanStats& s);
    void end_running_worker();
    double mono() const { return d_.monotonic(); }
    // The strength the empty state loosens from; none without a slider.
    std::optional<int> current_strength() const;

    ScanControllerDeps d_;
    QPointer<plx_workers::ScanWorker> worker_;
    QPointer<QTimer> res_timer_;
    QPointer<QWidget> scan_run_dlg_;
    // Armed by a start, consumed by the first automation run of the scan.
    bool automations_armed_ = false;
    // The key of the status line's text, while it reads that text.
    struct KeyedStatus {
        const char* key;
        QString text;
    };
    std::optional<KeyedStatus> keyed_status_;
};

}  // namespace plx_ui
