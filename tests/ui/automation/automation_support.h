/*
 * Lets a test script what the settings code sees and then check what it did. Queries answer from
 * public fields that the test sets beforehand, and some setters write those same fields, so later
 * queries see the change. Actions on the window pass through note(), which appends to one list and
 * can be told to throw, so a test can check both order and failure. Boxes and pickers take their
 * replies from queues, front first, and have defaults for when these run out. test_seams supplies
 * fixed machine probes, so that results do not depend on the computer running the tests.
 */
#pragma once
// A fake main window for the settings window and its apply: it serves every
// host the two ask for, records each call in order as "name" or
// "name(argument)", answers message boxes and pickers as scripted, and
// stands as the dialog's parent so that host lookups find it.

#include "ui/automation/settings_dialog.h"
#include "ui/automation/settings_window_host.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/settings_host.h"
#include "ui/kit/host/toast_host.h"

#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

namespace plx_test {

// Being a QWidget, it can only be made once a QApplication exists.
class FakeSettingsWindow final : public QWidget,
                                 public plx_ui::SettingsHost,
                                 public plx_ui::SettingsWindowHost,
                                 public plx_ui::ToastHost,
                                 public plx_ui::BusyHost,
                                 public plx_ui::Asker,
                                 public plx_ui::Picker {
public:
    // ---- Scripted state ----
    plx_ui::WindowSettingsAttrs attrs;
    // Handed out by reference, as attrs and applied_ok are, so code under test changes it in place
    // and the test reads the outcome here.
    plx_json::Object boot_cfg;
    plx_json::Object collected;   // what _collect_settings answers (language laid over)
    // Written by _set_language_attr and read by _language, _collect_settings and the record of
    // _save_settings.
    QString language = QStringLiteral("en");
    bool high_contrast = false;
    bool applied_ok = false;
    // Answers both _scan_or_pass_busy and _scan_worker_running, so the two cannot be scripted
    // apart.
    bool busy = false;
    bool removing = false;
    bool sets_on_show = false;
    bool scrim_up = false;
    int del_target = 0;
    std::optional<QString> sched_summary;
    bool sched_summary_throws = false;
    // The start of a recorded call: "_set_slider" matches "_set_slider(75)", and a short prefix
    // can match several calls. It stays in force until cleared, so each later match throws again;
    // empty turns it off.
    QString throw_in;
    std::function<void(const QString&)> theme_hook;   // what a theme switch does besides being recorded             // a call that throws when made
    // One answer is used up for each box, in order; once none is left, a box answers Ok.
    std::deque<QMessageBox::StandardButton> answers;
    // One queue for the folder, open-file and save-file pickers together, so picks must be listed
    // in the order in which the code asks, whichever picker it uses.
    std::deque<QString> picks;

    // ---- Records ----
    QStringList calls;
    // Filled together with box_parents, so the same index in both means the same box. Boxes do not
    // appear in calls.
    std::vector<plx_ui::AskRequest> boxes;
    std::vector<QWidget*> box_parents;   // the parent each box was shown over
    QStringList toasts;           // "kind: text"

    // SettingsHost
    plx_json::Object _collect_settings() override {
        // The language is put in at each call, so a switch made through _set_language_attr shows
        // in the next collection.
        plx_json::Object cfg = collected;
        cfg.insert(QStringLiteral("language"), language);
        return cfg;
    }
    bool _save_settings() override {
        // Recording the language in force tells a save made before a switch from one made after
        // it: "_save_settings(en)" against "_save_settings(de)".
        note(QStringLiteral("_save_settings(%1)").arg(language));
        return true;
    }

    // SettingsWindowHost
    plx_ui::WindowSettingsAttrs& _settings_attrs() override { return attrs; }
    plx_json::Object& _boot_cfg() override { return boot_cfg; }
    QString _language() const override { return language; }
    // Only the field changes here; nothing is added to calls, so a test checks the language
    // itself. The contrast setter below works the same way.
    void _set_language_attr(const QString& code) override { language = code; }
    bool _high_contrast() const override { return high_contrast; }
    void _set_high_contrast_attr(bool on) override { high_contrast = on; }
    bool& _settings_applied_ok() override { return applied_ok; }
    bool _scan_or_pass_busy() const override { return busy; }
    bool _has_sets_on_show() const override { return sets_on_show; }
    std::optional<QString> sched_summary_text() override {
        // The throw comes before the summary is looked at, so the flag wins even when a summary is
        // set.
        if (sched_summary_throws) throw std::runtime_error("no schedule");
        return sched_summary;
    }
    void _set_thumb_pool_threads(int threads) override { note(QStringLiteral("_set_thumb_pool_threads(%1)").arg(threads)); }
    // The int makes the record "set_learn_keep(1)" or "set_learn_keep(0)".
    void set_learn_keep(bool on) override { note(QStringLiteral("set_learn_keep(%1)").arg(int(on))); }
    void _refresh_learn_weights() override { note(QStringLiteral("_refresh_learn_weights")); }
    void _apply_all_filters() override { note(QStringLiteral("_apply_all_filters")); }
    void _apply_reduce_motion() override { note(QStringLiteral("_apply_reduce_motion")); }
    void _set_theme_mode(const QString& mode) override {
        note(QStringLiteral("_set_theme_mode(%1)").arg(mode));
        // Runs after the call is recorded, so whatever the hook records comes later in the list;
        // when note() throws, the hook does not run.
        if (theme_hook) theme_hook(mode);
    }
    void _apply_theme_stylesheet() override { note(QStringLiteral("_apply_theme_stylesheet")); }
    void _refresh_themed_icons() override { note(QStringLiteral("_refresh_themed_icons")); }
    void _set_accent(const QString& colour, bool restyle) override {
        // Gives "_set_accent(#112233, restyle)" with a restyle and "_set_accent(#112233)" without
        // one.
        note(QStringLiteral("_set_accent(%1%2)").arg(colour, restyle ? QStringLiteral(", restyle") : QString()));
    }
    void _apply_font_size(int index) override { note(QStringLiteral("_apply_font_size(%1)").arg(index)); }
    void _do_language_rebuild() override { note(QStringLiteral("_do_language_rebuild")); }
    bool _live_scan_scrim() const override { return scrim_up; }
    void _show_scan_scrim(bool on) override { note(QStringLiteral("_show_scan_scrim(%1)").arg(int(on))); }
    std::pair<int, int> _slider_range() const override { return {50, 100}; }
    void _set_slider(int value) override { note(QStringLiteral("_set_slider(%1)").arg(value)); }
    void _set_size_field(bool maximum, long long bytes) override {
        // A maximum of 1048576 bytes is recorded as "_set_size_field(max, 1048576)".
        note(QStringLiteral("_set_size_field(%1, %2)").arg(maximum ? "max" : "min").arg(bytes));
    }
    int _del_target() const override { return del_target; }
    void _set_del_target(int route) override {
        // Stored before note(), so the new route stays even when the recorded call is scripted to
        // throw.
        del_target = route;
        note(QStringLiteral("_set_del_target(%1)").arg(route));
    }
    void _pin_detection_flags() override { note(QStringLiteral("_pin_detection_flags")); }
    bool _show_licenses(QWidget*) override {
        note(QStringLiteral("_show_licenses"));
        return true;
    }

    // ToastHost
    using ToastHost::toast;
    // This override would hide the other toast overloads of the base class; the using declaration
    // keeps them callable on this type.
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        // The text goes to its own list, while calls gets a bare "toast" that marks its place
        // among the other calls. The action and its label are dropped.
        toasts << kind + QStringLiteral(": ") + text;
        note(QStringLiteral("toast"));
    }

