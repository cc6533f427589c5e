#pragma once
// Recording fakes of the window's host interfaces, for feature tests that
// must not build the main window: each remembers what it was asked and
// answers what the test scripted. Put one in a QWidget ancestor of the code
// under test (they are widgets) or hand it over directly.

#include "ui/kit/host/asker.h"
#include "ui/support/host_fakes.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/keep_rule_host.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/settings_host.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <vector>

namespace plx_test {

// Collects a settings dictionary the test fills and counts the saves.
class RecordingSettingsHost final : public QWidget, public plx_ui::SettingsHost {
public:
    plx_json::Object _collect_settings() override {
        ++collects;
        return settings;
    }
    bool _save_settings() override {
        saved.push_back(_collect_settings());
        return save_succeeds;
    }
    plx_json::Object settings;
    std::vector<plx_json::Object> saved;
    int collects = 0;
    bool save_succeeds = true;
};

// Protects exactly the paths listed; records every question.
class RecordingProtectionHost final : public QWidget, public PathTestProtectionHost {
public:
    bool _path_is_protected(const QString& path) override {
        asked << path;
        return protected_paths.contains(path);
    }
    QSet<QString> protected_paths;
    QStringList asked;
};

class RecordingKeepRuleHost final : public QWidget, public plx_ui::KeepRuleHost {
public:
    QString _keep_rule_key() const override { return rule; }
    bool _marking_is_automatic() const override { return automatic; }
    QString rule = QStringLiteral("smart");
    bool automatic = true;
};

// Offers every call (or none, with `offered` false) and records them in
// order, as "name" or "name(argument)".
class RecordingResultsHost final : public QWidget, public UnofferedResultsHost {
public:
    bool _rerender_preserving_marks(bool panel) override {
        return note(panel ? QStringLiteral("_rerender_preserving_marks(panel)")
                          : QStringLiteral("_rerender_preserving_marks"));
    }
    bool apply_current_mode() override { return note(QStringLiteral("apply_current_mode")); }
    bool _update_summary() override { return note(QStringLiteral("_update_summary")); }
    bool _clear_results() override { return note(QStringLiteral("_clear_results")); }
    bool _open_preview(const QString& path) override { return note(QStringLiteral("_open_preview(%1)").arg(path)); }
    bool _on_strength_changed(int value) override {
        return note(QStringLiteral("_on_strength_changed(%1)").arg(value));
    }
    bool _apply_strength() override { return note(QStringLiteral("_apply_strength")); }
    bool _sync_slow_hint() override { return note(QStringLiteral("_sync_slow_hint")); }
    bool _on_manual_clicked() override { return note(QStringLiteral("_on_manual_clicked")); }
    bool _on_auto_clicked() override { return note(QStringLiteral("_on_auto_clicked")); }
    bool _sync_batch_rule_label() override { return note(QStringLiteral("_sync_batch_rule_label")); }
    QStringList calls;
    bool offered = true;

private:
    bool note(const QString& call) {
        calls << call;
        return offered;
    }
};

// Busy as the test says; counts the requests to close the window's stores.
class RecordingBusyHost final : public QWidget, public plx_ui::BusyHost {
public:
    bool _scan_worker_running() const override { return scanning; }
    bool _busy_worker_set() const override { return passing; }
    void _close_own_stores() override { ++store_closes; }
    bool _removal_in_progress() const override { return removing; }
    bool _result_being_taken_in() const override { return taking_in; }
    bool _exporting() const override { return exporting; }
    bool scanning = false;
    bool passing = false;
    bool removing = false;
    bool taking_in = false;
    bool exporting = false;
    int store_closes = 0;
};

// Answers scripted buttons in order (then `fallback`) and records each box.
class RecordingAsker final : public QWidget, public plx_ui::Asker {
public:
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& request) override {
        asked.push_back(request);
        if (answers.empty()) return fallback;
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<plx_ui::AskRequest> asked;
    std::deque<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton fallback = QMessageBox::NoButton;
};

// Answers scripted paths in order (then nothing: the user cancelled) and
// records each picker as "kind: caption".
class RecordingPicker final : public QWidget, public plx_ui::Picker {
public:
    QString pick_folder(QWidget*, const QString& caption, const QString&) override {
        return next(QStringLiteral("folder: ") + caption);
    }
    QString pick_open_file(QWidget*, const QString& caption, const QString&, const QString&) override {
        return next(QStringLiteral("open: ") + caption);
    }
    QStringList pick_open_files(QWidget*, const QString& caption, const QString&, const QString&) override {
        const QString answer = next(QStringLiteral("open many: ") + caption);
        return answer.isEmpty() ? QStringList() : answer.split(QLatin1Char('\n'));
    }
    QString pick_save_file(QWidget*, const QString& caption, const QString&, const QString&) override {
        return next(QStringLiteral("save: ") + caption);
    }
    QStringList asked;
    std::deque<QString> answers;   // for pick_open_files, paths joined by line breaks

private:
    QString next(const QString& what) {
        asked << what;
        if (answers.empty()) return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace plx_test
