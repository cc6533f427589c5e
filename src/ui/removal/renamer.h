#pragma once
// Renaming the marked copies in their own folders instead of removing them:
// each gets the next free "<stem> (copy N)<ext>" name, its sidecar files
// follow under the new stem, and the whole run is one undo batch. Keepers,
// archive members, protected files and files changed since the scan are
// never renamed, and a rename never replaces a file: a name taken at the
// last moment is that file's failure.
//
// GUI thread; runs to its end without yielding to the event loop.

#include "core/models.h"

#include <QHash>
#include <QString>

#include <optional>

namespace plx_ui {

class FileActions;
class RemovalHost;
class RemovalRoad;
class ResultModel;

// The word inside a new name, the same in every language, and the highest number tried.
inline constexpr char16_t _RENAME_MARK[] = u"copy";
inline constexpr int _RENAME_MAX_N = 500;

// The first free "<stem> (copy N)<ext>" beside `path` for N = 1 to 500;
// nothing when all are taken.
std::optional<QString> _rename_target(const QString& path, FileActions& actions);

class Renamer {
public:
    // `actions` null: the services' own acts.
    Renamer(ResultModel& model, RemovalHost& host, RemovalRoad& road, FileActions* actions = nullptr);

    void rename_selected();
    // Every record of the sets shown, the scanned files and the set cards
    // whose path is a key of `renamed` takes the new path; ignored pairs
    // and notes follow.
    void _repoint_after_rename(const QHash<QString, QString>& renamed);

private:
    FileActions& acts() const;

    ResultModel& model_;
    RemovalHost& host_;
    RemovalRoad& road_;
    FileActions* actions_;
};

}  // namespace plx_ui
