#pragma once
// The options of one scan as the window or a watch rescan gives them
// (ScanOptions), and what a scan derives from them once before it starts
// (ScanConfig): prepared skip and name patterns, the extension sets of the
// chosen kinds, the junk kinds and the words that name what is scanned.
//
// Both are plain values: built on the thread that starts the scan, read
// without change by the scan's thread.

#include "core/kinds.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <utility>
#include <vector>

namespace plx_workers {

struct ScanOptions {
    // Required: the roots (folders, or archive files whose members are
    // scanned), the strength in percent, and the four switches below.
    QStringList folders;
    int sim_percent = 90;
    bool find_exact = true;
    bool find_similar = true;
    bool detect_rotation = false;
    std::int64_t min_size = 0;

    bool detect_crop = false;
    std::int64_t max_size = 0;   // 0: no limit
    bool include_videos = true;
    bool include_photos = true;
    bool find_burst = false;
    bool force_rescan = false;
    QString exclude_patterns;   // comma-separated file-name globs left out
    QString include_patterns;   // comma-separated file-name globs; when any, only these
    bool find_raw_jpeg = false;
    bool exif_burst = false;
    bool fname_similar = false;
    bool gps_groups = false;
    bool use_ssh = false;   // accepted and ignored
    bool use_mrch = false;  // accepted and ignored
    bool use_pbhf = false;  // accepted and ignored
    bool fast_thumb = true;
    bool ai_similar = false;
    bool include_audio = false;
    bool include_documents = false;
    bool scan_all_types = false;
    bool scan_archives = false;
    bool recursive = true;
    bool follow_links = false;
    QVariant min_pixels = 0;       // whole number; negative or not a number: 0
    double changed_after = 0.0;    // epoch seconds; 0: every file
    QStringList skip_globs;        // globs on full paths, every root
    // Folder → its own globs, applied only under that folder (in the order given).
    std::vector<std::pair<QString, QStringList>> folder_skips;
    bool skip_cloud = true;
    bool deep_refine = true;
    bool find_empty_dirs = false;
    bool find_zero_byte = false;
    bool find_system_junk = false;
    bool find_partial = false;
    QVariant big_file_bytes = 0;   // whole number of bytes; not a number or negative: 0 (off)
};

struct FolderSkip {
    QString key;           // real-path key of the folder
    QStringList patterns;  // prepared
};

struct ScanConfig {
    explicit ScanConfig(ScanOptions given);

    // As given, except find_exact, which audio, documents and all types
    // force on.
    ScanOptions options;
    std::int64_t min_pixels = 0;       // not below 0
    std::int64_t big_file_bytes = 0;   // not below 0; 0 is off

    // Patterns trimmed, empties dropped, "/" as the platform's separator,
    // "[" literal, NFC (literal_brackets).
    QStringList skip_globs;
    std::vector<FolderSkip> folder_skips;   // keys as real-path keys; empty keys dropped
    QStringList exclude_patterns;           // split_globs, then literal_brackets
    QStringList include_patterns;

    QStringList junk_kinds;   // "junk" (system litter) and "partial" (unfinished downloads)
    plx_const::ExtSet exts;              // extensions of the chosen kinds
    plx_const::ExtSet member_exts;       // MEMBER_EXTS within exts
    plx_const::ExtSet perceptual_exts;   // exts that get visual signatures
    QString item_label;                  // "photos, videos", or "files" for none or all four kinds
    plx_const::ExtSet app_data_names;    // the program's own data-file names, lower-case

    // The patterns of `folder_skips` for a folder with this real-path key;
    // empty when it has none.
    QStringList folder_skips_of(const QString& key) const;
};

// The platform's case-folded form of the path's real path (links resolved);
// when that fails, normpath_key of the path. Roots and folder_skips keys are
// compared by it.
QString _realpath_key(const QString& path);
inline QString _path_key(const QString& path) { return _realpath_key(path); }

// Which optional library the files of some extensions need, and the feature
// that falls back to exact matching when it fails to load. The capability
// check after a walk and the command line read it.
struct CapNeed {
    const char* flag;          // capability flag name ("HAS_OPENCV")
    plx_const::ExtSet exts;
    const char* feature_key;   // translation key of the feature ("cap_feat_video")
};
const std::vector<CapNeed>& CAP_EXTS();

}  // namespace plx_workers
