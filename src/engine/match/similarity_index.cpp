/*
 * Joins photos whose hashes lie within a distance derived from a similarity percentage. Each hash
 * is cut into bands, each band value becomes a key, and records sharing a key form a bucket; pairs
 * are tested only inside buckets, and matches are joined through the caller's find and unite.
 * match_similar picks the route: the disk index on request, otherwise the in-memory index, then
 * disk, then chunked passes as memory runs short. Shortage travels as std::bad_alloc, raised early
 * by a check against half the free RAM. The long loops poll the abort callback and rest through
 * one nap clock.
 */
#include "engine/match/similarity_index.h"

#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "core/probes.h"
#include "engine/match/similarity_detail.h"
#include "i18n/i18n.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plx_similarity {

namespace {

detail::IndexSeams& installed_seams() {
    static detail::IndexSeams s;
    return s;
}

// murmur3's 64-bit finaliser: a bijection, so distinct inputs never share a
// key.
constexpr std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 33;
    // Each step can be undone: multiplying by an odd number and xoring with a shift by 33 are both
    // reversible in 64 bits. An even multiplier would merge keys.
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

constexpr std::uint64_t EMPTY_SLOT = ~std::uint64_t(0);   // never a pair: both halves are below 2^31

// The first index goes in the upper half, so (1, 2) gives 0x0000000100000002 and (2, 1) a
// different word. The evaluation loops pass the smaller index first, so that a pair has one word.
constexpr std::uint64_t pair_word(RecordIndex a, RecordIndex b) {
    return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
}

double round_half_even(double v) { return std::nearbyint(v); }

std::int64_t ns_of(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

// ---- seams and shared internals -----------------------------------------------------

namespace detail {

const IndexSeams& seams() { return installed_seams(); }

// Keeps the previous seams and puts them back on destruction, so nested scopes must end in the
// reverse order of their start.
ScopedIndexSeams::ScopedIndexSeams(IndexSeams s) : previous_(std::move(installed_seams())) {
    installed_seams() = std::move(s);
}
ScopedIndexSeams::~ScopedIndexSeams() { installed_seams() = std::move(previous_); }

double free_ram_gb() {
    const auto& s = seams();
    return s.available_ram_gb ? s.available_ram_gb() : plx_const::available_ram_gb();
}

// Half the free RAM in bytes: 8 GB free allows 4294967296. A reading that is not finite or not
// positive gives 0, and then any reservation above zero bytes fails.
double ram_budget_bytes() {
    const double gb = free_ram_gb();
    return std::isfinite(gb) && gb > 0 ? gb * 0.5 * 1073741824.0 : 0.0;
}

// Allocates nothing; it throws what a failed allocation would, so callers handle the refusal and
// the real failure in one catch.
void reserve_or_fail(double bytes) {
    if (bytes > ram_budget_bytes()) throw std::bad_alloc();
}

void trim_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

Breather& nap() {
    Breather* b = seams().nap;
    return b ? *b : _breathe();
}

void fault(const char* point) {
    if (const auto& f = seams().fault) f(point);
}

QString count_text(std::int64_t n) { return plx_i18n::group_num(n); }

// Bits that don't divide evenly go one each to the lowest bands: 64 bits in 7 bands have base 9
// and rest 1, so band 0 is 10 bits wide, the others 9, at shifts 0, 10, 19 and so on. Arguments
// out of range return before any band is set.
BandPlan::BandPlan(int num_bands, int total_bits) {
    if (total_bits < 1 || total_bits > 64 || num_bands < 1 || num_bands > total_bits) return;
    count = num_bands;
    const int base = total_bits / num_bands, rest = total_bits % num_bands;
    int at = 0;
    for (int k = 0; k < num_bands; ++k) {
        const int width = base + (k < rest ? 1 : 0);
        shift[std::size_t(k)] = std::uint8_t(at);
        // Shifting a 64-bit value by 64 is undefined in C++, so the single full-width band gets
        // its mask separately.
        mask[std::size_t(k)] = width >= 64 ? ~Hash(0) : (Hash(1) << width) - 1;
        at += width;
    }
}

// Null records, records without a phash and flat frames get no keys. Without a singleton list, no
// path is excluded.
bool indexable(const plx_models::PhotoPtr& info, const QSet<QString>* singleton_paths) {
    if (!info || info->phash_ints.empty() || _is_flat_frame(*info)) return false;
    return !singleton_paths || !singleton_paths->contains(info->path);
}

// Least significant digit first, 11 bits a pass: six passes cover 64 bits,
// and a pass whose digit is the same for every key is skipped. Stable, so
// entries made in record order stay in record order within a key.
void radix_sort(std::vector<Hash>& keys, std::vector<std::int32_t>& payload) {
    constexpr int BITS = 11, PASSES = 6, RADIX = 1 << BITS;
    const std::size_t n = keys.size();
    if (n < 2) return;
    std::vector<std::array<std::uint32_t, RADIX>> counts(PASSES);
    for (auto& c : counts) c.fill(0);
    // One scan counts the digits of all six passes. Reordering the keys doesn't change how often a
    // digit occurs, so the counts stay valid for the later passes.
    for (const Hash k : keys)
        for (int p = 0; p < PASSES; ++p) ++counts[std::size_t(p)][(k >> (p * BITS)) & (RADIX - 1)];
    std::vector<Hash> keys_tmp(n);
    std::vector<std::int32_t> payload_tmp(n);
    for (int p = 0; p < PASSES; ++p) {
        auto& c = counts[std::size_t(p)];
        if (std::any_of(c.begin(), c.end(), [n](std::uint32_t v) { return v == n; })) continue;
        std::uint32_t sum = 0;
        // Turns counts into start positions: 3, 2, 4 become 0, 3, 5.
        for (auto& v : c) sum += std::exchange(v, sum);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t at = c[(keys[i] >> (p * BITS)) & (RADIX - 1)]++;
            keys_tmp[at] = keys[i];
            payload_tmp[at] = payload[i];
        }
        // The swap leaves the newest order in keys and payload after each pass, so skipped passes
        // need no copy back at the end.
        keys.swap(keys_tmp);
        payload.swap(payload_tmp);
    }
}

std::vector<KeyRun> shared_key_runs(const std::vector<Hash>& keys, const std::vector<std::int32_t>& order) {
    std::vector<KeyRun> runs;
    // The keys must be sorted. Keys 5, 5, 7, 9, 9 give the runs [0, 2) and [3, 5); the lone 7
    // makes no pair and is dropped.
    for (std::size_t b = 0, e = 1; b < keys.size(); b = e, e = b + 1) {
        while (e < keys.size() && keys[e] == keys[b]) ++e;
        if (e - b >= 2) runs.push_back({order[b], std::uint32_t(b), std::uint32_t(e)});
    }
    // After a stable sort of ascending entry numbers, order[b] is the earliest entry of its run,
    // so buckets are visited by first appearance rather than by mixed key value.
    std::sort(runs.begin(), runs.end(), [](const KeyRun& x, const KeyRun& y) { return x.first < y.first; });
    return runs;
}

}  // namespace detail

using detail::count_text;
using detail::say;
using detail::stop;

// ---- bands and keys ---------------------------------------------------------------

int _optimal_lsh_bands(double sim_threshold_pct, int total_bits, std::optional<std::int64_t> n) {
    if (!std::isfinite(sim_threshold_pct)) sim_threshold_pct = 90.0;
    if (total_bits < 1 || total_bits > 64) total_bits = 64;
    const double t = std::clamp(sim_threshold_pct / 100.0, 0.0, 1.0);
    const double s = std::max(0.0, t - 0.15);
    int best = 1;
    double best_score = -std::numeric_limits<double>::infinity();
    for (int b = 1; b <= total_bits; ++b) {
        if (total_bits % b != 0) continue;
        const double r = double(total_bits / b);
        // A band of r bits agrees with chance t^r, so at least one of b bands agrees with chance 1
        // - (1 - t^r)^b. At 90 % and 64 bits, 4 bands of 16 detect about 0.56 and let through
        // about 0.04, a score near 0.50; 8 bands detect 0.99 but let through 0.57 and score only
        // about 0.13.
        const double detection = 1.0 - std::pow(1.0 - std::pow(t, r), double(b));
        const double false_rate = 1.0 - std::pow(1.0 - std::pow(s, r), double(b));
        const double score = detection - 1.5 * false_rate;
        if (score > best_score) {
            best_score = score;
            best = b;
        }
    }
    if (n && *n < RECALL_CLAMP_MAX_N) {
        // A distance of d bits can spoil at most d bands, so with d + 1 bands at least one is
        // equal and the pair shares a bucket. The cap of 8 limits this guarantee to distances up
        // to 7. The result need not divide total_bits, as BandPlan allows uneven widths.
        const int d = total_bits == 64 ? plx_const::max_hamming_dist(sim_threshold_pct)
                                       : int(round_half_even((1.0 - t) * total_bits));
        best = std::max(best, std::min(d + 1, 8));
    }
    return std::min(best, total_bits);
}

// Band 0 holds the lowest bits: 0xAB as 8 bits in 2 bands gives (0, 0xB) and (1, 0xA).
std::vector<std::pair<int, Hash>> _hash_bands(Hash value, int num_bands, int total_bits) {
    const detail::BandPlan plan(num_bands, total_bits);
    std::vector<std::pair<int, Hash>> out;
    out.reserve(std::size_t(plan.count));
    for (int k = 0; k < plan.count; ++k)
        out.emplace_back(k, (value >> plan.shift[std::size_t(k)]) & plan.mask[std::size_t(k)]);
    return out;
}

// The band number is part of the key so that equal values from different bands land in different
// buckets; agreement between bits of different positions says nothing about likeness.
Hash band_key(int band, Hash value) {
    // With two or more bands a band value has at most 32 bits, so the band
    // number fits above it; with one band the number is 0. Either way the
    // packing is one to one, and so is the mixer.
    return mix64(value ^ (Hash(std::uint32_t(band) & 63u) << 58));
}

// ---- the nap clock -------------------------------------------------------------------

Breather::Breather(Clock clock, Sleep sleep)
    : clock_(std::move(clock)), sleep_(std::move(sleep)), last_ns_(ns_of(now())) {}

std::chrono::steady_clock::time_point Breather::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Sleeps for NAP once at least WORK has passed since the last nap, and returns true only if it
// slept.
bool Breather::operator()() {
    const std::int64_t t = ns_of(now());
    if (t - last_ns_.load(std::memory_order_relaxed) < std::chrono::nanoseconds(WORK).count()) return false;
    if (sleep_) sleep_(NAP);
    else std::this_thread::sleep_for(NAP);
    // The clock is read again after the sleep, so the nap itself isn't counted as work.
    last_ns_.store(ns_of(now()), std::memory_order_relaxed);
    return true;
}

Breather& _breathe() {
    static Breather shared;
    return shared;
}

// ---- evaluated pairs -------------------------------------------------------------------

void PairSet::grow() {
    const std::size_t cap = slots_.empty() ? 1024 : slots_.size() * 2;
    try {
        detail::reserve_or_fail(double(cap) * sizeof(std::uint64_t));
        std::vector<std::uint64_t> bigger(cap, EMPTY_SLOT);
        // The slot comes from the top bits of the mixed word: a capacity of 1024 gives shift 54
        // and so a slot number of 10 bits. This needs a capacity that is a power of two.
        const int shift = 64 - std::countr_zero(cap);
        for (const std::uint64_t w : slots_) {
            if (w == EMPTY_SLOT) continue;
            std::size_t i = mix64(w) >> shift;
            while (bigger[i] != EMPTY_SLOT) i = (i + 1) & (cap - 1);
            bigger[i] = w;
        }
        // The old table is untouched until here, so a failed allocation leaves all the stored
        // pairs usable.
        slots_.swap(bigger);
        shift_ = shift;
    } catch (const std::bad_alloc&) {
        // Fail hands the shortage to the caller. Forget keeps the present table and stops growing,
        // which costs repeated tests but loses no match.
        if (when_full_ == WhenFull::Fail) throw;
        forgetting_ = true;
    }
}

bool PairSet::add(RecordIndex a, RecordIndex b) {
    // At most 70 % full, so a probe ends after a few slots.
    const bool full = (count_ + 1) * 10 > slots_.size() * 7;
    // With 1024 slots, a table holding 716 pairs counts as full, since 7170 exceeds 7168.
    if (full && !forgetting_) grow();
    // Still empty means that even the first table was refused, so every pair is reported as new.
    if (slots_.empty()) return true;
    const std::uint64_t w = pair_word(a, b);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = mix64(w) >> shift_;
    for (; slots_[i] != EMPTY_SLOT; i = (i + 1) & mask)
        if (slots_[i] == w) return false;
    // Asked again because grow may have made room. Leaving the word out keeps free slots in the
    // table, without which the probe loops here and in contains might never end.
    if ((count_ + 1) * 10 > slots_.size() * 7) return true;   // forgetting: not remembered
    slots_[i] = w;
    ++count_;
    return true;
}

bool PairSet::contains(RecordIndex a, RecordIndex b) const {
    if (slots_.empty()) return false;
    const std::uint64_t w = pair_word(a, b);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = mix64(w) >> shift_; slots_[i] != EMPTY_SLOT; i = (i + 1) & mask)
        if (slots_[i] == w) return true;
    return false;
}

