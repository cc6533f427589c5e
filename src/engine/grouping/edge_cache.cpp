/*
 * Turns a list of photo records into pairs with stored distances, then answers regroupings from
 * those numbers. _build_similarity_edges fingerprints the list, has match_exact supply the
 * byte-identical pairs, and lets candidate_pairs sort band keys into buckets and measure each new
 * pair once. _regroup_with_edges takes the finished cache, checks its fingerprint against the
 * list, compares the distances with the bars of the wanted strength, joins what passes in a fresh
 * union-find and hands the sets to the checking steps. The cache must therefore be built first and
 * used with the same list. The installed seams are the one piece of shared mutable state, guarded
 * by a mutex and copied once per build.
 */
#include "engine/grouping/edge_cache.h"

#include "core/capabilities.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "core/union_find.h"
#include "engine/grouping/grouping_detail.h"
#include "engine/match/similarity_detail.h"
#include "engine/match/similarity_index.h"
#include "engine/match/similarity_pair.h"
#include "i18n/i18n.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace plx_grouping {

using plx_models::Hash;
using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::ScanResult;
using plx_similarity::RecordIndex;

namespace {

constexpr int STATUS_EVERY_RECORDS = 5'000;
// The index's progress moves at least this often while its pairs are made.
constexpr auto STATUS_GAP = std::chrono::milliseconds(250);
// Small buckets are over quickly, so the clock is read once in 64 of them; a large bucket also
// reads it from inside, every YIELD_EVERY_POSITIONS positions.
constexpr std::size_t CLOCK_EVERY_BUCKETS = 64;
constexpr int ABORT_EVERY_BUCKETS = 4'000;
constexpr int YIELD_EVERY_POSITIONS = 400;
// A cache entry takes two positions, four distances and a flag.
constexpr double PAIR_BYTES = 2 * sizeof(std::int32_t) + 4 * sizeof(std::int16_t) + sizeof(std::uint8_t);
// Keys, record and order of an index entry, and the sort's scratch.
constexpr double INDEX_ENTRY_BYTES = 28.0;

// Guards installed, which test guards write and each build reads.
std::mutex seams_lock;
detail::EdgeSeams installed;

// Returns a copy, so a build keeps the same settings to its end even if a guard is destroyed
// meanwhile.
detail::EdgeSeams seams() {
    std::lock_guard lock(seams_lock);
    return installed;
}

using detail::say;
using detail::stop;

// ---- byte-identical pairs --------------------------------------------------------------

// The exact stage of grouping, silent; each set of byte-identical records
// becomes its first record paired with each later one.
bool exact_pairs(const PhotoList& infos, Md5Cache& md5_cache, const AbortCallback& abort, EdgeCache& cache) {
    // Used for the exact stage alone. On an abort the function returns before any pair is written
    // to the cache.
    plx_const::UnionFind uf(infos.size());
    if (!detail::match_exact(infos, uf, md5_cache, abort, {})) return false;
    // A component {2, 5, 9} gives (2, 5) and (2, 9). Joining is transitive, so the pair (5, 9)
    // would add nothing, and the number of pairs stays linear in the members. A component of one
    // gives no pair.
    for (const auto& component : uf.components())
        for (std::size_t k = 1; k < component.size(); ++k) {
            cache.exact_a.push_back(RecordIndex(component[0]));
            cache.exact_b.push_back(RecordIndex(component[k]));
        }
    return true;
}

// ---- distances of one candidate pair ---------------------------------------------------

std::int16_t least_distance(const Hash* x, std::size_t nx, const Hash* y, std::size_t ny) {
    // Starting at EDGE_UNKNOWN makes an empty list on either side return "not known" without a
    // test of its own.
    int best = EDGE_UNKNOWN;
    for (std::size_t i = 0; i < nx; ++i)
        for (std::size_t j = 0; j < ny; ++j) best = std::min(best, std::popcount(x[i] ^ y[j]));
    return std::int16_t(best);
}

// One row of the cache's four distance arrays. A field keeps EDGE_UNKNOWN when the hashes it needs
// are missing, and fails a bar later simply by being larger than it.
struct PairDistances {
    std::int16_t phd, phdw, rotd, dhd;
};

// Measures each kind of hash on its own and applies no bar, because the bars depend on the
// strength, which is chosen only at regrouping.
PairDistances distances(const PhotoInfo& a, const PhotoInfo& b) {
    const std::span<const Hash> va = plx_similarity::variant_hashes(a), vb = plx_similarity::variant_hashes(b);
    const auto ca = plx_similarity::_crop_span(a), cb = plx_similarity::_crop_span(b);
    PairDistances d{EDGE_UNKNOWN, EDGE_UNKNOWN, EDGE_UNKNOWN, EDGE_UNKNOWN};
    if (!va.empty() && !vb.empty()) {
        if (ca && cb) {
            // Crop window against crop window is measured apart (phdw); every
            // other pair of variants counts for phd.
            const auto in_a = [&](std::size_t i) { return int(i) >= ca->first && int(i) <= ca->second; };
            const auto in_b = [&](std::size_t j) { return int(j) >= cb->first && int(j) <= cb->second; };
            // The crop ranges include both ends. With windows 2 to 4 in a and 1 to 3 in b,
            // variants (2, 1) count for phdw, while (2, 0) and (0, 1) count for phd.
            int best = EDGE_UNKNOWN, best_w = EDGE_UNKNOWN;
            for (std::size_t i = 0; i < va.size(); ++i)
                for (std::size_t j = 0; j < vb.size(); ++j) {
                    const int dist = std::popcount(va[i] ^ vb[j]);
                    if (in_a(i) && in_b(j))
                        best_w = std::min(best_w, dist);
                    else
                        best = std::min(best, dist);
                }
            d.phd = std::int16_t(best);
            d.phdw = std::int16_t(best_w);
        } else {
            d.phd = least_distance(va.data(), va.size(), vb.data(), vb.size());
        }
    }
    // Rotations are compared only when both records have the full number; a partial list leaves
    // rotd unknown.
    constexpr std::size_t ROT = plx_similarity::ROT_VARIANTS;
    if (a.phash_rotations.size() == ROT && b.phash_rotations.size() == ROT)
        d.rotd = least_distance(a.phash_rotations.data(), ROT, b.phash_rotations.data(), ROT);
    if (!a.dhash_ints.empty() && !b.dhash_ints.empty())
        d.dhd = least_distance(a.dhash_ints.data(), a.dhash_ints.size(), b.dhash_ints.data(), b.dhash_ints.size());
    return d;
}

// The pair arrays grow in steps whose memory is checked first.
void make_room(EdgeCache& cache, std::int64_t budget) {
    // Only the capacity of a is looked at. That is enough because all seven arrays are reserved to
    // the same size here and grow by one element together.
    const std::size_t size = cache.a.size();
    if (size < cache.a.capacity()) return;
    // Never beyond the budget: the pair after it abandons the cache.
    const std::size_t want = std::min(std::max<std::size_t>(size * 2, 4096), std::max(std::size_t(budget), size + 1));
    // With the budget at 2,000,000 the steps are 4,096, 8,192 and so on up to 1,048,576, and the
    // next is cut from 2,097,152 to 2,000,000. Taking at least size + 1 keeps room for the coming
    // pair under a tiny budget. The whole new size is checked, not the increase, since a growing
    // vector holds its old and new blocks at once.
    plx_similarity::detail::reserve_or_fail(double(want) * PAIR_BYTES);
    for (auto* v : {&cache.a, &cache.b}) v->reserve(want);
    for (auto* v : {&cache.phd, &cache.phdw, &cache.rotd, &cache.dhd}) v->reserve(want);
    cache.veto.reserve(want);
}

// Only Done leaves a cache worth returning; after the other two it is partly filled and the caller
// drops it.
enum class PairsOutcome { Done, Aborted, OverBudget };

// Makes one index entry per hash value and band, sorts the entries by key, and pairs up the
// records that share a key. Comparing within buckets replaces comparing every record with every
// other. The cache's num_bands must be set before the call, because the band plan comes from it.
PairsOutcome candidate_pairs(const PhotoList& infos, const AbortCallback& abort, const StatusCallback& status,
                             std::int64_t budget, EdgeCache& cache) {
    namespace sim = plx_similarity;
    const std::size_t n = infos.size();
    const sim::detail::BandPlan plan(cache.num_bands);
    sim::Breather& nap = sim::detail::nap();
    sim::detail::TrimWhenLarge trim;

    // Counted ahead so that memory is checked and reserved once. 10,000 records with 5 values each
    // under 8 bands make 400,000 entries, or 11.2 million bytes at 28 each. The filter must stay
    // the same as in the filling loop below, or the reserved size no longer fits.
    std::size_t entries = 0;
    for (const PhotoPtr& p : infos)
        if (p && !sim::_is_flat_frame(*p)) entries += p->phash_ints.size() * std::size_t(plan.count);
    // Entry numbers are stored as 32-bit signed values in order, so a larger index could not be
    // numbered.
    if (entries >= std::size_t(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();
    sim::detail::reserve_or_fail(double(entries) * INDEX_ENTRY_BYTES);
    trim.note(std::size_t(double(entries) * INDEX_ENTRY_BYTES));

    std::vector<Hash> keys;
    std::vector<RecordIndex> entry_record;
    keys.reserve(entries);
    entry_record.reserve(entries);
    // The records go into the index quickly; the pairs of its buckets take
    // the time. While they are made the count stands for the share of the
    // index's entries gone through, in records; it never goes back.
    const QString total_text = plx_i18n::group_num(std::int64_t(n));
    std::size_t said = 0;
    const auto progress = [&status, &total_text, &said](std::size_t done) {
        said = std::max(said, done);
        say(status, plx_i18n::tr("w_regroup_index")
                        .replace(QStringLiteral("{n}"), total_text)
                        .replace(QStringLiteral("{i}"), plx_i18n::group_num(std::int64_t(said))));
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (stop(abort)) return PairsOutcome::Aborted;
        if (i % STATUS_EVERY_RECORDS == 0) {
            progress(i);
            std::this_thread::yield();
        }
        const PhotoPtr& p = infos[i];
        // Null records are kept out here, which is what lets the pair loop dereference its records
        // without a test.
        if (!p || sim::_is_flat_frame(*p)) continue;
        for (const Hash v : p->phash_ints)
            for (int k = 0; k < plan.count; ++k) {
                // Both vectors grow in step: place e holds the key and the record of the same
                // entry.
                keys.push_back(plan.key(k, v));
                entry_record.push_back(RecordIndex(i));
            }
    }
    // Sorted along with the keys, so that a sorted position still leads back to its record through
    // entry_record. The numbers start out rising in record order; a < b in the stored pairs rests
    // on the sort keeping that order among equal keys.
    std::vector<std::int32_t> order(keys.size());
    for (std::size_t e = 0; e < order.size(); ++e) order[e] = std::int32_t(e);
    sim::detail::radix_sort(keys, order);

    // A run is a half-open range of sorted positions, begin included and end not.
    const std::vector<sim::detail::KeyRun> runs = sim::detail::shared_key_runs(keys, order);
    std::size_t run_entries = 0;   // the entries the pairs are made from
    for (const auto& run : runs) run_entries += run.end - run.begin;
    keys = {};

    // Two records close to each other meet in several buckets. The set lets only the first meeting
    // through, so a pair is measured and stored once, and duplicates do not use up the budget.
    sim::PairSet seen(sim::PairSet::WhenFull::Fail);
    std::vector<RecordIndex> bucket;
    std::int64_t looked = 0;
    std::size_t entries_before = 0;   // of the buckets before this one
    auto last_said = std::chrono::steady_clock::now();
    const auto tick = [&](std::size_t entries_done) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_said < STATUS_GAP) return;
        last_said = now;
        // With 1,000 records and 4,000 run entries, 1,000 entries done show as record 250. The
        // divisor is at least 1 so that an index without runs cannot divide by zero.
        progress(std::size_t(double(n) * double(entries_done) / double(std::max<std::size_t>(1, run_entries))));
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        nap();
        if ((r + 1) % ABORT_EVERY_BUCKETS == 0 && stop(abort)) return PairsOutcome::Aborted;
        if (r % CLOCK_EVERY_BUCKETS == 0) tick(entries_before);
        // From here on the count includes the current bucket, so the progress inside it has to
        // take the bucket off again. With 500 entries before, a bucket of 1,000 and x at 400, that
        // is 1,500 - 1,000 + 400 = 900.
        entries_before += runs[r].end - runs[r].begin;
        bucket.clear();
        for (std::uint32_t e = runs[r].begin; e < runs[r].end; ++e)
            bucket.push_back(entry_record[std::size_t(order[e])]);
        for (std::size_t x = 0; x < bucket.size(); ++x) {
            // A single large bucket can take long, so aborts, progress and yielding cannot wait
            // for the loop over the buckets.
            if (x > 0 && x % YIELD_EVERY_POSITIONS == 0) {
                if (stop(abort)) return PairsOutcome::Aborted;
                tick(entries_before - bucket.size() + x);
                std::this_thread::yield();
            }
            // The work grows with the square of the bucket: 1,000 entries make 499,500 pairs. The
            // looked counter runs on across buckets and includes pairs that are skipped below, so
            // the abort check comes regularly even where nearly all of them are repeats.
            for (std::size_t y = x + 1; y < bucket.size(); ++y) {
                if (++looked % EDGE_YIELD_PAIRS == 0) {
                    if (stop(abort)) return PairsOutcome::Aborted;
                    nap();
                }
                const RecordIndex ia = bucket[x], ib = bucket[y];
                // A record enters a bucket once per value that lands there.
                if (ia == ib || !seen.add(ia, ib)) continue;
                // Tested only for a pair not seen before. Exactly budget pairs still fit; the next
                // new one abandons the cache.
                if (std::int64_t(cache.a.size()) >= budget) {
                    trim.note(seen.capacity_bytes());
                    return PairsOutcome::OverBudget;
                }
                make_room(cache, budget);
                const PhotoInfo& pa = *infos[std::size_t(ia)];
                const PhotoInfo& pb = *infos[std::size_t(ib)];
                const PairDistances d = distances(pa, pb);
                // Index k means the same pair in all seven arrays, so a new array must be filled
                // here, reserved in make_room and counted in memory_bytes too.
                cache.a.push_back(ia);
                cache.b.push_back(ib);
                cache.phd.push_back(d.phd);
                cache.phdw.push_back(d.phdw);
                cache.rotd.push_back(d.rotd);
                cache.dhd.push_back(d.dhd);
                // The veto is taken without the strength, so its result can be stored once and
                // hold for each later regrouping.
                cache.veto.push_back(sim::detail::pair_vetoed(pa, pb) ? 1 : 0);
            }
        }
    }
    trim.note(seen.capacity_bytes());
    // The timed progress may have stopped short of the end; this brings the count to the full
    // number.
    progress(n);
    return PairsOutcome::Done;
}

}  // namespace

