/*
 * Brings folders and archives from drops, pastes, the pickers and the Pictures shortcut into the
 * list shared with FolderList, and leads on to the setup dialog or the scan. Each path ends in
 * _set_folder, which may add it, ignore it or let it replace other entries. The batch intakes
 * therefore call it with refresh off, rebuild the list once at the end and compare it with a copy
 * taken before to learn what changed. Scan and removal state is asked of the hosts at each call
 * and not kept here.
 */
#include "ui/scan/folder_intake.h"

#include "core/log.h"
#include "core/member_key.h"
#include "core/shell_link.h"
#include "i18n/i18n.h"
#include "pipeline/folder_walk.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/modal.h"
#include "ui/services/path_keys.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMimeData>
#include <QSet>
#include <QSplitter>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace plx_ui {

// `exts` is a copy, so the sort leaves the caller's list alone. The extensions carry their own
// dot: "Archives" with {".zip", ".7z"} gives "Archives (*.7z *.zip)".
QString archive_filter(const QString& label, QStringList exts) {
    exts.sort();
    QStringList patterns;
    for (const QString& ext : std::as_const(exts)) patterns << QLatin1Char('*') + ext;
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The list is kept by reference and the path keys by bare pointer, so both must outlive this
// object. The window is held by a QPointer and reads as null once it is deleted.
FolderIntake::FolderIntake(FolderLists lists, FolderList& list, FolderHosts hosts, QWidget* window, PathKeys* keys)
    : lists_(lists), list_(list), hosts_(hosts), window_(window), keys_(keys ? keys : &path_keys()) {}

// Either sign is enough: the window's flag or a worker that is still running. Both must be off
// before the folders may change again.
bool FolderIntake::scanning() const {
    return hosts_.window._scan_in_progress() || hosts_.busy._scan_worker_running();
}

// Drops and paste ask this wider question, which also covers a running removal; the other entries
// here ask scanning().
bool FolderIntake::busy() const { return scanning() || hosts_.busy._removal_in_progress(); }

// Uses the seam when one is set, else Qt. A failure is logged and gives an empty string, which the
// callers take as "no such place".
QString FolderIntake::location(QStandardPaths::StandardLocation where) const {
    try {
        return list_.seams().location ? list_.seams().location(where) : QStandardPaths::writableLocation(where);
    } catch (const std::exception& e) {
        PLX_DEBUG("a standard location could not be read: %1", QString::fromUtf8(e.what()));
        return {};
    }
}

// ---- The coverage rule --------------------------------------------------------------------

bool FolderIntake::_is_archive_root(const QString& path) { return plx_workers::is_archive_root(path); }

// Accepts an existing folder or an archive. An empty path and a path whose check throws both count
// as not scannable, so callers need no error handling of their own.
bool FolderIntake::_is_scannable_dir(const QString& path) {
    if (path.isEmpty()) return false;
    try {
        return QFileInfo(path).isDir() || _is_archive_root(path);
    } catch (const std::exception&) {
        return false;
    }
}

// _set_folder asks for the key of the listed folders on each addition, so the memo spares
// resolving the same paths over and over. It is looked up by the exact text: two spellings of one
// folder have two entries, which may hold the same key.
QString FolderIntake::folder_key(const QString& path) {
    const auto it = _folder_key_memo.constFind(path);
    if (it != _folder_key_memo.cend()) return *it;
    const QString key = keys_->_under_dir_key(path);
    _folder_key_memo.insert(path, key);
    return key;
}

// Strict containment of two folder keys. With "\" as separator, "c:\photos\2020" is inside
// "c:\photos" because the character at index 9 is a separator; "c:\photos2020" is not, as it has
// "2" there. Trailing separators of the outer key go first, so the root "c:\" is compared as "c:"
// and still matches "c:\photos".
bool FolderIntake::inside(const QString& key, const QString& outer) const {
    QString base = outer;
    while (!base.isEmpty() && (base.back() == keys_->separator() || base.back() == QLatin1Char('/'))) base.chop(1);
    // The length test comes first: it keeps the index in range, and it keeps a root from being
    // inside itself, since "c:\" has 3 characters and 3 > 2 + 1 fails.
    return key.size() > base.size() + 1 && key.startsWith(base) && key[base.size()] == keys_->separator();
}

void FolderIntake::_warn_unscannable_folder(const QString& path) {
    Q_UNUSED(path);   // never shown: the box explains the kind of place, not the place
    AskRequest request;
    request.icon = QMessageBox::Information;
    request.title = plx_i18n::tr("cant_scan_title");
    request.text = plx_i18n::tr("mtp_body");
    hosts_.asker.ask(window_, request);
}

// Applies the coverage rule to one path. An empty folder adds nothing and goes straight to the
// refresh; an unscannable one shows the box and returns without a refresh. Callers with several
// paths pass `refresh` false and rebuild the list themselves afterwards. During a scan the call
// does nothing unless `during_scan` is set.
void FolderIntake::_set_folder(const QString& folder, bool refresh, bool during_scan) {
    if (scanning() && !during_scan) return;
    if (!folder.isEmpty()) {
        if (!_is_scannable_dir(folder)) {
            _warn_unscannable_folder(folder);
            return;
        }
        const QString key = folder_key(folder);
        // An archive is compared for an equal key only, not for containment, so
        // "C:\Photos\old.zip" can be listed next to "C:\Photos".
        if (_is_archive_root(folder)) {
            if (std::none_of(lists_.folders.cbegin(), lists_.folders.cend(),
                             [&](const QString& f) { return folder_key(f) == key; }))
                lists_.folders << folder;
        } else {
            // With "C:\Photos" listed, adding it again or adding "C:\Photos\2020" changes nothing
            // and gives no sign. Callers that report a result must compare the list before and
            // after.
            const bool covered = std::any_of(lists_.folders.cbegin(), lists_.folders.cend(), [&](const QString& f) {
                const QString listed = folder_key(f);
                return listed == key || inside(key, listed);
            });
            // Listed archives are left out of the replacement, so one that lies under the new
            // parent stays in the list.
            if (!covered) {
                // A new parent replaces the folders listed inside it.
                lists_.folders.removeIf(
                    [&](const QString& f) { return !_is_archive_root(f) && inside(folder_key(f), key); });
                lists_.folders << folder;
            }
        }
    }
    // Reached also when the folder was already covered, so a single addition always ends with a
    // rebuilt list.
    if (refresh) list_._refresh_folders_list();
}

// ---- Drops and paste ---------------------------------------------------------------------

QLabel* FolderIntake::_drop_overlay() {
    // Made on first need and reused. Without a window there is no overlay and the result is null,
    // so callers have to check it.
    if (!drop_ov_ && window_) {
        drop_ov_ = new QLabel(window_);
        drop_ov_->setObjectName(QStringLiteral("DropOverlay"));
        drop_ov_->setAlignment(Qt::AlignCenter);
        drop_ov_->setTextFormat(Qt::PlainText);
        // The label covers the whole window; mouse events must pass through it to the widgets
        // below.
        drop_ov_->setAttribute(Qt::WA_TransparentForMouseEvents);
        drop_ov_->hide();
    }
    if (drop_ov_) {
        // Set on every fetch: the language may have changed since.
        drop_ov_->setText(plx_i18n::tr("drop_to_scan"));
        // Fitted on each fetch, because the window may have been resized since the overlay was
        // last shown.
        drop_ov_->setGeometry(window_->rect());
    }
    return drop_ov_;
}

// Decides at the start of a drag whether the window takes it. During a scan the event is left as
// it came.
void FolderIntake::dragEnterEvent(QDragEnterEvent* event) {
    if (scanning()) return;
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) return;
    // Accepted before the folder test, since files, archives and links can be dropped as well. The
    // test below only decides whether the overlay shows.
    event->acceptProposedAction();
    const QList<QUrl> urls = data->urls();
    const bool folder = std::any_of(urls.cbegin(), urls.cend(),
                                    [](const QUrl& u) { return u.isLocalFile() && QFileInfo(u.toLocalFile()).isDir(); });
    if (!folder) return;
    if (QLabel* overlay = _drop_overlay()) {
        overlay->show();
        overlay->raise();
    }
}

