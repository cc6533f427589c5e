/*
 * Finds folders whose files also lie in other folders, shows the findings in two dialogs and marks
 * the files of a chosen folder. _update_folder_copy_hint has to run first: from the sets on show
 * and the scan's count per folder it fills the two lists the dialogs read, at once for a small
 * list, on a pool thread for a big one. The lists are written on the GUI thread either way, and a
 * memo spares a second search. A mark button only notes the marking, which runs after the dialog
 * has closed and works through the cards.
 */
#include "ui/review/folder_copies.h"

#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/message_texts.h"
#include "ui/kit/modal.h"
#include "ui/review/render.h"
#include "ui/review/review_host.h"
#include "ui/review/selection.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/safe_text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QCoreApplication>
#include <QThreadPool>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace plx_ui {

namespace {

// When the fields cannot be filled in, the text comes back with its placeholders, so a label is
// not left blank.
QString filled(const char* key, plx_i18n::Fields fields) {
    const QString text = plx_i18n::tr(key);
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

// The comparison key of a folder, as the system compares names.
QString folder_key(const QString& folder) { return plx_const::normpath_key(folder); }

// Wrapping is switched off for the short texts that share a row with buttons.
QLabel* wrapping_label(const QString& text, const char* object_name, QWidget* parent, bool wrap = true) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setWordWrap(wrap);
    return label;
}

QPushButton* ghost_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("Ghost"));
    // Push buttons in a QDialog are auto-default, so Enter could press one; here that could start
    // a marking nobody chose.
    button->setAutoDefault(false);
    return button;
}

QDialog* make_dialog(QWidget* parent, const QString& title, int min_w) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(min_w);
    return dialog;
}

// The right-aligned Close button that rejects the dialog.
void add_close_row(QDialog* dialog, QVBoxLayout* lay) {
    // The stretch takes the spare height and so keeps the button at the bottom edge.
    lay->addStretch(1);
    lay->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* close = ghost_button(plx_i18n::tr("close"), dialog);
    // Rejecting keeps the dialog's result from being Accepted, so no noted marking runs.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(close);
    lay->addLayout(row);
}

}  // namespace