// ---- evaluating candidates ---------------------------------------------------------------

namespace {

// The root check comes before the look-up in `checked`: a pair that is
// already one set is settled either way, and leaving it out of `checked`
// keeps the set to the pairs that were really tested.
template <class Checked>
bool eval_pair(const PhotoList& infos, RecordIndex ia, RecordIndex ib, int max_dist, const FindFn& find,
               const UnionFn& unite, Checked& checked) {
    if (ia > ib) std::swap(ia, ib);
    if (find(ia) == find(ib)) return false;
    if (!checked.add(ia, ib)) return false;
    const auto& a = infos[std::size_t(ia)];
    const auto& b = infos[std::size_t(ib)];
    if (!a || !b || !_pair_matches(*a, *b, max_dist)) return false;
    unite(ia, ib);
    return true;
}

bool one_root(std::span<const RecordIndex> idxs, const FindFn& find) {
    // Reads idxs[0], so the list must not be empty.
    const RecordIndex root = find(idxs[0]);
    for (std::size_t i = 1; i < idxs.size(); ++i)
        if (find(idxs[i]) != root) return false;
    return true;
}

// The same evaluation as eval_pair over every later member of a row, with
// the row's root found once (and again after a union).
template <class Checked>
bool bucket_loop(const PhotoList& infos, std::span<const RecordIndex> idxs, int max_dist, const FindFn& find,
                 const UnionFn& unite, Checked& checked, std::int64_t& ops, const AbortFn& abort) {
    Breather& nap = detail::nap();
    for (std::size_t a = 0; a < idxs.size(); ++a) {
        if (stop(abort)) return false;
        const RecordIndex ra = idxs[a];
        RecordIndex root_a = find(ra);
        bool united = false;
        for (std::size_t b = a + 1; b < idxs.size(); ++b) {
            // The counter belongs to the caller and runs on across buckets, so many small buckets
            // still reach a nap.
            if (++ops >= BUCKET_NAP_OPS) {
                ops = 0;
                nap();
            }
            const RecordIndex rb = idxs[b];
            // This also drops a record paired with itself, which happens when two of its hashes
            // fall in the same bucket.
            if (find(rb) == root_a) continue;
            const auto [lo, hi] = std::minmax(ra, rb);
            const auto& x = infos[std::size_t(lo)];
            const auto& y = infos[std::size_t(hi)];
            // The hash steps first: most candidates fail them, and a pure
            // failure needs no remembering (asked again, it fails again), so
            // `checked` holds only the pairs whose motion comparison would be
            // repeated. The sets come out the same.
            if (!x || !y || !detail::pair_hashes_match(*x, *y, max_dist)) continue;
            if (!checked.add(lo, hi)) continue;
            if (detail::pair_vetoed(*x, *y)) continue;
            unite(lo, hi);
            // A union may give the set another root; with the old one the check above would miss
            // members already joined.
            root_a = find(ra);
            united = true;
        }
        // Every later pair would stop at the root check: a bucket of many
        // copies of one picture costs one row, not the square of its size.
        if (united && one_root(idxs, find)) return true;
    }
    return true;
}

}  // namespace

