// What the window offers feature code through the host interfaces of
// ui/kit/host: its settings, the protection test, the keep rule, message
// boxes and native pickers.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "ui/services/path_keys.h"
#include "ui/services/settings_file.h"
#include "core/data_home.h"
#include "store/preference_db.h"

#include <QThread>

namespace plx_ui {

namespace {

plx_json::Array texts(const QStringList& list) {
    plx_json::Array out;
    out.reserve(list.size());
    for (const QString& s : list) out.emplace_back(s);
    return out;
}

}  // namespace

// Until the settings binding exists, the dictionary is the one loaded with
// the state this window owns laid over it: every key the window does not
// hold yet is written back as it was read, so no save loses a setting.
plx_json::Object MainWindow::_collect_settings() {
    plx_json::Object cfg = look._boot_cfg;
    cfg.insert(QStringLiteral("language"), look._language);
    cfg.insert(QStringLiteral("theme"), look._theme_mode);
    cfg.insert(QStringLiteral("high_contrast"), look._high_contrast);
    cfg.insert(QStringLiteral("seen_intro"), look._seen_intro);
    cfg.insert(QStringLiteral("folders"), texts(lists.folders));
    cfg.insert(QStringLiteral("protected"), texts(lists.protected_dirs));
    cfg.insert(QStringLiteral("protected_files"), texts(lists.protected_files));
    cfg.insert(QStringLiteral("recent"), texts(lists.recent_folders));
    cfg.insert(QStringLiteral("saved_scans"), texts(lists.saved_scans));
    cfg.insert(QStringLiteral("recent_dests"), texts(lists.recent_dests));
    cfg.insert(QStringLiteral("scan_history"), lists.scan_history);
    if (lists._watch_types) {
        plx_json::Object types;
        for (const auto& [name, on] : *lists._watch_types) types.insert(name, on);
        cfg.insert(QStringLiteral("watch_types"), std::move(types));
    }
    return cfg;
}

bool MainWindow::_scan_worker_running() const { return scan.worker && scan.worker->isRunning(); }
bool MainWindow::_busy_worker_set() const { return !scan._busy_worker.isNull(); }
bool MainWindow::_removal_in_progress() const { return results._removal_in_progress(); }
bool MainWindow::_result_being_taken_in() const { return results._applying_scan_result; }

void MainWindow::_close_own_stores() {
    if (!removal._pref_db) return;
    removal._pref_db.reset();
    pref_db_closed_ = true;
}

plx_cache::PreferenceDB* MainWindow::_pref_store() {
    if (!removal._pref_db && pref_db_closed_) {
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

bool MainWindow::_path_is_protected(const QString& path) {
    if (under_any(path, lists.protected_dirs)) return true;
    if (!lists._prot_file_keys) {
        QSet<QString> keys;
        for (const QString& file : lists.protected_files)
            if (!file.isEmpty()) keys.insert(_prot_file_key(file));
        lists._prot_file_keys = std::move(keys);
    }
    return !lists._prot_file_keys->isEmpty() && lists._prot_file_keys->contains(_prot_file_key(path));
}

QMessageBox::StandardButton MainWindow::ask(QWidget* parent, const AskRequest& request) {
    return BoxAsker().ask(parent ? parent : this, request);
}

QString MainWindow::pick_folder(QWidget* parent, const QString& caption, const QString& start) {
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