void FolderIntake::dragLeaveEvent() {
    // Uses the pointer and not _drop_overlay(), which would build the label just to hide it.
    if (drop_ov_) drop_ov_->hide();
}

void FolderIntake::dropEvent(QDropEvent* event) {
    // Hidden before the checks below, so a refused drop does not leave the overlay over the
    // window.
    if (drop_ov_) drop_ov_->hide();
    if (busy()) return;
    const QMimeData* data = event->mimeData();
    if (!data) return;
    QStringList paths;
    // A URL that is not a local file becomes an empty path instead of being left out.
    // _add_dropped_paths then still knows that something came and can explain why it was not
    // taken.
    for (const QUrl& url : data->urls()) paths << (url.isLocalFile() ? url.toLocalFile() : QString());
    _add_dropped_paths(paths, event);
}

// Sorts the paths into archives, folders and loose files, adds what can be scanned, and tells the
// outcome in one notice. Returns how many entries of the list were not there before. `event` is
// null for a paste; otherwise it is accepted once there was something to tell.
int FolderIntake::_add_dropped_paths(const QStringList& paths, QDropEvent* event) {
    const QStringList before = lists_.folders;
    bool came = false, folder_came = false, archive_came = false, link_failed = false;
    QStringList file_folders;
    for (QString path : paths) {
        came = true;
        // The isFile test lets a real folder whose name ends in ".lnk" go on as a folder. A link
        // is replaced by its target, which then takes the same route as a path dropped directly.
        if (path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive) && QFileInfo(path).isFile()) {
            const std::optional<QString> target = plx_const::resolve_shell_link(path);
            if (!target || !QFileInfo::exists(*target)) {
                // Only noted here: the failed link is told when nothing else in the batch could be
                // taken.
                link_failed = true;
                continue;
            }
            path = *target;
        }
        if (path.isEmpty()) continue;
        // Tested before the plain files: an archive is a file too, and would otherwise be swapped
        // for the folder it lies in.
        if (_is_archive_root(path)) {
            _set_folder(path, false);
            list_._remember_folder(path);
            archive_came = true;
            continue;
        }
        const QFileInfo info(path);
        if (info.exists() && !info.isDir()) {
            const QString parent = info.absolutePath();
            // Each parent is noted once, so twenty photos from one folder lead to a single
            // addition.
            if (!file_folders.contains(parent)) file_folders << parent;
            continue;
        }
        // A path that does not exist sets none of the flags. If the batch holds nothing else, it
        // ends in the explaining box.
        if (info.isDir()) {
            _set_folder(path, false);
            list_._remember_folder(path);
            folder_came = true;
        }
    }
    // Files cannot be scanned on their own: their folders stand in, but only
    // when nothing else was dropped.
    const bool used_file_folders = !folder_came && !archive_came && !file_folders.isEmpty();
    if (used_file_folders)
        for (const QString& folder : std::as_const(file_folders)) {
            _set_folder(folder, false);
            list_._remember_folder(folder);
        }
    const bool taken = folder_came || archive_came || used_file_folders;
    // One rebuild for the whole batch, as the additions above ran with refresh off.
    if (taken) list_._refresh_folders_list();

    // The counts come from the list's change, not from the calls, since _set_folder may ignore a
    // path or remove others. With "C:\P\A" and "C:\P\B" listed, dropping "C:\P" gives one added
    // and two replaced.
    const QSet<QString> now_set(lists_.folders.cbegin(), lists_.folders.cend());
    const QSet<QString> before_set(before.cbegin(), before.cend());
    const int added = int(std::count_if(lists_.folders.cbegin(), lists_.folders.cend(),
                                        [&](const QString& f) { return !before_set.contains(f); }));
    const int replaced =
        int(std::count_if(before.cbegin(), before.cend(), [&](const QString& f) { return !now_set.contains(f); }));
    const QString tail =
        replaced > 0 ? QStringLiteral("  ") + plx_i18n::tr_n("t_replaced_children", replaced,
                                                              {{"n", plx_i18n::group_num(replaced)}})
                     : QString();

    // The first case that fits gives the only notice. Loose files come before the general cases
    // because their folders were added in their place. `taken` with nothing added means that
    // everything was covered already. A mixed batch of folders and archives is counted together
    // under the folders' text.
    bool told = true;
    if (added > 0 && used_file_folders)
        added_toast("t_files_to_folder", added, tail);
    else if (added > 0 && archive_came && !folder_came)
        added_toast("t_added_archives", added);
    else if (added > 0)
        added_toast("t_added_folders", added, tail);
    else if (taken)
        hosts_.toasts.toast(plx_i18n::tr("drive_already_added"), QStringLiteral("info"));
    else if (link_failed)
        hosts_.toasts.toast(plx_i18n::tr("lnk_not_followed"), QStringLiteral("warning"));
    else if (came)
        _warn_unscannable_folder(QString());
    else
        told = false;
    // `told` is false just for an empty batch. A drop that added nothing but was explained is
    // still accepted.
    if (told && event) event->acceptProposedAction();
    return added;
}