bool _eval_candidate_pair(const PhotoList& infos, RecordIndex ia, RecordIndex ib, int max_dist, const FindFn& find,
                          const UnionFn& unite, PairSet& checked) {
    return eval_pair(infos, ia, ib, max_dist, find, unite, checked);
}
bool _eval_candidate_pair(const PhotoList& infos, RecordIndex ia, RecordIndex ib, int max_dist, const FindFn& find,
                          const UnionFn& unite, NoCheck& checked) {
    return eval_pair(infos, ia, ib, max_dist, find, unite, checked);
}

bool _run_bucket_matches(const PhotoList& infos, std::span<const RecordIndex> idxs, int max_dist, const FindFn& find,
                         const UnionFn& unite, PairSet& checked, std::int64_t& ops, const AbortFn& abort) {
    return bucket_loop(infos, idxs, max_dist, find, unite, checked, ops, abort);
}
bool _run_bucket_matches(const PhotoList& infos, std::span<const RecordIndex> idxs, int max_dist, const FindFn& find,
                         const UnionFn& unite, NoCheck& checked, std::int64_t& ops, const AbortFn& abort) {
    return bucket_loop(infos, idxs, max_dist, find, unite, checked, ops, abort);
}

// ---- the global in-memory index ------------------------------------------------------------

