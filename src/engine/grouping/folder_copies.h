#pragma once
// Folder-copy hints (module plx_grouping): read the duplicate sets of a scan
// folder by folder and tell which pairs of folders mirror each other and
// which folders are for the most part duplicated somewhere else. They only
// count; no file is touched.
//
// A file's folder is the parent part of its path as the platform splits it
// (for an archive member, the folder of its key inside the archive when the
// member has one, else the archive's own folder); folders are compared as
// exact strings, so two spellings of one folder count as two. A set whose
// members lie in more than MAX_FOLDERS_PER_GROUP folders says nothing about
// any of them and is ignored by both answers.
//
// Threads: pure functions of their arguments; any thread. Cost: linear in the
// members plus, per set, the square of its distinct folders (at most 200).

#include "core/models.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace plx_grouping {

inline constexpr int MAX_FOLDERS_PER_GROUP = 200;

// Folder → number of scanned files in it.
using FolderTotals = QHash<QString, std::int64_t>;

// Two folders (folder_a sorts before folder_b) and the number of sets with
// members in both.
struct FolderPair {
    QString folder_a;
    QString folder_b;
    std::int64_t shared = 0;
    friend bool operator==(const FolderPair&, const FolderPair&) = default;
};

// A folder most of whose files have a duplicate in another folder.
struct FolderCover {
    QString folder;
    QString partner;            // the folder it shares most with; "" when none
    std::int64_t covered = 0;   // its files with a duplicate in another folder
    std::int64_t total = 0;     // its file count, raised to `covered` when smaller
    double ratio = 0.0;         // covered / total
    QStringList covered_paths;  // those files, each once, in the order first met
};

// The parent part of a path: everything before its last separator, trailing
// separators dropped unless the part is only separators; "" without one.
QString folder_of(const QString& path);

// The files of `files` per folder (folder_of of each path; missing records
// skipped). A scan lists a folder's files together, so a run of one folder
// is counted without splitting each of its paths.
FolderTotals count_folder_totals(const plx_models::PhotoList& files);

// Pairs of folders sharing at least `min_shared` sets. With totals for both
// folders the pair must also share at least `ratio` of the smaller folder's
// files (a smaller total of 0 or less keeps nothing); otherwise the count
// alone decides. Largest count first; equal counts in the order first counted.
std::vector<FolderPair> _detect_folder_copies(const plx_models::ScanResult& groups,
                                              const FolderTotals* folder_totals = nullptr, int min_shared = 4,
                                              double ratio = 0.8);

// Folders of at least `min_files` files (by their total) of which at least
// `min_ratio` have a duplicate in another folder. Without totals (null or
// empty) nothing. Highest ratio first, then the larger total; equal entries
// in the order the folders were first met.
std::vector<FolderCover> _folder_containment(const plx_models::ScanResult& groups,
                                             const FolderTotals* folder_totals, int min_files = 6,
                                             double min_ratio = 0.6);

}  // namespace plx_grouping
