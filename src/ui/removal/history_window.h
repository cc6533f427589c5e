#pragma once
// The history window: three pages in tabs, each also a dialog of its own —
// the undo and redo stacks as they stand (refreshed each time its tab is
// shown, so an Undo pressed on the deletion page shows there), the deletion
// history, and the scan history over the window's very list (Clear history
// empties the window's own list; the next settings save writes it).
//
// GUI thread.

#include "core/json.h"
#include "ui/removal/history_host.h"
#include "ui/removal/undo_stacks.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QListWidget;
class QPushButton;
class QTabWidget;

namespace plx_ui {

class DeletionHistoryDialog;

// Names listed under a batch's summary row on the undo page.
inline constexpr int UNDO_PAGE_NAMES = 6;

// The bytes a batch stands for, from its own records: per entry the size
// verified before the action, else the bytes charged for its destination,
// else for its source; none of them read from the disk.
std::int64_t batch_bytes(const DeleteBatch& batch);

class UndoHistoryDialog : public QDialog {
    Q_OBJECT
public:
    UndoHistoryDialog(const std::vector<BatchPtr>& undo_stack, const std::vector<BatchPtr>& redo_stack,
                      QWidget* parent = nullptr);
    // Lists the undo stack newest first, then the redo stack newest first.
    void refresh(const std::vector<BatchPtr>& undo_stack, const std::vector<BatchPtr>& redo_stack);

    QListWidget* list() const { return list_; }
    QPushButton* _page_close_btn() const { return close_; }

private:
    QListWidget* list_ = nullptr;
    QPushButton* close_ = nullptr;
};

class ScanHistoryDialog : public QDialog {
    Q_OBJECT
public:
    // `history`: scan records, oldest first; the page keeps a reference.
    explicit ScanHistoryDialog(plx_json::Array& history, QWidget* parent = nullptr);
    void _rebuild();
    // Empties the list itself, then redraws.
    void _clear();

    QListWidget* list() const { return list_; }
    QPushButton* clear_button() const { return clear_; }
    QPushButton* _page_close_btn() const { return close_; }

private:
    plx_json::Array& history_;
    QListWidget* list_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* close_ = nullptr;
};

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // Without `main` the pages show empty stacks and an empty scan history.
    explicit HistoryDialog(HistoryHost* main, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    UndoHistoryDialog* undo_page() const { return undo_; }
    DeletionHistoryDialog* deletion_page() const { return deletion_; }
    ScanHistoryDialog* scan_page() const { return scan_; }

    void _on_tab(int index);

private:
    HistoryHost* main_;
    plx_json::Array no_history_;
    QTabWidget* tabs_ = nullptr;
    UndoHistoryDialog* undo_ = nullptr;
    DeletionHistoryDialog* deletion_ = nullptr;
    ScanHistoryDialog* scan_ = nullptr;
};

// Runs the history window modally over `parent` (through _exec_dialog).
void open_history_window(HistoryHost& main, QWidget* parent);

}  // namespace plx_ui
