/*
 * Shows the shared folder list and what hangs on it: the rows, the results' folder filter, and the
 * menus for recent folders, drives and a row's actions. A change edits the shared lists first,
 * then _refresh_folders_list rebuilds the view from them and informs the window. Removals are done
 * here, while additions go to the intake, whose rule may ignore or replace entries. The menus are
 * built apart from being shown, and volumes and dialogs can be supplied through the seams.
 */
#include "ui/scan/folder_list.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/folder_item.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/settings_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/labels.h"
#include "ui/kit/modal.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/scan/folder_filter.h"
#include "ui/scan/folder_intake.h"
#include "ui/scan/scan_model.h"
#include "ui/services/path_keys.h"
#include "ui/services/safe_text.h"
#include "ui/services/ui_numbers.h"
#include "ui/theme/live_palette.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace plx_ui {

namespace {

// Menu texts take "&" as a mnemonic mark: a path shows it doubled.
QString menu_text(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// `n` is passed as the number for the plural form and as grouped text for the {n} in it.
QString tr_count(std::string_view key, int n) {
    return plx_i18n::tr_n(key, n, {{"n", plx_i18n::group_num(n)}});
}

}  // namespace

// Volumes that are invalid or not ready are listed too, with their flags; callers must test these
// before they offer a root.
std::vector<VolumeInfo> mounted_volumes() {
    std::vector<VolumeInfo> out;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        out.push_back({v.rootPath(), v.displayName(), v.isValid(), v.isReady(), v.bytesAvailable(), v.bytesTotal()});
    return out;
}

// ---- The row ----------------------------------------------------------------------------

FolderRow::FolderRow(QWidget* parent) : QWidget(parent) {}

void FolderRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    set_hover(true);
}

void FolderRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    set_hover(false);
}

// Carries the hover of the whole row over to its remove button. A row that make_row has not
// finished has no button yet, and the call does nothing.
void FolderRow::set_hover(bool on) {
    if (!_x_btn) return;
    QWidget* const button[] = {_x_btn};
    mirror_state_on("rowhover", on, button);
}

// ---- The list ---------------------------------------------------------------------------

FolderList::FolderList(FolderLists lists, ScanModelWidgets& widgets, FolderHosts hosts, QWidget* window,
                       FolderSeams seams)
    : lists_(lists), w_(widgets), hosts_(hosts), window_(window), seams_(std::move(seams)) {}

// Removing, clearing and choosing sub-folders are refused while this holds. The recent folders can
// still be edited.
bool FolderList::scanning() const { return hosts_.window._scan_in_progress() || hosts_.busy._scan_worker_running(); }

// The drives menu and the intake's folder picker both read the volumes here, so a seam serves
// both.
std::vector<VolumeInfo> FolderList::volumes() const { return seams_.volumes ? seams_.volumes() : mounted_volumes(); }

// Runs a dialog and returns its result. The deletion is arranged on both ways, so callers must not
// delete it themselves. It comes later, through the event loop.
int FolderList::run(QDialog* dialog) const {
    if (seams_.run_dialog) {
        const int result = seams_.run_dialog(dialog);
        dialog->deleteLater();
        return result;
    }
    return _exec_dialog(dialog);
}

