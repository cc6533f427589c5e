#pragma once
// MemoryCache: the hash cache as a plain map from path to entry, for a run
// whose database cannot be opened. It is filled from, and saved to, the
// legacy JSON cache file: one JSON object whose keys are paths and whose
// values are entries under the key names of cache_entry.h. The next opening
// of the database imports that file (cache_lifecycle.h).
//
// The file is outside input: the reader takes any bytes, keeps what it can
// use and never fails its caller. Entries keep the order they were first
// stored in, so a file written again lists its paths in the same order.
//
// Threads: one map belongs to one thread at a time.

#include "store/cache_entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plx_persist {

using plx_cache::CacheEntry;

class MemoryCache {
public:
    std::optional<CacheEntry> get(const QString& path) const;
    // Replaces the whole entry of `path`; a new path goes to the end.
    void set(const QString& path, const CacheEntry& entry);
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    // Every entry, in the order its path was first stored.
    const std::vector<std::pair<QString, CacheEntry>>& entries() const { return entries_; }

private:
    std::vector<std::pair<QString, CacheEntry>> entries_;
    std::unordered_map<QString, std::size_t> index_;
};

// The map a legacy JSON file's bytes give: when they hold one JSON object,
// its members whose value is an object with a numeric "size" and "mtime"
// (integers or reals; true and false are not numbers), in file order.
// Anything else — not JSON, not an object, an empty text — gives an empty
// map. The NaN and Infinity tokens are read as numbers, as the writer below
// writes them.
MemoryCache memory_cache_from_json(QByteArrayView bytes);

// The whole map as the legacy file holds it: one line of JSON, ", " between
// members and elements, ": " after each key, every character outside ASCII
// escaped; float vectors and the DPI pair as arrays of numbers.
QByteArray memory_cache_to_json(const MemoryCache& cache);

}  // namespace plx_persist
