// The background passes of the results review inside the window: the busy
// overlay, the group and review views and the edited-copies pass, made over
// the window's bridge, and the ResultsHost operations that forward to them.

#include "ui/shell/main_window.h"

#include "core/file_identity.h"

#include "ui/review/busy.h"
#include "ui/review/edited_copies.h"
#include "ui/review/group_views.h"
#include "ui/shell/passes_bridge.h"
#include "ui/shell/review_bridge.h"

namespace plx_ui {

void MainWindow::_make_passes() {
    passes_bridge_ = std::make_unique<PassesBridge>(*this);
    busy_overlay_ = std::make_unique<BusyOverlay>(*passes_bridge_);
    GroupViewHosts gh;
    gh.model = &results;
    gh.chrome = review_bridge_.get();
    gh.host = passes_bridge_.get();
    gh.render = render_;
    gh.selection = selection_;
    gh.view = view_;
    gh.busy = busy_overlay_.get();
    gh.toasts = this;
    group_views_ = new GroupViews(std::move(gh), this);
    EditedCopiesHosts eh;
    eh.model = &results;
    eh.chrome = review_bridge_.get();
    eh.host = passes_bridge_.get();
    eh.busy = busy_overlay_.get();
    eh.views = group_views_;
    eh.toasts = this;
    edited_copies_ = new EditedCopies(std::move(eh), this);
}

// ---- Busy overlay ------------------------------------------------------------------------

void MainWindow::_busy_show(int total, QThread* worker) { busy_overlay_->_busy_show(total, worker); }
void MainWindow::_busy_show(const QString&, int total, QThread* worker) { busy_overlay_->_busy_show(total, worker); }
void MainWindow::_busy_update(long long done, long long total) { busy_overlay_->_busy_update(done, total); }
void MainWindow::_busy_hide() { busy_overlay_->_busy_hide(); }
void MainWindow::_busy_stop() { busy_overlay_->_busy_stop(); }

// ---- Group and review views --------------------------------------------------------------

bool MainWindow::_apply_group_view(int) { return group_views_->_apply_group_view(); }
bool MainWindow::_on_view_combo_activated(int index) {
    group_views_->_on_view_combo_activated(index);
    return true;
}
bool MainWindow::_exit_review_view() {
    group_views_->_exit_review_view();
    return true;
}
bool MainWindow::_show_unique_view() {
    group_views_->_show_unique_view();
    return true;
}
bool MainWindow::_show_false_positive_view() {
    group_views_->_show_false_positive_view();
    return true;
}
bool MainWindow::_show_cleanup_view() {
    group_views_->_show_cleanup_view();
    return true;
}
bool MainWindow::_remove_empty_folders_found() {
    group_views_->_remove_empty_folders_found();
    return true;
}
std::int64_t MainWindow::_cleanup_found_total() { return group_views_->_cleanup_found_total(); }

// ---- Edited copies -----------------------------------------------------------------------

bool MainWindow::_find_edited_copies() {
    edited_copies_->_find_edited_copies();
    return true;
}
bool MainWindow::_start_ai_glow() {
    edited_copies_->_start_ai_glow();
    return true;
}
bool MainWindow::_stop_ai_glow() {
    edited_copies_->_stop_ai_glow();
    return true;
}
bool MainWindow::_ai_worker_running() { return edited_copies_->running(); }

// The records carry the embeddings the scan made or took back from the hash
// cache, so the count is exact.
std::optional<std::int64_t> MainWindow::_ai_photos_needing_embedding() {
    const auto infos = results.scanned_infos;
    if (!infos) return std::int64_t(0);
    std::int64_t need = 0;
    for (const plx_models::PhotoPtr& info : *infos)
        if (info && !plx_const::_is_video(info->path) && info->cnn_emb().empty()) ++need;
    return need;
}

}  // namespace plx_ui
