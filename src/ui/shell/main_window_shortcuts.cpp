// The window's 25 shortcuts, in the order they are made. F5 and Ctrl+F act
// while typing and while a removal runs; Esc acts while typing but not during
// a removal; every other key does neither.

#include "ui/shell/main_window.h"

#include "ui/shell/shortcuts.h"

namespace plx_ui {

// Ties each key to a window routine and a guard in one table, then hands the table to a
// ShortcutController made for the window. The guard says when a key is held back, and the routine
// is what it runs. Two keys may share a routine, as Ctrl+D and Ctrl+3 do for comparing.
void MainWindow::_install_shortcuts() {
    using G = ShortcutGuard;
    // Turns a member function into a plain callable. The parameter type accepts only routines that
    // take nothing and return void, and it also picks the overload: for export_report it selects
    // the version without a format, which passes an empty string on. The window and the routine
    // are captured by value, so the callables outlive this helper.
    const auto call = [this](void (MainWindow::*routine)()) { return [this, routine] { (this->*routine)(); }; };
    const std::vector<ShortcutSpec> specs = {
        {QStringLiteral("F5"), G::none, call(&MainWindow::_toggle_scan)},
        {QStringLiteral("F1"), G::guarded, call(&MainWindow::_show_shortcuts)},
        {QStringLiteral("Ctrl+F"), G::none, call(&MainWindow::_focus_search)},
        {QStringLiteral("Ctrl+A"), G::guarded, call(&MainWindow::select_all_extras)},
        {QStringLiteral("Ctrl+V"), G::guarded, call(&MainWindow::_paste_folders)},
        {QStringLiteral("Del"), G::guarded, call(&MainWindow::delete_selected)},
        {QStringLiteral("Ctrl+Z"), G::guarded, call(&MainWindow::undo_last)},
        {QStringLiteral("Ctrl+E"), G::guarded, call(&MainWindow::_nav_reveal)},
        {QStringLiteral("Ctrl+Shift+E"), G::guarded, call(&MainWindow::export_report)},
        {QStringLiteral("Ctrl+O"), G::guarded, call(&MainWindow::add_folder_and_setup)},
        {QStringLiteral("Ctrl+S"), G::guarded, call(&MainWindow::_save_results_action)},
        {QStringLiteral("Ctrl+D"), G::guarded, call(&MainWindow::_nav_compare)},
        {QStringLiteral("Ctrl+Shift+D"), G::guarded, call(&MainWindow::clear_selection)},
        {QStringLiteral("Ctrl+1"), G::guarded, call(&MainWindow::_view_grid)},
        {QStringLiteral("Ctrl+2"), G::guarded, call(&MainWindow::_view_list)},
        {QStringLiteral("Ctrl+3"), G::guarded, call(&MainWindow::_nav_compare)},
        {QStringLiteral("Ctrl+L"), G::guarded, call(&MainWindow::_nav_protect)},
        {QStringLiteral("Ctrl+,"), G::guarded, call(&MainWindow::_show_settings)},
        {QStringLiteral("Esc"), G::typing_ok, call(&MainWindow::_on_escape)},
        {QStringLiteral("J"), G::guarded, call(&MainWindow::_nav_next_group)},
        {QStringLiteral("K"), G::guarded, call(&MainWindow::_nav_prev_group)},
        {QStringLiteral("Shift+K"), G::guarded, call(&MainWindow::_nav_keep_best)},
        {QStringLiteral("X"), G::guarded, call(&MainWindow::_nav_clean_current)},
        {QStringLiteral("Ctrl+Y"), G::guarded, call(&MainWindow::redo_last)},
        {QStringLiteral("Ctrl+Shift+R"), G::guarded, call(&MainWindow::_show_resource_monitor)},
    };
    // The controller gets a function and not a flag, so it can ask about a removal at the time of
    // a key press. A value read here would stay as it was at start-up.
    shortcut_controller_ = new ShortcutController(this, [this] { return _removal_running(); }, specs);
}

}  // namespace plx_ui
