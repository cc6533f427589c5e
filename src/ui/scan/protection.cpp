// Protected folders and files: the test, the toggles, the dialogs and the
// folder-row locks.

#include "ui/scan/protection.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/folder_item.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/settings_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/modal.h"
#include "ui/scan/scan_model.h"
#include "ui/services/path_keys.h"
#include "ui/services/safe_text.h"
#include "ui/theme/live_palette.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

constexpr int CAPTION_ROLE = Qt::UserRole + 7;   // marks the "none" caption row

// Keeps at least one character, so "/" stays "/", while "/a//" becomes "/a" and "D:\" becomes
// "D:".
QString strip_trailing(QString folder) {
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\'))) folder.chop(1);
    return folder;
}

// The last component of a folder; empty for a root ("/", "D:\", "D:").
QString base_name(const QString& folder) {
    // Example: "D:\Photos\" is trimmed to "D:\Photos", the last separator is at 2, and the name is
    // "Photos".
    const QString trimmed = strip_trailing(folder);
    const qsizetype cut = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
    QString name = trimmed.mid(cut + 1);
    // Only a drive with no separator before it counts as bare. "D:\" is trimmed to "D:" with cut
    // at -1 and gives an empty name, but a folder such as "/mnt/a:" keeps its name "a:".
    if (name.size() == 2 && name[1] == u':' && cut < 0) return {};   // a bare drive
    if (name == u"/" || name == u"\\") return {};
    return name;
}

// Keeps a toast from naming nothing: a drive root has no last component, so its full form is shown
// instead.
QString name_or_self(const QString& folder) {
    const QString name = base_name(folder);
    return name.isEmpty() ? folder : name;
}

// The folder holding an absolute path, a root keeping its separator.
QString parent_folder(const QString& absolute, QChar sep) {
    const qsizetype cut = absolute.lastIndexOf(sep);
    if (cut < 0) return {};
    QString folder = absolute.left(cut);
    // Cutting at the separator leaves "" for "/x.jpg" and "D:" for "D:\x.jpg". The separator is
    // put back so that the result names the root itself; on Windows a bare "D:" means the current
    // folder of that drive.
    if (folder.isEmpty() || (folder.size() == 2 && folder[1] == u':')) folder += sep;
    return folder;
}

QStringList non_empty(const QStringList& list) {
    QStringList out;
    for (const QString& s : list)
        if (!s.isEmpty()) out << s;
    return out;
}

// An ordinary row has no value under CAPTION_ROLE, which reads as false, and a null item is no
// caption either.
bool is_caption(const QListWidgetItem* item) { return item && item->data(CAPTION_ROLE).toBool(); }

// The editable list of one management dialog, with its "none" caption.
class ProtectedList {
public:
    explicit ProtectedList(QListWidget* list) : list_(list) {}
    // The caption is left out, because the dialogs store this result as the new protected list and
    // the translated "none" would otherwise be kept as a path.
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < list_->count(); ++i)
            if (!is_caption(list_->item(i))) out << list_->item(i)->text();
        return out;
    }
    // Appends without looking for duplicates; the add handlers compare by path key before they
    // call this. The item belongs to the list widget from its construction.
    void add(const QString& text) {
        drop_caption();
        auto* item = new QListWidgetItem(text, list_);
        item->setToolTip(_as_plain(text));   // a folder's path: never rich text
    }
    void remove_selected() {
        // selectedItems() returns a list of its own, so deleting items inside the loop is fine.
        // Deleting an item also takes it out of the widget.
        for (QListWidgetItem* item : list_->selectedItems())
            if (!is_caption(item)) delete item;
        sync_caption();
    }
    // Adds the caption only to a list with no items at all. A caption already there makes the
    // count 1, so repeated calls never add a second one.
    void sync_caption() {
        if (rows().isEmpty() && list_->count() == 0) {
            auto* caption = new QListWidgetItem(plx_i18n::tr("none"), list_);
            caption->setData(CAPTION_ROLE, true);
            // Without flags the row can be neither selected nor edited, so it does not act like an
            // entry.
            caption->setFlags(Qt::NoItemFlags);
            caption->setForeground(QColor(plx_theme::DARK()[plx_theme::Token::text_dim]));
        }
    }

private:
    void drop_caption() {
        // Runs from the end because takeItem shifts the later rows down. It also hands the item
        // back to the caller, hence the delete.
        for (int i = list_->count() - 1; i >= 0; --i)
            if (is_caption(list_->item(i))) delete list_->takeItem(i);
    }
    QListWidget* list_;
};

