// The window's side panel: the frame the central assembly places, and what
// the panel reads of the results review.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "ui/shell/panel/side_panel.h"

namespace plx_ui {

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

}  // namespace plx_ui
