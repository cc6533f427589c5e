#pragma once
// The candidate index (module plx_similarity): a banded hash index that
// offers candidate pairs of records to the pair test (similarity_pair.h)
// and unites those it accepts in the caller's union-find, so that matching a
// library of hundreds of thousands of photos never compares every pair.
//
// Each 64-bit pHash is cut into b bands from its least significant bit
// upward (band k is 64 div b + 1 bits wide while k < 64 mod b, else 64 div b
// bits); records sharing a band value meet in one bucket. Every value of a
// record's phash_ints is banded (variants and the trailing block hash). Flat
// records never enter a bucket; known singletons are left out of the global
// and disk indexes, not of the chunked passes.
//
// The entry for grouping is match_similar. It runs one of three modes:
// - global: the whole index in memory, sorted, walked bucket by bucket with
//   a remembered set of evaluated pairs (or handed to the vectorised
//   evaluation, _vector_match_all, when that can take it);
// - disk: the index spooled to "bands.db" in a private temporary folder and
//   read back in key order; memory stays flat;
// - chunked: independent passes over consecutive ranges of records plus
//   border passes between them; pairs in different ranges outside the
//   border windows are never compared.
// Every mode that finishes leaves the connected components of the candidate
// pairs that pass the pair test, whatever the order of evaluation.
//
// Threads: everything runs on the calling thread (a worker of the scan
// pipeline, never the GUI thread); only the caller's thread touches the
// union-find and the callbacks. Long loops call the nap clock, which sleeps
// 3 ms after every 15 ms of work so that the GUI thread gets to run.
// Memory: each large array is checked against the free memory before it is
// made, std::bad_alloc is caught where a mode has a fall-back, and memory is
// handed back to the system between phases.

#include "core/models.h"
#include "engine/match/similarity_pair.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plx_similarity {

using plx_models::PhotoList;

// A record's position in the list handed to the index, from 0.
using RecordIndex = std::int32_t;
// The grouping's union-find: find gives the root of a record; unite(a, b)
// joins the sets of a and b.
using FindFn = std::function<RecordIndex(RecordIndex)>;
using UnionFn = std::function<void(RecordIndex, RecordIndex)>;
// Polled at fixed points; true stops the work. It may block while a scan is
// paused. Empty: never stops.
using AbortFn = std::function<bool()>;
// Takes one progress text. Empty: silent.
using StatusFn = std::function<void(const QString&)>;

inline constexpr std::int64_t RECALL_CLAMP_MAX_N = 50'000;       // below this the band count gives full recall
inline constexpr std::int64_t VEC_MAX_N = 200'000;               // above this no vectorised evaluation
inline constexpr std::int64_t VEC_DENSE_MAX_N = 16'384;          // up to this a full boolean pair matrix
inline constexpr std::int64_t VEC_PACKED_MAX_BYTES = 3'000'000'000;
inline constexpr std::int64_t VEC_MAX_SLOTS = 1'200'000'000;     // bucket pair slots for the sorted key list
inline constexpr std::int64_t VEC_SORTMERGE_PAIRS = 40'000'000;  // distinct pairs in the sorted key list
inline constexpr std::int64_t VEC_KEY_CHUNK = 16'000'000;        // pair keys buffered before a merge
inline constexpr std::int64_t VEC_EVAL_BYTES = 96'000'000;       // evaluation blocks in flight
inline constexpr std::int64_t VEC_PAIR_BUDGET = 8'000'000;       // matrix cells per row band
inline constexpr std::int64_t VEC_SURVIVORS_DRAIN = 2'000'000;   // filtered pairs held before they are evaluated
inline constexpr std::int64_t BUCKET_NAP_OPS = 120'000;          // pair evaluations between nap-checks

// ---- bands and keys ------------------------------------------------------------

// The band count for a strength of `sim_threshold_pct` percent: the divisor
// of total_bits (64) with the best detection − 1.5 × false rate, the smaller
// on a tie; below RECALL_CLAMP_MAX_N records (n given) raised to at least
// min(D + 1, 8), so two hashes within D bits always share a whole band. A
// strength that is not a number counts as 90.
int _optimal_lsh_bands(double sim_threshold_pct, int total_bits = 64, std::optional<std::int64_t> n = std::nullopt);

