#pragma once
// The exact-first preview: right after the reuse of cached signatures, and
// before the long analysis, the scan groups the image files of the walk by
// size and content digest and sends the byte-identical sets at once through
// `exact_ready`, as a first view that `done` later replaces. Its only lasting
// effect is the digests it adds to the scan's memo (md5_cache), which later
// stages use instead of reading the files again.
//
//     ScanStages stages;
//     stages.exact_preview = exact_first_preview;
//
// Threads: the scan worker's thread; pause and abort come from the window.

#include "core/models.h"
#include "pipeline/scan_worker.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_workers {

// How the preview reads files; tests and benchmarks count the reads.
struct PreviewReads {
    // file_quick_sig: a text of its own for a file that cannot be read.
    std::function<QString(const QString& path, qint64 size)> quick_sig;
    // file_md5: nothing when the content cannot be read.
    std::function<std::optional<QString>(const QString& path)> md5;
};
PreviewReads default_preview_reads();

// The stage: runs the preview when the scan looks for exact and similar
// matches, the walk found at most COMFORTABLE_PHOTOS files and at least
// _EXACT_PREVIEW_MIN files are to be analysed; any failure inside it is
// logged ("exact-first preview skipped") and the scan goes on. Then logs the
// "[scan] walk done" line.
void exact_first_preview(ScanWorker& w, ScanRun& run);

// The preview over the walk's files with the records known so far: emits
// exact_ready at most once, with plain sets of byte-identical image files
// (buckets in walk order of their size, then digests in walk order of their
// first file, members in walk order) after the ignored-pairs filter; nothing
// on abort or when no set is found. Adds every digest it computes to
// w.md5_cache. Throws only what it cannot contain (memory).
void _exact_preview(ScanWorker& w, const std::vector<FoundFile>& files, const plx_models::PhotoList& infos,
                    const PreviewReads& reads = default_preview_reads());

// One member of a preview group.
struct ExactMember {
    QString path;
    double mtime = 0.0;
    plx_models::FileKey identity;
};

// The records of one group of byte-identical files of `size` bytes: a
// member's own known record; else a copy of the first known record of the
// group under the member's path and time; else a bare record.
plx_models::PhotoList _exact_group_infos(const std::vector<ExactMember>& members, std::int64_t size,
                                         const QHash<QString, plx_models::PhotoPtr>& by_info);

}  // namespace plx_workers