// Gives the last part of a path, whichever separator it uses: "D:\Photos\Trip\" loses its last
// separator and gives "Trip". The loop stops at one character, so "/" is not cut down to nothing.
QString folder_display_name(const QString& folder) {
    QString trimmed = folder;
    while (trimmed.size() > 1 && (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\'))))
        trimmed.chop(1);
    // lastIndexOf gives -1 for a separator that does not occur. With neither present, cut + 1 is 0
    // and the whole text is the name.
    const qsizetype cut = std::max(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\')));
    const QString name = trimmed.mid(cut + 1);
    // For "/" nothing follows the separator, so the folder itself is returned.
    return name.isEmpty() ? folder : name;
}

FolderCopiesController::FolderCopiesController(FolderCopiesHosts hosts, QObject* parent)
    : QObject(parent), h_(std::move(hosts)) {}

int FolderCopiesController::run(QDialog* dialog) {
    // Recorded before the dialog runs, so that code called while it is open can reach it.
    open_dialog = dialog;
    const int result = h_.run_dialog ? h_.run_dialog(dialog) : _exec_dialog(dialog);
    return result;
}

// ---- Findings ----------------------------------------------------------------------

std::shared_ptr<const plx_grouping::FolderTotals> FolderCopiesController::_folder_totals() {
    // Gives the files counted per folder, or null without a finished or filled scan list. An
    // unchanged list has to give the same pointer each time, because _update_folder_copy_hint
    // compares totals by pointer.
    const plx_workers::ScanWorker* worker = h_.scan ? h_.scan->_scan_worker() : nullptr;
    if (!worker || worker->scan_infos.empty()) {
        // The memo holds the address of a list, so it is dropped as soon as there is no list to
        // compare it with.
        totals_memo_ = {};
        return nullptr;
    }
    const plx_models::PhotoList& list = worker->scan_infos;
    // Counted on the worker's thread when it made the list; counted here
    // only for a list it did not count (one filled by a test).
    const plx_workers::ScanWorker::CountedFolders counted = worker->folder_totals();
    // The worker's count is taken only when it covers as many files as the list holds now; for a
    // list that grew since, it would be too low.
    if (counted.totals && counted.files == list.size()) {
        totals_memo_ = {&list, list.size(), counted.totals};
        return counted.totals;
    }
    // The list is recognised by address and length, so one file more is enough for a new count.
    if (totals_memo_.totals && totals_memo_.list == &list && totals_memo_.length == list.size())
        return totals_memo_.totals;
    totals_memo_ = {&list, list.size(),
                    std::make_shared<const plx_grouping::FolderTotals>(plx_grouping::count_folder_totals(list))};
    return totals_memo_.totals;
}

namespace {

// `failed` tells an error from a search that found nothing; only the latter may be remembered as
// an answer.
struct Findings {
    std::vector<plx_grouping::FolderPair> copies;
    std::vector<plx_grouping::FolderCover> redundant;
    bool failed = false;
};

// Any thread: reads the sets and records, which nobody changes.
Findings find(const SetListPtr& groups, const plx_grouping::FolderTotals* totals) {
    Findings out;
    try {
        // Related groups (the group-by views, Singles, Junk, Ruled out) say
        // nothing about copied folders.
        plx_models::ScanResult sets;
        // The sets are copied into a list of their own, without null entries and without the
        // related groups.
        sets.reserve(groups->size());
        for (const SetPtr& set : *groups)
            if (set && !is_no_autodelete_label(set->label)) sets.push_back(*set);
        out.copies = plx_grouping::_detect_folder_copies(sets, totals);
        out.redundant = plx_grouping::_folder_containment(sets, totals);
    } catch (...) {
        // The second search can throw after the first has filled its list, so both are emptied:
        // half an answer is not passed on.
        out = {};
        out.failed = true;
        // Logged and kept inside: an exception leaving a task on a pool thread would end the
        // program.
        PLX_LOG_EXC(::plx_log::Level::Warning, "folder-copy/containment detection failed");
    }
    return out;
}

}  // namespace

// Brings both lists up to date for the sets on show. There are three ways: nothing to do when the
// memo fits, a search right here, or one on a pool thread whose answer comes later through
// findings_ready.
void FolderCopiesController::_update_folder_copy_hint(bool refresh_pane) {
    try {
        const std::shared_ptr<const plx_grouping::FolderTotals> totals = _folder_totals();
        const SetListPtr groups = h_.model->current_groups;
        // Both parts are compared by pointer: a new list or a new count makes the answers stale
        // even if the contents are equal.
        if (!(answers_memo_.valid && answers_memo_.groups == groups && answers_memo_.totals == totals)) {
            std::int64_t members = 0;
            // The files in the sets, not the number of sets, decide where to search: sets of 2 and
            // 3 files and a null entry make 5.
            for (const SetPtr& set : *groups) members += set ? std::int64_t(set->size()) : 0;
            // A total equal to the limit already goes to the pool thread.
            if (members < h_.off_thread_members) {
                Findings found = find(groups, totals.get());
                _folder_copies = std::move(found.copies);
                _redundant_folders = std::move(found.redundant);
                // After a failure the memo stays invalid, so the next call searches again.
                answers_memo_ = found.failed ? AnswersMemo{} : AnswersMemo{groups, totals, true};
                // A pool search still under way for an earlier list no longer matches after this,
                // and its answer is dropped when it arrives.
                pending_ = {};
                ++computed_;
            } else if (!(pending_.groups == groups && pending_.totals == totals)) {
                // The findings on hand belong to another list, so they go at once and the dialogs
                // cannot offer them during the search. A call for the pair already pending skips
                // this branch and starts no second search.
                _folder_copies.clear();
                _redundant_folders.clear();
                answers_memo_ = {};
                pending_ = {groups, totals};
                // Made here and only carried along by the task; it is tested and followed back on
                // the GUI thread, where the controller lives.
                const QPointer<FolderCopiesController> self(this);
                // List and totals are captured by value, so the task holds its own pointers while
                // the model moves on to another list.
                QThreadPool::globalInstance()->start([self, groups, totals] {
                    auto found = std::make_shared<Findings>(find(groups, totals.get()));
                    // Posted to the application object rather than to the controller, which may be
                    // gone by the time the search ends.
                    QMetaObject::invokeMethod(qApp, [self, groups, totals, found] {
                        // The GUI thread: a controller gone, or a newer list
                        // on show, takes nothing.
                        if (!self || self->pending_.groups != groups || self->pending_.totals != totals) return;
                        self->pending_ = {};
                        self->_folder_copies = std::move(found->copies);
                        self->_redundant_folders = std::move(found->redundant);
                        // After a failed search the pending pair is cleared but no memo is set, so
                        // a later call may try again.
                        if (!found->failed) self->answers_memo_ = {groups, totals, true};
                        ++self->computed_;
                        // Refreshed whatever refresh_pane said: the call that started the search
                        // returned long before there was anything to show. Listeners to
                        // findings_ready come after the pane.
                        self->_update_review_buttons();
                        emit self->findings_ready();
                    }, Qt::QueuedConnection);
                });
            }
        }
    } catch (...) {
        // For errors outside the search, which catches its own, such as one from counting the
        // totals.
        _folder_copies.clear();
        _redundant_folders.clear();
        answers_memo_ = {};
        PLX_LOG_EXC(::plx_log::Level::Warning, "folder-copy/containment detection failed");
    }
    if (refresh_pane) _update_review_buttons();
}

void FolderCopiesController::_update_review_buttons() {
    if (h_.host) h_.host->_refresh_result_pane();
}

QStringList FolderCopiesController::_scanned_paths_in(const QString& folder) const {
    QStringList out;
    const plx_workers::ScanWorker* worker = h_.scan ? h_.scan->_scan_worker() : nullptr;
    if (!worker) return out;
    // Folders are compared exactly as spelled, not by folder_key, so `folder` must be written as
    // folder_of gives it.
    for (const plx_models::PhotoPtr& info : worker->scan_infos)
        if (info && plx_grouping::folder_of(info->path) == folder) out << info->path;
    return out;
}

// ---- Folder copies dialog ----------------------------------------------------------

void FolderCopiesController::_show_folder_copies() {
    if (_folder_copies.empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_no_folder_copies"));
        return;
    }
    QDialog* dialog = make_dialog(h_.dialog_parent, plx_i18n::tr("folder_copies"), FOLDER_DIALOG_MIN_W);
    dialog->setObjectName(QStringLiteral("folder_copies_dialog"));
    auto* lay = new QVBoxLayout(dialog);
    lay->addWidget(wrapping_label(plx_i18n::tr("folder_copies_help"), "", dialog));
    // Shared between the dialog's buttons and this function: a click stores the marking here, and
    // it is run after the dialog has returned.
    auto chosen = std::make_shared<std::function<void()>>();
    const auto rows = std::min<std::size_t>(_folder_copies.size(), FOLDER_DIALOG_ROWS);
    for (std::size_t i = 0; i < rows; ++i) {
        const plx_grouping::FolderPair& pair = _folder_copies[i];
        const QString n = plx_i18n::group_num(pair.shared);
        lay->addSpacing(6);
        QLabel* folders = wrapping_label(
            _as_plain(_breakable_path(pair.folder_a) + QStringLiteral("\n\u21C6  ") + _breakable_path(pair.folder_b)),
            "GroupMeta", dialog);
        folders->setToolTip(plx_i18n::tr_n("tt_folder_pair_sets", pair.shared, {{"n", n}}));
        lay->addWidget(folders);
        auto* row = new QHBoxLayout;
        row->addWidget(
            wrapping_label(plx_i18n::tr_n("n_shared_sets", pair.shared, {{"n", n}}), "MiniLabel", dialog, false));
        row->addStretch(1);
        // Each pair is offered both ways. For A and B, the first button marks the files in A that
        // have a copy in B, and the second those in B with a copy in A.
        const std::pair<QString, QString> sides[] = {{pair.folder_a, pair.folder_b}, {pair.folder_b, pair.folder_a}};
        for (const auto& [folder, partner] : sides) {
            // The button shows a shortened name, so its tooltip gives the full path to tell
            // folders of the same name apart.
            const QString name = _elide_middle(folder_display_name(folder), FOLDER_BTN_CHARS);
            QPushButton* mark = ghost_button(_amp(filled("mark_copies_in", {{"name", name}})), dialog);
            mark->setToolTip(_as_plain(folder));
            // Folder and partner are captured by value: a pool search that ends while the dialog
            // is open replaces _folder_copies, and references into it would dangle.
            connect(mark, &QPushButton::clicked, dialog, [dialog, chosen, this, folder, partner] {
                *chosen = [this, folder, partner] { _mark_folder_copies(folder, partner); };
                dialog->accept();
            });
            row->addWidget(mark);
        }
        lay->addLayout(row);
    }
    if (_folder_copies.size() > FOLDER_DIALOG_ROWS) {
        const auto more = std::int64_t(_folder_copies.size() - FOLDER_DIALOG_ROWS);
        lay->addWidget(wrapping_label(
            plx_i18n::tr_n("and_n_more_pairs", more, {{"n", plx_i18n::group_num(more)}}), "MiniLabel", dialog));
    }
    add_close_row(dialog, lay);
    const int result = run(dialog);
    // Runs only after a mark button accepted the dialog. Close rejects it, and then nothing is
    // marked.
    if (result == QDialog::Accepted && *chosen) (*chosen)();
}

// ---- Redundant folders dialog ------------------------------------------------------

void FolderCopiesController::_show_redundant_folders() {
    if (_redundant_folders.empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_no_redundant"));
        return;
    }
    QDialog* dialog = make_dialog(h_.dialog_parent, plx_i18n::tr("redundant_folders"), FOLDER_DIALOG_MIN_W);
    dialog->setObjectName(QStringLiteral("redundant_folders_dialog"));
    auto* lay = new QVBoxLayout(dialog);
    lay->addWidget(wrapping_label(plx_i18n::tr("redundant_help"), "", dialog));
    auto chosen = std::make_shared<std::function<void()>>();
    const auto rows = std::min<std::size_t>(_redundant_folders.size(), FOLDER_DIALOG_ROWS);
    for (std::size_t i = 0; i < rows; ++i) {
        const plx_grouping::FolderCover& cover = _redundant_folders[i];
        lay->addSpacing(8);
        lay->addWidget(wrapping_label(_as_plain(_breakable_path(cover.folder)), "GroupMeta", dialog));
        // Rounded down, so that a folder not wholly covered is not shown as 100 %: a ratio of
        // 0.999 gives 99.
        const int pct = int(std::floor(cover.ratio * 100.0));
        // Without a single partner folder to name, a dash takes its place in the sentence.
        const QString other = cover.partner.isEmpty() ? QStringLiteral("\u2014") : _breakable_path(cover.partner);
        lay->addWidget(wrapping_label(_as_plain(filled("redundant_inside", {{"pct", pct}, {"other", other}})),
                                      "MiniLabel", dialog));
        auto* row = new QHBoxLayout;
        // The files found only in this folder: 120 in total with 117 covered leave 3. Held at 0
        // should more be covered than counted.
        const std::int64_t only_here = std::max<std::int64_t>(0, cover.total - cover.covered);
        const QString unique_text =
            only_here > 0
                ? plx_i18n::tr_n("redundant_unique", only_here, {{"n", plx_i18n::group_num(only_here)}})
                : plx_i18n::tr("redundant_unique_none");
        row->addWidget(wrapping_label(unique_text, "MiniLabel", dialog, false));
        row->addStretch(1);
        const QString folder = cover.folder;
        // Offered only when there is something to list. This button does not accept the dialog:
        // the list opens over it, and the user can come back and still mark the folder.
        if (only_here > 0) {
            QPushButton* show = ghost_button(plx_i18n::tr("redundant_show_unique"), dialog);
            show->setProperty("folder", folder);
            // Copied for the click handler, as the findings may be replaced while the dialog is
            // open.
            const QStringList covered = cover.covered_paths;
            connect(show, &QPushButton::clicked, dialog,
                    [this, dialog, folder, covered] { _show_unique_files(folder, covered, dialog); });
            row->addWidget(show);
        }
        QPushButton* mark = ghost_button(plx_i18n::tr("redundant_mark"), dialog);
        mark->setProperty("folder", folder);
        connect(mark, &QPushButton::clicked, dialog, [dialog, chosen, this, folder] {
            *chosen = [this, folder] { _mark_redundant_folder(folder); };
            dialog->accept();
        });
        row->addWidget(mark);
        lay->addLayout(row);
    }
    if (_redundant_folders.size() > FOLDER_DIALOG_ROWS) {
        const auto more = std::int64_t(_redundant_folders.size() - FOLDER_DIALOG_ROWS);
        lay->addSpacing(6);
        lay->addWidget(wrapping_label(filled("and_n_more_short", {{"n", plx_i18n::group_num(more)}}), "MiniLabel",
                                      dialog));
    }
    add_close_row(dialog, lay);
    const int result = run(dialog);
    if (result == QDialog::Accepted && *chosen) (*chosen)();
}

// ---- Only-here list ----------------------------------------------------------------

void FolderCopiesController::_show_unique_files(const QString& folder, const QStringList& covered, QWidget* parent) {
    // Covered paths are compared as spelled, while removed ones are compared by their normalised
    // key.
    QSet<QString> skip(covered.begin(), covered.end());
    QSet<QString> removed;
    for (const QString& p : h_.model->_removed_paths) removed.insert(plx_const::normpath_key(p));
    QStringList paths;
    // The scan's list is not the model's record of removed files, so those are taken out here. Of
    // 5 scanned files with 3 covered and 1 other removed, 1 is listed, which can be fewer than the
    // dialog below states.
    for (const QString& p : _scanned_paths_in(folder))
        if (!skip.contains(p) && !removed.contains(plx_const::normpath_key(p))) paths << p;
    // Sorted by full path in plain character order, so capitals come before small letters.
    std::sort(paths.begin(), paths.end());

    QWidget* over = parent ? parent : h_.dialog_parent;
    QDialog* dialog = make_dialog(
        over, filled("redundant_unique_title", {{"name", folder_display_name(folder)}}), UNIQUE_DIALOG_MIN_W);
    dialog->setObjectName(QStringLiteral("unique_files_dialog"));
    auto* lay = new QVBoxLayout(dialog);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("unique_files_list"));
    // Rows are made only up to the limit; a line below the list tells how many more there are.
    const qsizetype shown = std::min<qsizetype>(paths.size(), UNIQUE_LIST_MAX);
    for (qsizetype i = 0; i < shown; ++i) {
        // A list row is never read as markup; its tooltip is.
        auto* item = new QListWidgetItem(plx_const::base_name(paths[i]), list);
        item->setToolTip(_as_plain(paths[i]));
    }
    lay->addWidget(list);
    if (paths.size() > UNIQUE_LIST_MAX) {
        const auto more = std::int64_t(paths.size() - UNIQUE_LIST_MAX);
        lay->addWidget(wrapping_label(filled("and_n_more_short", {{"n", plx_i18n::group_num(more)}}), "MiniLabel",
                                      dialog));
    }
    add_close_row(dialog, lay);
    // The list over a dialog leaves the one below open, and the tests' record
    // of the dialog on show to the lower one.
    const QPointer<QDialog> below = open_dialog;
    run(dialog);
    // Null when the lower dialog went away in the meantime; the record is then left as it is.
    if (below) open_dialog = below;
}

// ---- Marking -----------------------------------------------------------------------

QString FolderCopiesController::unrendered_note() const {
    // Marking reaches built cards only, so the message says so while sets remain unbuilt or a page
    // is being built.
    const bool all_rendered = h_.render->remaining() == 0 && !h_.render->_page_building();
    return all_rendered ? QString() : plx_i18n::tr("mark_note_unrendered");
}

// Marks the files of `folder` in each built set that `wanted` accepts, and returns how many were
// newly marked. `wanted` gets one folder key for each file card, in card order.
int FolderCopiesController::mark_in(const QString& folder,
                                    const std::function<bool(const std::vector<QString>& keys)>& wanted) {
    // Sets turned into spacers are reached only as cards.
    h_.render->_materialize_slots();
    const QString key = folder_key(folder);
    int marked = 0;
    for (SetCardView* card : h_.render->live_cards()) {
        const plx_models::PhotoSet* set = card->group();
        // Related groups are passed over here as in the search: their files are not copies of each
        // other.
        if (!set || is_no_autodelete_label(set->label)) continue;
        const std::vector<FileCardView*> files = card->file_card_views();
        std::vector<QString> keys;
        keys.reserve(files.size());
        for (FileCardView* file : files) {
            const plx_models::PhotoPtr info = file ? file->record() : nullptr;
            // A card without a record still gets an entry, so that keys[i] goes on belonging to
            // files[i].
            keys.push_back(info ? folder_key(plx_grouping::folder_of(info->path)) : QString());
        }
        if (!wanted(keys)) continue;
        // A copy outside the folder must stay unmarked (or protected).
        bool survivor = false;
        // Judged by the marks as they stand now. With A/1, A/2 and B/1 in a set and B/1 already
        // marked and not protected, marking A would leave no copy, so the set is left alone; with
        // B/1 unmarked, both files in A can be marked.
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i] && keys[i] != key && (files[i]->is_protected() || !files[i]->is_selected())) survivor = true;
        if (!survivor) continue;
        for (std::size_t i = 0; i < files.size(); ++i) {
            FileCardView* file = files[i];
            // Files marked earlier are skipped, so the number returned covers this run only.
            if (!file || keys[i] != key || file->is_protected() || file->is_selected()) continue;
            file->set_selected(true);   // the Mark box's own handler runs, as for a click
            // Asked again after the call, because the handler decides whether the mark holds; only
            // marks that took are counted.
            if (file->is_selected()) ++marked;
        }
    }
    // Once at the end, after all sets are done.
    if (h_.selection) h_.selection->_update_summary();
    return marked;
}