// The number goes in twice: plain for the choice of the plural form, and as grouped text for the
// {n} in it.
void FolderIntake::added_toast(const char* key, int n, const QString& tail) {
    hosts_.toasts.toast(plx_i18n::tr_n(key, n, {{"n", plx_i18n::group_num(n)}}) + tail, QStringLiteral("info"));
}

QStringList FolderIntake::pasted_paths(const QMimeData* data) {
    QStringList paths;
    if (!data) return paths;
    // URLs win over text: when the data has URLs but none is local, the text is not tried and the
    // result is empty.
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
    } else if (data->hasText()) {
        for (const QString& line : data->text().split(QLatin1Char('\n'))) {
            const QString folder = resolve_typed_folder(line);
            // Typed lines must name folders. An archive gets in by paste when it was copied as a
            // file, through the URLs above.
            if (!folder.isEmpty() && QFileInfo(folder).isDir()) paths << folder;
        }
    }
    return paths;
}

// Pasted paths take the same route as dropped ones, so a copied photo brings in its folder. A
// clipboard that offers no usable path is passed over without a notice.
void FolderIntake::_paste_folders() {
    if (busy()) return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    const QStringList paths = pasted_paths(data);
    PLX_DEBUG("[intake] paste: %1 path(s) offered", paths.size());
    if (!paths.isEmpty()) _add_dropped_paths(paths);
}

