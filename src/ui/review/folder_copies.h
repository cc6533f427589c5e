#pragma once
// FolderCopiesController: the two findings the window derives from the shown
// duplicate sets, folders that mirror each other (folder copies) and folders
// almost all of whose files have a copy elsewhere (redundant folders); the
// dialogs that list them, the list of what exists only in one folder, and
// marking the copies inside one folder in one click.
//
// Marking never takes the last unmarked copy of a set: a set whose copies
// outside the folder are all marked already is left as it is.
//
// GUI thread only. The findings are memoised on the identity of the shown
// set list and of the folder totals, so a restate that changed neither
// costs nothing. Over a large result they are worked out on a pool thread
// (seconds at 100,000 sets): until they arrive both are empty, and their
// arrival restates the result pane.

#include "core/models.h"
#include "engine/grouping/folder_copies.h"
#include "ui/results/result_model.h"
#include "ui/services/ui_numbers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace plx_ui {

class RenderController;
class ScanControl;
class SelectionController;
class ToastHost;

// Rows the dialogs list before their "…and n more" line, and the files the
// only-here list shows.
inline constexpr int FOLDER_DIALOG_ROWS = 10;
inline constexpr int UNIQUE_LIST_MAX = 2000;
inline constexpr int FOLDER_DIALOG_MIN_W = 560;
inline constexpr int UNIQUE_DIALOG_MIN_W = 520;

// What the controller asks of the window beyond its hosts.
class FolderCopiesHost {
public:
    virtual ~FolderCopiesHost() = default;
    // The side panel's result pane restated; it shows both counts and hides
    // a row whose count is 0. Nothing before the pane exists.
    virtual void _refresh_result_pane() = 0;
};

// What the controller works with; every pointer must outlive it.
struct FolderCopiesHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    SelectionController* selection = nullptr;
    ScanControl* scan = nullptr;   // the scan worker's file list gives the folder totals
    ToastHost* toasts = nullptr;
    FolderCopiesHost* host = nullptr;
    QWidget* dialog_parent = nullptr;
    // Runs a dialog modally and answers its result; null: _exec_dialog.
    std::function<int(QDialog*)> run_dialog;
    // Members of the shown sets from which the findings are worked out off
    // the GUI thread.
    std::int64_t off_thread_members = 20'000;
};

// A folder's last component, trailing separators cut; the folder itself when
// it has none.
QString folder_display_name(const QString& folder);

class FolderCopiesController : public QObject {
    Q_OBJECT
public:
    explicit FolderCopiesController(FolderCopiesHosts hosts, QObject* parent = nullptr);

    // ---- Findings ----
    std::vector<plx_grouping::FolderPair> _folder_copies;
    std::vector<plx_grouping::FolderCover> _redundant_folders;

    // Recomputes the findings (or takes them from the memo); refreshes the
    // result pane unless `refresh_pane` is false.
    void _update_folder_copy_hint(bool refresh_pane = true);
    void _update_review_buttons();
    // The scanned files per parent folder of the last scan; null without a
    // scan worker list (a loaded saved scan). Reused while the list is the
    // same object with the same length.
    std::shared_ptr<const plx_grouping::FolderTotals> _folder_totals();

    // ---- Dialogs ----
    void _show_folder_copies();
    void _show_redundant_folders();
    void _show_unique_files(const QString& folder, const QStringList& covered, QWidget* parent = nullptr);

    // ---- Marking ----
    // Ticks the copies in `folder` of every rendered set that also has a
    // member in `partner`; the number ticked.
    int _mark_folder_copies(const QString& folder, const QString& partner);
    // Ticks the copies in `folder` of every rendered set that also has a
    // member elsewhere; the number ticked.
    int _mark_redundant_folder(const QString& folder);

    // The last scan's files whose parent folder is exactly `folder`.
    QStringList _scanned_paths_in(const QString& folder) const;

    // How many times the findings were computed (not taken from the memo).
    std::int64_t computed() const { return computed_; }
    // The findings are being worked out off the GUI thread.
    bool computing() const { return pending_.groups != nullptr; }

signals:
    // Findings worked out off the GUI thread arrived (the pane is restated).
    void findings_ready();

public:
    // The dialog on show while it runs (for tests and snapshots).
    QPointer<QDialog> open_dialog;

private:
    // Walks the rendered sets and ticks the unprotected, unmarked copies in
    // `folder` of those `wanted` accepts (given the folder keys of the
    // set's cards); the number ticked.
    int mark_in(const QString& folder, const std::function<bool(const std::vector<QString>& keys)>& wanted);
    QString unrendered_note() const;
    int run(QDialog* dialog);

    FolderCopiesHosts h_;
    struct TotalsMemo {
        const plx_models::PhotoList* list = nullptr;
        std::size_t length = 0;
        std::shared_ptr<const plx_grouping::FolderTotals> totals;
    } totals_memo_;
    struct AnswersMemo {
        SetListPtr groups;
        std::shared_ptr<const plx_grouping::FolderTotals> totals;
        bool valid = false;
    } answers_memo_;
    std::int64_t computed_ = 0;
    // What the computation under way was started for.
    struct Pending {
        SetListPtr groups;
        std::shared_ptr<const plx_grouping::FolderTotals> totals;
    } pending_;
};

}  // namespace plx_ui