int FolderCopiesController::_mark_folder_copies(const QString& folder, const QString& partner) {
    const QString key = folder_key(folder);
    const QString partner_key = folder_key(partner);
    // Accepts sets that reach into the partner folder: with A as folder and B as partner, files in
    // A and B pass, files in A and C do not. The second test counts when both folders have the
    // same key, since a set lying wholly in A would otherwise pass.
    const int marked = mark_in(folder, [&](const std::vector<QString>& keys) {
        const bool in_partner = std::find(keys.begin(), keys.end(), partner_key) != keys.end();
        const bool all_here = std::all_of(keys.begin(), keys.end(), [&](const QString& k) { return k == key; });
        return in_partner && !all_here;
    });
    // Shown for 0 marked as well, so that a click is answered even when no set qualified.
    if (h_.toasts)
        h_.toasts->toast(plx_i18n::tr_n("toast_marked_copies", marked,
                                        {{"marked", plx_i18n::group_num(marked)},
                                         {"folder", folder_display_name(folder)},
                                         {"note", unrendered_note()}}));
    return marked;
}

int FolderCopiesController::_mark_redundant_folder(const QString& folder) {
    const QString key = folder_key(folder);
    // Wider than the test for a folder pair: a copy in any other folder will do. Files in A and C
    // pass for A, while two files both in A do not, as no copy would remain elsewhere.
    const int marked = mark_in(folder, [&](const std::vector<QString>& keys) {
        const bool here = std::find(keys.begin(), keys.end(), key) != keys.end();
        const bool all_here = std::all_of(keys.begin(), keys.end(), [&](const QString& k) { return k == key; });
        return here && !all_here;
    });
    if (h_.toasts)
        h_.toasts->toast(plx_i18n::tr_n("toast_marked_redundant", marked,
                                        {{"marked", plx_i18n::group_num(marked)},
                                         {"folder", folder_display_name(folder)},
                                         {"note", unrendered_note()}}));
    return marked;
}

}  // namespace plx_ui
