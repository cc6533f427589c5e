// The window's openers of the auxiliary windows (welcome tour, cleanup
// wizard, ignored pairs, folder tree, power select, the settings window's
// notices) and what those windows ask of it through windows_host.h.
//
// The folder list, the folder picker, the scan start, the marking mode and
// the set cards belong to pieces built later; their stand-ins here do the
// least the openers need and say so at debug level:
//   _set_folder, choose_folder, _refresh_folders_list -> folder intake and the folder list
//   _render_remaining_pages, _materialize_slots, _markable_sets
//                                                     -> the set cards and their paging

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "core/member_key.h"
#include "i18n/i18n.h"
#include "ui/services/keep_rules.h"
#include "ui/services/path_keys.h"
#include "ui/windows/window_openers.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

namespace plx_ui {

namespace {

void stand_in(const char* what) { PLX_DEBUG("stand-in: %1 is not built yet", QString::fromLatin1(what)); }

}  // namespace

void MainWindow::_later(int ms, std::function<void()> fire) {
    if (seams_.later) seams_.later(ms, this, std::move(fire));
    else QTimer::singleShot(ms, this, std::move(fire));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (first_show_done_) return;
    first_show_done_ = true;
    if (look._seen_intro) return;
    // Not when the window was closed meanwhile, nor when the tour was
    // opened by hand before the wait ended.
    _later(INTRO_DELAY_MS, [this] {
        if (isVisible() && !look._seen_intro) _show_intro();
    });
}

// ---- Openers -------------------------------------------------------------------------

void MainWindow::_show_intro() {
    // Saved before the tour opens: however it ends, it never opens by itself again.
    look._seen_intro = true;
    try {
        if (!_save_settings()) PLX_DEBUG("the seen tour could not be saved");
    } catch (const std::exception& e) {
        PLX_DEBUG("the seen tour could not be saved: %1", QString::fromUtf8(e.what()));
    }
    run_onboarding(this);
}

void MainWindow::_show_wizard() {
    const std::optional<WizardChoice> choice = run_cleanup_wizard(this);
    if (!choice || choice->folder.isEmpty() || !QFileInfo(choice->folder).isDir()) return;
    const QString key = _under_dir_key(choice->folder);
    const bool listed = std::any_of(lists.folders.cbegin(), lists.folders.cend(),
                                    [&](const QString& f) { return _under_dir_key(f) == key; });
    if (!listed) {
        const QStringList aside = lists.folders;
        lists.folders.clear();
        _set_folder(choice->folder);
        if (lists.folders.isEmpty()) {
            lists.folders = aside;
            _refresh_folders_list();
            return;
        }
    }
    if (scan_model.auto_btn) scan_model.auto_btn->setChecked(true);
    set_mode(true);
    if (scan_model.rule_combo) scan_model.rule_combo->setCurrentIndex(std::max(0, rule_position(choice->rule)));
    toast(plx_i18n::tr("toast_wizard_scanning"), QStringLiteral("info"));
    _later(WIZARD_SCAN_DELAY_MS, [this] { start_scan(); });
}

void MainWindow::_manage_ignored_pairs() { run_ignored_pairs(this); }

void MainWindow::_open_power_select() { run_power_select(this, !scan.group_cards.empty()); }

void MainWindow::choose_subfolders(const QString& root) {
    if (scan._scanning) return;
    QStringList roots;
    for (const QString& r : root.isEmpty() ? lists.folders : QStringList{root})
        if (_is_scannable_dir(r)) roots << r;
    if (roots.isEmpty()) {
        choose_folder();
        return;
    }
    const QStringList chosen = run_folder_tree(roots, this);
    if (chosen.isEmpty()) return;
    lists.folders.removeIf([&](const QString& f) { return under_dir_any(f, roots); });
    for (const QString& folder : chosen) _set_folder(folder, false);
    _refresh_folders_list();
}

// The mode is what the buttons say: the argument is not read.
void MainWindow::set_mode(bool) { apply_current_mode(); }

bool MainWindow::_choose_subfolders() {
    choose_subfolders();
    return true;
}

bool MainWindow::_show_licenses(QWidget* over) {
    run_licenses(over ? over : this);
    return true;
}

// ---- What the windows ask of the window ----------------------------------------------

bool MainWindow::_shows_sets() const { return _has_sets_on_show(); }

bool MainWindow::_is_scannable_dir(const QString& path) const {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (info.isDir()) return true;
    return info.isFile() && plx_const::is_archive(path.toLower());
}

// ---- Stand-ins -----------------------------------------------------------------------

// The plainest intake: an existing folder (or archive) joins the list unless
// a listed one has its key; covering rules and the recent list come later.
bool MainWindow::_set_folder(const QString& folder, bool refresh) {
    stand_in("_set_folder");
    bool added = false;
    if (scan._scanning || !_is_scannable_dir(folder)) return false;
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString key = _under_dir_key(path);
    if (std::none_of(lists.folders.cbegin(), lists.folders.cend(),
                     [&](const QString& f) { return _under_dir_key(f) == key; })) {
        lists.folders << path;
        added = true;
    }
    if (refresh) _refresh_folders_list();
    return added;
}

bool MainWindow::choose_folder() {
    stand_in("choose_folder");
    return false;
}

void MainWindow::_refresh_folders_list() {
    stand_in("_refresh_folders_list");
    if (scan_model.subfolders_btn) scan_model.subfolders_btn->setEnabled(!lists.folders.isEmpty());
}


bool MainWindow::_render_remaining_pages() {
    stand_in("_render_remaining_pages");
    return true;   // nothing is paged yet, so nothing remains
}
void MainWindow::_materialize_slots() { stand_in("_materialize_slots"); }
std::vector<MarkableSet> MainWindow::_markable_sets() {
    stand_in("_markable_sets");
    return {};
}

}  // namespace plx_ui