// Because record addresses go in, equal files loaded into new record objects give another key, and
// a key means nothing outside the running process.
std::uint64_t records_key(const PhotoList& infos) {
    // FNV-1a over each record's address, path, size and time.
    std::uint64_t h = 0xCBF29CE484222325ull;
    const auto mix = [&h](std::uint64_t v) {
        // Takes the value byte by byte, lowest first.
        for (int k = 0; k < 8; ++k) {
            h ^= (v >> (8 * k)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    };
    mix(infos.size());
    for (const PhotoPtr& p : infos) {
        mix(std::uint64_t(reinterpret_cast<std::uintptr_t>(p.get())));
        // A null record has already mixed in a zero address. The multiplications still change the
        // hash, so its place in the list counts.
        if (!p) continue;
        mix(qHash(p->path));
        mix(std::uint64_t(p->size));
        // Takes the time's exact bits, so no fraction is lost in a conversion.
        mix(std::bit_cast<std::uint64_t>(p->mtime));
    }
    return h;
}

// Counts capacity rather than size, since reserved but unused room is held as well.
std::size_t EdgeCache::memory_bytes() const {
    return (exact_a.capacity() + exact_b.capacity() + a.capacity() + b.capacity()) * sizeof(std::int32_t) +
           (phd.capacity() + phdw.capacity() + rotd.capacity() + dhd.capacity()) * sizeof(std::int16_t) +
           veto.capacity();
}

// A null result has several causes: no array facility, an abort, or too many pairs. The caller
// cannot tell them apart from the pointer alone.
std::shared_ptr<EdgeCache> _build_similarity_edges(const PhotoList& infos, bool find_exact, bool find_similar,
                                                   Md5Cache& md5_cache, double sim_percent,
                                                   const AbortCallback& abort, const StatusCallback& status) {
    const detail::EdgeSeams s = seams();
    if (!s.has_arrays.value_or(plx_const::capabilities().HAS_ARRAYS)) return nullptr;
    // Positions are 32-bit signed.
    if (infos.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();

    auto cache = std::make_shared<EdgeCache>();
    cache->n = std::int64_t(infos.size());
    cache->records = records_key(infos);
    // Has to come before candidate_pairs, which reads num_bands from the cache. The strength has
    // no other influence on the build.
    cache->num_bands = plx_similarity::_optimal_lsh_bands(sim_percent, 64, cache->n);
    if (find_exact && !exact_pairs(infos, md5_cache, abort, *cache)) return nullptr;
    if (find_similar) {
        const std::int64_t budget = s.budget.value_or(EDGE_BUDGET);
        switch (candidate_pairs(infos, abort, status, budget, *cache)) {
        case PairsOutcome::Done:
            break;
        case PairsOutcome::Aborted:
            return nullptr;
        case PairsOutcome::OverBudget:
            say(status, plx_i18n::tr("w_regroup_slow"));
            PLX_INFO("[regroup] edge cache abandoned above %1 pairs (%2 photos) — falling back to a full recompute",
                     budget, cache->n);
            return nullptr;
        }
    }
    // Growth by doubling can leave much room unused: 5,000 pairs sit in space for 8,192, which is
    // 139,264 bytes instead of 85,000. The finished cache no longer grows, so the spare room is
    // offered back.
    for (auto* v : {&cache->exact_a, &cache->exact_b, &cache->a, &cache->b}) v->shrink_to_fit();
    for (auto* v : {&cache->phd, &cache->phdw, &cache->rotd, &cache->dhd}) v->shrink_to_fit();
    cache->veto.shrink_to_fit();
    return cache;
}

namespace detail {

// Keeps what was installed before, so guards can nest. They must end in the reverse order of their
// creation, or an older guard's seams would come back.
ScopedEdgeSeams::ScopedEdgeSeams(EdgeSeams s) {
    std::lock_guard lock(seams_lock);
    previous_ = std::exchange(installed, std::move(s));
}

ScopedEdgeSeams::~ScopedEdgeSeams() {
    std::lock_guard lock(seams_lock);
    installed = std::move(previous_);
}

// At max_dist 10, a pair with phd 9, dhd 12 and no veto matches. With dhd 13 it does not, as the
// dHash bar is 12. An unknown phd of 999 can still be made up for by rotd or phdw, but an unknown
// dhd cannot.
std::vector<std::uint8_t> matching_pairs(const EdgeCache& cache, int max_dist) {
    const std::size_t m = cache.a.size();
    const int bar = max_dist, window = plx_similarity::window_bar(max_dist);
    const int dhash_bar = max_dist + plx_similarity::DHASH_SLACK;
    std::vector<std::uint8_t> match(m);
    const std::int16_t* phd = cache.phd.data();
    const std::int16_t* phdw = cache.phdw.data();
    const std::int16_t* rotd = cache.rotd.data();
    const std::int16_t* dhd = cache.dhd.data();
    const std::uint8_t* veto = cache.veto.data();
    // Branch-free so that the loop vectorises.
    for (std::size_t i = 0; i < m; ++i)
        match[i] = std::uint8_t(((phd[i] <= bar) | (rotd[i] <= bar) | (phdw[i] <= window)) & (dhd[i] <= dhash_bar) &
                                (veto[i] == 0));
    return match;
}

ScanResult edge_clusters(const PhotoList& infos, const EdgeCache& cache, double sim_percent, bool find_similar) {
    // Positions of another list would join unrelated files, or reach past its end.
    if (cache.gave_up || cache.n != std::int64_t(infos.size()) || cache.records != records_key(infos))
        throw std::invalid_argument("edge cache built for other records");
    // Made anew for each call, so the cache stays unchanged and can serve one strength after
    // another.
    plx_const::UnionFind uf(infos.size());
    // Byte-identical pairs are joined at any strength, without looking at a distance.
    for (std::size_t k = 0; k < cache.exact_a.size(); ++k)
        uf.unite(std::uint32_t(cache.exact_a[k]), std::uint32_t(cache.exact_b[k]));
    if (find_similar && !cache.a.empty()) {
        const std::vector<std::uint8_t> match = matching_pairs(cache, plx_const::max_hamming_dist(sim_percent));
        // Joining chains records: if 1 matches 2 and 2 matches 3, all three share a set even when
        // 1 and 3 are far apart. The checking steps run on the sets afterwards.
        for (std::size_t k = 0; k < match.size(); ++k)
            if (match[k]) uf.unite(std::uint32_t(cache.a[k]), std::uint32_t(cache.b[k]));
    }
    return read_out_sets(infos, uf);
}

}  // namespace detail

// The band count is not compared here, so the caller has to choose a cache whose num_bands suits
// sim_percent. With a cache built without candidate pairs, find_similar has no effect and only
// exact sets come out.
ScanResult _regroup_with_edges(const PhotoList& infos, const EdgeCache& cache, double sim_percent, bool find_similar,
                               Md5Cache* md5_cache, const AbortCallback& abort_cb) {
    ScanResult groups = detail::edge_clusters(infos, cache, sim_percent, find_similar);
    groups = detail::run_checking_steps(std::move(groups), sim_percent, md5_cache, abort_cb, {});
    // Sorted last because the checking steps can change the sets and with them the wasted bytes.
    // Sets of equal waste keep the order they had.
    std::stable_sort(groups.begin(), groups.end(), [](const plx_models::PhotoSet& x, const plx_models::PhotoSet& y) {
        return plx_models::wasted_bytes(x) > plx_models::wasted_bytes(y);
    });
    return groups;
}

}  // namespace plx_grouping