// The (band number, band value) pairs of one hash, band 0 (lowest bits)
// first; empty when num_bands is not in 1..total_bits or total_bits not in
// 1..64.
std::vector<std::pair<int, Hash>> _hash_bands(Hash value, int num_bands, int total_bits = 64);

// The bucket key of a band: a fixed 64-bit mixer of (band number, band
// value), one to one for the bands of any one band count, so keys never
// collide in memory. On disk only the low 63 bits are kept (a non-negative
// SQLite integer); a collision there only adds candidates.
Hash band_key(int band, Hash value);
inline std::int64_t disk_key(Hash key) { return std::int64_t(key & 0x7FFF'FFFF'FFFF'FFFFull); }

// ---- the nap clock -------------------------------------------------------------

// Each call reads a monotonic clock and, when 15 ms have passed since its
// last nap (or its creation), sleeps 3 ms and gives true; otherwise gives
// false at once. Calls from several threads are safe.
class Breather {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleep = std::function<void(std::chrono::nanoseconds)>;
    static constexpr std::chrono::milliseconds WORK{15};
    static constexpr std::chrono::milliseconds NAP{3};

    // Null clock: std::chrono::steady_clock; null sleep: this thread sleeps.
    explicit Breather(Clock clock = {}, Sleep sleep = {});
    bool operator()();

private:
    std::chrono::steady_clock::time_point now() const;
    Clock clock_;
    Sleep sleep_;
    std::atomic<std::int64_t> last_ns_;
};

// The module's shared nap clock.
Breather& _breathe();

// ---- evaluated pairs -----------------------------------------------------------

// A set of ordered record pairs (smaller first), compact: 8 bytes a slot.
// Before it grows it checks the new table against the free memory; a table
// that does not fit throws std::bad_alloc (Fail) or stops remembering
// further pairs, which may then be evaluated again (Forget).
class PairSet {
public:
    enum class WhenFull { Fail, Forget };
    explicit PairSet(WhenFull when_full = WhenFull::Fail) : when_full_(when_full) {}
    // Adds the pair; false when it was already there.
    bool add(RecordIndex a, RecordIndex b);
    bool contains(RecordIndex a, RecordIndex b) const;
    std::size_t size() const { return count_; }
    std::size_t capacity_bytes() const { return slots_.size() * sizeof(std::uint64_t); }

private:
    void grow();
    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
    int shift_ = 64;
    bool forgetting_ = false;
    WhenFull when_full_;
};

// A set of evaluated pairs that remembers nothing.
struct NoCheck {
    bool add(RecordIndex, RecordIndex) { return true; }
    bool contains(RecordIndex, RecordIndex) const { return false; }
};

// ---- evaluating candidates -----------------------------------------------------

// One candidate pair: ordered smaller first; settled when both already have
// one root or when `checked` holds it (else it is added); united when the
// pair test at max_dist holds. True when this call united the two.
bool _eval_candidate_pair(const PhotoList& infos, RecordIndex ia, RecordIndex ib, int max_dist, const FindFn& find,
                          const UnionFn& unite, PairSet& checked);
bool _eval_candidate_pair(const PhotoList& infos, RecordIndex ia, RecordIndex ib, int max_dist, const FindFn& find,
                          const UnionFn& unite, NoCheck& checked);

// Every pair of one bucket's index list (repeats are harmless). Abort is
// polled before each position; `ops` counts evaluations and the nap clock is
// called each time it reaches BUCKET_NAP_OPS. False when aborted.
bool _run_bucket_matches(const PhotoList& infos, std::span<const RecordIndex> idxs, int max_dist, const FindFn& find,
                         const UnionFn& unite, PairSet& checked, std::int64_t& ops, const AbortFn& abort);
bool _run_bucket_matches(const PhotoList& infos, std::span<const RecordIndex> idxs, int max_dist, const FindFn& find,
                         const UnionFn& unite, NoCheck& checked, std::int64_t& ops, const AbortFn& abort);

// ---- the modes -----------------------------------------------------------------

// The global in-memory index: true done, false aborted, nothing when it ran
// out of memory (unions made so far stand).
std::optional<bool> _similarity_global(const PhotoList& infos, int max_dist, int num_bands, const FindFn& find,
                                       const UnionFn& unite, const AbortFn& abort, const StatusFn& status,
                                       const QSet<QString>* singleton_paths = nullptr);

// The vectorised evaluation of the global index over its sorted bucket
// arrays: `idxs` holds the record indexes in key order and bucket g is
// idxs[bounds[g], bounds[g + 1]). True done, false aborted, nothing when the
// pairs do not fit or memory runs out (the caller then walks the buckets;
// unions made so far stand).
// Every candidate pair is marked once in a pair store chosen by size: a byte
// matrix up to VEC_DENSE_MAX_N records, a bit matrix within
// VEC_PACKED_MAX_BYTES and 30 % of the free memory, else a sorted list of
// pair keys (at most VEC_SORTMERGE_PAIRS). The marked pairs go in blocks
// through a bit-count filter that lets through every pair the pair test can
// accept; survivors are evaluated with _eval_candidate_pair and NoCheck.
// Threads: blocks are filtered on _eval_thread_count() threads named
// "plx-match-N", at most twice that many blocks in flight, the pool shut
// down before the call returns; only the calling thread touches the
// union-find, the callbacks and the survivors.
std::optional<bool> _vector_match_all(const PhotoList& infos, std::span<const RecordIndex> idxs,
                                      std::span<const std::uint32_t> bounds, int max_dist, const FindFn& find,
                                      const UnionFn& unite, const AbortFn& abort, const StatusFn& status);

// One independent pass over the given record indexes (every record that is
// not flat, known singletons included): buckets of two or more, in the order
// first filled, each walked with a fresh set of evaluated pairs. Every 80
// buckets it reports "<status_prefix><done>/<buckets>". `ops` is the
// evaluation counter shared by all passes. False when aborted.
bool _similarity_chunk(const PhotoList& infos, std::span<const RecordIndex> global_indices, int max_dist,
                       int num_bands, const FindFn& find, const UnionFn& unite, const AbortFn& abort,
                       const StatusFn& status, const QString& status_prefix, std::int64_t& ops);

enum class PassOutcome {
    Done,
    Aborted,
    // The disk index hit a file-system or database error (logged at error
    // level): the similar pass is incomplete; unions made so far stand.
    Failed,
};

// The on-disk index. Its folder, "plx_cluster_" with a random suffix and
// owner-only mode in the user's own spool folder (plx_const::spool_root), is
// removed in every outcome (links inside are removed, never followed). No
// such folder to be had fails the pass. std::bad_alloc is not
// caught here.
PassOutcome _similarity_disk(const PhotoList& infos, int max_dist, int num_bands, const FindFn& find,
                             const UnionFn& unite, const AbortFn& abort, const StatusFn& status,
                             const QSet<QString>* singleton_paths = nullptr);

// The chunk size for n records with avail_gb free: max(5,000, min(budget
// MB / 10 × 1000, n)) with a budget of max(200, avail_gb × 1024 × 0.6) MB.
std::int64_t _chunk_size(std::int64_t n, double avail_gb);

// Threads of the vectorised evaluation: the usable cores, at least 1.
int _eval_thread_count();
// Pairs of one evaluation block for `threads` threads and hash lists of at
// most ph_cols and dh_cols values: max(4,096, VEC_EVAL_BYTES div (threads ×
// 8 × max(ph_cols², dh_cols², 16))).
std::int64_t _eval_block_pairs(int threads, int ph_cols, int dh_cols);
// Rows of a row band of the vectorised evaluation: max(1, VEC_PAIR_BUDGET
// div n), capped at `cap` when it is above 0.
std::int64_t _pair_band_rows(std::int64_t n, std::int64_t cap = 0);

// ---- the entry -----------------------------------------------------------------

// The similar pass of grouping: D = max_hamming_dist(sim_percent) and b =
// _optimal_lsh_bands(sim_percent, n = infos.size()), then
// 1. use_disk: the disk index (the callers ask for it when similar matching
//    is on and the files exceed ram_safe_photos, or from 50,000 files when
//    regrouping). Running out of memory there reaches the caller.
// 2. else the global index; out of memory, a warning and the disk index;
//    out of memory there too, a warning and
// 3. the chunked passes, sized from avail_ram_gb_hint (else the free memory
//    now); between passes a pause of 1.5 s when free memory is below 0.3 GB.
// `find` and `unite` are the caller's union-find over indexes of `infos`
// (a null record never matches). `singleton_paths`: paths that matched
// nothing in the previous scan under the same settings. Progress texts go to
// `status`, English except the translated "w_match_similar"; counts are
// grouped for the language.
// Aborted: stopped at an abort poll; the caller gives an empty result.
// Failed: see PassOutcome; grouping goes on with the unions made so far.
// Other exceptions (std::bad_alloc of a first-choice disk index, of the
// chunked passes) reach the caller.
PassOutcome match_similar(const PhotoList& infos, double sim_percent, const FindFn& find, const UnionFn& unite,
                          const AbortFn& abort = {}, const StatusFn& status = {},
                          std::optional<double> avail_ram_gb_hint = std::nullopt,
                          const QSet<QString>* singleton_paths = nullptr, bool use_disk = false);

namespace detail {

// The bit-count loops of the vectorised filter, picked at run time: the
// x86-64 baseline has no population-count instruction.
enum class BitKernel {
    Portable,   // shifts and adds
    Popcnt,     // the POPCNT instruction
    Avx512,     // AVX-512 VPOPCNTQ, eight hashes a step
};

// The sizes that pick and bound the pair stores of the vectorised
// evaluation; tests lower them to force each store.
struct VectorLimits {
    std::int64_t max_n = VEC_MAX_N;
    std::int64_t dense_max_n = VEC_DENSE_MAX_N;
    std::int64_t packed_max_bytes = VEC_PACKED_MAX_BYTES;
    std::int64_t max_slots = VEC_MAX_SLOTS;
    std::int64_t sortmerge_pairs = VEC_SORTMERGE_PAIRS;
    std::int64_t key_chunk = VEC_KEY_CHUNK;
    std::int64_t survivors_drain = VEC_SURVIVORS_DRAIN;
    std::int64_t block_pairs = 0;   // 0: _eval_block_pairs
};

// What the index reaches outside itself, so that tests and benchmarks can
// fake free memory, naps and failures.
struct IndexSeams {
    std::function<double()> available_ram_gb;                 // null: plx_const::available_ram_gb
    std::function<void(std::chrono::milliseconds)> pause;     // the low-memory pause; null: sleep
    Breather* nap = nullptr;                                  // null: _breathe()
    std::optional<bool> has_arrays;                           // null: the build's capability flag
    // Called at named points ("global:index", "global:sort", "global:walk",
    // "disk:open", "disk:insert", "disk:walk", "chunk:pass", and in the
    // vectorised evaluation "vector:store", "vector:matrices", "vector:fill",
    // "vector:merge", "vector:walk", "vector:drain" and, on the pool's
    // threads too, "vector:block"); may throw std::bad_alloc or
    // plx_store::DbError to fake a failure there.
    std::function<void(const char* point)> fault;
    // Where the disk index makes its folder; empty: the user's own spool
    // folder (plx_const::spool_root).
    QString temp_root;
    // The vectorised evaluation: false sends the global index straight to
    // its bucket walk. Null: on.
    std::optional<bool> vectorised;
    std::optional<int> eval_threads;            // null: _eval_thread_count's own answer
    std::optional<VectorLimits> vector_limits;  // null: the constants
    std::optional<BitKernel> bit_kernel;        // null: the best this processor runs
};

// Installs seams until the guard ends (tests and benchmarks only; not while
// an index runs on another thread).
class ScopedIndexSeams {
public:
    explicit ScopedIndexSeams(IndexSeams seams);
    ~ScopedIndexSeams();
    ScopedIndexSeams(const ScopedIndexSeams&) = delete;
    ScopedIndexSeams& operator=(const ScopedIndexSeams&) = delete;

private:
    IndexSeams previous_;
};

}  // namespace detail

}  // namespace plx_similarity
