#pragma once
// What an analysis record becomes: the scan's record of the file and the
// hash-cache row that keeps it for the next scan. Shared by the window's
// scan and the command line, so both store the same rows.

#include "core/models.h"
#include "engine/analysis/analysis.h"
#include "store/cache_entry.h"

#include <QString>

namespace plx_workers {

// The record of `path` from an analysis record (the walk's path is kept,
// never the record's own).
plx_models::PhotoPtr _photoinfo_from_result(const plx_hashing::AnalysisRecord& r, const QString& path,
                                            plx_models::FileKey identity = {});

// The cache row of an analysed file, made with the given variants and
// recipe tag.
plx_cache::CacheEntry cache_row_of(const plx_hashing::AnalysisRecord& r, bool find_similar, bool detect_rotation,
                                   bool detect_crop, const QString& hv);

}  // namespace plx_workers
