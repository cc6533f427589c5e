// The builders of the title bar and the width grip, the frameless window's
// frame on Windows, and the search focus of Ctrl+F.

#include "ui/shell/main_window.h"

#include "core/log.h"

namespace plx_ui {

// ---- Builders of the central tree ---------------------------------------------------

QWidget* MainWindow::_make_title_bar() { return new TitleBar(this); }

QWidget* MainWindow::_make_sidebar_grip(QWidget* parent) { return new SidebarGrip(this, parent); }

// ---- The frameless window's frame ---------------------------------------------------

// No window procedure is replaced: nativeEvent answers the two messages and
// passes every other one on, so the close has nothing to put back.
void MainWindow::_install_window_subclass() {
    try {
        frame_sizes_ = plx_platform::install_frame_styles(static_cast<std::uintptr_t>(winId()));
    } catch (const std::exception& e) {
        PLX_DEBUG("the window frame was not installed: %1", QString::fromUtf8(e.what()));
        frame_sizes_.reset();
    }
}

#ifdef Q_OS_WIN
bool MainWindow::nativeEvent(const QByteArray& event_type, void* message, qintptr* result) {
    if (frame_sizes_ && event_type == "windows_generic_MSG") {
        std::intptr_t answer = 0;
        if (plx_platform::answer_frame_message(message, *frame_sizes_, &answer)) {
            *result = answer;
            return true;
        }
    }
    return QMainWindow::nativeEvent(event_type, message, result);
}
#endif

// ---- Reached from shortcuts ---------------------------------------------------------

void MainWindow::_focus_search() {
    if (central.search_box) central.search_box->setFocus(Qt::ShortcutFocusReason);
}

}  // namespace plx_ui
