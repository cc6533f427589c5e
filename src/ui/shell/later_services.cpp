// Stand-ins for what the window calls of the pieces built after it: the
// result cards, the results review, removal and undo, settings and automation,
// and the auxiliary windows. Each does nothing but say so at
// debug level (and answers "not offered" where a host asks), until its own
// piece replaces it here:
//   tray icon                                  -> the tray and notices
//   second-launch watch                        -> the second-launch receipt
//   schedule tick                              -> scheduled scans
//   re-rendering, layout                       -> the results rendering
//   preview                                    -> the preview dialog
//   tray marks                                 -> the tray
//   accessible names                           -> icons, cursors and names

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/results/keeper.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/view_bridge.h"

namespace plx_ui {

namespace {

void stand_in(const char* what) { PLX_DEBUG("stand-in: %1 is not built yet", QString::fromLatin1(what)); }

}  // namespace

// ---- Settings and automation --------------------------------------------
void MainWindow::_build_tray() {
    stand_in("_build_tray");
    drives._tray = nullptr;   // no tray: closing never hides to one
}
void MainWindow::_install_raise_watch() {
    stand_in("_install_raise_watch");
    drives._raise_watch = nullptr;
}
void MainWindow::_sched_tick() { stand_in("_sched_tick"); }

// ---- Result cards --------------------------------------------------------------------
// Learning stays on (its default) until the settings restore reads "learn_keep".
void MainWindow::_refresh_learn_weights() { refresh_learn_weights(removal._pref_db.get(), opts._learn_keep); }

// ---- Results rendering ---------------------------------------------------------------
void MainWindow::_relayout_list_columns() { stand_in("_relayout_list_columns"); }
bool MainWindow::_rerender_preserving_marks(bool panel) {
    view_bridge_->_rerender_preserving_marks(panel);
    return true;
}
void MainWindow::_view_grid() { stand_in("_view_grid"); }
void MainWindow::_view_list() { stand_in("_view_list"); }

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

// ---- What the first show schedules ---------------------------------------------------
void MainWindow::_refresh_tray_icon() { stand_in("_refresh_tray_icon"); }
void MainWindow::_set_accessible_names() { stand_in("_set_accessible_names"); }

}  // namespace plx_ui
