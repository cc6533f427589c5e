#pragma once
// Sidecar files (photo.xmp, photo.jpg.xmp, the motion half of a live photo,
// a video's proxy and thumbnail) go with their file when it is moved, sent
// to the bin or quarantined, and stay when it is linked or erased. A sidecar
// that cannot follow never fails its file. GUI thread.

#include "ui/services/delete_batch.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

class FileActions;

// The names of folders read once for a whole batch: lower-cased name → name
// on disk. A batch of thousands of files in one folder would otherwise read
// that folder once per file. Names that went since are found gone when
// their turn comes (each pair is checked on disk before it is returned).
class FolderNames {
public:
    // Nothing when the folder cannot be listed.
    const QHash<QString, QString>* names_of(const QString& folder);
    // Whether the folder lists a name other than `own` that begins with
    // `prefix` (all three lower-cased); true when it cannot be listed.
    bool others_begin_with(const QString& folder, const QString& prefix, const QString& own);

private:
    struct Listing {
        QHash<QString, QString> by_lower;   // lower-cased name → name on disk
        std::vector<QString> sorted;        // the lower-cased names, sorted
    };
    const Listing* listing_of(const QString& folder);
    QHash<QString, std::optional<Listing>> folders_;
};

// (existing sidecar in the source's folder, the path it must get) for a
// file that goes from `source` to `destination`: the new name keeps the
// sidecar's own ending behind the new full name (wrapped) or new stem.
// Without `names` the folder is read afresh.
std::vector<std::pair<QString, QString>> _sidecars_of(const QString& source, const QString& destination,
                                                      FolderNames* names = nullptr);

struct SidecarRun {
    QString source;
    std::optional<QString> destination;   // the move route's new path of the file
    bool move_route = false;
    bool force_quarantine = false;        // the removal forced it, or the file itself was quarantined
    QString action;                       // the file's word: only moved, recycled, quarantined take sidecars
    QString log_batch;
    QHash<QString, FileCheck>* verify = nullptr;
    // Nothing: the protection test failed (the sidecar stays).
    std::function<std::optional<bool>(const QString&)> is_protected;
    FolderNames* names = nullptr;          // the batch's folder listings
};

// Takes the sidecars along, adding their pairs to `batch` and failure lines
// to `failures`; answers how many went.
int _take_sidecars_along(const SidecarRun& run, DeleteBatch& batch, QStringList& failures, FileActions& actions);

}  // namespace plx_ui