// ---- Pickers --------------------------------------------------------------------------------

QList<QUrl> FolderIntake::_folder_picker_places() const {
    QList<QUrl> places;
    QSet<QString> seen;
    // Takes a place if it is an existing folder not offered yet, compared by its cleaned,
    // case-folded path. First come stays first, so the volumes stand above the standard folders,
    // and two standard locations that share a folder show once.
    const auto offer = [&](const QString& raw) {
        if (raw.isEmpty()) return;
        const QString folder = QDir::cleanPath(raw);
        if (!QFileInfo(folder).isDir()) return;
        const QString folded = folder.toCaseFolded();
        if (seen.contains(folded)) return;
        seen.insert(folded);
        places << QUrl::fromLocalFile(folder);
    };
    // When the volumes cannot be listed, the sidebar still gets the standard folders below.
    try {
        for (const VolumeInfo& v : list_.volumes())
            if (v.valid && v.ready) offer(v.root);
    } catch (const std::exception& e) {
        PLX_DEBUG("the volumes could not be listed: %1", QString::fromUtf8(e.what()));
    }
    for (QStandardPaths::StandardLocation where :
         {QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation, QStandardPaths::DesktopLocation,
          QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation})
        offer(location(where));
    return places;
}

// Tries the listed folders from the newest back, then the recent ones, then Pictures and home.
// Archives and folders that are gone are passed over. An empty result leaves the choice to the
// dialog.
QString FolderIntake::_folder_picker_start() const {
    QStringList candidates;
    for (auto it = lists_.folders.crbegin(); it != lists_.folders.crend(); ++it) candidates << *it;
    candidates << lists_.recent_folders;
    for (const QString& c : std::as_const(candidates)) {
        if (c.isEmpty() || !QFileInfo(c).isDir()) continue;
        // Starts one level up, so the folder's neighbours are in view: "D:/Photos/2020" opens
        // "D:/Photos". Without cleanPath a trailing slash would make absolutePath return the
        // folder itself.
        const QString parent = QFileInfo(QDir::cleanPath(c)).absolutePath();
        return QFileInfo(parent).isDir() ? parent : c;
    }
    const QString pictures = _pictures_dir();
    if (!pictures.isEmpty()) return pictures;
    const QString home = location(QStandardPaths::HomeLocation);
    return !home.isEmpty() && QFileInfo(home).isDir() ? home : QString();
}

