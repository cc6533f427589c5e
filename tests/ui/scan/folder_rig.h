/*
 * Wires the real folder list and folder intake to widgets and hosts that only note what they are
 * asked, so a test can drive both and read back the effects. Both objects work on the same two
 * string lists held by the rig, and the list gets a pointer to the intake once both exist. Dialogs
 * do not run: a callback chosen by the test answers for them, and without one they count as
 * rejected.
 */
#pragma once
// The folder intake and folder list over their own lists and widgets, with a
// fake window that records what it is asked and recording kit hosts.

#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "ui/kit/folder_item.h"
#include "ui/kit/host/toast_host.h"
#include "ui/scan/folder_intake.h"
#include "ui/scan/folder_list.h"
#include "ui/scan/scan_model.h"
#include "ui/support/recording_hosts.h"

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include <memory>

namespace plx_test {

class RecordingToasts final : public plx_ui::ToastHost {
public:
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        // The kind comes first, so one string comparison checks both, as in "info: some text"; the
        // last two arguments are dropped.
        shown << kind + QStringLiteral(": ") + text;
    }
    QStringList shown;
};

class FakeFolderWindow final : public plx_ui::FolderHost {
public:
    bool _scan_in_progress() const override { return scanning; }
    void start_scan() override { calls << QStringLiteral("start_scan"); }
    void _show_scan_scrim(bool on) override { calls << (on ? QStringLiteral("scrim on") : QStringLiteral("scrim off")); }
    QDialog* _make_setup_dialog(std::optional<int> section) override {
        calls << QStringLiteral("setup at %1").arg(section ? QString::number(*section) : QStringLiteral("-"));
        return new QDialog;
    }
    // Only "skip" has a section, 3; another key gives no value, which the setup call records as
    // "setup at -".
    std::optional<int> _setup_section_index(const QString& key) override {
        return key == QLatin1String("skip") ? std::optional<int>(3) : std::nullopt;
    }
    void _setup_folders_changed(int count) override { setup_counts.push_back(count); }
    plx_models::SetListPtr _current_sets() const override { return sets; }
    QComboBox* _folder_filter_combo() override { return combo; }
    void _toggle_folder_protected(const QString& folder) override { calls << QStringLiteral("toggle ") + folder; }
    void _paint_folder_lock(QListWidgetItem* row) override { painted << plx_ui::_folder_of(row); }
    QStringList _run_folder_tree(const QStringList& roots) override {
        tree_roots = roots;
        return tree_answer;
    }
    // This call and the two below share one counter, so one run of all three adds 3, whatever
    // their order.
    void _restart_folder_watch() override { ++after_rebuild; }
    void _refresh_folder_counts() override { ++after_rebuild; }
    void _start_drive_probe() override { ++after_rebuild; }

    bool scanning = false;
    QStringList calls, painted, tree_roots, tree_answer;
    std::vector<int> setup_counts;
    plx_models::SetListPtr sets;
    QComboBox* combo = nullptr;
    int after_rebuild = 0;
};

struct FolderRig {
    explicit FolderRig(plx_ui::FolderSeams seams = {}) {
        w.folders_list = new QListWidget(&window);
        w.folders_list->setObjectName(QStringLiteral("FolderList"));
        w.clear_folders_btn = new QPushButton(&window);
        w.subfolders_btn = new QPushButton(&window);
        w.recent_btn = new QPushButton(&window);
        w.add_drive_btn = new QPushButton(&window);
        // The callback looks up on_dialog when a dialog runs, so a test may set it after building
        // the rig. A runner passed in by the test is kept.
        if (!seams.run_dialog)
            seams.run_dialog = [this](QDialog* d) { return on_dialog ? on_dialog(d) : int(QDialog::Rejected); };
        const plx_ui::FolderHosts hosts{host, toasts, asker, picker, busy, settings};
        // The list must exist before the intake, which takes a reference to it; set_intake then
        // closes the circle.
        list = std::make_unique<plx_ui::FolderList>(plx_ui::FolderLists{folders, recent}, w, hosts, &window,
                                                    std::move(seams));
        intake = std::make_unique<plx_ui::FolderIntake>(plx_ui::FolderLists{folders, recent}, *list, hosts, &window);
        list->set_intake(intake.get());
    }
    // The notices of every kind: toasts and message-box titles, in order.
    QStringList notices() const {
        // All toasts come before all box titles, even if a box was shown first.
        QStringList out = toasts.shown;
        for (const auto& a : asker.asked) out << QStringLiteral("box: ") + a.title;
        return out;
    }

    QStringList folders, recent;
    plx_ui::ScanModelWidgets w;
    FakeFolderWindow host;
    RecordingToasts toasts;
    RecordingAsker asker;
    RecordingPicker picker;
    RecordingBusyHost busy;
    RecordingSettingsHost settings;
    QWidget window;
    std::function<int(QDialog*)> on_dialog;
    // Declared after the lists, hosts and window they were given, so they are destroyed before
    // them.
    std::unique_ptr<plx_ui::FolderList> list;
    std::unique_ptr<plx_ui::FolderIntake> intake;
};

}  // namespace plx_test
