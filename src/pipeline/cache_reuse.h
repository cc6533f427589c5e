#pragma once
// The reuse of cached signatures: after the walk, the scan decides for every
// file found whether its hash-cache row can stand for it, so that only new
// and changed files go to analysis, and fixes the order analysis takes them
// in. A row is reused only when the file is unchanged (same size, time
// within a microsecond) and the row was made by the same hashing recipe with
// every variant and field the scan needs; a row with more variants than
// wanted serves, cut down. Files that get no visual signature are never
// analysed: they become bare records matched by their bytes.
//
//     ScanStages stages;
//     stages.reuse_cached = reuse_cached_signatures;
//
// Threads: the scan worker's thread, over its `_live_cache`.

#include "core/models.h"
#include "pipeline/scan_worker.h"
#include "store/cache_entry.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace plx_workers {

// Files looked up per get_many, and per pause and abort check.
inline constexpr int REUSE_CHUNK = 5000;

// The stage. Fills run.infos (records from rows and bare records, in walk
// order), run.cached, w.md5_cache (the digest of every fresh row that has
// one) and run.to_analyse (largest first, equal sizes in walk order, videos
// spread through); sets w._cache_misses. A non-visual file whose row is not
// fresh is read for one byte first: one that cannot be read is noted by its
// error and left out of the scan. Abort while waiting in a pause between
// chunks sets run.aborted.
void reuse_cached_signatures(ScanWorker& w, ScanRun& run);

// The entry's hash lists fitted to the variants wanted, or nothing when they
// cannot serve (a wanted variant family not stored, lengths that do not fit
// the stored families). A video's lists (one hash per kept frame) come back
// as they are. `ext` is the lower-case extension with its dot.
std::optional<std::pair<plx_models::HashList, plx_models::HashList>> _reuse_hashes_for(
    const plx_cache::CacheEntry& entry, const QString& ext, bool want_rot, bool want_crop);

// Whether cached still images need a CNN embedding: AI similarity and
// similar matching on, the array facility present, OpenCV working and the
// model file found.
bool _ai_wants_cnn(ScanWorker& w);

// The list with its videos spread evenly through the other files: after
// every `step` = max(1, others ÷ videos) other files comes the next video;
// videos left over go to the end. Unchanged when either part is empty.
std::vector<FoundFile> _interleave_slow_media(std::vector<FoundFile> files);

// What a scan asks of a cached row of a visual file.
struct RowWants {
    bool find_similar = true;
    bool detect_rotation = false;
    bool detect_crop = false;
    bool cnn = false;   // _ai_wants_cnn
    QString hv;         // the file's recipe tag (_hv_for)
};

// The record `entry` gives the visual file `file` (a video when `is_video`),
// or null when the file must be analysed: the row is not fresh, its
// width or height is not a number, or, with similar matching on, it was made
// without it, by another recipe, without a wanted variant family, without a
// clip's frame signature, colour and duration, or without the CNN embedding
// of a decoded still image that is wanted. With similar matching off a fresh
// row serves with empty hash lists.
plx_models::PhotoPtr reused_record(const plx_cache::CacheEntry* entry, const FoundFile& file, bool is_video,
                                   const RowWants& wants);

// The record of a reused row: the walk's path, size and time, the row's
// dimensions and facts, the given hash lists; the rotation pHashes only when
// `with_rotations`.
plx_models::PhotoPtr record_from_row(const FoundFile& file, const plx_cache::CacheEntry& entry,
                                     plx_models::HashList ph, plx_models::HashList dh, bool with_rotations);

// A record matched by its bytes only: no pixels, empty hash lists.
plx_models::PhotoPtr bare_record(const QString& path, std::int64_t size, double mtime,
                                 plx_models::FileKey identity = {});


}  // namespace plx_workers