// Reaches into Qt's own dialog by the object names of its child widgets. Each lookup is checked,
// so a child that is not found costs only its adjustment.
void FolderIntake::_shape_folder_picker(QFileDialog* dialog) {
    dialog->setViewMode(QFileDialog::Detail);
    if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Size, type and date go; the name column then takes the whole width, which needs the
        // stretch of the last section off.
        for (int column : {1, 2, 3}) tree->hideColumn(column);
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
        if (auto* child = dialog->findChild<QWidget*>(QString::fromLatin1(name))) child->hide();
    dialog->resize(FOLDER_PICKER_SIZE);
    if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"))) {
        // Sizes given before the splitter has its width are scaled away.
        if (QLayout* layout = dialog->layout()) layout->activate();
        // Gives the places 220 and the folder view 860 - 220 = 640.
        splitter->setSizes({FOLDER_PICKER_PLACES_W, FOLDER_PICKER_SIZE.width() - FOLDER_PICKER_PLACES_W});
    }
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (!qobject_cast<QListView*>(view) && !qobject_cast<QTreeView*>(view)) continue;
        // Lets the user pick several folders at once, which the Directory mode does not offer by
        // itself.
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
}

// Builds the dialog without running it; whoever calls it runs it and sees to its deletion.
QFileDialog* FolderIntake::build_folder_picker() {
    auto* dialog = new QFileDialog(window_, plx_i18n::tr("fd_select_scan_folder"));
    // Needed for the sidebar places and the shaping below: a native dialog has no Qt child widgets
    // to adjust.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setSidebarUrls(_folder_picker_places());
    const QString start = _folder_picker_start();
    if (!start.isEmpty()) dialog->setDirectory(start);
    // Must follow setFileMode, which sets the views back to single selection.
    _shape_folder_picker(dialog);
    return dialog;
}

// `chosen` stays unset when the user cancels, and then nothing is touched, not even the list's
// rows.
void FolderIntake::choose_folder() {
    QFileDialog* dialog = build_folder_picker();
    std::optional<QStringList> chosen;
    if (list_.seams().run_folder_picker) {
        chosen = list_.seams().run_folder_picker(dialog);
        dialog->deleteLater();
    } else {
        // Read before the dialog goes: _exec_dialog deletes it later, not now.
        if (_exec_dialog(dialog) == QDialog::Accepted) chosen = dialog->selectedFiles();
    }
    if (!chosen) return;
    const QStringList before = lists_.folders;
    for (const QString& path : std::as_const(*chosen)) {
        // Checked here so that a typed path that is no folder is skipped quietly instead of
        // raising the box in _set_folder.
        if (!QFileInfo(path).isDir()) continue;
        _set_folder(path, false);
        list_._remember_folder(path);
    }
    list_._refresh_folders_list();
    // Counts what the coverage rule let in. Picking "C:\P" together with "C:\P\A" adds one entry
    // in either order, and so gives no notice.
    const int added = int(std::count_if(lists_.folders.cbegin(), lists_.folders.cend(),
                                        [&](const QString& f) { return !before.contains(f); }));
    // One new folder needs no notice: the list shows it.
    if (added > 1) added_toast("t_added_folders", added);
}

