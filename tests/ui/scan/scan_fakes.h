/*
 * Runs the scan controller with a test in the place of the window, the user, the clock and the
 * worker thread. ControllerRig hands the fakes to the controller through ScanControllerDeps:
 * answers come from public fields set beforehand, and calls leave their traces in fields read
 * afterwards. Starting a scan makes a worker through make_worker, which keeps its options and a
 * pointer to it. That worker waits until aborted or released, so a test releases and joins it
 * before starting another scan. With the real worker, the host, toasts, asker, busy flags and
 * results are still the fakes.
 */
#pragma once
// Fakes around the scan controller: a host with real chrome widgets that
// records the display calls, toasts, a scripted asker, busy flags, a results
// host that keeps what arrives, a launcher whose live workers the test sets,
// a worker whose run() is a script, and a controller made over all of them
// with a test clock and captured delayed steps.

#include "pipeline/scan_worker.h"
#include "platform/worker_process.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/live_display.h"
#include "ui/scan/scan_host.h"
#include "ui/scan/scan_model.h"
#include "ui/support/host_fakes.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace plx_test {

// Getters answer from the fields below and setters write them, so a test can arrange and inspect
// the window without one.
class FakeScanHost final : public plx_ui::ScanHost {
public:
    FakeScanHost() {
        // The chrome points at widgets inside this same object. A test may swap a pointer after
        // construction, as the live chrome test does with the ticks; the strip, chip row and
        // number column are not set here.
        chrome.status_label = &status;
        chrome.progress = &progress;
        chrome.phase_label = &phase_label;
        chrome.phase_ticks = &ticks;
        chrome.phase_word = &phase_word;
        chrome.stats_label = &stats;
        chrome.hero_label = &hero_label;
        chrome.scan_btn = &scan_btn;
        chrome.pause_btn = &pause_btn;
        chrome.stop_btn = &stop_btn;
    }
    plx_ui::ScanChrome& scan_chrome() override { return chrome; }
    QStringList _scan_folders() const override { return folders; }
    // Every path counts as scannable unless it is listed as unreachable, so "/lib/a" works without
    // a folder on disk.
    bool _is_scannable_dir(const QString& path) const override { return !unreachable.contains(path); }
    bool _is_cloud_folder(const QString& path) const override { return cloud.contains(path); }
    bool _scanning() const override { return scanning; }
    void _set_scanning(bool on) override { scanning = on; }
    void _set_worker(QObject* w) override { worker = w; }
    bool _sched_scan_active() const override { return sched; }
    void _set_sched_scan_active(bool on) override { sched = on; }
    plx_ui::BoundSettings _scan_settings() const override { return settings; }
    void _set_watch_types(const std::vector<std::pair<QString, bool>>& t) override { watch_types = t; }
    int _reset_result_state() override {
        // Reset, save and clear write into one list, so their order can be checked and not just
        // their number.
        calls << QStringLiteral("reset");
        return ran_at;
    }
    bool _save_settings() override {
        calls << QStringLiteral("save");
        return true;
    }
    void _clear_results_area() override {
        calls << QStringLiteral("clear");
        // Clearing drops the set count as well, which is why tests set `sets` after start_scan.
        sets = 0;
    }
    void _on_auto_deep_done(const plx_models::ScanResult& g) override { deep_sets = int(g.size()); }
    std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> _reclaimable_now() override {
        // The first two numbers are fixed, 3 MiB or 3145728 bytes and 4; only the last follows
        // `sets`.
        return std::tuple<std::int64_t, std::int64_t, std::int64_t>{3 * 1048576, 4, sets};
    }
    std::int64_t _set_members_now() override { return members; }
    bool _has_sets() const override { return sets > 0; }
    void _show_warning(const QString& text, const QString& label, const std::function<void()>& action) override {
        // Text and label are joined as "text|label", and the action is kept so that a test can
        // press the button itself.
        warnings << text + u'|' + label;
        warning_actions.push_back(action);
    }
    // Only the texts are cleared. The actions stay, so after a dismissal the positions in the two
    // lists no longer match.
    void _dismiss_warnings() override { warnings.clear(); }
    void _set_hero(const QString& headline, const QString& sub) override {
        hero = headline;
        hero_sub = sub;
    }
    void _sync_rail_progress() override { ++rail_updates; }
    void _set_band_state(const QString& state) override { band = state; }
    void _note_drive_counts(const std::vector<std::pair<QString, std::int64_t>>& d) override {
        drives = d;
        if (live) live->_note_drive_counts(d);
    }
    QList<QPointer<QAction>> _scan_lock_actions() override { return {&locked_action}; }
    // With a live display set, the display routines reach it too.
    void _sync_phase_strip() override {
        if (live) live->_sync_phase_strip();
    }
    void _sync_num_rail(std::int64_t current, std::int64_t total) override {
        if (live) live->_sync_num_rail(current, total);
    }
    void _sync_scan_band(std::int64_t current, std::int64_t total) override {
        if (live) live->_sync_scan_band(current, total);
    }
    std::int64_t _quantize_eta(std::int64_t seconds) override {
        // Without a live display the seconds come back unchanged, so expected times need no
        // rounding.
        return live ? live->_quantize_eta(double(seconds)) : seconds;
    }
    void _clear_drive_chips() override {
        if (live) live->_clear_drive_chips();
    }
    void _sync_num_column() override {
        if (live) live->_sync_num_column();
    }
    // Not owned: the test creates the display and sets this pointer.
    plx_ui::LiveScanDisplay* live = nullptr;
    // The end of a scan.
    QWidget* _open_run_window() override { return open_run ? open_run() : nullptr; }
    void _show_scan_scrim(bool on) override { scrim.push_back(on); }
    bool _scan_was_complete() const override { return complete; }
    // Derived from the last text, so setting an empty state with an empty text counts as showing
    // none.
    bool _empty_shown() const override { return !empty_text.isEmpty(); }
    void _set_empty(const QString& icon, const QString& text, const plx_ui::EmptyArgs& args) override {
        empty_icon = icon;
        empty_text = text;
        empty_args = args;
    }
    void _set_results_chrome_visible(bool on) override { chrome_visible = on; }
    void _remove_scan_skeletons() override { ++skeletons_removed; }
    bool _scanned_similar() const override { return similar; }
    bool _has_scanned_infos() const override { return infos; }
    std::optional<std::pair<int, int>> _slider_min_value() const override { return slider; }
    std::optional<int> _applied_sim() const override { return applied; }
    void _set_slider_value(int value) override {
        // With no slider set the value is dropped; otherwise only the current value changes and
        // the lowest one stays.
        if (slider) slider->second = value;
    }
    void choose_folder() override { ++folder_picks; }
    QString _saved_scan_dir() const override { return save_dir; }
    QString _default_scan_name() const override { return save_name; }
    plx_ui::ScanSave _scan_to_save() const override { return to_save; }
    void _remember_saved_scan(const QString& path) override { remembered << path; }
    void _offer_consolidate_after_scan() override { ++consolidate_offers; }
    // What no test here looks at: a window without those pieces.
    bool _ai_usable() const override { return false; }
    void _stop_background_passes() override {}
    void _clear_removal_records() override {}
    void _remember_folder(const QString&) override {}
    void _refresh_result_pane() override {}
    void _set_saw_hard_links(bool) override {}
    void _open_shrink_routes() override {}
    void _update_scan_enabled() override {}
    void _sync_apply_strength_btn() override {}
    void _hero_sub(const QString&) override {}
    void _start_pulse() override {}
    void _stop_pulse() override {}
    void _set_detection_locked(bool) override {}
    void _set_pause_icon(QAbstractButton*, bool) override {}
    void _sync_bar_pill() override {}

