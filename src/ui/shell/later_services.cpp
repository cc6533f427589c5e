// What the window hands on to the result cards, the removal road and the
// auxiliary windows.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/results/keeper.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/view_bridge.h"

namespace plx_ui {

// ---- Result cards --------------------------------------------------------------------
// Learning stays on (its default) until the settings restore reads "learn_keep".
void MainWindow::_refresh_learn_weights() { refresh_learn_weights(removal._pref_db.get(), opts._learn_keep); }

// ---- Results rendering ---------------------------------------------------------------
bool MainWindow::_rerender_preserving_marks(bool panel) {
    view_bridge_->_rerender_preserving_marks(panel);
    return true;
}

// ---- Removal (undo and redo: undo_bridge.cpp) ---------------------------------------
void MainWindow::delete_selected() { removal_bridge_->road().delete_selected(); }
void MainWindow::delete_selected(const ViewerRemoval& request) {
    DeleteOptions options;
    options.expand_auto = request.expand_auto;
    options.force_move = request.force_move;
    options.allow_last_copy = request.allow_last_copy;
    if (request.preselected) {
        std::vector<RoadItem> items;
        items.reserve(request.preselected->size());
        for (const InfoRef& ref : *request.preselected) items.push_back(road_item(ref.info));
        options.preselected = std::move(items);
    }
    removal_bridge_->road().delete_selected(options);
}

// ---- Auxiliary windows ---------------------------------------------------------------
void MainWindow::_show_resource_monitor() { show_resource_monitor(this, drives._res_monitor); }
bool MainWindow::_monitor_scan_running() const { return _scan_worker_running(); }

}  // namespace plx_ui
