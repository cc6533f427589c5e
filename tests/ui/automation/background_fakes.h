/*
 * Stands in for the window and its tray icon, so that background code can run with no real tray,
 * scan or clock. Tests set the public fields, which the queries return as they are, and read back
 * the calls, toasts and balloons afterwards. Nothing happens by itself: a scan start is only
 * noted, time stands still, and delayed work waits in a list until the test runs it. The folder
 * list is the exception with logic of its own, as it drops folders that another one covers.
 */
#pragma once
// A fake window for the background pieces (tray, watch notices, handovers)
// and a fake tray icon that records what it was told.

#include "ui/automation/background_host.h"
#include "ui/kit/host/tray_host.h"
#include "ui/services/path_keys.h"

#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <vector>

namespace plx_test {

// The three flags only answer queries: a balloon is recorded even when the tray is hidden or says
// that it supports none.
class FakeTray final : public plx_ui::WindowTray {
public:
    struct Balloon {
        QString title, body;
        int ms = 0;
    };
    bool available = true, visible = false, balloons = true;
    std::vector<Balloon> shown;
    QIcon icon;
    // Counts each set_icon, also one with the same picture, so a test can spot needless updates
    // that comparing icons would not show.
    int icon_sets = 0;
    // Only pointed to, not owned; it must not be used after its real owner has deleted the menu.
    QMenu* menu = nullptr;

    bool system_tray_available() const override { return available; }
    bool is_visible() const override { return visible; }
    bool supports_messages() const override { return balloons; }
    void show_message(const QString& title, const QString& body, int ms) override { shown.push_back({title, body, ms}); }
    void hide() override { visible = false; }
    void show() override { visible = true; }
    void set_icon(const QIcon& i) override {
        icon = i;
        ++icon_sets;
    }
    void set_context_menu(QMenu* m) override { menu = m; }
};

class FakeBackground : public plx_ui::BackgroundHost {
public:
    plx_ui::ScheduleValues sched;
    plx_ui::WatchState watch;
    FakeTray tray;
    // When false, _tray_icon gives null, which is the case of a window with no tray at all;
    // tray.available covers a tray object whose system has none.
    bool has_tray = true;
    // A real widget, so a QApplication must exist before this fake is made.
    QWidget window;
    bool scanning = false, worker = false, busy = false, removal = false, modal = false;
    bool notif_scan_done = true, notif_bg_only = true, notif_watch = true;
    bool sched_unseen = false;
    // Empty is a third answer besides on and off; _tray_set_watch always leaves a value.
    std::optional<bool> watch_switch = true;
    std::pair<long long, long long> reclaimable{0, 0};
    std::optional<plx_json::Object> newest_record;
    std::optional<std::pair<int, int>> sweep;
    // This pointer and the two below are the test's own objects, handed out as they are and not
    // deleted here; null until set.
    plx_ui::WatchController* controller = nullptr;
    plx_ui::ElideLabel* hint = nullptr;
    QAbstractButton* now_button = nullptr;
    bool similar = true;
    int strength = 90;
    bool no_result_yet = true;
    // Plays the user in the intro dialog: it may work the dialog's controls, and what it returns
    // becomes the dialog's result.
    std::function<int(QDialog*)> run_intro;
    QStringList folders;
    // Moves only when a test assigns it, so times worked out from it come out the same in each
    // run.
    double now = 1'700'000'000.0;
    // Calls in order: "front", "show", "alert", "quit", "scan", "silent",
    // "save", "check", "rules", "refresh", "later:<ms>".
    QStringList calls;
    // The action is kept in fire but not run; a test calls it to act as a click on the toast's
    // button.
    struct Toast {
        QString text, kind, action;
        std::function<void()> fire;
    };
    std::vector<Toast> toasts;
    // Running an entry does not remove it, so a test that fires them in several rounds has to
    // clear the list itself. An entry that calls _later again adds to this vector, so take the
    // entries out before looping over them.
    std::vector<std::function<void()>> pending;   // what _later was given

