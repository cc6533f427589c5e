// The folder watch inside the window: its controller over the window's
// bridge, state and the two timers the window made, and the window's watch
// entry points under their documented names.

#include "ui/automation/watch_controller.h"
#include "ui/kit/small_controls.h"
#include "ui/shell/main_window.h"
#include "ui/shell/watch_bridge.h"

namespace plx_ui {

void MainWindow::_make_watch_control() {
    watch_bridge_ = std::make_unique<WatchBridge>(*this, seams_.asker ? *seams_.asker : static_cast<Asker&>(*this));
    WatchDeps deps;
    deps.host = watch_bridge_.get();
    deps.state = &watch;
    deps.sweep = timers._watch_timer;
    deps.settle = timers._fs_debounce;
    watch_controller_ = new WatchController(std::move(deps), this);
}

void MainWindow::_watch_tick() { watch_controller_->_watch_tick(); }

bool MainWindow::_on_watch_clicked() {
    watch_controller_->_on_watch_clicked(scan_model.watch_cb && scan_model.watch_cb->isChecked());
    return true;
}

void MainWindow::_restart_folder_watch() { watch_controller_->_restart_fs_watch_if_live(); }

}  // namespace plx_ui
