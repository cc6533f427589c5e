// The vectorised evaluation of the global index: every candidate pair of the
// sorted buckets is marked once in a pair store, the marked pairs go through
// the bit-count filter in blocks (on a pool of "plx-match" threads when
// there are enough of them), and the survivors are evaluated by the pair
// test on the calling thread.

#include "engine/match/similarity_detail.h"
#include "engine/match/similarity_index.h"

#include "core/executor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <new>


namespace plx_similarity {

using detail::count_text;
using detail::HashMatrices;
using detail::RecordPair;
using detail::say;
using detail::stop;

namespace {

static_assert(std::endian::native == std::endian::little, "the bit matrix is read a word at a time");

constexpr std::size_t SMALL_BUCKET = 1024;          // members whose pairs are added to the key list at once
constexpr std::int64_t ROW_BLOCK_KEYS = 4'000'000;  // keys of one row block of a larger bucket
constexpr std::int64_t ROW_BLOCK_MAX = 512;
constexpr std::size_t MAX_ADD = std::max<std::size_t>(SMALL_BUCKET * (SMALL_BUCKET - 1) / 2, ROW_BLOCK_KEYS);

using StoreKind = detail::PairStore;

constexpr std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

std::uint64_t hash_members(std::span<const RecordIndex> members) {
    std::uint64_t h = members.size();
    for (const RecordIndex m : members) h = mix(h ^ std::uint32_t(m)) + 0x9e3779b97f4a7c15ull;
    return h;
}

// Zeroed memory straight from the system: pages never written (the lower
// triangle of a matrix) are never made resident.
struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using ZeroedBytes = std::unique_ptr<std::uint8_t[], FreeDeleter>;
ZeroedBytes zeroed_bytes(std::size_t bytes) {
    auto* p = static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(bytes, 1), 1));
    if (!p) throw std::bad_alloc();
    return ZeroedBytes(p);
}

// Least significant digit first, 11 bits a pass, only as many passes as the
// largest key needs.
void radix_sort_keys(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch) {
    constexpr int BITS = 11, RADIX = 1 << BITS;
    if (keys.size() < 2) return;
    const std::uint64_t top = *std::max_element(keys.begin(), keys.end());
    const int passes = (std::bit_width(top) + BITS - 1) / BITS;
    scratch.resize(keys.size());
    std::array<std::size_t, RADIX> count{};
    for (int p = 0; p < passes; ++p) {
        const int shift = p * BITS;
        count.fill(0);
        for (const std::uint64_t k : keys) ++count[(k >> shift) & (RADIX - 1)];
        if (std::any_of(count.begin(), count.end(), [&](std::size_t c) { return c == keys.size(); })) continue;
        std::size_t sum = 0;
        for (auto& c : count) sum += std::exchange(c, sum);
        for (const std::uint64_t k : keys) scratch[count[(k >> shift) & (RADIX - 1)]++] = k;
        keys.swap(scratch);
    }
}

// The exact member sets filled so far, so that a set repeated under several
// bands is filled once: open addressing over (hash of the set, its first
// bucket); a hash that matches is confirmed member by member.
class FilledSets {
public:
    explicit FilledSets(std::size_t sets) {
        const std::size_t cap = std::bit_ceil(std::max<std::size_t>(16, sets + sets / 2 + 1));
        detail::reserve_or_fail(double(cap) * sizeof(Slot));
        slots_.assign(cap, Slot{});
    }
    std::size_t bytes() const { return slots_.size() * sizeof(Slot); }

    // True when `members` were filled before (`members_of` gives the set of
    // an earlier bucket); otherwise remembers them as bucket g's.
    template <class MembersOf>
    bool seen_before(std::span<const RecordIndex> members, std::uint32_t g, MembersOf&& members_of) {
        const std::uint64_t h = hash_members(members);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = mix(h) & mask;
        for (; slots_[i].used; i = (i + 1) & mask) {
            if (slots_[i].hash != h) continue;
            const std::span<const RecordIndex> earlier = members_of(slots_[i].bucket);
            if (std::equal(earlier.begin(), earlier.end(), members.begin(), members.end())) return true;
        }
        slots_[i] = {h, g, true};
        return false;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t bucket = 0;
        bool used = false;
    };
    std::vector<Slot> slots_;
};

struct BlockResult {
    std::vector<RecordPair> kept;
    bool out_of_memory = false;
};