    plx_ui::ScheduleValues& _sched() override { return sched; }
    bool _scanning() const override { return scanning; }
    bool _scan_worker_running() const override { return worker; }
    bool _busy_worker_set() const override { return busy; }
    bool _removal_in_progress() const override { return removal; }
    bool _a_window_is_being_decided_in() const override { return modal; }
    int _folder_count() const override { return int(folders.size()); }
    double _sched_now() const override { return now; }
    void start_scan_silent() override { calls << QStringLiteral("silent"); }
    bool _save_settings() override {
        calls << QStringLiteral("save");
        return true;
    }
    // Stored with an empty fire, which must not be called: an empty std::function throws.
    void _sched_toast(const QString& text) override { toasts.push_back({text, QStringLiteral("info"), {}, {}}); }

    QWidget* _main_window() override { return &window; }
    void _come_to_front() override { calls << QStringLiteral("front"); }
    void _show_and_raise() override { calls << QStringLiteral("show"); }
    void _alert() override { calls << QStringLiteral("alert"); }
    void _force_quit() override { calls << QStringLiteral("quit"); }
    void start_scan() override { calls << QStringLiteral("scan"); }
    void _toast(const QString& text, const QString& kind, const QString& action_label,
                const std::function<void()>& action) override {
        toasts.push_back({text, kind, action_label, action});
    }
    plx_ui::WindowTray* _tray_icon() override { return has_tray ? &tray : nullptr; }
    bool _notif_scan_done() const override { return notif_scan_done; }
    bool _notif_bg_only() const override { return notif_bg_only; }
    bool _notif_watch() const override { return notif_watch; }
    bool _sched_unseen() const override { return sched_unseen; }
    void _set_sched_unseen(bool on) override { sched_unseen = on; }
    std::pair<long long, long long> _dup_reclaimable() override { return reclaimable; }
    std::optional<plx_json::Object> _newest_scan_record() const override { return newest_record; }
    plx_ui::WatchState& _watch_state() override { return watch; }
    plx_ui::WatchController* _watch_controller() override { return controller; }
    std::optional<bool> _watch_switch() const override { return watch_switch; }
    void _tray_set_watch(bool on) override {
        // The switch changes along with the record, so the next _watch_switch already gives the
        // new state.
        watch_switch = on;
        calls << (on ? QStringLiteral("watch:on") : QStringLiteral("watch:off"));
    }
    std::optional<std::pair<int, int>> _sweep_timer() const override { return sweep; }
    plx_ui::ElideLabel* _watch_hint_label() override { return hint; }
    QAbstractButton* _watch_now_button() override { return now_button; }
    void check_folders_now() override { calls << QStringLiteral("check"); }
    void _refresh_rules_pane() override { calls << QStringLiteral("rules"); }
    bool _similar_matching_on() const override { return similar; }
    int _scan_strength() const override { return strength; }
    bool _no_complete_result_since_start() const override { return no_result_yet; }
    int _run_watch_intro(QDialog* dialog) override {
        // With no script the answer is 0, the value of QDialog::Rejected.
        const int r = run_intro ? run_intro(dialog) : 0;
        // The dialog is taken over here, so it must come from new, and neither run_intro nor the
        // caller may delete it or use it afterwards.
        delete dialog;
        return r;
    }
    QStringList _folders() const override { return folders; }
    // Works on the text of the path alone: "/a/b/../c" becomes "/a/c", and symbolic links are not
    // followed.
    QString _folder_key(const QString& folder) override { return QDir::cleanPath(QDir(folder).absolutePath()); }
    void _set_folder(const QString& folder, bool refresh, bool during_scan) override {
        // Noted before the checks below, so a call that leaves the list unchanged is on record
        // too. The refresh and during_scan arguments have no effect here.
        calls << QStringLiteral("set_folder");
        // Covered by a listed folder: left out; listed folders inside it go.
        for (const QString& f : folders)
            if (folder == f || folder.startsWith(f + u'/')) return;
        // With /a/b and /c listed, adding /a leaves /c and /a. The slash added in both tests keeps
        // /ab from passing for a folder inside /a.
        QStringList kept;
        for (const QString& f : folders)
            if (!f.startsWith(folder + u'/')) kept << f;
        kept << folder;
        // The new folder stands last, and those kept hold their order.
        folders = kept;
    }
    void _refresh_folders_list() override { calls << QStringLiteral("refresh"); }
    void _later(int ms, std::function<void()> fire) override {
        // The delay is only recorded, as in "later:500"; no timer starts, and the order in which
        // pending entries run is up to the test.
        calls << QStringLiteral("later:%1").arg(ms);
        pending.push_back(std::move(fire));
    }
};

}  // namespace plx_test