void FolderIntake::choose_archives() {
    const QString filter = archive_filter(plx_i18n::tr("scan_in_archives"), plx_const::ARCHIVE_EXTS().items());
    const QStringList picked =
        hosts_.picker.pick_open_files(window_, plx_i18n::tr("fd_select_archives"), _folder_picker_start(), filter);
    if (picked.isEmpty()) return;
    const QStringList before = lists_.folders;
    for (const QString& path : picked) {
        // The filter only narrows what the dialog shows; a file that is no archive is dropped
        // here.
        if (!_is_archive_root(path)) continue;
        _set_folder(path, false);
        list_._remember_folder(path);
    }
    list_._refresh_folders_list();
    const int added = int(std::count_if(lists_.folders.cbegin(), lists_.folders.cend(),
                                        [&](const QString& f) { return !before.contains(f); }));
    if (added > 0) added_toast("t_added_archives", added);
}

// ---- The scan setup --------------------------------------------------------------------------

void FolderIntake::add_folder_and_setup() {
    const QStringList before = lists_.folders;
    choose_folder();
    // A cancelled picker, or a pick that was covered already, leaves the list equal, and the setup
    // stays closed.
    if (lists_.folders != before) open_scan_setup();
}

// Runs the setup dialog under the scrim and returns the result of its last run, or nothing when a
// scan is going on. A dialog can ask to be built anew by setting _setup_reopen before it closes.
// If it sets 2, the next pass opens at section 2; a run without such a request ends the loop.
std::optional<int> FolderIntake::open_scan_setup() {
    if (scanning()) return std::nullopt;
    hosts_.window._show_scan_scrim(true);
    // A scan started from the dialog keeps the scrim.
    struct ScrimOff {
        // Works from the destructor, so the scrim also goes when the dialog code throws.
        FolderIntake* self;
        ~ScrimOff() {
            if (!self->scanning()) self->hosts_.window._show_scan_scrim(false);
        }
    } scrim_off{this};
    int result = QDialog::Rejected;
    for (;;) {
        // Cleared before each run, so that only a request from the dialog about to run counts.
        _setup_reopen.reset();
        QDialog* dialog = hosts_.window._make_setup_dialog(_setup_open_at);
        result = dialog ? list_.run(dialog) : int(QDialog::Rejected);
        if (!_setup_reopen) {
            // Forgotten at the end, so the next ordinary opening does not land on this section.
            _setup_open_at.reset();
            return result;
        }
        // The dialog closed only to be built again at that section.
        _setup_open_at = _setup_reopen;
    }
}

void FolderIntake::_open_shrink_routes() {
    const std::optional<int> section = hosts_.window._setup_section_index(QString::fromUtf16(SHRINK_SECTION));
    // Told here because open_scan_setup would return without a word.
    if (scanning()) {
        hosts_.toasts.toast(plx_i18n::tr("shrink_after_scan"), QStringLiteral("warning"));
        return;
    }
    // Read by the first pass of open_scan_setup. With no such section it is empty, and the dialog
    // opens as usual.
    _setup_open_at = section;
    open_scan_setup();
}

QString FolderIntake::_pictures_dir() const {
    const QString pictures = location(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QString();
}

// Goes straight to the scan without the setup dialog. If Pictures is covered already the list
// stays as it is, and the scan starts all the same.
void FolderIntake::_scan_my_pictures() {
    if (scanning()) return;
    const QString pictures = _pictures_dir();
    if (pictures.isEmpty()) {
        hosts_.toasts.toast(plx_i18n::tr("empty_no_pictures"), QStringLiteral("warning"));
        return;
    }
    _set_folder(pictures, false);
    list_._refresh_folders_list();
    hosts_.window.start_scan();
}

// FolderList asks here for its rows when an intake is attached, and the call goes back to its
// make_row.
FolderRow* FolderIntake::_folder_row(const QString& path, const QString& name) { return list_.make_row(path, name); }

}  // namespace plx_ui
