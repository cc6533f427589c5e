// The builders of the title bar and the width grip, and the window's own
// pieces that are not built yet, in their plainest form: each operation does
// the least that keeps the window whole, logging at debug level. Every one is
// a stand-in: the piece that builds the icons and cursors and the shortcuts
// window replaces its part here.

#include "ui/shell/main_window.h"

#include "core/log.h"

namespace plx_ui {

namespace {

void stand_in(const char* what) { PLX_DEBUG("stand-in: %1 is not built yet", QString::fromLatin1(what)); }

}  // namespace

// ---- Builders of the central tree ---------------------------------------------------

QWidget* MainWindow::_make_title_bar() { return new TitleBar(this); }

QWidget* MainWindow::_make_sidebar_grip(QWidget* parent) { return new SidebarGrip(this, parent); }

// ---- Construction steps of later pieces ---------------------------------------------

void MainWindow::_apply_icons() { stand_in("_apply_icons"); }
void MainWindow::_apply_pointer_cursors() { stand_in("_apply_pointer_cursors"); }

// ---- Scan control reached from shortcuts and timers ---------------------------------

void MainWindow::_show_shortcuts() { stand_in("_show_shortcuts"); }

void MainWindow::_focus_search() {
    if (central.search_box) central.search_box->setFocus(Qt::ShortcutFocusReason);
    else stand_in("_focus_search");
}

}  // namespace plx_ui
