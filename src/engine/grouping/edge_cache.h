#pragma once
// The regroup edge cache (module plx_grouping): every byte-identical pair and
// every candidate pair the band index proposes, stored once with the pair's
// raw distances, so that grouping the same records at another strength only
// compares stored numbers with the new bars, joins and runs the checking
// steps; no hash of any file is compared again.
//
// Records are named by their position in the list the cache was built from:
// a cache is valid only with that very list (same records, same order). The
// candidate pairs depend on the band count alone, so one cache serves every
// strength whose _optimal_lsh_bands for that list equals its num_bands.
//
// Threads: built and read on the regroup worker's thread; a finished cache is
// never changed and may be read from any thread (hold it as
// std::shared_ptr<const EdgeCache>).
// Memory: 17 bytes a candidate pair (two 32-bit positions, four 16-bit
// distances, one flag), at most EDGE_BUDGET pairs; a build checks the free
// memory before each large array and throws std::bad_alloc when it does not
// fit (the regroup worker then falls back to a full grouping).

#include "core/models.h"
#include "engine/grouping/grouping.h"
#include "engine/grouping/grouping_demotions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plx_grouping {

// Most candidate pairs a cache may hold.
inline constexpr std::int64_t EDGE_BUDGET = 2'000'000;
// Pairs looked at between abort checks.
inline constexpr std::int64_t EDGE_YIELD_PAIRS = 2'000;
// A distance that is not known; every real one is at most 64.
inline constexpr std::int16_t EDGE_UNKNOWN = 999;

// A fingerprint of a list of records: their identities (the shared records
// themselves), paths, sizes and modification times, in order. A cache
// carries the key of the list it was built from and serves no other list.
std::uint64_t records_key(const plx_models::PhotoList& infos);

struct EdgeCache {
    std::int64_t n = 0;   // records of the list it was built from
    std::uint64_t records = 0;   // records_key of that list
    int num_bands = 0;    // band count of the build
    // Byte-identical pairs: per digest group the first record with each later one.
    std::vector<std::int32_t> exact_a, exact_b;
    // Candidate pairs, a < b, each once, with the pair's distances (EDGE_UNKNOWN
    // where not known): the least pHash distance over the variants except crop
    // window against crop window when both have crop windows (phd), the least
    // over crop window against crop window (phdw), the least rotation-hash
    // distance when both have exactly four (rotd), the least dHash distance
    // (dhd), and whether colour or length vetoes the pair (veto, 0 or 1).
    std::vector<std::int32_t> a, b;
    std::vector<std::int16_t> phd, phdw, rotd, dhd;
    std::vector<std::uint8_t> veto;

    // Set by the regroup worker: the flags the cache was built with.
    bool find_exact = false;
    bool find_similar = false;
    // A gave-up marker: no arrays; it stands for a cache that had too many
    // candidate pairs for n records at num_bands.
    bool gave_up = false;

    std::size_t pair_count() const { return a.size(); }
    // Bytes held by the arrays.
    std::size_t memory_bytes() const;
};

// Builds the cache of `infos` at `sim_percent` (which picks the band count).
// Exact pairs only with find_exact, by the exact stage of build_groups
// (digests read from and added to md5_cache; a file that cannot be read
// is left out), without its status texts. Candidate pairs only with
// find_similar: every band of every value of a record's pHash list, flat
// pictures left out, each pair evaluated once over all buckets.
// Nothing when the array facility is missing, when `abort` says so at a
// check point, or when the candidate pairs exceed EDGE_BUDGET (then one
// status text and one info log line). Progress goes to `status` every 5,000
// records; the loops nap and yield so that the GUI thread keeps running.
// Throws std::bad_alloc when memory runs out.
std::shared_ptr<EdgeCache> _build_similarity_edges(const plx_models::PhotoList& infos, bool find_exact,
                                                   bool find_similar, Md5Cache& md5_cache, double sim_percent,
                                                   const AbortCallback& abort = {},
                                                   const StatusCallback& status = {});

// The duplicate sets of `infos` at `sim_percent` from a cache built for that
// very list: the exact pairs and, with find_similar, the candidate pairs
// within the pair test's bars joined in a union-find, the sets read out as
// build_groups reads them, the seven checking steps (with md5_cache, may be
// null, and abort_cb, which they poll) and the stable sort by wasted bytes.
// No status texts. At a strength whose band count is the cache's num_bands
// this gives the sets build_groups gives. Throws std::invalid_argument for a
// marker or a cache of another list of records.
plx_models::ScanResult _regroup_with_edges(const plx_models::PhotoList& infos, const EdgeCache& cache,
                                           double sim_percent, bool find_similar, Md5Cache* md5_cache = nullptr,
                                           const AbortCallback& abort_cb = {});

namespace detail {

// What the cache reaches outside itself, for tests and benchmarks.
struct EdgeSeams {
    std::optional<bool> has_arrays;           // null: the build's capability flag
    std::optional<std::int64_t> budget;       // null: EDGE_BUDGET
};

// Installs seams until the guard ends (tests and benchmarks only).
class ScopedEdgeSeams {
public:
    explicit ScopedEdgeSeams(EdgeSeams seams);
    ~ScopedEdgeSeams();
    ScopedEdgeSeams(const ScopedEdgeSeams&) = delete;
    ScopedEdgeSeams& operator=(const ScopedEdgeSeams&) = delete;

private:
    EdgeSeams previous_;
};

// The candidate pairs of the cache that match at `max_dist`: the bars of the
// pair test (pHash, rotations or crop windows within theirs, dHash within
// max_dist + 2, no veto). One flag per pair, in array order.
std::vector<std::uint8_t> matching_pairs(const EdgeCache& cache, int max_dist);

// The records joined by the exact pairs and, with find_similar, by the
// matching candidate pairs: the sets of two or more, members in record order,
// sets in the order of their first record, a path named twice kept once
// (read_out_sets of grouping). Throws std::invalid_argument when
// the cache is a marker or was built for another list of records.
plx_models::ScanResult edge_clusters(const plx_models::PhotoList& infos, const EdgeCache& cache, double sim_percent,
                                     bool find_similar);

}  // namespace detail

}  // namespace plx_grouping
