#pragma once
// Internals shared by the files of the candidate index; no other folder
// includes this.

#include "engine/similarity_index.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>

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

}  // namespace plx_similarity::detail
