#pragma once
// Sidecar files (photo.xmp, photo.jpg.xmp, the motion half of a live photo,
// a video's proxy and thumbnail) go with their file when it is moved, sent
// to the bin or quarantined, and stay when it is linked or erased. A sidecar
// that cannot follow never fails its file. GUI thread.

#include "ui/removal/file_actions.h"
#include "ui/services/delete_batch.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

// The names of folders read once for a whole batch: lower-cased name → name
// on disk. A batch of thousands of files in one folder would otherwise read
// that folder once per file. Folders are told apart by what they are (device
// and inode), not by their paths, and read through the folder held open.
// Names that went since are found gone when their turn comes (each is
// looked at in the held folder before it is acted on).
class FolderNames {
public:
    // Nothing when the folder cannot be listed.
    const QHash<QString, QString>* names_of(const plx_platform::OpenFolder& folder);
    // Whether the folder lists a name other than `own` that begins with
    // `prefix` (all three lower-cased); true when it cannot be listed.
    bool others_begin_with(const plx_platform::OpenFolder& folder, const QString& prefix, const QString& own);

private:
    struct Listing {
        QHash<QString, QString> by_lower;   // lower-cased name → name on disk
        std::vector<QString> sorted;        // the lower-cased names, sorted
    };
    const Listing* listing_of(const plx_platform::OpenFolder& folder);
    QHash<std::pair<quint64, quint64>, std::optional<Listing>> folders_;
};

// (existing sidecar in the source's folder, the path it must get) for a
// file that goes from `source` to `destination`: the new name keeps the
// sidecar's own ending behind the new full name (wrapped) or new stem.
// `folder` holds the source's folder: the sidecars are those found in it,
// whatever its path leads to by now. Without `names` the folder is read
// afresh.
std::vector<std::pair<QString, QString>> _sidecars_of(const QString& source, const QString& destination,
                                                      const HeldFolder& folder, FolderNames* names = nullptr);
// The same in the folder the source's path leads to now (a rename, which
// acts by path).
std::vector<std::pair<QString, QString>> _sidecars_of(const QString& source, const QString& destination,
                                                      FolderNames* names = nullptr);

struct SidecarRun {
    QString source;
    HeldFolder folder;                    // the source's folder, as the file was acted on in it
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
// to `failures`; answers how many went. Each is found, checked and moved or
// sent away inside the held folder of its file, never by its path.
int _take_sidecars_along(const SidecarRun& run, DeleteBatch& batch, QStringList& failures, FileActions& actions);

}  // namespace plx_ui