// These pointers are valid only while the dialog lives: the widgets are its children, and the list
// is freed when it is destroyed.
struct DialogParts {
    QDialog* dialog;
    ProtectedList* list;
    QListWidget* widget;
    QPushButton* add;
    QPushButton* remove;
};

// Builds what both management dialogs share and wires Remove and Done. The add button is returned
// unconnected, because folders and files are picked and compared in different ways.
DialogParts build_dialog(QWidget* parent, const QString& title, QSize size, const QString& help,
                         const QString& add_text, const QStringList& rows) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("ProtectedDialog"));
    dialog->setWindowTitle(title);
    dialog->resize(size);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(help, dialog);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* widget = new QListWidget(dialog);
    widget->setObjectName(QStringLiteral("ProtectedList"));
    widget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(widget, 1);
    auto* row = new QHBoxLayout();
    auto* add = new QPushButton(add_text, dialog);
    add->setObjectName(QStringLiteral("Ghost"));
    add->setProperty("role", QStringLiteral("add"));
    auto* remove = new QPushButton(plx_i18n::tr("remove_selected"), dialog);
    remove->setObjectName(QStringLiteral("Ghost"));
    remove->setProperty("role", QStringLiteral("remove"));
    auto* done = new QPushButton(plx_i18n::tr("done_title"), dialog);
    done->setObjectName(QStringLiteral("ScanBtn"));
    done->setProperty("role", QStringLiteral("done"));
    // Done is what accepts the dialog. Closing it by Escape or the title bar rejects it, and the
    // callers then leave the stored lists alone.
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch(1);
    row->addWidget(done);
    layout->addLayout(row);
    // The list outlives nothing: it is owned by the dialog through this child.
    auto* list = new ProtectedList(widget);
    // ProtectedList is not a QObject, so Qt's parent ownership does not free it; this connection
    // does.
    QObject::connect(dialog, &QObject::destroyed, [list] { delete list; });
    for (const QString& r : rows) list->add(r);
    list->sync_caption();
    QObject::connect(remove, &QPushButton::clicked, dialog, [list] { list->remove_selected(); });
    return {dialog, list, widget, add, remove};
}

}  // namespace

QString _folder_names_text(QStringList folders, int shown) {
    // Sorts by the length of the whole path, not of the name shown. Being stable, it leaves
    // folders of equal length in the order given.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QString& a, const QString& b) { return a.size() < b.size(); });
    QStringList names;
    for (qsizetype i = 0; i < folders.size() && i < shown; ++i) names << name_or_self(folders[i]);
    // With 10 folders and `shown` at 8, eight names are followed by the "more" text with 2 in it.
    if (folders.size() > shown)
        names << plx_i18n::tr("and_n_more_short").replace(QStringLiteral("{n}"), plx_i18n::group_num(folders.size() - shown));
    return names.join(QStringLiteral(" \u00B7 "));
}

// Copying `lists` copies its references, so each edit lands in the caller's own lists, which must
// outlive the controller, as must the hosts and widgets passed by reference.
ProtectionController::ProtectionController(ProtectionLists lists, ScanModelWidgets& widgets, ToastHost& toasts,
                                           SettingsHost& settings, ResultsHost& results, Picker& picker,
                                           QWidget* window, ProtectionSeams seams)
    : lists_(lists), w_(widgets), toasts_(toasts), settings_(settings), results_(results), picker_(picker),
      window_(window), seams_(std::move(seams)) {}

PathKeys& ProtectionController::keys() const { return seams_.keys ? *seams_.keys : path_keys(); }

const QSet<QString>& ProtectionController::file_keys() {
    // Built on first use and kept until reset. Whoever changes protected_files must reset it, or
    // the test goes on answering for the old list. An empty list gives an empty set that still
    // counts as built.
    if (!lists_._prot_file_keys) {
        QSet<QString> built;
        for (const QString& file : lists_.protected_files)
            if (!file.isEmpty()) built.insert(keys()._prot_file_key(file));
        lists_._prot_file_keys = std::move(built);
    }
    return *lists_._prot_file_keys;
}

