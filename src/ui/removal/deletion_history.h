#pragma once
// The deletion history: every group of deletion-log lines (one removal,
// gather, undo or redo with one action) beside the scans of the scan
// history, newest first, each with the way back still open for it: Undo
// while it is the newest undoable batch, Restore for quarantined files,
// Open Recycle Bin where the bin can be opened to put files back (Windows
// and macOS). The log is read once per opening; an Undo here decides every
// row's way back again from its record.
//
// Normally the second page of the history window. GUI thread.

#include "ui/removal/history_host.h"
#include "ui/services/deletion_batches.h"

#include <QDialog>
#include <QSet>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace plx_ui {

enum class WayBack { None, Undo, OpenBin, Restore };

// Open Recycle Bin is a way back only where the desktop's bin view lets the
// user put files back.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
inline constexpr bool BIN_WAY_BACK_OFFERED = true;
#else
inline constexpr bool BIN_WAY_BACK_OFFERED = false;
#endif

// A row's tooltip names at most this many of its paths.
inline constexpr int HISTORY_TIP_PATHS = 20;

// Columns of the table.
enum HistoryColumn { COL_WHEN = 0, COL_ACTION, COL_FILES, COL_FREED, COL_BACK };

class DeletionHistoryDialog : public QDialog {
    Q_OBJECT
public:
    // Both may be left out; without `main` Undo and Restore do nothing.
    explicit DeletionHistoryDialog(QWidget* parent = nullptr, HistoryHost* main = nullptr);

    QPushButton* _page_close_btn() const { return close_; }
    QPushButton* open_log_button() const { return open_log_; }
    QTableWidget* table() const { return table_; }
    QLabel* empty_note() const { return empty_; }
    QLabel* cut_note() const { return cut_; }
    // The rows' records, in the order they were added (the When cell holds
    // the index of its row's record).
    const std::vector<DeletionBatchRecord>& records() const { return records_; }
    // The record of a table row as it is sorted now; null for no row.
    const DeletionBatchRecord* record_at(int row) const;
    // The way back a row offers now.
    WayBack way_back_at(int row) const;

    // A click on or activation of a cell: only an offered way back acts.
    void _on_cell(int row, int column);
    // Decides every row's way back again from its record.
    void _refresh_routes();

    // The way back of a record given the window's stacks (null: none), in
    // this order: a scan has none; an undone record none; the newest undo
    // batch's id gives Undo unless every entry is gone for good; an id on the
    // redo stack marks the record bin-emptied (every entry gone for good) or
    // undone, with none; else by action. May mark the record.
    // A quarantined record offers Restore only while the quarantine holds
    // one of its files: `quarantined` holds the origins (path keys) of what
    // waits there (none known: Restore is offered).
    static WayBack _route_for(DeletionBatchRecord& record, UndoStacks* stacks,
                              bool bin_offered = BIN_WAY_BACK_OFFERED,
                              const std::optional<QSet<QString>>& quarantined = std::nullopt);

    // A scan-history record as a row; nothing when it cannot be one.
    static std::optional<DeletionBatchRecord> scan_row(const plx_json::Value& record);

private:
    void fill(const DeletionBatches& read, std::vector<DeletionBatchRecord> rows);
    void _set_route(int row);

    // The origins of the files waiting in the quarantine, read again after
    // every way back taken here.
    void read_quarantine();

    HistoryHost* main_;
    std::optional<QSet<QString>> quarantined_;
    std::vector<DeletionBatchRecord> records_;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* cut_ = nullptr;
    QPushButton* open_log_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace plx_ui
