// Stand-ins for what the window calls of the pieces built after it: the
// result cards, the results review, removal and undo, settings and automation,
// and the auxiliary windows. Each does nothing but say so at
// debug level (and answers "not offered" where a host asks), until its own
// piece replaces it here:
//   virtualising, thumbnail queue             -> the results rendering
//   preview                                    -> the preview dialog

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

// ---- Result cards --------------------------------------------------------------------
// Learning stays on (its default) until the settings restore reads "learn_keep".
void MainWindow::_refresh_learn_weights() { refresh_learn_weights(removal._pref_db.get(), opts._learn_keep); }

// ---- Results rendering ---------------------------------------------------------------
void MainWindow::_lazy_load_visible() { stand_in("_lazy_load_visible"); }
void MainWindow::_virtualize_pass() { stand_in("_virtualize_pass"); }
void MainWindow::_enqueue_thumb(QObject*) { stand_in("_enqueue_thumb"); }
void MainWindow::_on_thumb_ready(quint64, const CardThumbResult&) { stand_in("_on_thumb_ready"); }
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
// The thumbnail jobs are counted by the results rendering.
std::pair<int, int> MainWindow::thumb_queue_state() { return {0, 0}; }

// ---- What the first show schedules ---------------------------------------------------

}  // namespace plx_ui