// The rule of under_any on keys already made: the file key equals the
// folder key (trailing separators aside) or continues it after a separator.
// Views only: this runs for every member of every shown set.
static bool key_covers(QStringView key, QStringView folder, QChar sep) {
    while (!folder.isEmpty() && (folder.back() == sep || folder.back() == u'/')) folder.chop(1);
    while (!key.isEmpty() && (key.back() == sep || key.back() == u'/')) key.chop(1);
    // Trimming turns the root "/" into an empty view, which every key starts with; the check after
    // this then asks for a separator at index 0, so a protected root covers every absolute path.
    if (!key.startsWith(folder)) return false;
    // The separator check keeps "/a/b" from covering "/a/bc": index 4 is 'c' there, but '/' in
    // "/a/b/x.jpg". Equal sizes are tested first, so the index is always within the key.
    return key.size() == folder.size() || key[folder.size()] == sep;
}

// Makes the path's key once and tries it against each folder, then against the set of single
// files. One match in either list is enough.
bool ProtectionController::_path_is_protected(const QString& path) {
    PathKeys& k = keys();
    const QString key = k._prot_file_key(path);
    const QChar sep = k.separator();
    for (const QString& folder : lists_.protected_dirs)
        if (!folder.isEmpty() && key_covers(key, k._under_dir_key(folder), sep)) return true;
    const QSet<QString>& set = file_keys();
    return !set.isEmpty() && set.contains(key);
}

ProtectionSnapshot ProtectionController::snapshot() {
    ProtectionSnapshot snap;
    PathKeys& k = keys();
    // A separate PathKeys with the same setup keeps the snapshot off the shared cache. Copies of a
    // snapshot share this one object through the pointer, so they too must not be used on two
    // threads at once.
    snap.keys_ = std::make_shared<PathKeys>(k.setup());
    for (const QString& folder : lists_.protected_dirs)
        if (!folder.isEmpty()) snap.dir_keys_ << k._under_dir_key(folder);
    // A copy of the set: a later change to the lists resets the controller's own and leaves this
    // snapshot as it was.
    snap.file_keys_ = file_keys();
    return snap;
}

bool ProtectionSnapshot::_path_is_protected(const QString& path) {
    // With nothing protected the path is not resolved at all. A default-made snapshot has no keys
    // and also answers false.
    if (empty() || !keys_) return false;
    const QString key = keys_->_prot_file_key(path);
    const QChar sep = keys_->separator();
    for (const QString& folder : dir_keys_)
        if (key_covers(key, folder, sep)) return true;
    return !file_keys_.isEmpty() && file_keys_.contains(key);
}

// Looks only at the single-file set, so a photo protected just through its folder answers false
// here and true in _path_is_protected.
bool ProtectionController::_photo_is_own_protected(const QString& path) {
    if (path.isEmpty()) return false;
    return file_keys().contains(keys()._prot_file_key(path));
}

// Replaces the list without its empty entries and returns what was stored. It neither saves nor
// re-applies the marks; the caller does both.
QStringList ProtectionController::_set_protected_files(const QStringList& paths) {
    lists_.protected_files = non_empty(paths);
    lists_._prot_file_keys.reset();
    return lists_.protected_files;
}

bool ProtectionController::_toggle_photo_protected(const QString& path) {
    if (path.isEmpty()) return false;
    // The toggle compares folded absolute paths, not the file keys that the protection test uses.
    const QString plain = keys().fold(keys().absolute(path));
    QStringList kept;
    bool dropped = false;
    // Drops every entry that matches, not just the first, since one duplicate left behind would
    // keep the photo protected.
    for (const QString& entry : lists_.protected_files) {
        if (!entry.isEmpty() && keys().fold(keys().absolute(entry)) == plain) dropped = true;
        else kept << entry;
    }
    if (!dropped) kept << path;
    _set_protected_files(kept);
    results_.apply_current_mode();
    // Saved at once like every other protection change, so that a protection
    // just set survives a crash.
    if (!settings_._save_settings()) PLX_DEBUG("could not persist the protected-file list");
    // False means only that the file's own entry is gone; a protected folder above it can still
    // protect it.
    return !dropped;
}

