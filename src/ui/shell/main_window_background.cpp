// The window's background work: the tray icon and its menu and balloons,
// the folder watch's notices, the two-minute schedule check and the receipt
// of folders from the command line and from a second launch, each a
// controller of src/ui/automation over the window's BackgroundBridge.

#include "ui/automation/launch_receipt.h"
#include "ui/automation/schedule.h"
#include "ui/automation/tray.h"
#include "ui/automation/watch_notices.h"
#include "ui/kit/modal.h"
#include "ui/shell/background_bridge.h"
#include "ui/shell/main_window.h"

#include "core/log.h"

#include <QDateTime>
#include <QSystemTrayIcon>

namespace plx_ui {

void MainWindow::_make_background() {
    if (background_bridge_) return;
    background_bridge_ = std::make_unique<BackgroundBridge>(*this);
    tray_ = new TrayController(*background_bridge_, this);
    watch_notices_ = std::make_unique<WatchNotices>(*background_bridge_);
    sched_check_ = std::make_unique<ScheduleCheck>(*background_bridge_);
    LaunchReceiptSeams launch;
    if (seams_.launch) seams_.launch(launch);
    launch_receipt_ = new LaunchReceipt(*background_bridge_, std::move(launch), this);
}

void MainWindow::_build_tray() {
    _make_background();
    drives._tray = nullptr;
    if (!seams_.tray) {
        // Without a system tray there is no icon: no balloons, and a close
        // always ends the program.
        try {
            if (QSystemTrayIcon::isSystemTrayAvailable()) {
                auto* icon = new QSystemTrayIcon(this);
                connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
                    tray_->_on_activated(why == QSystemTrayIcon::DoubleClick);
                });
                connect(icon, &QSystemTrayIcon::messageClicked, this, [this] { tray_->_tray_message_clicked(); });
                drives._tray = icon;
            }
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "[tray] the tray icon could not be made; running without one");
            drives._tray = nullptr;
        }
    }
    if (!tray_->_build_tray()) drives._tray = nullptr;
}

void MainWindow::_refresh_tray_icon() {
    if (tray_) tray_->_refresh_tray_icon();
}

void MainWindow::_sched_tick() {
    if (sched_check_) sched_check_->_sched_tick();
}

void MainWindow::_install_raise_watch() {
    launch_receipt_->_install_raise_watch();
    drives._raise_watch = launch_receipt_->raise_watch();
}

int MainWindow::receive_folders(const QStringList& paths, bool scan) {
    return launch_receipt_->receive_folders(paths, scan);
}

void MainWindow::_come_to_front() {
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

bool MainWindow::check_folders_now() {
    watch_notices_->check_folders_now();
    return true;
}

QString MainWindow::next_scan_text() { return ::plx_ui::next_scan_text(sched, _wall_now()); }

double MainWindow::_wall_now() const {
    if (seams_.wall_clock) return seams_.wall_clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

bool MainWindow::_decision_open() const {
    if (seams_.decision_open) return seams_.decision_open();
    return a_window_is_being_decided_in();
}

int MainWindow::_run_watch_intro(QDialog* dialog) {
    if (!seams_.run_watch_intro) return _exec_dialog(dialog);
    const int result = seams_.run_watch_intro(dialog);
    dialog->deleteLater();
    return result;
}

}  // namespace plx_ui
