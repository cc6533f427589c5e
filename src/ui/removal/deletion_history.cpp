/*
 * Shows the deletion log's batches and the scan history in one table, newest first, and works out
 * for each row whether it can still be undone, restored or found in the recycle bin. The
 * constructor builds the widgets, reads both sources, sorts them, lists the quarantine and then
 * fills the table. The records stay in fill order while the table may be re-sorted, so cells carry
 * the index of their record and lookups go through it. A click on the Way back cell is handed to
 * the host or the desktop, and after an undo or a restore the quarantine is listed again and the
 * routes are decided afresh.
 */
#include "ui/removal/deletion_history.h"

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/key_cell.h"
#include "ui/services/desktop_open.h"
#include "ui/services/restore.h"
#include "ui/services/safe_text.h"
#include "ui/theme/colours.h"

#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace plx_ui {

namespace {

// The way back a Way back cell holds (user role) and its row's record.
constexpr int ROUTE_ROLE = Qt::UserRole;
// An index into records_, not a table row: the two differ once the table is sorted.
constexpr int RECORD_ROLE = Qt::UserRole + 1;

struct ActionLabel {
    QStringView action;
    const char* key;
};
constexpr ActionLabel LOG_ACTION_KEYS[] = {
    {u"recycled", "act_recycled"},   {u"moved", "act_moved"},   {u"quarantined", "act_quarantined"},
    {u"consolidate", "act_consolidated"}, {u"linked", "act_linked"}, {u"erased", "act_erased"},
    {u"restored", "act_restored"},
};

// An action without an entry in the table is shown as the log wrote it, so an unfamiliar action
// still gets a readable row.
QString action_label(const QString& action) {
    for (const ActionLabel& a : LOG_ACTION_KEYS)
        if (a.action == action) return plx_i18n::tr(a.key);
    return action;
}

// Every entry of the batch was erased or left a bin that was emptied since.
bool gone_for_good(const DeleteBatch& batch) { return batch.erased.size() >= batch.size(); }

QString paths_tip(const QStringList& paths) {
    return _as_plain(paths.mid(0, HISTORY_TIP_PATHS).join(u'\n'));
}

// A missing value, a non-number, NaN or infinity gives 0; casting the last two to an integer would
// be undefined. A fraction is cut, so 12.9 gives 12.
std::int64_t whole_number(const plx_json::Value* v) {
    if (!v) return 0;
    const std::optional<double> d = v->to_double();
    return d && std::isfinite(*d) ? std::int64_t(*d) : 0;
}

// "/photos/" becomes "/photos". The size check leaves a lone "/" standing, so a non-empty path
// never becomes empty.
QString strip_trailing_separators(QString path) {
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
    return path;
}

// Plain text format keeps error texts and translations from being read as markup. The parent owns
// the label.
QLabel* note_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("MiniLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// ---- Ways back ------------------------------------------------------------------------------

WayBack DeletionHistoryDialog::_route_for(DeletionBatchRecord& r, UndoStacks* stacks, bool bin_offered,
                                          const std::optional<QSet<QString>>& quarantined) {
    // Both early exits come before the stacks are looked at. An _undone mark set on an earlier
    // pass settles the row for good, as nothing here clears it.
    if (r._scan_walked) return WayBack::None;
    if (r._undone) return WayBack::None;
    if (!r.batch.isEmpty() && stacks) {
        const auto& undo = stacks->undo_stack();
        // Only the top of the undo stack counts, because undo_last() names no batch. A batch
        // further down falls through to its action, so an older quarantined one can still offer
        // Restore. This test runs before the action tests, so the newest batch gets Undo even if
        // it was recycled or quarantined.
        if (!undo.empty() && undo.back() && undo.back()->log_batch == r.batch && !gone_for_good(*undo.back()))
            return WayBack::Undo;
        const auto& redo = stacks->redo_stack();
        const auto on_redo = std::find_if(redo.begin(), redo.end(),
                                          [&](const BatchPtr& b) { return b && b->log_batch == r.batch; });
        if (on_redo != redo.end()) {
            // Both marks end in no way back; they differ in the tooltip _set_route picks.
            if (gone_for_good(**on_redo)) r._bin_emptied = true;
            else r._undone = true;
            return WayBack::None;
        }
    }
    if (r.action == u"recycled") return bin_offered ? WayBack::OpenBin : WayBack::None;
    if (r.action == u"quarantined") {
        // No set means the listing failed, and Restore is then offered rather than hidden. An
        // empty set is different: it is known that nothing waits, so the record ends up marked
        // undone.
        if (!quarantined) return WayBack::Restore;
        // The record keeps its first paths only: with more, one of the rest
        // may still wait there.
        const bool cut = !r.paths.isEmpty() && r.paths.back() == LOG_PATHS_MORE;
        if (cut && !quarantined->isEmpty()) return WayBack::Restore;
        // Compared by path key, the same form read_quarantine stores, so both sides must keep
        // using normpath_key.
        for (const QString& p : r.paths)
            if (quarantined->contains(plx_const::normpath_key(p))) return WayBack::Restore;
        r._undone = true;   // put back: nothing is left to restore
        return WayBack::None;
    }
    // Other actions, such as moved, linked or erased, can only be taken back while their batch is
    // on top of the undo stack.
    return WayBack::None;
}

// The timestamp is required because it is the row's sort key; a record without a text one is
// dropped. Other fields may be missing: the count becomes 0 and the paths stay empty.
std::optional<DeletionBatchRecord> DeletionHistoryDialog::scan_row(const plx_json::Value& value) {
    const plx_json::Object* rec = value.if_object();
    if (!rec) return std::nullopt;
    const plx_json::Value* ts = rec->find(u"timestamp");
    if (!ts || !ts->is_string()) return std::nullopt;
    DeletionBatchRecord r;
    r.when = ts->as_string();
    r.action = QStringLiteral("scan");
    r.files = std::max<std::int64_t>(0, whole_number(rec->find(u"files_scanned")));
    r._scan_walked = true;
    if (const plx_json::Value* folder = rec->find(u"folder"); folder && folder->is_string()) {
        // One text can hold several folders: "/a ; /b" gives two paths, and empty parts are
        // dropped.
        for (const QString& part : folder->as_string().split(QStringLiteral(" ; ")))
            if (!part.isEmpty()) r.paths << part;
    }
    // The label names the first folder only. The trailing separator goes first so that base_name
    // sees the folder's own name; if the name is still empty, as for a root, the whole path is
    // shown.
    if (!r.paths.isEmpty()) {
        const QString first = strip_trailing_separators(r.paths.front());
        const QString last = plx_const::base_name(first);
        r._scan_label = last.isEmpty() ? r.paths.front() : last;
    }
    return r;
}

// ---- The window -------------------------------------------------------------------------------

DeletionHistoryDialog::DeletionHistoryDialog(QWidget* parent, HistoryHost* main) : QDialog(parent), main_(main) {
    setWindowTitle(plx_i18n::tr("deletion_history"));
    setMinimumSize(640, 420);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(10);

    auto* head = new QLabel(plx_i18n::tr("hist_what_happened"), this);
    head->setObjectName(QStringLiteral("ConfirmHeader"));
    root->addWidget(head);

    table_ = new QTableWidget(0, 5, this);
    table_->setObjectName(QStringLiteral("LogTable"));
    table_->setHorizontalHeaderLabels({plx_i18n::tr("col_when"), plx_i18n::tr("col_action"), plx_i18n::tr("col_files"),
                                       plx_i18n::tr("col_size"), plx_i18n::tr("col_back")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(false);
    // Sorting stays off until fill() is done: with it on, setting an item could move the row, and
    // the next cells for row i would land on another record.
    table_->setSortingEnabled(false);
    QHeaderView* header = table_->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < 5; ++c)
        header->setSectionResizeMode(c, c == COL_FREED ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    // The Size heading is aligned right to match its cells, against the left default set above.
    if (QTableWidgetItem* freed = table_->horizontalHeaderItem(COL_FREED))
        freed->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    root->addWidget(table_, 1);

    empty_ = note_label(plx_i18n::tr("no_deletion_history"), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    root->addWidget(empty_);
    cut_ = note_label(QString(), this);
    cut_->hide();
    root->addWidget(cut_);

    auto* buttons = new QHBoxLayout;
    open_log_ = new QPushButton(plx_i18n::tr("open_log"), this);
    open_log_->setObjectName(QStringLiteral("Ghost"));
    // Push buttons in a dialog are auto-default, so Enter could press one. With this off here and
    // on Close, Enter is left to the table, whose activated cells are handled too.
    open_log_->setAutoDefault(false);
    connect(open_log_, &QPushButton::clicked, this, [] {
        if (!open_file(plx_const::LOG_PATH())) PLX_INFO("the deletion log could not be opened");
    });
    buttons->addWidget(open_log_);
    buttons->addStretch(1);
    close_ = new QPushButton(plx_i18n::tr("close"), this);
    close_->setObjectName(QStringLiteral("Ghost"));
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close_);
    root->addLayout(buttons);

    const DeletionBatches read = read_deletion_batches();
    std::vector<DeletionBatchRecord> rows;
    // With an unreadable log the scans are left out as well, so the error note stands alone
    // instead of beside a table that looks complete.
    if (read.ok()) {
        rows = read.records;
        if (main_)
            for (const plx_json::Value& rec : main_->scan_history()) {
                // Caught per record, so one bad scan record is skipped and the rest still appear.
                try {
                    if (std::optional<DeletionBatchRecord> row = scan_row(rec)) rows.push_back(std::move(*row));
                } catch (...) {
                    PLX_DEBUG("a scan-history record could not be shown: %1", plx_log::detail::describe_current_exception());
                }
            }
        // Raw time texts sort as they read; newest first.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const DeletionBatchRecord& a, const DeletionBatchRecord& b) { return a.when > b.when; });
    }
    // Must come before fill(), which decides each route from this set; without it every
    // quarantined row past the undo check would offer Restore.
    read_quarantine();
    fill(read, std::move(rows));

    connect(table_, &QTableWidget::cellClicked, this, &DeletionHistoryDialog::_on_cell);
    connect(table_, &QTableWidget::cellActivated, this, &DeletionHistoryDialog::_on_cell);
}

// Expects the table and both notes to exist and sorting to be off. Row i is built from record i,
// and that index is stored in the cells before any sorting.
void DeletionHistoryDialog::fill(const DeletionBatches& read, std::vector<DeletionBatchRecord> rows) {
    records_ = std::move(rows);
    table_->setRowCount(int(records_.size()));
    for (int i = 0; i < int(records_.size()); ++i) {
        const DeletionBatchRecord& r = records_[std::size_t(i)];
        const bool scan = r._scan_walked;
        const QString tip = paths_tip(r.paths);

        auto* when = new WhenCell(_log_stamp_text(r.when), r.when);
        when->setData(RECORD_ROLE, i);

        QString action_text;
        if (scan) {
            action_text = plx_i18n::tr("act_scan");
            if (!r._scan_label.isEmpty()) action_text += QStringLiteral("  ·  ") + r._scan_label;
        } else {
            action_text = action_label(r.action);
        }
        auto* action = new QTableWidgetItem(action_text);

        QString files_text = plx_i18n::tr_n(scan ? "n_files_walked" : "n_files_short", r.files,
                                            {{"n", plx_i18n::group_num(r.files)}});
        if (!scan && r.sets > 0) {
            // A capped count is a lower bound, so 500 sets are shown as "500+".
            QString n = plx_i18n::group_num(r.sets);
            if (r.sets_capped) n += u'+';
            files_text += QStringLiteral("  ·  ") + plx_i18n::tr_n("n_sets", r.sets, {{"n", n}});
        }
        auto* files = new NumCell(files_text, double(r.files));
        files->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);

        // An unknown size shows a dash but is given 0 as its number, the same as a batch that
        // freed nothing.
        auto* freed = new NumCell(r.freed ? plx_const::human_size(*r.freed) : QStringLiteral("—"),
                                  double(r.freed.value_or(0)));
        freed->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);

        for (QTableWidgetItem* cell : {static_cast<QTableWidgetItem*>(when), action, static_cast<QTableWidgetItem*>(files),
                                       static_cast<QTableWidgetItem*>(freed)})
            cell->setToolTip(tip);
        table_->setItem(i, COL_WHEN, when);
        table_->setItem(i, COL_ACTION, action);
        table_->setItem(i, COL_FILES, files);
        table_->setItem(i, COL_FREED, freed);
        // The cell needs its record index and its place in the table before _set_route runs, since
        // that fetches the cell by row and reads the index from it.
        auto* back = new QTableWidgetItem;
        back->setData(RECORD_ROLE, i);
        table_->setItem(i, COL_BACK, back);
        _set_route(i);
    }

    // The empty note doubles as the error line; for a readable log without rows it keeps the text
    // set in the constructor.
    if (read.status == DeletionBatches::Status::unreadable) {
        empty_->setText(plx_i18n::tr("could_not_read_log").replace(QStringLiteral("{exc}"), read.error));
        empty_->show();
    } else if (records_.empty()) {
        empty_->show();
    }
    // With 1000 lines in the log and 200 left out, the note says 800 of 1000.
    if (read.ok() && read.cut.left_out > 0) {
        const std::int64_t total = read.cut.lines;
        cut_->setText(plx_i18n::tr("hist_cut_note")
                          .replace(QStringLiteral("{n}"), plx_i18n::group_num(total - read.cut.left_out))
                          .replace(QStringLiteral("{total}"), plx_i18n::group_num(total)));
        cut_->show();
    }

    // Turning sorting on sorts at once by the header's current column and order. From here on a
    // table row no longer tells the record's index.
    table_->setSortingEnabled(true);
    table_->setCurrentCell(-1, -1);
    table_->clearSelection();
}

// Goes through the When cell, so it holds under any sorting: row 0 may well give record 7. A row
// outside the table has no item and gives null.
const DeletionBatchRecord* DeletionHistoryDialog::record_at(int row) const {
    const QTableWidgetItem* when = table_->item(row, COL_WHEN);
    if (!when) return nullptr;
    const int at = when->data(RECORD_ROLE).toInt();
    return at >= 0 && at < int(records_.size()) ? &records_[std::size_t(at)] : nullptr;
}

// _set_route stores a route only when there is one, so an empty role reads as None.
WayBack DeletionHistoryDialog::way_back_at(int row) const {
    const QTableWidgetItem* back = table_->item(row, COL_BACK);
    const QVariant route = back ? back->data(ROUTE_ROLE) : QVariant();
    return route.isValid() ? WayBack(route.toInt()) : WayBack::None;
}

// Can run repeatedly on a row, so both branches set route, text, tooltip and colour anew. The
// record is taken by non-const reference because _route_for may mark it.
void DeletionHistoryDialog::_set_route(int row) {
    QTableWidgetItem* back = table_->item(row, COL_BACK);
    if (!back) return;
    const int at = back->data(RECORD_ROLE).toInt();
    if (at < 0 || at >= int(records_.size())) return;
    DeletionBatchRecord& r = records_[std::size_t(at)];
    const WayBack route = _route_for(r, main_ ? &main_->undo_stacks() : nullptr, BIN_WAY_BACK_OFFERED, quarantined_);
    // Clearing the role is what makes a click do nothing; clearing the foreground drops the accent
    // colour from an earlier pass.
    if (route == WayBack::None) {
        back->setData(ROUTE_ROLE, QVariant());
        back->setText(QStringLiteral("—"));
        back->setData(Qt::ForegroundRole, QVariant());
        // The order matters: a scan or an emptied bin is named before the general undone text. A
        // "restored" row records a putting back itself, so it shares that text.
        const char* tip = r._scan_walked              ? "back_scan_tip"
                          : r._bin_emptied            ? "back_bin_emptied_tip"
                          : r._undone || r.action == u"restored" ? "back_undone_tip"
                                                                 : "back_none_tip";
        back->setToolTip(plx_i18n::tr(tip));
        return;
    }
    const char* text = route == WayBack::Undo ? "undo" : route == WayBack::OpenBin ? "back_open_bin" : "back_restore";
    const char* tip = route == WayBack::Undo      ? "back_undo_tip"
                      : route == WayBack::OpenBin ? "back_bin_tip"
                                                  : "back_quarantine_tip";
    back->setData(ROUTE_ROLE, int(route));
    back->setText(plx_i18n::tr(text));
    back->setToolTip(plx_i18n::tr(tip));
    back->setForeground(QColor(_pal(u"accent2")));
}

// Every row is decided again because one undo affects several: the undone batch loses its Undo,
// and the batch below it on the stack becomes the newest and gains one.
void DeletionHistoryDialog::_refresh_routes() {
    read_quarantine();
    for (int row = 0; row < table_->rowCount(); ++row) _set_route(row);
}

// The set is filled locally and moved in only when complete, so a failure midway leaves "unknown"
// rather than a partial list that would mark waiting files as put back.
void DeletionHistoryDialog::read_quarantine() {
    try {
        QSet<QString> origins;
        for (const QuarantineItem& item : quarantined_files())
            if (!item.origin.isEmpty()) origins.insert(plx_const::normpath_key(item.origin));
        quarantined_ = std::move(origins);
    } catch (...) {
        quarantined_.reset();
        PLX_DEBUG("the quarantine could not be listed for the history");
    }
}

void DeletionHistoryDialog::_on_cell(int row, int column) {
    if (column != COL_BACK) return;
    switch (way_back_at(row)) {
    case WayBack::None: return;
    // Opening the bin changes no record, so the routes are not decided again. The failure message
    // needs a host to show it.
    case WayBack::OpenBin:
        if (!open_recycle_bin() && main_) main_->toast(plx_i18n::tr("back_bin_failed"), QStringLiteral("error"));
        return;
    case WayBack::Restore:
        if (!main_) return;
        // The row is not passed on: the host runs its own restore. Whatever came of it, the new
        // quarantine listing decides what the rows offer.
        main_->_restore_quarantined();
        _refresh_routes();
        return;
    case WayBack::Undo:
        if (!main_) return;
        // Takes no batch, which fits because Undo is given only to the row whose batch was on top
        // of the undo stack when the routes were decided.
        main_->undo_last();
        _refresh_routes();
        return;
    }
}

}  // namespace plx_ui
