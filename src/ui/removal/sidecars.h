#pragma once
// Sidecar files (photo.xmp, photo.jpg.xmp, the motion half of a live photo,
// a video's proxy and thumbnail) go with their file when it is moved, sent
// to the bin or quarantined, and stay when it is linked or erased. A sidecar
// that cannot follow never fails its file. GUI thread.

#include "ui/services/delete_batch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

class FileActions;

// (existing sidecar in the source's folder, the path it must get) for a
// file that goes from `source` to `destination`: the new name keeps the
// sidecar's own ending behind the new full name (wrapped) or new stem.
std::vector<std::pair<QString, QString>> _sidecars_of(const QString& source, const QString& destination);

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
};

// Takes the sidecars along, adding their pairs to `batch` and failure lines
// to `failures`; answers how many went.
int _take_sidecars_along(const SidecarRun& run, DeleteBatch& batch, QStringList& failures, FileActions& actions);

}  // namespace plx_ui
