// The scan setup dialog as the window opens it: made over the window's
// SetupBridge, told of folder changes while it is open.

#include "ui/shell/setup_bridge.h"

#include "core/log.h"
#include "ui/kit/setup_controls.h"
#include "ui/kit/small_controls.h"
#include "ui/scan/setup_dialog.h"
#include "ui/services/time_texts.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/automation/watch_controller.h"

#include <QSignalBlocker>

namespace plx_ui {

// Joins the scan setup dialog to the window. The bridge is made on first use as a child of the
// window, hands out pointers to the window's own option fields and forwards actions such as
// starting a scan or saving the settings. The dialog can therefore read and change live state, but
// only while the window exists. Folder changes go the other way: the window finds the open dialog
// through the bridge and tells it the new count.
SetupBridge::SetupBridge(MainWindow& window) : QObject(&window), w_(window) {}

SetupBridge::~SetupBridge() {
    // A dialog may still be there when the bridge goes, and it holds a way back to the window, so
    // it is told to let go. With no dialog the cast gives null and nothing happens.
    if (auto* dialog = qobject_cast<ScanSetupDialog*>(dlg_.data())) dialog->forget_window();
}

ScanModelWidgets& SetupBridge::scan_model() { return w_.scan_model; }

// These are addresses, not copies: a write through one changes the window's option at once, with
// no apply step in between. The structure must not be used after the window is gone.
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
    // The options have three owners: the scan options, the settings attributes and the schedule. A
    // new field has to point into the one that really holds it.
    WindowSettingsAttrs& a = w_._settings_attrs();
    ScheduleState& s = w_.sched;
    f.deep_refine = &o._deep_refine;
    f.find_empty_dirs = &o._find_empty_dirs;
    f.find_zero_byte = &o._find_zero_byte;
    f.find_system_junk = &o._find_system_junk;
    f.find_partial = &o._find_partial;
    f.big_file_bytes = &o._big_file_bytes;
    f.notif_scan_done = &a._notif_scan_done;
    f.auto_save_scan = &o._auto_save_scan;
    f.auto_consolidate = &o._auto_consolidate;
    f.confirm_over = &o._confirm_over;
    f.backup_zip = &a._backup_zip;
    f.confirm_delete = &a._confirm_delete;
    f.learn_keep = &o._learn_keep;
    f.secure_delete = &o._secure_delete;
    f.keep_tree = &o._keep_tree;
    f.clash_skip = &o._clash_skip;
    f.sched_enabled = &s._sched_enabled;
    f.sched_hours = &s._sched_hours;
    f.sched_mode = &s._sched_mode;
    f.sched_day = &s._sched_day;
    f.sched_at = &s._sched_at;
    f.sched_last = &s._sched_last;
    f.scan_setups = &s._scan_setups;
    f.scan_defaults = &o._scan_defaults;
    // The time of the scan defaults lives with the schedule, although the defaults themselves are
    // in the scan options.
    f.scan_defaults_at = &s._scan_defaults_at;
    return f;
}

// The folders are handed out as a copy, so changing the returned list does nothing to the window;
// set_folders does that. The history and the scanned photos below are references to the window's
// own lists.
QStringList SetupBridge::folders() const { return w_.lists.folders; }
const plx_json::Array& SetupBridge::scan_history() const { return w_.lists.scan_history; }
const plx_models::PhotoList& SetupBridge::scanned_infos() const { return w_.scan.scanned_infos; }
int SetupBridge::_scan_strength() const { return w_._scan_strength(); }
void SetupBridge::_set_scan_sim_override(int value) { w_.strength._scan_sim_override = value; }
void SetupBridge::start_scan() { w_.start_scan(); }
bool SetupBridge::_save_settings() { return w_._save_settings(); }
void SetupBridge::_refresh_folders_list() { w_._refresh_folders_list(); }
const BusyHost* SetupBridge::busy() const { return &w_; }
plx_json::Object SetupBridge::_collect_settings() { return w_._collect_settings(); }
void SetupBridge::_restore_settings(const plx_json::Object& cfg) { w_._restore_settings(cfg); }
void SetupBridge::set_folders(const QStringList& folders) { w_.lists.folders = folders; }
// An invalid variant means that no strength was picked. A number, even 0, would count as a choice
// for the next scan.
void SetupBridge::_clear_scan_sim_override() { w_.strength._scan_sim_override = QVariant(); }
void SetupBridge::_set_setup_reopen(int section) { w_.intake()._setup_reopen = section; }
void SetupBridge::toast(const QString& text, const QString& kind) { w_.toast(text, kind); }
void SetupBridge::set_learn_keep(bool on) { w_.set_learn_keep(on); }
bool SetupBridge::has_set_cards() const { return !w_.scan.group_cards.empty(); }
void SetupBridge::apply_current_mode() { w_.apply_current_mode(); }

void SetupBridge::_apply_watch_state() { w_.watch_control()._apply_watch_state(); }

QString SetupBridge::next_scan_text() { return w_.next_scan_text(); }

std::optional<QString> SetupBridge::sched_summary_text() { return w_.sched_summary_text(); }
bool SetupBridge::_folder_offline(const QString& path) const { return w_._folder_offline(path); }

SetupBridge& MainWindow::setup_bridge() {
    if (!setup_bridge_) setup_bridge_ = new SetupBridge(*this);
    return *setup_bridge_;
}

QDialog* MainWindow::_make_setup_dialog(std::optional<int> section) {
    auto* dialog = new ScanSetupDialog(setup_bridge(), this);
    // The optional is tested, not the number, so section 0 can be asked for. Without a section the
    // rail stays where the dialog put it.
    if (section) dialog->rail->set_index(*section);
    return dialog;
}

// Needs no open dialog, as the lookup is a static function of the dialog class.
std::optional<int> MainWindow::_setup_section_index(const QString& key) {
    return ScanSetupDialog::section_index(key);
}

void MainWindow::_setup_folders_changed(int count) {
    // With no setup dialog open the cast gives null and only the window's own parts below are
    // brought up to date.
    if (auto* dialog = qobject_cast<ScanSetupDialog*>(setup_bridge()._setup_dlg().data()))
        dialog->on_folders_changed(count);
    // The greeting of a window that has not scanned follows the folders.
    _sync_start_state();
    // The panel may not have been built yet when folders change.
    if (side_panel_) side_panel_->_refresh_empty_state();
}

}  // namespace plx_ui