std::optional<bool> _similarity_global(const PhotoList& infos, int max_dist, int num_bands, const FindFn& find,
                                       const UnionFn& unite, const AbortFn& abort, const StatusFn& status,
                                       const QSet<QString>* singleton_paths) {
    // The result is true when finished, false on abort and nullopt when memory ran out, which
    // tells match_similar to try the disk index.
    say(status, QStringLiteral("Building global similarity index…"));
    const std::size_t n = infos.size();
    const detail::BandPlan plan(num_bands);
    Breather& nap = detail::nap();
    detail::TrimWhenLarge trim;
    try {
        detail::fault("global:index");
        std::vector<bool> take(n);
        std::size_t entries = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Decided once and kept, so the count that sizes the vectors and the loop that fills
            // them agree. A record with 5 hashes and 4 bands adds 20 entries.
            take[i] = detail::indexable(infos[i], singleton_paths);
            if (take[i]) entries += infos[i]->phash_ints.size() * std::size_t(plan.count);
        }
        // Bucket bounds are 32-bit; keys, indexes, the sort's scratch and the
        // bounds take 28 bytes an entry at most.
        if (entries >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        detail::reserve_or_fail(double(entries) * 28.0);
        trim.note(entries * 28);
        std::vector<Hash> keys;
        std::vector<RecordIndex> idxs;
        keys.reserve(entries);
        idxs.reserve(entries);
        for (std::size_t i = 0; i < n; ++i) {
            if (stop(abort)) return false;
            if (i % 500 == 0) nap();
            if (i % 5000 == 0)
                say(status, QStringLiteral("Building index… %1/%2").arg(count_text(std::int64_t(i)), count_text(std::int64_t(n))));
            if (!take[i]) continue;
            for (const Hash v : infos[i]->phash_ints)
                for (int k = 0; k < plan.count; ++k) {
                    keys.push_back(plan.key(k, v));
                    idxs.push_back(RecordIndex(i));
                }
        }
        take = {};
        if (keys.empty()) return true;

        say(status, QStringLiteral("Sorting similarity index…"));
        detail::fault("global:sort");
        // Equal keys end up side by side, and within a key the records stay in ascending order.
        detail::radix_sort(keys, idxs);
        std::size_t buckets = 1;
        for (std::size_t e = 1; e < keys.size(); ++e) buckets += keys[e] != keys[e - 1] ? 1 : 0;
        std::vector<std::uint32_t> bounds;
        bounds.reserve(buckets + 1);
        // Bucket gi runs from bounds[gi] up to, but not including, bounds[gi + 1]: keys 4, 4, 9
        // give the bounds 0, 2, 3.
        bounds.push_back(0);
        for (std::size_t e = 1; e < keys.size(); ++e)
            if (keys[e] != keys[e - 1]) bounds.push_back(std::uint32_t(e));
        bounds.push_back(std::uint32_t(keys.size()));
        // The bounds now hold all the grouping, so the keys are freed before the evaluation needs
        // memory of its own.
        keys = {};

        const auto& s = detail::seams();
        // An empty result from the vectorised evaluation means the walk below does the work
        // instead; true and false are final.
        if (s.has_arrays.value_or(plx_const::capabilities().HAS_ARRAYS) && s.vectorised.value_or(true))
            if (const std::optional<bool> done = _vector_match_all(infos, idxs, bounds, max_dist, find, unite, abort, status))
                return *done;

        detail::fault("global:walk");
        // Running out here throws and ends the function with nullopt. Unions made so far stay in
        // place, and bucket_loop skips such pairs at its root check if they come up again.
        PairSet checked(PairSet::WhenFull::Fail);
        std::int64_t ops = 0;
        const std::size_t total = bounds.size() - 1;
        const auto walk = [&] {
            for (std::size_t gi = 0; gi < total; ++gi) {
                if (stop(abort)) return false;
                if (gi % 200 == 0) nap();
                if (gi % 2000 == 0)
                    say(status, QStringLiteral("Matching similar photos… %1/%2 buckets")
                                    .arg(count_text(std::int64_t(gi)), count_text(std::int64_t(total))));
                const std::span<const RecordIndex> bucket(idxs.data() + bounds[gi], bounds[gi + 1] - bounds[gi]);
                if (bucket.size() >= 2 && !bucket_loop(infos, bucket, max_dist, find, unite, checked, ops, abort))
                    return false;
            }
            return true;
        };
        try {
            const bool walked = walk();
            trim.note(checked.capacity_bytes());
            return walked;
        } catch (const std::bad_alloc&) {
            trim.note(checked.capacity_bytes());
            throw;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// ---- chunked passes ---------------------------------------------------------------------

bool _similarity_chunk(const PhotoList& infos, std::span<const RecordIndex> global_indices, int max_dist,
                       int num_bands, const FindFn& find, const UnionFn& unite, const AbortFn& abort,
                       const StatusFn& status, const QString& status_prefix, std::int64_t& ops) {
    detail::fault("chunk:pass");
    detail::TrimWhenLarge trim;
    const detail::BandPlan plan(num_bands);
    std::vector<Hash> keys;
    std::vector<RecordIndex> entry_record;   // entry number → record
    for (const RecordIndex r : global_indices) {
        // Indexes outside infos are skipped. No singleton list is passed, so only null, hashless
        // and flat records are left out.
        if (r < 0 || std::size_t(r) >= infos.size() || !detail::indexable(infos[std::size_t(r)], nullptr)) continue;
        for (const Hash v : infos[std::size_t(r)]->phash_ints)
            for (int k = 0; k < plan.count; ++k) {
                keys.push_back(plan.key(k, v));
                entry_record.push_back(r);
            }
    }
    trim.note(keys.size() * 32);
    std::vector<std::int32_t> order(keys.size());
    // The sort carries entry numbers rather than records, since shared_key_runs orders buckets by
    // their first entry and one record can make several entries.
    for (std::size_t e = 0; e < order.size(); ++e) order[e] = std::int32_t(e);
    detail::radix_sort(keys, order);

    const std::vector<detail::KeyRun> runs = detail::shared_key_runs(keys, order);
    keys = {};
    std::vector<RecordIndex> members(order.size());
    // Position p in members matches position p in the sorted keys, so the run bounds apply to it
    // directly.
    for (std::size_t p = 0; p < order.size(); ++p) members[p] = entry_record[std::size_t(order[p])];
    order = {};
    entry_record = {};

    Breather& nap = detail::nap();
    // A shortage of memory in this set makes pairs be tested again instead of failing the pass.
    PairSet checked(PairSet::WhenFull::Forget);
    const std::int64_t total = std::int64_t(runs.size());
    if (total == 0) say(status, status_prefix + QStringLiteral("0/0"));
    const bool walked = [&] {
        for (std::int64_t done = 0; done < total; ++done) {
            if (stop(abort)) return false;
            if (done % 80 == 0) {
                say(status, status_prefix + count_text(done) + QLatin1Char('/') + count_text(total));
                nap();
            }
            const detail::KeyRun& run = runs[std::size_t(done)];
            const std::span<const RecordIndex> bucket(members.data() + run.begin, run.end - run.begin);
            if (!bucket_loop(infos, bucket, max_dist, find, unite, checked, ops, abort)) return false;
        }
        return true;
    }();
    trim.note(checked.capacity_bytes());
    return walked;
}

std::int64_t _chunk_size(std::int64_t n, double avail_gb) {
    const double budget_mb =
        std::isfinite(avail_gb) && avail_gb > 0 ? std::max(200.0, avail_gb * 1024.0 * 0.6) : 200.0;
    // Allows 10 MB per 1000 records: 8 GB free gives 4915.2 MB and about 491520 records; an
    // unknown or zero reading gives 200 MB and 20000. The ceiling keeps the double within the
    // range of std::int64_t.
    const double per_budget = std::min(budget_mb / 10.0 * 1000.0, 1e15);
    // The floor is applied last, so the result can exceed n: 300 records give 5000, which
    // run_chunked treats as a single pass.
    return std::max<std::int64_t>(5000, std::min(std::int64_t(per_budget), n));
}

namespace {

PassOutcome run_chunked(const PhotoList& infos, int max_dist, int num_bands, const FindFn& find, const UnionFn& unite,
                        const AbortFn& abort, const StatusFn& status, std::optional<double> avail_ram_gb_hint,
                        bool has_arrays) {
    const std::int64_t n = std::int64_t(infos.size());
    const double avail = avail_ram_gb_hint ? *avail_ram_gb_hint : detail::free_ram_gb();
    const std::int64_t chunk = _chunk_size(n, avail);
    std::int64_t ops = 0;
    const auto range = [](std::int64_t from, std::int64_t to) {
        std::vector<RecordIndex> out;
        out.reserve(std::size_t(std::max<std::int64_t>(0, to - from)));
        for (std::int64_t i = from; i < to; ++i) out.push_back(RecordIndex(i));
        return out;
    };

    if (n <= chunk) {
        if (stop(abort)) return PassOutcome::Aborted;
        const QString prefix = plx_i18n::tr("w_match_similar") + QLatin1Char(' ');
        const bool done = _similarity_chunk(infos, range(0, n), max_dist, num_bands, find, unite, abort, status, prefix, ops);
        return done ? PassOutcome::Done : PassOutcome::Aborted;
    }

    // Rounded up: 45000 records in chunks of 20000 make 3 passes, the last with 5000.
    const std::int64_t passes = (n + chunk - 1) / chunk;
    // In a build with the array facility the chunked passes run only when the
    // other modes ran out of memory: installing it would not help then.
    say(status, QStringLiteral("Large library (%1 photos) — similarity in %2 passes of %3 each%4…")
                    .arg(count_text(n), QString::number(passes), count_text(chunk),
                         has_arrays ? QString() : QStringLiteral(" (install the array facility for global mode)")));
    const std::int64_t border = std::min<std::int64_t>(chunk / 5, 3000);
    for (std::int64_t c = 1; c <= passes; ++c) {
        const std::int64_t begin = (c - 1) * chunk, end = std::min(c * chunk, n);
        if (stop(abort)) return PassOutcome::Aborted;
        const QString prefix = QStringLiteral("Similarity pass %1/%2  ·  ").arg(c).arg(passes);
        if (!_similarity_chunk(infos, range(begin, end), max_dist, num_bands, find, unite, abort, status, prefix, ops))
            return PassOutcome::Aborted;
        if (c > 1) {
            if (stop(abort)) return PassOutcome::Aborted;
            const QString border_status = QStringLiteral("Cross-chunk border…");
            say(status, border_status);
            // Neighbouring chunks meet in a window on both sides of their boundary. With chunks of
            // 20000 the border is 3000, so pass 2 also compares records 17000 to 22999 with each
            // other.
            std::vector<RecordIndex> window = range(std::max<std::int64_t>(begin - border, begin - chunk), begin);
            const std::vector<RecordIndex> head = range(begin, std::min(begin + border, end));
            window.insert(window.end(), head.begin(), head.end());
            if (!_similarity_chunk(infos, window, max_dist, num_bands, find, unite, abort, status,
                                   border_status + QLatin1Char(' '), ops))
                return PassOutcome::Aborted;
        }
        // Checked after each pass, when the vectors of that pass are already gone, so the trim can
        // return their memory.
        if (detail::free_ram_gb() < 0.3) {
            say(status, QStringLiteral("⚠ RAM very low — pausing to let OS reclaim…"));
            const auto& pause = detail::seams().pause;
            if (pause) pause(std::chrono::milliseconds(1500));
            else std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            detail::trim_memory();
        }
    }
    return PassOutcome::Done;
}

}  // namespace

// ---- the rest -------------------------------------------------------------------------------

int _eval_thread_count() {
    if (const auto forced = detail::seams().eval_threads) return std::max(1, *forced);
    return std::max(1, plx_const::usable_cores());
}

std::int64_t _pair_band_rows(std::int64_t n, std::int64_t cap) {
    // At least one row results, even when n exceeds VEC_PAIR_BUDGET; an n of 0 counts as 1 to
    // avoid a division by zero, and a cap of 0 or less means no cap.
    const std::int64_t rows = std::max<std::int64_t>(1, VEC_PAIR_BUDGET / std::max<std::int64_t>(1, n));
    return cap > 0 ? std::min(rows, cap) : rows;
}

PassOutcome match_similar(const PhotoList& infos, double sim_percent, const FindFn& find, const UnionFn& unite,
                          const AbortFn& abort, const StatusFn& status, std::optional<double> avail_ram_gb_hint,
                          const QSet<QString>* singleton_paths, bool use_disk) {
    // Records are numbered by RecordIndex, and the packing in pair_word needs every index to fit
    // in half a word.
    if (infos.size() > std::size_t(std::numeric_limits<RecordIndex>::max()))
        throw std::length_error("similarity: more records than the index can address");
    const std::int64_t n = std::int64_t(infos.size());
    const int max_dist = plx_const::max_hamming_dist(sim_percent);
    const int bands = _optimal_lsh_bands(sim_percent, 64, n);

    // When the caller asks for the disk index there is no fallback: its outcome, or its
    // std::bad_alloc, goes straight back.
    if (use_disk) return _similarity_disk(infos, max_dist, bands, find, unite, abort, status, singleton_paths);

    const bool has_arrays = detail::seams().has_arrays.value_or(plx_const::capabilities().HAS_ARRAYS);
    if (has_arrays) {
        const std::optional<bool> global =
            _similarity_global(infos, max_dist, bands, find, unite, abort, status, singleton_paths);
        // Only nullopt falls through to the disk index; an abort is final.
        if (global) return *global ? PassOutcome::Done : PassOutcome::Aborted;
        PLX_WARNING("similarity: the in-memory index ran out of memory at %1 photos — falling back to the "
                    "disk-spooled index",
                    n);
        try {
            return _similarity_disk(infos, max_dist, bands, find, unite, abort, status, singleton_paths);
        } catch (const std::bad_alloc&) {
            PLX_WARNING("similarity: the disk index ran out of memory too — using the chunked path");
        }
    }
    return run_chunked(infos, max_dist, bands, find, unite, abort, status, avail_ram_gb_hint, has_arrays);
}

}  // namespace plx_similarity