    // BusyHost
    bool _scan_worker_running() const override { return busy; }
    bool _busy_worker_set() const override { return false; }
    void _close_own_stores() override {}
    bool _removal_in_progress() const override { return removing; }
    bool _result_being_taken_in() const override { return false; }
    bool _exporting() const override { return false; }

    // Asker
    QMessageBox::StandardButton ask(QWidget* parent, const plx_ui::AskRequest& request) override {
        // Stored before an answer is chosen, so a box that falls back to Ok is on record too.
        boxes.push_back(request);
        box_parents.push_back(parent);
        if (answers.empty()) return QMessageBox::Ok;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }

    // Picker
    QString pick_folder(QWidget*, const QString&, const QString&) override { return next_pick(); }
    QString pick_open_file(QWidget*, const QString&, const QString&, const QString&) override { return next_pick(); }
    // Answers with no files and leaves the picks queue as it was.
    QStringList pick_open_files(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString pick_save_file(QWidget*, const QString&, const QString&, const QString&) override { return next_pick(); }

private:
    void note(const QString& call) {
        // Recorded before the throw, so a test finds the failing call as the last entry at that
        // moment.
        calls << call;
        if (!throw_in.isEmpty() && call.startsWith(throw_in)) throw std::runtime_error("host call failed");
    }
    QString next_pick() {
        // A null string, as Qt's own file dialogs give when cancelled.
        if (picks.empty()) return {};
        QString p = picks.front();
        picks.pop_front();
        return p;
    }
};

// Probes of an 8-core machine with 16 GiB, 1 GiB of it free, a large
// screen, no reduced-motion wish, AI matching available, a system frame.
inline plx_ui::SettingsDialogSeams test_seams() {
    // Each call builds a fresh set, so a test can replace one probe in its own copy and leave the
    // others as they are.
    plx_ui::SettingsDialogSeams s;
    s.logical_cores = [] { return std::optional<int>(8); };
    s.free_ram_gb = [] { return 1.0; };
    s.total_ram_gb = [] { return 16.0; };
    s.available_area = [] { return std::optional<QRect>(QRect(0, 0, 1600, 1000)); };
    s.frameless = false;
    s.os_reduced_motion = [] { return false; };
    s.ai_available = [] { return true; };
    return s;
}

}  // namespace plx_test
