// What the window offers feature code through the host interfaces of
// ui/kit/host: its settings, the protection test, the keep rule, message
// boxes and native pickers.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "ui/kit/clear_cache_dialog.h"
#include "ui/services/path_keys.h"
#include "ui/services/settings_file.h"
#include "core/data_home.h"
#include "store/preference_db.h"

#include <QThread>

namespace plx_ui {

// Answers feature code from the window's own state and passes protection questions to the
// protection controller. The busy tests read live worker pointers and flags, so an answer holds
// only for the moment of asking. The preference store can be closed and is opened again on the
// next request, with pref_db_closed_ linking the two steps. Questions and file pickers go to
// short-lived helper objects, with the window as parent when the caller gives none.
bool MainWindow::_scan_worker_running() const { return scan.worker && scan.worker->isRunning(); }
// Tests only that a worker is set, not that its thread is running, unlike the scan test above.
bool MainWindow::_busy_worker_set() const { return !scan._busy_worker.isNull(); }
bool MainWindow::_removal_in_progress() const { return results._removal_in_progress(); }
bool MainWindow::_result_being_taken_in() const { return results._applying_scan_result || _saved_scan_loading(); }

void MainWindow::_close_own_stores() {
    // With no store open the flag stays as it was, so _pref_store does not later open one that was
    // never there.
    if (!removal._pref_db) return;
    removal._pref_db.reset();
    pref_db_closed_ = true;
}

// Opens the store again only after _close_own_stores has closed it. The result may be null, and
// the window keeps ownership: the pointer is dead after the next close, so callers should ask
// again rather than keep it.
plx_cache::PreferenceDB* MainWindow::_pref_store() {
    if (!removal._pref_db && pref_db_closed_) {
        // Cleared before the attempt, so a failed opening is tried once and not repeated on each
        // call; later calls then return null.
        pref_db_closed_ = false;
        try {
            removal._pref_db = std::make_unique<plx_cache::PreferenceDB>(plx_const::PREF_DB_PATH());
        } catch (const std::exception& e) {
            PLX_DEBUG("preference store not opened again: %1", QString::fromUtf8(e.what()));
        }
    }
    return removal._pref_db.get();
}

bool MainWindow::_save_settings() { return save_config(_collect_settings()); }

bool MainWindow::_path_is_protected(const QString& path) { return protection_->_path_is_protected(path); }
bool MainWindow::_photo_is_own_protected(const QString& path) { return protection_->_photo_is_own_protected(path); }
bool MainWindow::_toggle_photo_protected(const QString& path) { return protection_->_toggle_photo_protected(path); }
void MainWindow::_protect_folder_path(const QString& path) { protection_->_protect_folder_path(path); }

bool MainWindow::manage_protected() {
    protection_->manage_protected();
    return true;
}

bool MainWindow::_show_clear_dialog() {
    // The qualifier is needed: inside the class the bare name finds this member, which takes no
    // arguments, and not the free function.
    plx_ui::_show_clear_dialog(this, *this, this);
    return true;
}

QMessageBox::StandardButton MainWindow::ask(QWidget* parent, const AskRequest& request) {
    // Goes straight to the message box and ignores the asker seam; code that should respect the
    // seam gets its asker from box_asker.
    return BoxAsker().ask(parent ? parent : this, request);
}

Asker& MainWindow::box_asker() { return seams_.asker ? *seams_.asker : static_cast<Asker&>(*this); }

QString MainWindow::pick_folder(QWidget* parent, const QString& caption, const QString& start) {
    // As in the pickers below, a null parent becomes the window, so the dialog still has an owner
    // to stay above.
    return NativePicker().pick_folder(parent ? parent : this, caption, start);
}

QString MainWindow::pick_open_file(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter) {
    return NativePicker().pick_open_file(parent ? parent : this, caption, start, filter);
}

QStringList MainWindow::pick_open_files(QWidget* parent, const QString& caption, const QString& start,
                                        const QString& filter) {
    return NativePicker().pick_open_files(parent ? parent : this, caption, start, filter);
}

QString MainWindow::pick_save_file(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter) {
    return NativePicker().pick_save_file(parent ? parent : this, caption, start, filter);
}

}  // namespace plx_ui
