// The window's side of folder intake and the folder list: it holds the two
// controllers, forwards its drag events, shortcuts and the scan model's
// buttons to them, and answers what they ask of it.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "ui/windows/window_openers.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMenu>

namespace plx_ui {

// Wires the window to two controllers, one for the folder list and one for folder intake, and
// passes each request on to the one that owns it. The controllers call back through the host
// references collected here, and the later methods answer those calls from the protection
// controller, the drive probe and the window's own widgets. The list is built first because the
// intake takes it by reference, and set_intake then closes the loop. The forwarders use both
// pointers unchecked, so this has to run before any of them.
void MainWindow::_make_folder_controllers() {
    // The window itself fills the host roles, but a seam can stand in for the asker and for the
    // busy host. The casts give both arms of each choice the same reference type, so a reference
    // is chosen and nothing is copied.
    FolderHosts hosts{*this, *this, seams_.asker ? *seams_.asker : static_cast<Asker&>(*this), *this,
                      seams_.busy ? *seams_.busy : static_cast<BusyHost&>(*this), *this};
    folder_list_ = std::make_unique<FolderList>(FolderLists{lists.folders, lists.recent_folders}, scan_model, hosts,
                                                this, seams_.folders);
    intake_ = std::make_unique<FolderIntake>(FolderLists{lists.folders, lists.recent_folders}, *folder_list_, hosts,
                                             this);
    // The list gets a plain pointer; intake_ keeps the ownership.
    folder_list_->set_intake(intake_.get());
}

// ---- Forwarded ----------------------------------------------------------------------------

bool MainWindow::_is_scannable_dir(const QString& path) const { return FolderIntake::_is_scannable_dir(path); }
void MainWindow::_set_folder(const QString& folder, bool refresh, bool during_scan) {
    intake_->_set_folder(folder, refresh, during_scan);
}
void MainWindow::_refresh_folders_list() { folder_list_->_refresh_folders_list(); }
void MainWindow::_refresh_folder_filter() { folder_list_->_refresh_folder_filter(); }
void MainWindow::choose_subfolders(const QString& root) { folder_list_->choose_subfolders(root); }
void MainWindow::_remember_folder(const QString& folder) { folder_list_->_remember_folder(folder); }
void MainWindow::_paste_folders() { intake_->_paste_folders(); }
void MainWindow::add_folder_and_setup() { intake_->add_folder_and_setup(); }
std::optional<int> MainWindow::open_scan_setup() { return intake_->open_scan_setup(); }
std::optional<int> MainWindow::scan_button_clicked() { return intake_->scan_button_clicked(); }
void MainWindow::_open_shrink_routes() { intake_->_open_shrink_routes(); }
void MainWindow::_scan_my_pictures() { intake_->_scan_my_pictures(); }

// The constant true says that the request was passed on, not that a folder was chosen; the bool
// wrappers below work the same way.
bool MainWindow::choose_folder() {
    intake_->choose_folder();
    return true;
}
bool MainWindow::choose_archives() {
    intake_->choose_archives();
    return true;
}
// Passes no root, unlike choose_subfolders(root) above, which names the folder to start from.
bool MainWindow::_choose_subfolders() {
    folder_list_->choose_subfolders();
    return true;
}
bool MainWindow::_show_recent_menu() {
    folder_list_->_show_recent_menu();
    return true;
}
bool MainWindow::_show_folder_menu(const QPoint& at) {
    folder_list_->_folder_list_context(at);
    return true;
}
bool MainWindow::_clear_all_folders() {
    folder_list_->_clear_all_folders();
    return true;
}
bool MainWindow::_show_drive_menu() {
    folder_list_->_show_drive_menu();
    return true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) { intake_->dragEnterEvent(event); }
// The intake is told only that the drag has left, so the event itself still goes to QMainWindow.
// Enter and drop events go to the intake alone, which has to accept or ignore them.
void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    intake_->dragLeaveEvent();
    QMainWindow::dragLeaveEvent(event);
}
void MainWindow::dropEvent(QDropEvent* event) { intake_->dropEvent(event); }

// ---- What the folder controllers ask ------------------------------------------------------

plx_models::SetListPtr MainWindow::_current_sets() const { return results.current_groups; }
void MainWindow::_toggle_folder_protected(const QString& folder) { protection_->_toggle_folder_protected(folder); }
void MainWindow::_paint_folder_lock(QListWidgetItem* row) { protection_->_paint_folder_lock(row); }
QStringList MainWindow::_run_folder_tree(const QStringList& roots) { return run_folder_tree(roots, this); }

// A language switch builds the central tree again, so ask for the combo each time rather than keep
// the pointer.
QComboBox* MainWindow::_folder_filter_combo() { return top.folder_filter_combo; }
void MainWindow::_refresh_folder_counts() { drive_probe_->_refresh_folder_counts(); }
// Until the drive probe exists, a folder counts as not offline.
bool MainWindow::_folder_offline(const QString& path) const { return drive_probe_ && drive_probe_->offline(path); }

}  // namespace plx_ui
