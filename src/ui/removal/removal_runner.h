#pragma once
// The per-file removal: the files the removal road settled on, one by one
// and in order, by the batch's route (a hard link to a kept copy, a move to
// a folder, secure erase, the bin or the quarantine), each first checked to
// be the file the scan saw, logged, its sidecars taken along, and all of it
// recorded in one undo batch. A full disk or a lost folder stops the batch;
// any other failure leaves that file where it was and names it.
//
// Nothing here is a widget: progress, event pumping, the clock and the
// protection test come in through RemovalEnvironment; every act on a file
// goes through FileActions. GUI thread.

#include "core/models.h"
#include "ui/kit/host/asker.h"
#include "ui/removal/destinations.h"
#include "ui/removal/file_actions.h"
#include "ui/services/delete_batch.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace plx_ui {

class RemovalProgress;

inline constexpr int PUMP_EVERY_FILES = 8;
inline constexpr double PUMP_EVERY_SECONDS = 0.030;

// One file the road hands over, with what the scan recorded of it.
struct RemovalCard {
    QString path;                    // a path or a member key
    std::int64_t size = 0;           // at the scan
    double mtime = 0.0;              // at the scan
    QPointer<QObject> card;          // the card showing it, for the pending list
    // The file the scan saw there; none known (an older saved result): the
    // path is then checked without following any link on the way. Known:
    // from the scanned root that holds it without following a link below
    // the root.
    plx_models::FileKey identity;
};

// The kept copy a file is replaced by on the link route, with both files'
// stamps taken when their digests were compared, and the source's digest.
struct LinkTarget {
    QString keeper;
    FileStamp keeper_stamp;
    FileStamp source_stamp;
    QString source_digest;
};
using LinkTargets = QHash<QString, LinkTarget>;   // source path key → target

struct RemovalRequest {
    std::vector<RemovalCard> cards;
    bool move_route = false;
    QString action = QStringLiteral("recycled");   // the batch's word: recycled, quarantined, moved, linked
    bool force_quarantine = false;
    // The quarantine was the user's explicit, recoverable choice (the
    // removable-drive question): secure erase does not override it.
    bool quarantine_chosen = false;
    std::optional<LinkTargets> link_targets;
    bool secure_delete = false;
    QString move_dest;
    // Its folders are the scanned roots: each file is reached from the root
    // that holds it.
    DestinationNaming naming;
    // The scan followed linked folders: a link below a root is followed too.
    bool links_followed = false;
    // Path key → the set field of its log line; nothing: the grouping
    // failed and every set field is empty.
    std::optional<QHash<QString, QString>> set_fields;
    // The sets the going files are in (their other members are the kept
    // copies) and the scan's MD5s by path, of the kept copies too.
    std::vector<plx_models::PhotoSet> dup_groups;
    QHash<QString, QString> scanned_md5;
};

struct RemovalEnvironment {
    FileActions* actions = nullptr;        // null: the services
    RemovalProgress* progress = nullptr;   // null: quiet
    // Nothing: the test itself failed.
    std::function<std::optional<bool>(const QString&)> is_protected;
    std::function<void()> quiesce_thumbnails;
    std::function<double()> steady_seconds;   // null: steady_clock
    std::function<double()> wall_seconds;     // null: the system clock
};

struct RemovalCounters {
    int unlogged_removals = 0;
    int vanished_before_removal = 0;
    int link_fallbacks = 0;
    int rerouted_to_quarantine = 0;
    int sidecars_taken = 0;
    int protected_skipped = 0;     // an increase: the road adds it to its own count
    int clash_skipped = 0;
    std::vector<double> skipped_shifts;
};

enum class RemovalStop { None, Stopped, Cancelled, DriveGone, DiskFull };

struct RemovalOutcome {
    DeleteBatch batch;
    QStringList failures;           // "name: reason"
    QStringList changed;            // base names skipped as changed since the scan
    // Base names skipped because no kept copy with their content is left.
    QStringList no_twin;
    QStringList removed;            // source paths, in order
    QStringList touched_folders;    // folders of removed files, first met first
    RemovalCounters counters;
    QMap<QString, int> tally;       // action word → files
    std::int64_t bytes_done = 0;
    RemovalStop stop = RemovalStop::None;
};

RemovalOutcome _perform_removals(const RemovalRequest& request, const RemovalEnvironment& env = {});

// Path key → the kept copy to link it to: the first member of its set that
// is not going, not an archive member, on the same device, not already the
// same file, of the same size and the same full MD5 (read once per path).
LinkTargets _link_targets_for(const std::vector<RemovalCard>& selected, const std::vector<plx_models::PhotoSet>& shown,
                              FileActions* actions = nullptr);

// Of the path keys in `going`, those the link route can replace by a link as
// far as the scan knows: their set on show holds a copy that stays, is no
// archive member, lies on the same drive, is not the same file already, and
// has the same size and the same scan digest (`md5_of`, empty when unknown).
// The removal itself reads every digest afresh (_link_targets_for).
QSet<QString> _linkable_by_scan(const QStringList& going, const std::vector<plx_models::SetPtr>& shown,
                                const std::function<QString(const QString& path)>& md5_of);

// The translation key of the removal receipt.
QString _receipt_key(bool move_route, bool force_quarantine, const QMap<QString, int>& tally, bool bin_available);
bool _batch_used_the_bin(const QMap<QString, int>& tally);
// "Recycle Bin: {n} files · {size}" over the volumes of the removed paths,
// or an empty text when no volume answers.
QString _bin_state_line(const QStringList& removed_paths);

// The disk-full box: "undo", "elsewhere" or "leave".
QString _ask_disk_full(Asker& asker, QWidget* parent, int moved_count, std::int64_t moved_bytes,
                       std::int64_t pending_bytes, const std::optional<QString>& destination);

}  // namespace plx_ui