// Builds one row with its dot, path, count badge, lock and remove button. The caller places it in
// a list item, which gives it its parent.
FolderRow* FolderList::make_row(const QString& path, const QString& name) {
    Q_UNUSED(name);   // the row shows the whole path; the name is for callers that label rows
    auto* row = new FolderRow;
    row->_folder_path = path;
    row->setToolTip(_as_plain(path));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 0, 6, 0);
    layout->setSpacing(4);

    auto* dot = new QLabel(row);
    dot->setObjectName(QStringLiteral("FolderDot"));
    dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(dot, 0, Qt::AlignVCenter);

    // Cut on the left, since the end of a path tells folders apart: a narrow row shows something
    // like "…\Photos\2020".
    auto* label = new ElideLabel(row, Qt::ElideLeft);
    label->setObjectName(QStringLiteral("FolderName"));
    label->setTextFormat(Qt::PlainText);
    // Keeps the parts of a path in their order when the program runs in a right-to-left language.
    label->setLayoutDirection(Qt::LeftToRight);
    label->setText(path);
    label->setToolTip(_as_plain(path));
    label->allow_shrink();
    layout->addWidget(label, 1);

    auto* badge = new QLabel(row);
    badge->setObjectName(QStringLiteral("FolderSize"));
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Starts hidden, as a new row has no count to show yet.
    badge->hide();
    layout->addWidget(badge, 0, Qt::AlignVCenter);

    // The drawn lock where icons can be made; the lock character elsewhere.
    auto* lock = new QPushButton(row);
    lock->setObjectName(QStringLiteral("FolderLock"));
    _set_btn_icon(lock, u"lock", plx_theme::DARK()[plx_theme::Token::accent2], 12, QStringLiteral("\U0001F512"));
    lock->setCheckable(true);
    lock->setCursor(Qt::PointingHandCursor);
    lock->hide();
    layout->addWidget(lock, 0, Qt::AlignVCenter);
    // The path is captured by value, so the click does not depend on the entry in the shared list.
    // With the row as context, the connection ends when the row is deleted.
    QObject::connect(lock, &QPushButton::clicked, row, [this, path] { hosts_.window._toggle_folder_protected(path); });

    auto* remove = new QPushButton(QStringLiteral("\u2715"), row);
    remove->setObjectName(QStringLiteral("FolderRemove"));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(plx_i18n::tr("remove_folder"));
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    // Queued: the removal rebuilds the list, which deletes this row and the
    // button still inside its click.
    QObject::connect(remove, &QPushButton::clicked, row, [this, path] { _remove_folder_by_path(path); },
                     Qt::QueuedConnection);

    // Handed out at the end for code that updates the parts later; set_hover relies on _x_btn.
    row->_dot = dot;
    row->_name_label = label;
    row->_count_badge = badge;
    row->_x_btn = remove;
    row->_lock_btn = lock;
    return row;
}

// Has to follow each change of the listed folders. It rebuilds all rows instead of patching them.
// Without a list widget the rows are skipped, but the buttons, the window and the filter are still
// brought up to date.
void FolderList::_refresh_folders_list() {
    QListWidget* list = w_.folders_list;
    if (list) {
        // Deletes the items and their row widgets, so pointers to rows do not survive a refresh.
        list->clear();
        for (const QString& path : std::as_const(lists_.folders)) {
            // The name is the last part of the path: "C:\Photos\" gives "Photos" and "C:\" gives
            // "C:". For "/" nothing is left after the cut, and the whole path stands in.
            QString name = path;
            while (name.size() > 1 && (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))) name.chop(1);
            const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
            name = name.mid(cut + 1);
            if (name.isEmpty()) name = path;
            auto* item = new QListWidgetItem(list);
            item->setToolTip(_as_plain(path));
            item->setData(Qt::UserRole, path);
            FolderRow* row = intake_ ? intake_->_folder_row(path, name) : make_row(path, name);
            // As narrow as the row can be: the list then gives it its own
            // width, and a long path elides instead of scrolling sideways.
            item->setSizeHint(QSize(row->minimumSizeHint().width(), std::max(FOLDER_ROW_H, row->sizeHint().height())));
            list->setItemWidget(item, row);
            // Called once the row sits in its item, because the window gets only the item and has
            // to find the row through it.
            hosts_.window._paint_folder_lock(item);
        }
    }
    const bool any = !lists_.folders.isEmpty();
    if (w_.clear_folders_btn) w_.clear_folders_btn->setVisible(any);
    if (w_.subfolders_btn) w_.subfolders_btn->setEnabled(any);
    hosts_.window._setup_folders_changed(int(lists_.folders.size()));
    if (list) {
        if (!any) {
            // A height of zero folds the empty list away, so it leaves no blank box.
            list->setMaximumHeight(0);
        } else {
            // The hint is -1 when the list has no row to measure; that and other values too small
            // for a row fall back to the fixed height.
            int row_h = list->sizeHintForRow(0);
            if (row_h < 20) row_h = FOLDER_ROW_H;
            const int shown = std::min(int(lists_.folders.size()), FOLDER_LIST_ROWS_SHOWN);
            // Each row counts two pixels more than its height, with four for the frame: three rows
            // of 30 give 3 * 32 + 4 = 100. Beyond FOLDER_LIST_ROWS_SHOWN the height stops growing
            // and the list scrolls.
            list->setMaximumHeight(shown * (row_h + 2) + 4);
        }
    }
    // These come last because they work on the finished list: the counts, for one, go into the
    // rows built above.
    hosts_.window._restart_folder_watch();
    _refresh_folder_filter();
    hosts_.window._refresh_folder_counts();
    hosts_.window._start_drive_probe();
}

