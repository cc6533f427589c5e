// The scan controller inside the window: made over the window's bridge and
// hosts, and the window's scan operations under their documented names.

#include "ui/scan/scan_controller.h"
#include "ui/shell/main_window.h"
#include "ui/shell/scan_bridge.h"

namespace plx_ui {

void MainWindow::_make_scan_control() {
    scan_bridge_ = std::make_unique<ScanBridge>(*this);
    ScanControllerDeps deps;
    deps.host = scan_bridge_.get();
    deps.toasts = this;
    deps.asker = seams_.asker ? seams_.asker : static_cast<Asker*>(this);
    deps.busy = this;
    deps.results = this;
    deps.widgets = &scan_model;
    deps.box_parent = this;
    if (seams_.scan_deps) seams_.scan_deps(deps);
    scan_controller_ = new ScanController(std::move(deps), this);
}

void MainWindow::start_scan(bool silent) { scan_controller_->start_scan(silent); }
void MainWindow::start_scan() { start_scan(false); }
void MainWindow::_toggle_scan() { scan_controller_->_toggle_scan(); }
void MainWindow::_toggle_pause() { scan_controller_->_toggle_pause(); }
bool MainWindow::_monitor_scan_paused() const { return scan_controller_->_paused(); }

}  // namespace plx_ui
