// The window's side panel: the frame the central assembly places, and what
// the panel reads of the results review.
//
// Stand-ins until the results review builds them, each saying so at debug
// level: the marks counted by the selection summary (none yet), the views
// the result tabs open and the tab marked for the view on show.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "ui/shell/panel/side_panel.h"

namespace plx_ui {

namespace {

bool stand_in(const char* what) {
    PLX_DEBUG("stand-in: %1 is not built yet", QString::fromLatin1(what));
    return false;
}

}  // namespace

SidePanel& MainWindow::side_panel() {
    if (!side_panel_) {
        side_panel_ = new SidePanel(*this);
        side_panel_->root_offline = [this](const QString& root) { return _folder_offline(root); };
    }
    return *side_panel_.data();
}

QWidget* MainWindow::_build_sidebar() { return side_panel()._build_sidebar(); }
void MainWindow::_refresh_panel_panes() { side_panel()._refresh_panel_panes(); }
void MainWindow::_ensure_pane(QStringView key) { side_panel()._ensure_pane(key.toString()); }
void MainWindow::reclaim_scan_widgets() { side_panel().reclaim_scan_widgets(); }

// The type boxes may still toggle while the window's children go.
bool MainWindow::_update_scan_enabled() {
    if (!side_panel_) return false;
    side_panel_->_update_scan_enabled();
    return true;
}

// ---- What the panel reads of the review --------------------------------------------------

std::int64_t MainWindow::_unique_count() { return results._unique_count(); }
std::int64_t MainWindow::_cleanup_found_total() {
    return std::int64_t(results.cleanup_junk.size()) + std::int64_t(results.cleanup_empty.size());
}
bool MainWindow::_show_unique_view() { return stand_in("_show_unique_view"); }
bool MainWindow::_show_false_positive_view() { return stand_in("_show_false_positive_view"); }
bool MainWindow::_show_cleanup_view() { return stand_in("_show_cleanup_view"); }

}  // namespace plx_ui