void ProtectionController::_unprotect_file_path(const QString& path) {
    // Matches by file key, so all spellings of the file that share its key are removed together.
    const QString key = keys()._prot_file_key(path);
    QStringList kept;
    bool dropped = false;
    for (const QString& entry : lists_.protected_files) {
        if (keys()._prot_file_key(entry) == key) dropped = true;
        else kept << entry;
    }
    // Nothing matched, so there is nothing to save or redraw.
    if (!dropped) return;
    lists_.protected_files = kept;
    lists_._prot_file_keys.reset();
    file_keys();
    // A failed save is only logged: the change already stands in memory, and the rules pane and
    // the sets still have to show it.
    try {
        if (!settings_._save_settings()) PLX_DEBUG("could not persist the protected-file list");
    } catch (const std::exception& e) {
        PLX_DEBUG("could not persist the protected-file list: %1", QString::fromUtf8(e.what()));
    }
    if (seams_.refresh_rules_pane) seams_.refresh_rules_pane();
    if (seams_.has_sets_on_show && seams_.has_sets_on_show()) results_._rerender_preserving_marks();
}

QStringList ProtectionController::covering(const QString& path) {
    QStringList out;
    // Asks about one folder at a time, because a single call with the whole list would tell that
    // the path is covered but not by which entries.
    for (const QString& folder : lists_.protected_dirs)
        if (!folder.isEmpty() && keys().under_any(path, {folder})) out << folder;
    return out;
}

// The lists must hold the change before this is called, as the label, the marks and the save all
// work from them.
void ProtectionController::after_change() {
    _update_protect_label();
    results_.apply_current_mode();
    settings_._save_settings();
}

void ProtectionController::_protect_folder_path(const QString& path) {
    const QString folder = parent_folder(keys().absolute(path), keys().separator());
    // A file already under a listed folder, at whatever depth, adds no second entry for its own
    // folder.
    if (folder.isEmpty() || keys().under_any(path, non_empty(lists_.protected_dirs))) {
        toasts_.toast(plx_i18n::tr("t_already_protected"));
        return;
    }
    lists_.protected_dirs << folder;
    after_change();
    toasts_.toast(plx_i18n::tr("t_protected").replace(QStringLiteral("{name}"), name_or_self(folder)),
                  QStringLiteral("success"));
}

void ProtectionController::_unprotect_folder_path(const QString& path) {
    // Takes every listed folder above the file, since one left over would still protect it. With
    // "/a" and "/a/b" listed, "/a/b/x.jpg" removes both, and everything else under "/a" loses that
    // protection too. An entry for the file itself is untouched.
    const QStringList cover = covering(path);
    if (cover.isEmpty()) {
        toasts_.toast(plx_i18n::tr("t_not_protected"), QStringLiteral("warning"));
        return;
    }
    for (const QString& folder : cover) lists_.protected_dirs.removeAll(folder);
    after_change();
    toasts_.toast(plx_i18n::tr("t_unprotected").replace(QStringLiteral("{name}"), _folder_names_text(cover)),
                  QStringLiteral("success"));
}

void ProtectionController::_toggle_folder_protected(const QString& folder) {
    // The folder counts as protected when it or a folder above it is listed. Toggling "/a/b" while
    // only "/a" is listed therefore removes "/a"; it does not add "/a/b".
    QStringList cover;
    for (const QString& f : lists_.protected_dirs)
        if (!f.isEmpty() && keys().under_dir_any(folder, {f})) cover << f;
    if (!cover.isEmpty())
        for (const QString& f : cover) lists_.protected_dirs.removeAll(f);
    else
        lists_.protected_dirs << folder;
    _repaint_folder_locks();
    _update_protect_label();
    results_.apply_current_mode();
    // A save that fails or throws is logged and goes no further, so the toast still reports the
    // change, which holds for this session.
    try {
        if (!settings_._save_settings()) PLX_ERROR("could not save the protected-folder change");
    } catch (const std::exception& e) {
        PLX_ERROR("could not save the protected-folder change: %1", QString::fromUtf8(e.what()));
    }
    // `cover` was filled before the lists changed, so empty means the folder has just been added.
    const char* key = cover.isEmpty() ? "t_protected" : "t_unprotected";
    toasts_.toast(plx_i18n::tr(key).replace(QStringLiteral("{name}"), name_or_self(folder)), QStringLiteral("success"));
}

int ProtectionController::run(QDialog* dialog) {
    if (seams_.run_dialog) {
        const int result = seams_.run_dialog(dialog);
        // deleteLater, not delete: the callers read the dialog's rows after this returns, and
        // those live until control is back in the event loop.
        dialog->deleteLater();
        return result;
    }
    return _exec_dialog(dialog);
}