class VectorRun {
public:
    VectorRun(const PhotoList& infos, std::span<const RecordIndex> idxs, std::span<const std::uint32_t> bounds,
              int max_dist, const FindFn& find, const UnionFn& unite, const AbortFn& abort, const StatusFn& status)
        : infos_(infos), idxs_(idxs), bounds_(bounds), max_dist_(max_dist), find_(find), unite_(unite),
          abort_(abort), status_(status), limits_(detail::seams().vector_limits.value_or(detail::VectorLimits{})),
          nap_(detail::nap()), n_(std::int64_t(infos.size())) {}

    // Throws std::bad_alloc when memory runs out.
    std::optional<bool> run(detail::TrimWhenLarge& trim);

private:
    std::span<const RecordIndex> bucket(std::size_t g) const {
        return idxs_.subspan(bounds_[g], bounds_[g + 1] - bounds_[g]);
    }
    // The distinct members of bucket g, rising.
    void distinct_members(std::size_t g, std::vector<RecordIndex>& out) const {
        const auto b = bucket(g);
        out.assign(b.begin(), b.end());
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    bool choose_store(std::int64_t pair_slots, std::size_t multi_buckets);
    bool fill();
    void add_pairs(std::span<const RecordIndex> m);
    void add_keys(std::span<const RecordIndex> m, std::size_t from_row, std::size_t to_row);
    void merge_keys();
    bool walk_matrix();
    bool walk_keys();
    bool evaluate(std::span<const RecordPair> pairs);
    bool evaluate_on_pool(std::span<const RecordPair> pairs);
    bool keep(const std::vector<RecordPair>& kept);
    bool drain();

    const PhotoList& infos_;
    std::span<const RecordIndex> idxs_;
    std::span<const std::uint32_t> bounds_;
    const int max_dist_;
    const FindFn& find_;
    const UnionFn& unite_;
    const AbortFn& abort_;
    const StatusFn& status_;
    const detail::VectorLimits limits_;
    Breather& nap_;
    const std::int64_t n_;

    StoreKind kind_ = StoreKind::Dense;
    ZeroedBytes matrix_;          // dense: n × n bytes; packed: n × row_bytes_ bytes
    std::size_t row_bytes_ = 0;   // bytes of one matrix row
    std::vector<std::uint64_t> keys_, buffer_, scratch_;   // sorted keys r × n + c, keys waiting, sort space
    std::optional<FilledSets> filled_;
    std::vector<RecordIndex> members_, earlier_;

    HashMatrices matrices_;
    detail::BitKernel kernel_ = detail::BitKernel::Portable;
    int threads_ = 1;
    std::int64_t block_pairs_ = 4096;

    std::vector<RecordPair> pairs_, kept_;
    std::vector<RecordPair> survivors_;
    std::vector<std::size_t> kept_ends_;   // where each kept block's survivors end
};

std::optional<bool> VectorRun::run(detail::TrimWhenLarge& trim) {
    if (n_ > limits_.max_n) return std::nullopt;
    const std::size_t buckets = bounds_.size() >= 2 ? bounds_.size() - 1 : 0;
    std::int64_t pair_slots = 0;
    std::size_t multi = 0;
    for (std::size_t g = 0; g < buckets; ++g) {
        const std::int64_t k = bounds_[g + 1] - bounds_[g];
        if (k < 2) continue;
        pair_slots += k * (k - 1) / 2;
        ++multi;
    }
    if (pair_slots > 0) {
        if (!choose_store(pair_slots, multi)) return std::nullopt;
        trim.note(row_bytes_ * std::size_t(n_) + keys_.capacity() * 8);

        detail::fault("vector:matrices");
        matrices_ = detail::build_hash_matrices(infos_);
        kernel_ = detail::pick_bit_kernel();
        threads_ = _eval_thread_count();
        block_pairs_ = limits_.block_pairs > 0 ? limits_.block_pairs
                                               : _eval_block_pairs(threads_, matrices_.ph_cols, matrices_.dh_cols);

        if (!fill()) return false;
        filled_.reset();
        if (!(kind_ == StoreKind::SortedKeys ? walk_keys() : walk_matrix())) return false;
    }
    if (stop(abort_)) return false;
    return drain();
}

bool VectorRun::choose_store(std::int64_t pair_slots, std::size_t multi_buckets) {
    detail::fault("vector:store");
    const std::size_t n = std::size_t(n_);
    const std::optional<StoreKind> kind =
        detail::pick_pair_store(n_, pair_slots, limits_, n_ <= limits_.dense_max_n ? 0.0 : detail::free_ram_gb());
    if (!kind) return false;
    kind_ = *kind;
    if (kind_ == StoreKind::Dense) {
        detail::reserve_or_fail(double(n) * double(n));
        row_bytes_ = n;
    } else if (kind_ == StoreKind::Packed) {
        row_bytes_ = (n + 7) / 8;
    }
    if (kind_ == StoreKind::SortedKeys) {
        // Reserved, not touched: the pages become resident as keys arrive.
        const auto cap = [&](std::int64_t v) { return std::size_t(std::max<std::int64_t>(1, std::min(pair_slots, v))); };
        const std::size_t wait = cap(limits_.key_chunk + std::int64_t(MAX_ADD));
        const std::size_t sorted = cap(limits_.sortmerge_pairs + limits_.key_chunk + std::int64_t(MAX_ADD));
        detail::reserve_or_fail(double(sorted + 2 * wait) * 8.0);
        keys_.reserve(sorted);
        buffer_.reserve(wait);
        scratch_.reserve(wait);
    } else {
        matrix_ = zeroed_bytes(n * row_bytes_);
    }
    filled_.emplace(multi_buckets);
    return true;
}

// ---- filling the pair store ---------------------------------------------------------------

bool VectorRun::fill() {
    detail::fault("vector:fill");
    const std::size_t total = bounds_.size() - 1;
    for (std::size_t g = 0; g < total; ++g) {
        nap_();
        if (g % 128 == 0) {
            if (stop(abort_)) return false;
            say(status_, QStringLiteral("Matching similar photos… indexing %1/%2 buckets")
                             .arg(count_text(std::int64_t(g)), count_text(std::int64_t(total))));
        }
        if (bucket(g).size() < 2) continue;
        distinct_members(g, members_);
        if (members_.size() < 2) continue;
        const auto members_of = [this](std::uint32_t earlier) -> std::span<const RecordIndex> {
            distinct_members(earlier, earlier_);
            return earlier_;
        };
        if (filled_->seen_before(members_, std::uint32_t(g), members_of)) continue;
        add_pairs(members_);
    }
    if (kind_ == StoreKind::SortedKeys && !buffer_.empty()) merge_keys();
    return true;
}

// Only cells above the diagonal: the walk reads those alone.
void VectorRun::add_pairs(std::span<const RecordIndex> m) {
    const std::size_t k = m.size();
    switch (kind_) {
    case StoreKind::Dense:
        for (std::size_t a = 0; a + 1 < k; ++a) {
            std::uint8_t* row = matrix_.get() + std::size_t(m[a]) * row_bytes_;
            for (std::size_t b = a + 1; b < k; ++b) row[m[b]] = 1;
        }
        break;
    case StoreKind::Packed:
        for (std::size_t a = 0; a + 1 < k; ++a) {
            std::uint8_t* row = matrix_.get() + std::size_t(m[a]) * row_bytes_;
            for (std::size_t b = a + 1; b < k; ++b) row[std::size_t(m[b]) >> 3] |= std::uint8_t(1u << (m[b] & 7));
        }
        break;
    case StoreKind::SortedKeys:
        if (k <= SMALL_BUCKET) {
            add_keys(m, 0, k);
        } else {
            const std::size_t rows =
                std::size_t(std::max<std::int64_t>(1, std::min<std::int64_t>(ROW_BLOCK_MAX, ROW_BLOCK_KEYS / std::int64_t(k))));
            for (std::size_t a = 0; a < k; a += rows) add_keys(m, a, std::min(k, a + rows));
        }
        break;
    }
}

void VectorRun::add_keys(std::span<const RecordIndex> m, std::size_t from_row, std::size_t to_row) {
    const std::uint64_t n = std::uint64_t(n_);
    for (std::size_t a = from_row; a < to_row; ++a)
        for (std::size_t b = a + 1; b < m.size(); ++b) buffer_.push_back(std::uint64_t(m[a]) * n + std::uint64_t(m[b]));
    if (std::int64_t(buffer_.size()) >= limits_.key_chunk) merge_keys();
}

// The waiting keys sorted, without repeats, merged into the sorted list in
// place (from the back, into reserved room).
void VectorRun::merge_keys() {
    detail::fault("vector:merge");
    radix_sort_keys(buffer_, scratch_);
    buffer_.erase(std::unique(buffer_.begin(), buffer_.end()), buffer_.end());
    const std::size_t a = keys_.size(), b = buffer_.size();
    keys_.resize(a + b);
    std::size_t i = a, j = b, out = a + b;
    while (j > 0) {
        if (i > 0 && keys_[i - 1] > buffer_[j - 1]) keys_[--out] = keys_[--i];
        else keys_[--out] = buffer_[--j];
    }
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    buffer_.clear();
    if (std::int64_t(keys_.size()) > limits_.sortmerge_pairs) throw std::bad_alloc();
}

// ---- walking the pairs ---------------------------------------------------------------------

bool VectorRun::walk_matrix() {
    const std::int64_t rows = _pair_band_rows(n_);
    const std::int64_t bands = (n_ + rows - 1) / rows;
    const std::size_t n = std::size_t(n_);
    for (std::int64_t band = 0; band < bands; ++band) {
        if (stop(abort_)) return false;
        detail::fault("vector:walk");
        if (band % 4 == 0) {
            say(status_, QStringLiteral("Matching similar photos… band %1/%2").arg(count_text(band + 1), count_text(bands)));
            nap_();
        }
        pairs_.clear();
        const std::size_t r1 = std::size_t(std::min(n_, (band + 1) * rows));
        for (std::size_t r = std::size_t(band * rows); r < r1; ++r) {
            const std::uint8_t* row = matrix_.get() + r * row_bytes_;
            if (kind_ == StoreKind::Dense) {
                // Eight cells a step; a step of zeros is skipped at once.
                for (std::size_t c0 = r + 1; c0 < n; c0 += 8) {
                    const std::size_t len = std::min<std::size_t>(8, n - c0);
                    std::uint64_t w = 0;
                    std::memcpy(&w, row + c0, len);
                    for (; w; w &= w - 1) pairs_.push_back({RecordIndex(r), RecordIndex(c0 + std::size_t(std::countr_zero(w)) / 8)});
                }
            } else {
                const std::size_t first = (r + 1) / 8;
                for (std::size_t b0 = first; b0 < row_bytes_; b0 += 8) {
                    std::uint64_t w = 0;
                    std::memcpy(&w, row + b0, std::min<std::size_t>(8, row_bytes_ - b0));
                    if (b0 == first) w &= ~std::uint64_t(0) << ((r + 1) % 8);   // columns up to r
                    for (; w; w &= w - 1) pairs_.push_back({RecordIndex(r), RecordIndex(b0 * 8 + std::size_t(std::countr_zero(w)))});
                }
            }
        }
        if (!evaluate(pairs_)) return false;
    }
    pairs_ = {};
    return true;
}

bool VectorRun::walk_keys() {
    const std::size_t total = keys_.size();
    const std::size_t run = std::size_t(std::max<std::int64_t>(1, block_pairs_ * threads_ * 4));
    const std::uint64_t n = std::uint64_t(n_);
    for (std::size_t done = 0; done < total;) {
        if (stop(abort_)) return false;
        detail::fault("vector:walk");
        const std::size_t end = std::min(total, done + run);
        pairs_.clear();
        for (std::size_t e = done; e < end; ++e) {
            const std::uint64_t r = keys_[e] / n;
            pairs_.push_back({RecordIndex(r), RecordIndex(keys_[e] - r * n)});
        }
        if (!evaluate(pairs_)) return false;
        done = end;
        say(status_, QStringLiteral("Matching similar photos… %1/%2 pairs")
                         .arg(count_text(std::int64_t(done)), count_text(std::int64_t(total))));
        nap_();
    }
    pairs_ = {};
    return true;
}

// ---- evaluating blocks ---------------------------------------------------------------------

bool VectorRun::evaluate(std::span<const RecordPair> pairs) {
    const std::size_t block = std::size_t(block_pairs_);
    if (threads_ > 1 && pairs.size() > block) return evaluate_on_pool(pairs);
    for (std::size_t off = 0; off < pairs.size(); off += block) {
        if (stop(abort_)) return false;
        detail::fault("vector:block");
        kept_.clear();
        detail::filter_pairs(matrices_, pairs.subspan(off, std::min(block, pairs.size() - off)), max_dist_, kernel_, kept_);
        if (!keep(kept_)) return false;
        nap_();
    }
    return true;
}

// Blocks handed out in order to a pool that lives for this call, at most
// two per thread in flight; results taken in the order handed out.
bool VectorRun::evaluate_on_pool(std::span<const RecordPair> pairs) {
    const std::size_t block = std::size_t(block_pairs_);
    const std::size_t in_flight = std::size_t(2 * threads_);
    // The pool's own bound is looser: a block whose result was taken may
    // still count there until its thread returns, and a hand-out must not
    // wait for that.
    plx_const::Executor pool({QStringLiteral("plx-match"), threads_, 3 * threads_});
    std::deque<std::future<BlockResult>> flight;
    // Whatever ends the call, the blocks not started are dropped and the
    // running ones finish before `pairs` and the matrices can go.
    struct Stopper {
        plx_const::Executor& pool;
        ~Stopper() {
            pool.abort();
            pool.shutdown();
        }
    } stopper{pool};

    const auto take = [&] {
        BlockResult r = flight.front().get();
        flight.pop_front();
        if (r.out_of_memory) throw std::bad_alloc();
        return keep(r.kept);
    };
    for (std::size_t off = 0; off < pairs.size(); off += block) {
        if (stop(abort_)) return false;
        if (flight.size() >= in_flight && !take()) return false;
        const std::span<const RecordPair> part = pairs.subspan(off, std::min(block, pairs.size() - off));
        auto promise = std::make_shared<std::promise<BlockResult>>();
        flight.push_back(promise->get_future());
        const auto work = [this, part, promise] {
            BlockResult r;
            try {
                detail::fault("vector:block");
                detail::filter_pairs(matrices_, part, max_dist_, kernel_, r.kept);
            } catch (const std::bad_alloc&) {
                r = BlockResult{{}, true};
            }
            promise->set_value(std::move(r));
        };
        // No thread could be started: this thread filters the block itself.
        if (!pool.submit(work)) work();
        nap_();
    }
    while (!flight.empty()) {
        if (stop(abort_)) return false;
        if (!take()) return false;
    }
    return true;
}

bool VectorRun::keep(const std::vector<RecordPair>& kept) {
    if (kept.empty()) return true;
    survivors_.insert(survivors_.end(), kept.begin(), kept.end());
    kept_ends_.push_back(survivors_.size());
    return std::int64_t(survivors_.size()) < limits_.survivors_drain || drain();
}

// Every survivor reaches the pair test once, so nothing needs remembering.
bool VectorRun::drain() {
    if (survivors_.empty()) return true;
    detail::fault("vector:drain");
    NoCheck nothing;
    std::size_t from = 0;
    for (const std::size_t end : kept_ends_) {
        if (stop(abort_)) return false;
        for (std::size_t s = from; s < end; ++s) {
            nap_();
            _eval_candidate_pair(infos_, survivors_[s].i, survivors_[s].j, max_dist_, find_, unite_, nothing);
        }
        from = end;
    }
    survivors_.clear();
    kept_ends_.clear();
    return true;
}

}  // namespace

