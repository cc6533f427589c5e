#pragma once
// Internals shared by the files of the candidate index; no other folder
// includes this.

#include "engine/match/similarity_index.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plx_similarity::detail {

const IndexSeams& seams();

double free_ram_gb();
// Bytes the index may take for one array now: half the free memory.
double ram_budget_bytes();
// Throws std::bad_alloc when `bytes` do not fit in ram_budget_bytes().
void reserve_or_fail(double bytes);
// Hands freed heap back to the system (glibc keeps it otherwise). It walks
// the whole heap, so a phase calls it only after large arrays.
void trim_memory();
inline constexpr std::size_t TRIM_MIN_BYTES = std::size_t(32) << 20;
// Trims when it ends if a noted size reached TRIM_MIN_BYTES.
class TrimWhenLarge {
public:
    TrimWhenLarge() = default;
    TrimWhenLarge(const TrimWhenLarge&) = delete;
    TrimWhenLarge& operator=(const TrimWhenLarge&) = delete;
    ~TrimWhenLarge() {
        if (largest_ >= TRIM_MIN_BYTES) trim_memory();
    }
    void note(std::size_t bytes) { largest_ = std::max(largest_, bytes); }

private:
    std::size_t largest_ = 0;
};
Breather& nap();
void fault(const char* point);

inline void say(const StatusFn& status, const QString& text) {
    if (status) status(text);
}
inline bool stop(const AbortFn& abort) { return abort && abort(); }
// A count written with the language's digit grouping.
QString count_text(std::int64_t n);

// The shifts and masks of one band count.
struct BandPlan {
    int count = 0;
    std::array<std::uint8_t, 64> shift{};
    std::array<Hash, 64> mask{};
    explicit BandPlan(int num_bands, int total_bits = 64);
    // The key of band k of `value`.
    Hash key(int k, Hash value) const { return band_key(k, (value >> shift[k]) & mask[k]); }
};

// The two halves of _pair_matches, which holds exactly when the pair is not
// vetoed and its hashes match: the veto (step 1, the motion comparison) and
// the hash steps (2 to 5). Both are pure, so a caller may ask them in either
// order and skip the other.
bool pair_vetoed(const PhotoInfo& a, const PhotoInfo& b);
bool pair_hashes_match(const PhotoInfo& a, const PhotoInfo& b, int max_dist);

// Whether a record enters the global and disk indexes (not null, not flat,
// not a known singleton) or a chunked pass (singletons too).
bool indexable(const plx_models::PhotoPtr& info, const QSet<QString>* singleton_paths);

// Sorts `keys` with their payloads by key; equal keys keep their order.
// Takes scratch arrays of the same sizes.
void radix_sort(std::vector<Hash>& keys, std::vector<std::int32_t>& payload);

// A bucket after radix_sort: the sorted positions [begin, end) of one key;
// `first` is the payload of its first entry.
struct KeyRun {
    std::int32_t first;
    std::uint32_t begin, end;
};
// The buckets of two or more entries of sorted `keys` (payloads `order`) in
// the order they were first filled: the sort is stable, so a run's first
// entry is its earliest.
std::vector<KeyRun> shared_key_runs(const std::vector<Hash>& keys, const std::vector<std::int32_t>& order);

// ---- the vectorised evaluation ------------------------------------------------------

enum class PairStore { Dense, Packed, SortedKeys };
// The pair store for n records whose buckets offer pair_slots pairs (k(k −
// 1)/2 summed over buckets of k ≥ 2 entries) with free_gb of memory free
// (not finite or negative: the probe failed, 4 GB assumed): a byte matrix
// up to dense_max_n records; a bit matrix of n × ⌈n / 8⌉ bytes within
// packed_max_bytes and 30 % of the free memory; a sorted key list within
// max_slots; else nothing.
std::optional<PairStore> pick_pair_store(std::int64_t n, std::int64_t pair_slots, const VectorLimits& limits,
                                         double free_gb);

// ---- the vectorised filter (similarity_filter.cpp) ----------------------------------

struct RecordPair {
    RecordIndex i, j;
    friend bool operator==(const RecordPair&, const RecordPair&) = default;
};

// The hash lists of every record as contiguous rows: the pHash matrix has
// ph_cols columns (the longest pHash list, at least 1), the dHash matrix
// dh_cols, and each row is padded with its own first value (zeros for an
// empty list) up to a stride that is a multiple of 8, which changes no least
// distance. The rotation matrix (4 columns) exists only when some record
// has exactly four rotation hashes.
struct HashMatrices {
    static constexpr std::uint8_t HAS_DHASH = 1, HAS_ROTATIONS = 2;
    std::size_t rows = 0;
    int ph_cols = 1, dh_cols = 1;
    std::size_t ph_stride = 8, dh_stride = 8;
    std::vector<Hash> ph, dh, rot;
    std::vector<std::uint8_t> flags;
    const Hash* ph_row(RecordIndex r) const { return ph.data() + std::size_t(r) * ph_stride; }
    const Hash* dh_row(RecordIndex r) const { return dh.data() + std::size_t(r) * dh_stride; }
    const Hash* rot_row(RecordIndex r) const { return rot.data() + std::size_t(r) * 4; }
};
// Checks the matrices' size against the free memory first (std::bad_alloc).
HashMatrices build_hash_matrices(const PhotoList& infos);

bool bit_kernel_supported(BitKernel kernel);
// The seam's kernel when this processor runs it, else the fastest it runs.
BitKernel pick_bit_kernel();

// Appends to `out` every pair of `pairs` that may match at max_dist: some
// pHash column of one within D of some pHash column of the other (trailing
// block hash included), or both with four rotation hashes of which some pair
// is within D; and both with dHashes, some pair within D + 2. Every pair the
// pair test accepts gets through. Pure; any thread.
void filter_pairs(const HashMatrices& m, std::span<const RecordPair> pairs, int max_dist, BitKernel kernel,
                  std::vector<RecordPair>& out);

}  // namespace plx_similarity::detail