void ProtectionController::manage_protected() {
    DialogParts d = build_dialog(window_, plx_i18n::tr("protected_folders"), QSize(520, 320),
                                 plx_i18n::tr("protected_help"), plx_i18n::tr("add_folder"), lists_.protected_dirs);
    ProtectedList* list = d.list;
    // The dialog is the connection's context, so the handler goes with it and cannot run on a
    // freed list.
    QObject::connect(d.add, &QPushButton::clicked, d.dialog, [this, list, dialog = d.dialog] {
        const QString chosen = picker_.pick_folder(dialog, plx_i18n::tr("fd_protect_folder"), QString());
        if (chosen.isEmpty()) return;
        // Checked against the rows in the dialog, not the stored list, so folders added or removed
        // since it opened count. Only a folder at or below a row is refused; a parent of existing
        // rows is added beside them.
        if (keys().under_dir_any(chosen, non_empty(list->rows()))) {
            toasts_.toast(plx_i18n::tr("t_already_protected"));
            return;
        }
        list->add(chosen);
    });
    if (run(d.dialog) != QDialog::Accepted) return;
    // Edits stay in the dialog until this point. The rows replace the stored list as a whole.
    lists_.protected_dirs = list->rows();
    after_change();
}

void ProtectionController::manage_protected_files() {
    DialogParts d = build_dialog(window_, plx_i18n::tr("protected_files_title"), QSize(560, 340),
                                 plx_i18n::tr("protected_files_help"), plx_i18n::tr("add_photos_btn"),
                                 lists_.protected_files);
    ProtectedList* list = d.list;
    QObject::connect(d.add, &QPushButton::clicked, d.dialog, [this, list, dialog = d.dialog] {
        const QStringList chosen = picker_.pick_open_files(dialog, plx_i18n::tr("fd_protect_file"), QString(), QString());
        // Rebuilt on each click, because rows may have been removed since the last one. Each
        // accepted file joins the set, so two spellings of one file in a single pick add one row;
        // repeats are passed over without a toast.
        QSet<QString> have;
        for (const QString& row : list->rows()) have.insert(keys()._prot_file_key(row));
        for (const QString& file : chosen) {
            if (file.isEmpty()) continue;
            const QString key = keys()._prot_file_key(file);
            if (have.contains(key)) continue;
            have.insert(key);
            list->add(file);
        }
    });
    if (run(d.dialog) != QDialog::Accepted) return;
    lists_.protected_files = list->rows();
    // Must come before after_change, so that protection tests made from there on rebuild their
    // keys from the new list.
    lists_._prot_file_keys.reset();
    after_change();
}

void ProtectionController::_update_protect_label() {
    if (w_.protect_btn) {
        // Counts folders only; files protected on their own are not in this number. Zero is
        // written as "none".
        const int n = int(non_empty(lists_.protected_dirs).size());
        w_.protect_btn->setText(QStringLiteral("  ") + plx_i18n::tr("protected") + QStringLiteral(": ") +
                                (n ? plx_i18n::group_num(n) : plx_i18n::tr("none")));
    }
    // A repaint that throws is logged here, so callers such as after_change still go on to
    // re-apply the marks and save.
    try {
        _repaint_folder_locks();
    } catch (const std::exception& e) {
        PLX_DEBUG("could not repaint the folder locks: %1", QString::fromUtf8(e.what()));
    }
}

void ProtectionController::_paint_folder_lock(QListWidgetItem* row) {
    if (!row || !w_.folders_list) return;
    QWidget* widget = w_.folders_list->itemWidget(row);
    auto* lock = widget ? widget->findChild<QAbstractButton*>(QStringLiteral("FolderLock")) : nullptr;
    if (!lock) return;
    const QString folder = _folder_of(row);
    // The lock is also on for a row that lies below a protected folder without being listed
    // itself.
    const bool on = !folder.isEmpty() && keys().under_dir_any(folder, non_empty(lists_.protected_dirs));
    // Must precede setChecked, which does nothing on a button that is not checkable.
    lock->setCheckable(true);
    lock->setChecked(on);
    lock->setVisible(on);
    const QString tip = plx_i18n::tr(on ? "tt_folder_protected" : "tt_folder_protect");
    lock->setToolTip(tip);
    lock->setAccessibleName(tip);
}

// Repaints every row, since one change to the list can lock or unlock several nested folders at
// once.
void ProtectionController::_repaint_folder_locks() {
    if (!w_.folders_list) return;
    for (int i = 0; i < w_.folders_list->count(); ++i) _paint_folder_lock(w_.folders_list->item(i));
}

}  // namespace plx_ui
