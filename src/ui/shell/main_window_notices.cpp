// The window's notices: every toast goes through its NoticeController, which
// also drives the warnings strip built with the results area and the
// heartbeat's reports.

#include "ui/shell/main_window.h"

#include "ui/shell/notices.h"

#include <QFrame>

namespace plx_ui {

void MainWindow::toast(const QString& text, const QString& kind, const QString& action_label,
                       const std::function<void()>& action) {
    notices_->toast(text, kind, action_label, action);
}

void MainWindow::_show_warning(const QString& text, const QString& action_label,
                               const std::function<void()>& action) {
    notices_->_show_warning(text, action_label, action);
}

void MainWindow::_dismiss_warnings() { notices_->_dismiss_warnings(); }

// Built here until the top bar and results chrome place the strip themselves.
QWidget* MainWindow::_build_warn_bar() { return notices_->build_warn_bar(); }

void MainWindow::_heartbeat() { notices_->_heartbeat(); }

}  // namespace plx_ui
