#pragma once
// The items of the results' folder filter: "All folders", then each scan
// folder followed by the sub-folders below it that hold files of the current
// sets, with their file counts. A pure computation over paths; the window
// applies the items to its combo.

#include "core/models.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace plx_ui {

// Sub-folder entries kept over all scan folders: those with the most files.
inline constexpr int FOLDER_FILTER_CAP = 60;

struct FolderFilterItem {
    QString label;
    QString data;   // empty: all folders; else a scan folder's or a sub-folder's path
    friend bool operator==(const FolderFilterItem&, const FolderFilterItem&) = default;
};

// A scan folder's label: its last two parts joined by two spaces, its one
// part, or the path itself when it has none ("C:\Photos" gives "C:  Photos").
QString folder_filter_label(const QString& path);

// Files per parent folder (taken as an absolute path), in first-met order.
std::vector<std::pair<QString, int>> files_per_folder(const std::vector<plx_models::SetPtr>& sets);

// The items for `folders` over the counted folders. Each counted folder goes
// under the first scan folder whose key strictly contains it; with more than
// FOLDER_FILTER_CAP such entries the ones with the most files stay (ties: the
// greater path). `key` makes a path's comparison key (absolute, normalised,
// case-folded); null: normpath_key. Both "/" and "\" separate parts of a key.
std::vector<FolderFilterItem> folder_filter_items(const QStringList& folders,
                                                  const std::vector<std::pair<QString, int>>& counts,
                                                  const std::function<QString(const QString&)>& key = {});

}  // namespace plx_ui