    plx_ui::ScanChrome chrome;
    QLabel status, phase_label, phase_word, stats, hero_label;
    QWidget ticks;
    QProgressBar progress;
    QPushButton scan_btn, pause_btn, stop_btn;
    QAction locked_action;

    QStringList folders;
    QStringList unreachable, cloud;
    bool scanning = false;
    bool sched = false;
    QObject* worker = nullptr;
    plx_ui::BoundSettings settings;
    int ran_at = 90;
    int sets = 0;
    std::int64_t members = 0;
    // -1 means that no deep result has arrived, which differs from one that arrived with 0 sets.
    int deep_sets = -1;
    QStringList calls, warnings;
    std::vector<std::function<void()>> warning_actions;
    std::vector<std::pair<QString, bool>> watch_types;
    QString hero, hero_sub, band;
    int rail_updates = 0;
    std::vector<std::pair<QString, std::int64_t>> drives;
    std::function<QWidget*()> open_run;
    std::vector<bool> scrim;
    bool complete = false;
    QString empty_icon, empty_text;
    plx_ui::EmptyArgs empty_args;
    // Stays empty until the first call, so a test can tell "never set" from "set to false".
    std::optional<bool> chrome_visible;
    int skeletons_removed = 0;
    bool similar = false, infos = false;
    std::optional<std::pair<int, int>> slider;
    std::optional<int> applied;
    int folder_picks = 0;
    QString save_dir, save_name = QStringLiteral("Scan.plxscan");
    plx_ui::ScanSave to_save;
    QStringList remembered;
    int consolidate_offers = 0;
};