namespace detail {

std::optional<PairStore> pick_pair_store(std::int64_t n, std::int64_t pair_slots, const VectorLimits& limits,
                                         double free_gb) {
    if (n <= limits.dense_max_n) return PairStore::Dense;
    const double free_bytes = std::isfinite(free_gb) && free_gb >= 0 ? free_gb * 1e9 : 4e9;
    const double packed_bytes = double(n) * double((n + 7) / 8);
    if (packed_bytes <= std::min(double(limits.packed_max_bytes), 0.3 * free_bytes)) return PairStore::Packed;
    if (pair_slots <= limits.max_slots) return PairStore::SortedKeys;
    return std::nullopt;
}

}  // namespace detail

std::int64_t _eval_block_pairs(int threads, int ph_cols, int dh_cols) {
    const std::int64_t widest = std::max<std::int64_t>({std::int64_t(ph_cols) * ph_cols, std::int64_t(dh_cols) * dh_cols, 16});
    return std::max<std::int64_t>(4096, VEC_EVAL_BYTES / (std::max(1, threads) * 8 * widest));
}

std::optional<bool> _vector_match_all(const PhotoList& infos, std::span<const RecordIndex> idxs,
                                      std::span<const std::uint32_t> bounds, int max_dist, const FindFn& find,
                                      const UnionFn& unite, const AbortFn& abort, const StatusFn& status) {
    detail::TrimWhenLarge trim;
    try {
        VectorRun run(infos, idxs, bounds, max_dist, find, unite, abort, status);
        return run.run(trim);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace plx_similarity