// Refills the combo from the listed folders and the sets on show, and keeps the user's choice
// where it still exists. Without sets no files are counted, and the items come from the scan
// folders alone.
void FolderList::_refresh_folder_filter() {
    QComboBox* combo = hosts_.window._folder_filter_combo();
    if (!combo) return;
    const plx_models::SetListPtr sets = hosts_.window._current_sets();
    const std::vector<FolderFilterItem> items =
        folder_filter_items(lists_.folders, sets ? files_per_folder(*sets) : std::vector<std::pair<QString, int>>{});
    // Remembered by path and not by index, since the entries move when folders come or go. Index 0
    // is "All folders" and needs no remembering.
    const QString kept = combo->currentIndex() > 0 ? combo->currentData().toString() : QString();
    {
        // A rebuild never runs the filter: only the user's pick does.
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (const FolderFilterItem& item : items) combo->addItem(item.label, item.data);
        // Stays 0, "All folders", when the remembered path is no longer among the items.
        int at = 0;
        if (!kept.isEmpty())
            for (int i = 1; i < combo->count(); ++i)
                if (combo->itemData(i).toString() == kept) {
                    at = i;
                    break;
                }
        combo->setCurrentIndex(at);
    }
    _fit_combo_popup(combo);
}

// A click on the empty part of the list finds no item, and the menu then holds only the entry that
// clears the list.
void FolderList::_folder_list_context(const QPoint& pos) {
    QListWidget* list = w_.folders_list;
    if (!list) return;
    QMenu* menu = build_folder_list_menu(list->itemAt(pos));
    menu->exec(list->viewport()->mapToGlobal(pos));
    // exec returns after the menu has closed; deleteLater leaves it alive until control is back in
    // the event loop.
    menu->deleteLater();
}

QMenu* FolderList::build_folder_list_menu(QListWidgetItem* item) {
    auto* menu = new QMenu(window_);
    if (item) {
        // Copied out of the item: the handlers below rebuild the list, which deletes the item.
        const QString folder = _folder_of(item);
        QObject::connect(menu->addAction(_micon(u"minus"), plx_i18n::tr("remove_this_folder")), &QAction::triggered,
                         menu, [this, folder] { _remove_folder_by_path(folder); });
        QObject::connect(menu->addAction(_micon(u"folder"), plx_i18n::tr("tree_title")), &QAction::triggered, menu,
                         [this, folder] { choose_subfolders(folder); });
    }
    QObject::connect(menu->addAction(_micon(u"trash"), plx_i18n::tr("clear_all_folders")), &QAction::triggered, menu,
                     [this] { _clear_all_folders(); });
    return menu;
}

// Swaps listed folders for the sub-folders ticked in the tree. An empty `root` means all listed
// folders. Roots that cannot be scanned now are left out, and when none remains the folder picker
// opens instead.
void FolderList::choose_subfolders(const QString& root) {
    if (scanning()) return;
    QStringList roots;
    for (const QString& r : root.isEmpty() ? lists_.folders : QStringList{root})
        if (FolderIntake::_is_scannable_dir(r)) roots << r;
    if (roots.isEmpty()) {
        if (intake_) intake_->choose_folder();
        return;
    }
    const QStringList chosen = hosts_.window._run_folder_tree(roots);
    // An empty answer is taken as cancelled, so unticking everything does not empty the list.
    if (chosen.isEmpty()) return;
    // The old entries must go before the new ones are set. With "C:\P" still listed, _set_folder
    // would ignore "C:\P\A" as covered.
    lists_.folders.removeIf([&](const QString& f) { return under_dir_any(f, roots); });
    if (intake_)
        for (const QString& folder : chosen) intake_->_set_folder(folder, false);
    _refresh_folders_list();
}

// Matches the exact text and not the folder key; the row and the menu pass back the text they got
// from the list.
void FolderList::_remove_folder_by_path(const QString& path) {
    if (scanning()) return;
    lists_.folders.removeAll(path);
    _refresh_folders_list();
}

void FolderList::_clear_all_folders() {
    if (scanning()) return;
    lists_.folders.clear();
    _refresh_folders_list();
}

// ---- Recent folders -------------------------------------------------------------------

QStringList remembered(QStringList recent, const QString& folder) {
    // The folder moves to the front instead of appearing twice: A, B, C with B remembered gives B,
    // A, C. Past the limit the oldest at the end drop off. The comparison is by exact text.
    recent.removeAll(folder);
    recent.prepend(folder);
    while (recent.size() > RECENT_FOLDERS_MAX) recent.removeLast();
    return recent;
}

// Changes the list in memory only; writing it is the separate step save_recent.
void FolderList::_remember_folder(const QString& folder) {
    lists_.recent_folders = remembered(lists_.recent_folders, folder);
}