// Keeps each message as "kind:text", for example "warning:Could not save the scan automatically",
// and drops the action. The using line keeps the base's other toast overloads reachable, which the
// override would otherwise hide.
class FakeToasts final : public plx_ui::ToastHost {
public:
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        shown << kind + u':' + text;
    }
    QStringList shown;
};

// Answers from `answers` in order, then `fallback`.
class ScriptedAsker final : public plx_ui::Asker {
public:
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& r) override {
        // Recorded before an answer is chosen, so questions answered by the fallback are listed
        // too. With `answers` holding just No, the first question gets No and the second gets Yes.
        asked.push_back(r);
        if (answers.empty()) return fallback;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton fallback = QMessageBox::Yes;
    std::vector<plx_ui::AskRequest> asked;
};

// Three of the busy reasons can be switched on by a test; a running scan worker and an export
// always read as absent.
class FakeBusy final : public plx_ui::BusyHost {
public:
    bool _scan_worker_running() const override { return false; }
    bool _busy_worker_set() const override { return pass; }
    void _close_own_stores() override {}
    bool _removal_in_progress() const override { return removal; }
    bool _result_being_taken_in() const override { return taking_in; }
    bool _exporting() const override { return false; }
    bool pass = false, removal = false, taking_in = false;
};

class FakeResults final : public plx_test::UnofferedResultsHost {
public:
    bool _apply_scan_result(const plx_models::ScanResult& g) override {
        // Stored before on_done runs, so the callback already finds the new result in `done`.
        done.push_back(g);
        if (on_done) on_done(g);
        return true;
    }
    bool _on_exact_preview(const plx_models::ScanResult& g) override {
        previews.push_back(g);
        return true;
    }
    // Counts the regroups asked for and does no grouping, which is how the loosen tests see their
    // effect.
    bool _apply_strength() override {
        ++regroups;
        return true;
    }
    ScanResultReadier _scan_result_readier(const plx_workers::ScanWorker* w) override {
        // Null means that there is no preparation step; a test that wants one supplies `readier`.
        return readier ? readier(w) : nullptr;
    }
    std::vector<plx_models::ScanResult> done, previews;
    std::function<void(const plx_models::ScanResult&)> on_done;
    std::function<ScanResultReadier(const plx_workers::ScanWorker*)> readier;
    int regroups = 0;
};

// Workers stay live until `kills_to_end` kill_all calls have been made
// (negative: never end).
class FakeLauncher final : public plx_platform::WorkerLauncher {
public:
    // No process is ever started; the list of live workers is whatever the test put into `live`.
    std::unique_ptr<plx_platform::WorkerProcess> start(const plx_platform::WorkerStart&, QString*) override {
        return nullptr;
    }
    void kill_all() override {
        ++kills;
        // With the default of 1 the first call empties the list. With 3, two calls leave it as it
        // is and the third empties it, which lets a test follow repeated attempts.
        if (kills_to_end >= 0 && kills >= kills_to_end) live.clear();
    }
    // Ending a single process changes nothing here; only kill_all can empty the list.
    void kill(qint64) override {}
    std::vector<qint64> live_pids() override { return live; }
    std::vector<qint64> live;
    int kills = 0;
    int kills_to_end = 1;
};

