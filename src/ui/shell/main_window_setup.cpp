// The scan setup dialog as the window opens it: made over the window's
// SetupBridge, told of folder changes while it is open.

#include "ui/shell/setup_bridge.h"

#include "ui/kit/setup_controls.h"
#include "ui/scan/setup_dialog.h"
#include "ui/shell/main_window.h"

namespace plx_ui {

SetupBridge::SetupBridge(MainWindow& window) : QObject(&window), w_(window) {}

SetupBridge::~SetupBridge() {
    if (auto* dialog = qobject_cast<ScanSetupDialog*>(dlg_.data())) dialog->forget_window();
}

ScanModelWidgets& SetupBridge::scan_model() { return w_.scan_model; }

SetupFields SetupBridge::fields() {
    ScanOptionState& o = w_.opts;
    SetupFields f;
    f.scan_recursive = &o._scan_recursive;
    f.scan_follow_links = &o._scan_follow_links;
    f.skip_cloud = &o._skip_cloud;
    f.min_pixels = &o._min_pixels;
    f.changed_days = &o._changed_days;
    f.skip_globs = &o._skip_globs;
    f.folder_skips = &o._folder_skips;
    return f;
}

QStringList SetupBridge::folders() const { return w_.lists.folders; }
const plx_json::Array& SetupBridge::scan_history() const { return w_.lists.scan_history; }
const plx_models::PhotoList& SetupBridge::scanned_infos() const { return w_.scan.scanned_infos; }
int SetupBridge::_scan_strength() const { return w_._scan_strength(); }
void SetupBridge::_set_scan_sim_override(int value) { w_.strength._scan_sim_override = value; }
void SetupBridge::start_scan() { w_.start_scan(); }
bool SetupBridge::_save_settings() { return w_._save_settings(); }
void SetupBridge::_refresh_folders_list() { w_._refresh_folders_list(); }
const BusyHost* SetupBridge::busy() const { return &w_; }

SetupBridge& MainWindow::setup_bridge() {
    if (!setup_bridge_) setup_bridge_ = new SetupBridge(*this);
    return *setup_bridge_;
}

QDialog* MainWindow::_make_setup_dialog(std::optional<int> section) {
    auto* dialog = new ScanSetupDialog(setup_bridge(), this);
    if (section) dialog->rail->set_index(*section);
    return dialog;
}

std::optional<int> MainWindow::_setup_section_index(const QString& key) {
    return ScanSetupDialog::section_index(key);
}

void MainWindow::_setup_folders_changed(int count) {
    if (auto* dialog = qobject_cast<ScanSetupDialog*>(setup_bridge()._setup_dlg().data()))
        dialog->on_folders_changed(count);
}

}  // namespace plx_ui