void FolderList::save_recent() {
    // A failed write is logged by the settings store; the list keeps the change.
    try {
        if (!hosts_.settings._save_settings()) PLX_WARNING("the recent folders could not be saved");
    } catch (const std::exception& e) {
        PLX_WARNING("the recent folders could not be saved: %1", QString::fromUtf8(e.what()));
    }
}

void FolderList::_show_recent_menu() {
    QMenu* menu = build_recent_menu();
    // Opens under the button, or at the mouse pointer when there is no button.
    const QPoint at = w_.recent_btn ? w_.recent_btn->mapToGlobal(w_.recent_btn->rect().bottomLeft()) : QCursor::pos();
    menu->exec(at);
    menu->deleteLater();
}

QMenu* FolderList::build_recent_menu() {
    auto* menu = new QMenu(window_);
    // With nothing remembered the menu is one greyed-out line, without the entries to manage or
    // clear.
    if (lists_.recent_folders.isEmpty()) {
        menu->addAction(plx_i18n::tr("no_recent"))->setEnabled(false);
        return menu;
    }
    // A pick goes through the intake with its refresh on, so a folder that has since vanished
    // brings up the same box as any other unscannable path.
    for (const QString& folder : std::as_const(lists_.recent_folders))
        QObject::connect(menu->addAction(menu_text(folder)), &QAction::triggered, menu, [this, folder] {
            if (intake_) intake_->_set_folder(folder);
        });
    menu->addSeparator();
    QObject::connect(menu->addAction(_micon(u"gear"), plx_i18n::tr("manage_recent")), &QAction::triggered, menu,
                     [this] { _manage_recent(); });
    QObject::connect(menu->addAction(_micon(u"trash"), plx_i18n::tr("clear_recent")), &QAction::triggered, menu,
                     [this] { _clear_recent(); });
    return menu;
}

void FolderList::_clear_recent() {
    const int n = int(lists_.recent_folders.size());
    if (n == 0) return;
    AskRequest request;
    request.icon = QMessageBox::Question;
    request.title = plx_i18n::tr("clear_recent_title");
    request.text = tr_count("clear_recent_body", n);
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    // No is the default, so a quick Enter keeps the list.
    request.default_button = QMessageBox::No;
    // Anything but Yes leaves the list alone.
    if (hosts_.asker.ask(window_, request) != QMessageBox::Yes) return;
    lists_.recent_folders.clear();
    save_recent();
    hosts_.toasts.toast(plx_i18n::tr("recent_cleared"), QStringLiteral("info"));
}

