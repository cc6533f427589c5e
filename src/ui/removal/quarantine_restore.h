#pragma once
// Putting quarantined files back, also long after their removal and in a
// later run: the dialog lists what waits in the quarantine folder with the
// state of each file's origin (free, taken, unreachable, not recorded); when
// some cannot go straight back the user may choose a fallback folder; then
// the files move back one by one while the side panel's bulk bar counts them
// and its Stop ends the run between files.
//
// Nothing at an origin is ever overwritten: the move is the services'
// no-replace move, so a file that appears at an origin after the dialog sends
// the item to the fallback folder or leaves it in the quarantine with its
// index entry.
//
// While the files move the removal flags are set (scans and other passes
// wait, worker results are parked, a close is deferred) and the system is
// kept awake; a scope guard clears them, releases the bar, applies the
// parked results and carries out a deferred close, also when the move
// raises. GUI thread; the move lets pending events run after each file.

#include "ui/kit/host/bulk_bar_host.h"
#include "ui/services/restore.h"
#include "ui/services/thumb_cache.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QListWidget;
class QPushButton;

namespace plx_ui {

class RemovalHost;
class RemovalRoad;
class ResultModel;

// Items up to which the dialog shows thumbnails.
inline constexpr int RESTORE_MAX_THUMBS = 40;
// Folders the dialog lists to tell taken origins; beyond, single existence tests.
inline constexpr int RESTORE_LISTED_FOLDERS_CAP = 512;
// Levels the reachability walk climbs at most.
inline constexpr int RESTORE_REACH_LEVELS = 64;
inline constexpr int RESTORE_LIST_MAX_H = 280;

enum class OriginState { Free, Taken, Unreachable, Unknown };

using ThumbDecoder = std::function<CardThumbResult(const QString& path, int width, int height)>;

class RestoreQuarantineDialog : public QDialog {
    Q_OBJECT
public:
    // `decode` null: decode_card_qimage.
    explicit RestoreQuarantineDialog(std::vector<QuarantineItem> items, QWidget* parent = nullptr,
                                     ThumbDecoder decode = {});

    // Items whose origin is not recorded, taken, or cannot be reached.
    int unknown_origin = 0;
    int occupied_origin = 0;
    int unreachable_origin = 0;

    const std::vector<OriginState>& states() const { return states_; }
    QListWidget* list() const { return list_; }
    QPushButton* restore_button() const { return restore_; }
    QPushButton* cancel_button() const { return cancel_; }
    // Folders listed to tell taken origins, and thumbnails asked for.
    int folders_listed() const { return listed_; }
    int thumbs_decoded() const { return decoded_; }

    // The origin's folder exists (possibly after climbing to an existing
    // folder with missing ones below it, which the move creates). Cached
    // per folder for the dialog's life.
    bool _folder_reachable(const QString& folder);
    // Something already has the origin's name in its folder.
    bool _origin_taken(const QString& origin);

private:
    OriginState state_of(const QuarantineItem& item);

    std::vector<QuarantineItem> items_;
    std::vector<OriginState> states_;
    QHash<QString, bool> reachable_;
    QHash<QString, QSet<QString>> names_;   // folder → its names, folded
    int listed_ = 0;
    int decoded_ = 0;
    QListWidget* list_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// What the restore uses of the system; each one left empty is the real thing.
struct RestoreSeams {
    std::function<std::vector<QuarantineItem>()> list;   // quarantined_files
    std::function<int(QDialog*)> run_dialog;              // _exec_dialog
    std::function<void()> pump;                           // QCoreApplication::processEvents
    ThumbDecoder decode;                                  // decode_card_qimage
};

// What the last run did, for tests and the history.
struct RestoreRun {
    bool moved = false;   // the move ran (it may have raised)
    int total = 0;
    bool stopped = false;
    RestoreOutcome outcome;
};

class QuarantineRestore {
public:
    QuarantineRestore(ResultModel& model, RemovalRoad& road, RemovalHost& host, BulkBarHost& bar,
                      RestoreSeams seams = {});

    // Lists, asks, moves back and reports (toasts and the warnings strip).
    void _restore_quarantined();

    const RestoreRun& last_run() const { return last_; }
    RestoreSeams& seams() { return seams_; }

private:
    ResultModel& model_;
    RemovalRoad& road_;
    RemovalHost& host_;
    BulkBarHost& bar_;
    RestoreSeams seams_;
    RestoreRun last_;
};

}  // namespace plx_ui