// A worker whose run() is the test's script; by default it waits until it
// is aborted or released.
class ScriptedWorker final : public plx_workers::ScanWorker {
public:
    explicit ScriptedWorker(const plx_workers::ScanOptions& o) : ScanWorker(o) {}
    // Runs on the worker's thread, so whatever it shares with the test needs the care of any data
    // used by two threads.
    std::function<void(ScriptedWorker&)> script;
    // Atomic because the test's thread sets it while the worker's loop reads it.
    std::atomic<bool> release{false};

protected:
    void run() override {
        // A script replaces the default wait completely. It must watch _abort and emit its own
        // signals if the test stops the scan.
        if (script) {
            script(*this);
            return;
        }
        while (!_abort() && !release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Only an abort reports `cancelled`; a released worker just ends, with neither a result
        // nor a cancellation.
        if (_abort()) emit cancelled();
    }
};

// The controller over every fake above; with `real` over the real worker,
// launcher, clocks and timers instead.
struct ControllerRig {
    explicit ControllerRig(bool real = false) {
        host.folders = {QStringLiteral("/lib/a")};
        // Has no parent, so the destructor below deletes it.
        widgets.force_rescan_cb = new QCheckBox;
        plx_ui::ScanControllerDeps d;
        d.host = &host;
        d.toasts = &toasts;
        d.asker = &asker;
        d.busy = &busy;
        d.results = &results;
        d.widgets = &widgets;
        // The callbacks capture `this`, so the rig must stay where it was built. Changing `now` or
        // `wall` moves the controller's clocks at once.
        d.monotonic = [this] { return now; };
        d.wall_now = [this] { return wall; };
        d.launcher = &launcher;
        // Steps are stored with their delay instead of being timed. The context object is ignored,
        // so a stored step runs whether or not that object still exists.
        d.later = [this](int ms, QObject*, std::function<void()> fire) { delayed.emplace_back(ms, std::move(fire)); };
        d.keep_awake = [this](bool on) {
            // On adds 1 and off takes 1 away, so 0 after a scan means that every request was taken
            // back.
            awake += on ? 1 : -1;
            return false;
        };
        d.has_video_decoder = [this] { return decoder; };
        // Moves the clock instead of sleeping: a nap of 0.5 takes `now` from 100.0 to 100.5 and
        // costs no real time.
        d.nap = [this](double s) { now += s; };
        d.trim_thumbs = [this] { ++trims; };
        d.make_worker = [this](const plx_workers::ScanOptions& o) {
            options.push_back(o);
            auto* w = new ScriptedWorker(o);
            // The script is copied when the worker is made, so `script` must be set before
            // start_scan; a later change affects the next worker only.
            w->script = script;
            last = w;
            return w;
        };
        // Comes after the fakes are filled in and takes some of them out again. Keep-awake, the
        // decoder answer and the thumbnail trim remain counted or answered by the rig.
        if (real) {
            d.monotonic = nullptr;
            d.wall_now = nullptr;
            d.launcher = nullptr;
            d.later = nullptr;
            d.nap = nullptr;
            d.make_worker = [this](const plx_workers::ScanOptions& o) -> plx_workers::ScanWorker* {
                options.push_back(o);
                plx_workers::ScanHooks hooks;
                // Both probes are fixed at 2, so the pool does not depend on the memory or
                // processors of the machine running the test.
                hooks.pool_probes.ram_workers = [] { return 2; };
                hooks.pool_probes.logical_cpus = [] { return 2; };
                auto* w = new plx_workers::ScanWorker(o, {}, hooks);
                real_worker = w;
                return w;
            };
        }
        // Made last, once every dependency is in place, since `d` is moved away here.
        controller = std::make_unique<plx_ui::ScanController>(std::move(d));
    }
    ~ControllerRig() {
        // The order matters. The waiting worker is released first so that its thread can end, then
        // the controller goes while the fakes it points to still exist, and the checkbox is
        // deleted after its last user. Only the latest worker is released here, so a test must
        // release earlier ones itself.
        if (last) last->release = true;
        controller.reset();
        delete widgets.force_rescan_cb.data();
    }
    // Runs the delayed steps in order, each once, newest last.
    int run_delayed() {
        int n = 0;
        while (!delayed.empty()) {
            // Each step is taken off the list before it runs, because running it may add new steps
            // and move the vector's storage. Those new steps run in the same call, so one that
            // always queues itself again would never let the loop end. The delays are ignored and
            // `now` does not move.
            auto step = std::move(delayed.front());
            delayed.erase(delayed.begin());
            step.second();
            ++n;
        }
        return n;
    }

    FakeScanHost host;
    FakeToasts toasts;
    ScriptedAsker asker;
    FakeBusy busy;
    FakeResults results;
    FakeLauncher launcher;
    plx_ui::ScanModelWidgets widgets;
    double now = 100.0;
    double wall = 1'000'000'000.0;
    int awake = 0;
    int trims = 0;
    bool decoder = true;
    std::function<void(ScriptedWorker&)> script;
    std::vector<plx_workers::ScanOptions> options;
    std::vector<std::pair<int, std::function<void()>>> delayed;
    // Both worker pointers are QPointers and turn null when the worker is deleted, so a test can
    // check them before use.
    QPointer<ScriptedWorker> last;
    QPointer<plx_workers::ScanWorker> real_worker;
    // Declared after the fakes so that it is destroyed before them, as it holds pointers to them.
    std::unique_ptr<plx_ui::ScanController> controller;
};

}  // namespace plx_test