// Edits the recent folders in a dialog. Each removal changes the shared list and is saved at once,
// so closing the dialog takes nothing back. A double-click adds the folder to the scan folders.
void FolderList::_manage_recent() {
    if (lists_.recent_folders.isEmpty()) {
        hosts_.toasts.toast(plx_i18n::tr("no_recent"), QStringLiteral("info"));
        return;
    }
    auto* dialog = new QDialog(window_);
    dialog->setObjectName(QStringLiteral("ManageRecent"));
    dialog->setWindowTitle(plx_i18n::tr("manage_recent"));
    dialog->resize(560, 380);
    auto* layout = new QVBoxLayout(dialog);
    auto* hint = new QLabel(plx_i18n::tr("manage_recent_help"), dialog);
    hint->setObjectName(QStringLiteral("MiniLabel"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("RecentList"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->addItems(lists_.recent_folders);
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(plx_i18n::tr("remove_selected"), dialog);
    auto* clear = new QPushButton(plx_i18n::tr("clear_all"), dialog);
    auto* close = new QPushButton(plx_i18n::tr("close"), dialog);
    for (QPushButton* b : {remove, clear, close}) b->setObjectName(QStringLiteral("Ghost"));
    buttons->addWidget(remove);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    const auto remove_selected = [this, list, dialog] {
        // The texts are gathered before the items are deleted below, because both the shared list
        // and the notice still need them.
        QStringList gone;
        for (const QListWidgetItem* item : list->selectedItems())
            if (!gone.contains(item->text())) gone << item->text();
        if (gone.isEmpty()) return;
        lists_.recent_folders.removeIf([&](const QString& f) { return gone.contains(f); });
        save_recent();
        // selectedItems() returns a list of its own, so the loop is not disturbed when an item, on
        // deletion, takes itself out of the widget.
        for (QListWidgetItem* item : list->selectedItems()) delete item;
        hosts_.toasts.toast(tr_count("toast_removed_recent", int(gone.size())), QStringLiteral("info"));
        // With nothing left to manage, the dialog closes by itself.
        if (lists_.recent_folders.isEmpty()) dialog->accept();
    };
    QObject::connect(remove, &QPushButton::clicked, dialog, remove_selected);
    // Bound to the list widget: Delete works while the list has the focus, not from the buttons.
    auto* del = new QShortcut(QKeySequence::Delete, list, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(del, &QShortcut::activated, dialog, remove_selected);
    // Clears without a question, unlike _clear_recent, and closes the dialog, as there is nothing
    // left to show.
    QObject::connect(clear, &QPushButton::clicked, dialog, [this, list, dialog] {
        lists_.recent_folders.clear();
        save_recent();
        list->clear();
        hosts_.toasts.toast(plx_i18n::tr("recent_cleared"), QStringLiteral("info"));
        dialog->accept();
    });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, [this, dialog](QListWidgetItem* item) {
        // The text is copied and the dialog closed first, so a box raised by _set_folder does not
        // appear over an open dialog.
        const QString folder = item->text();
        dialog->accept();
        if (intake_) intake_->_set_folder(folder);
    });
    run(dialog);
}

// ---- Drives -------------------------------------------------------------------------------

void FolderList::_show_drive_menu() {
    QMenu* menu = build_drive_menu();
    const QPoint at =
        w_.add_drive_btn ? w_.add_drive_btn->mapToGlobal(w_.add_drive_btn->rect().bottomLeft()) : QCursor::pos();
    menu->exec(at);
    menu->deleteLater();
}

// Offers the mounted volumes as scan folders. One that is listed already stays visible but greyed
// out, with the reason in its tooltip.
QMenu* FolderList::build_drive_menu() {
    auto* menu = new QMenu(window_);
    // A QMenu shows no tooltips unless told to, and here they carry the free space or the reason.
    menu->setToolTipsVisible(true);
    QSet<QString> listed;
    // Compared by normalised key, so a root written in another form is still recognised. Only the
    // root itself counts: with just "D:\Photos" listed, "D:\" can still be picked and then
    // replaces it.
    for (const QString& f : std::as_const(lists_.folders)) listed.insert(plx_const::normpath_key(f));
    for (const VolumeInfo& v : volumes()) {
        try {
            if (!v.valid || !v.ready || v.root.isEmpty()) continue;
            // A display name that is empty or merely repeats the root is left out, so the root
            // does not show twice.
            const QString label = v.display_name.isEmpty() || v.display_name == v.root
                                      ? v.root
                                      : v.root + QStringLiteral("   \u2014   ") + v.display_name;
            QAction* action = menu->addAction(menu_text(label));
            if (listed.contains(plx_const::normpath_key(v.root))) {
                action->setEnabled(false);
                action->setToolTip(_warn_tip(plx_i18n::tr("drive_already_added")));
                continue;
            }
            QString tip = plx_i18n::tr("drive_free");
            // Qt reports -1 for a size it cannot tell; it is shown as zero instead of a negative
            // size.
            tip.replace(QStringLiteral("{free}"), plx_const::human_size(std::max(0LL, v.available)));
            tip.replace(QStringLiteral("{total}"), plx_const::human_size(std::max(0LL, v.total)));
            action->setToolTip(tip);
            const QString root = v.root;
            QObject::connect(action, &QAction::triggered, menu, [this, root] {
                if (intake_) intake_->_set_folder(root);
            });
        } catch (const std::exception& e) {
            // Caught inside the loop, so one failing volume does not cost the others their
            // entries.
            PLX_DEBUG("a volume was left out of the drives menu: %1", QString::fromUtf8(e.what()));
        }
    }
    // Also reached when volumes exist but each was skipped as not ready.
    if (menu->actions().isEmpty()) menu->addAction(plx_i18n::tr("no_drives_found"))->setEnabled(false);
    return menu;
}

// ---- Cloud folders --------------------------------------------------------------------------

bool _is_cloud_folder(const QString& path) {
    // Written in lower case with "/" to match the form the path is brought into below. The slashes
    // guard short names: "/box/" is found in "c:/box/a" but not in "c:/inbox/a".
    static constexpr std::array<QStringView, 10> MARKS = {
        u"onedrive", u"google drive", u"googledrive", u"/dropbox", u"icloud",
        u"creative cloud", u"/box/", u"/box sync", u"/mega/", u"pcloud"};
    if (path.isEmpty()) return false;
    // "C:\Users\me\OneDrive\Pics" becomes "c:/users/me/onedrive/pics" and matches "onedrive". Only
    // the text is judged; the disk is not touched.
    const QString p = path.toLower().replace(QLatin1Char('\\'), QLatin1Char('/'));
    return std::any_of(MARKS.begin(), MARKS.end(), [&](QStringView mark) { return p.contains(mark); });
}

}  // namespace plx_ui
