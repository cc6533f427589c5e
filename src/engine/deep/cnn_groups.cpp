/*
 * Groups photos whose embeddings point in almost the same direction. A first pass over blocks of
 * dot products keeps the nearest neighbours of each photo, as indices without their cosines. A
 * second pass computes the products again for pairs above the diagonal, records cosines that reach
 * the threshold, and joins two photos when each is in the other's neighbour list. The joined sets
 * are then put in index order, stripped of covered photos and filtered by size. Rows must have
 * length 1, since the dot product is taken as the cosine.
 */
#include "engine/deep/cnn_groups.h"

#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/log.h"

#include <Eigen/Core>

#include <algorithm>
#include <cstring>
#include <thread>

namespace plx_hashing {
namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Lies below any cosine, which is at least −1, so real entries push it out of a kept list.
constexpr float PLACEHOLDER = -2.0f;

bool aborted(const CnnAbort& abort) { return abort && abort(); }

// The similarity products of one block: rows [r0, r0 + rn) against columns
// [c0, c0 + cn). The three buffers are reused from block to block, so memory
// stays at one block's worth whatever n is.
class BlockProducts {
public:
    // Keeps a view of the row pointers, so both the pointer array and the floats must outlive this
    // object.
    BlockProducts(std::span<const float* const> rows, std::size_t dim) : rows_(rows), dim_(dim) {}

    void load_rows(std::size_t r0, std::size_t rn) { pack(a_, r0, rn); }
    // Needs load_rows first, and multiplies by the rows loaded last. The result refers to s_,
    // which the next call overwrites.
    const RowMatrix& against(std::size_t c0, std::size_t cn) {
        pack(b_, c0, cn);
        s_.resize(a_.rows(), Eigen::Index(cn));
        // noalias skips a temporary matrix; it is allowed because s_ is neither of the operands.
        s_.noalias() = a_ * b_.transpose();
        return s_;
    }

private:
    // The embeddings lie in separate allocations, so they are copied into one contiguous matrix
    // for the product.
    void pack(RowMatrix& m, std::size_t from, std::size_t count) {
        m.resize(Eigen::Index(count), Eigen::Index(dim_));
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(m.row(Eigen::Index(i)).data(), rows_[from + i], dim_ * sizeof(float));
    }

    std::span<const float* const> rows_;
    std::size_t dim_;
    RowMatrix a_, b_, s_;
};

std::int32_t find_root(std::vector<std::int32_t>& parent, std::int32_t x) {
    while (parent[std::size_t(x)] != x) {
        // Points each visited entry at its grandparent, which shortens later walks. With the chain
        // 3→2→1→0, a search from 3 sets parent[3] to 1, moves to 1 and ends at 0.
        parent[std::size_t(x)] = parent[std::size_t(parent[std::size_t(x)])];
        x = parent[std::size_t(x)];
    }
    return x;
}

}  // namespace

std::pair<QString, QString> pair_cosine_key(const QString& a, const QString& b) {
    return a <= b ? std::pair{a, b} : std::pair{b, a};
}

bool CnnNeighbours::has(std::size_t row, std::int32_t other) const {
    // Unused places hold −1 and so match no valid index. The list is unsorted, hence the full
    // scan.
    for (std::int32_t i : of(row))
        if (i == other) return true;
    return false;
}

namespace {

std::optional<CnnNeighbours> topk(std::span<const float* const> rows, std::size_t dim, int k, float thr,
                                  const CnnAbort& abort) {
    const std::size_t n = rows.size();
    // n is capped before the cast so that it fits an int. With k = 16, five rows give kk = 4, and
    // a single row gives 1, whose place stays unused.
    const int kk = std::min(k, std::max(1, int(std::min<std::size_t>(n, 1u << 30)) - 1));
    CnnNeighbours out;
    out.kk = std::max(kk, 0);
    out.kept.assign(n * std::size_t(out.kk), -1);
    if (n == 0 || kk <= 0) return out;

    BlockProducts products(rows, dim);
    // Kept entries of the rows of one block: kk values and indices per row.
    std::vector<float> kept_v;
    std::vector<std::int32_t> kept_i;
    std::vector<std::pair<float, std::int32_t>> pool;
    // Room for a full column block plus the old entries, so the pool does not reallocate inside
    // the loops.
    pool.reserve(std::size_t(CNN_COL_BLOCK) + std::size_t(kk));
    const auto larger = [](const auto& x, const auto& y) { return x.first > y.first; };

    for (std::size_t r0 = 0; r0 < n; r0 += CNN_ROW_BLOCK) {
        if (aborted(abort)) return std::nullopt;
        const std::size_t rn = std::min<std::size_t>(CNN_ROW_BLOCK, n - r0);
        products.load_rows(r0, rn);
        kept_v.assign(rn * std::size_t(kk), PLACEHOLDER);
        kept_i.assign(rn * std::size_t(kk), -1);
        for (std::size_t c0 = 0; c0 < n; c0 += CNN_COL_BLOCK) {
            const std::size_t cn = std::min<std::size_t>(CNN_COL_BLOCK, n - c0);
            const RowMatrix& s = products.against(c0, cn);
            for (std::size_t r = 0; r < rn; ++r) {
                float* kv = kept_v.data() + r * std::size_t(kk);
                std::int32_t* ki = kept_i.data() + r * std::size_t(kk);
                // Stays at the placeholder until all kk places are filled. The row itself is given
                // that same value below, and the strict comparison keeps it out.
                const float floor = *std::min_element(kv, kv + kk);
                const float* sims = s.row(Eigen::Index(r)).data();
                const std::size_t self = r0 + r;
                pool.clear();
                for (std::size_t c = 0; c < cn; ++c) {
                    const float v = c0 + c == self ? PLACEHOLDER : sims[c];
                    // Only entries above the current smallest kept one can change the kept set.
                    if (v > floor) pool.emplace_back(v, std::int32_t(c0 + c));
                }
                if (pool.empty()) continue;
                // The old entries compete again with the new ones. With kk = 2, kept {0.9, 0.5}
                // and new values 0.7 and 0.4, only 0.7 enters the pool, and {0.9, 0.7} remain.
                for (int j = 0; j < kk; ++j) pool.emplace_back(kv[j], ki[j]);
                // Moves the kk largest to the front in no particular order. The pool holds at
                // least kk + 1 entries here, so the position is valid.
                std::nth_element(pool.begin(), pool.begin() + (kk - 1), pool.end(), larger);
                for (int j = 0; j < kk; ++j) {
                    kv[j] = pool[std::size_t(j)].first;
                    ki[j] = pool[std::size_t(j)].second;
                }
            }
            std::this_thread::yield();
        }
        // The threshold is applied after all columns have been seen. Surviving indices are packed
        // to the front of the row's places, and the rest keep their −1.
        for (std::size_t r = 0; r < rn; ++r) {
            std::int32_t* slot = out.kept.data() + (r0 + r) * std::size_t(kk);
            for (int j = 0; j < kk; ++j)
                if (kept_i[r * std::size_t(kk) + std::size_t(j)] >= 0 && kept_v[r * std::size_t(kk) + std::size_t(j)] >= thr)
                    *slot++ = kept_i[r * std::size_t(kk) + std::size_t(j)];
        }
    }
    return out;
}

}  // namespace

std::optional<CnnNeighbours> _cnn_topk(std::span<const float* const> rows, std::size_t dim, int k, float thr,
                                       const CnnAbort& abort) {
    try {
        return topk(rows, dim, k, thr, abort);
    } catch (...) {   // out of memory for a block, or a throwing abort test
        return std::nullopt;
    }
}

std::vector<plx_models::PhotoList> _cnn_cosine_groups(const plx_models::PhotoList& records, const QSet<QString>* covered,
                                                       const CnnAbort& abort, PairCosineMap* pair_cos) {
    if (!plx_const::capabilities().HAS_ARRAYS || records.size() < 2) return {};
    try {
        // The records that take part: those with an embedding of the first one's length.
        std::vector<plx_models::PhotoPtr> photos;
        std::vector<plx_models::FloatVec> held;   // keeps the rows alive while they are read
        std::vector<const float*> rows;
        std::size_t dim = 0;
        for (const plx_models::PhotoPtr& p : records) {
            if (!p) continue;
            plx_models::FloatVec v = p->cnn_emb();
            if (v.empty()) continue;
            if (dim == 0) dim = v.size();
            if (v.size() != dim) continue;
            // photos, rows and held grow together, so one index means the same record in all three
            // and in the neighbour lists.
            photos.push_back(p);
            rows.push_back(v.data());
            held.push_back(std::move(v));
        }
        const std::size_t n = photos.size();
        if (n < 2) return {};

        const double user = plx_const::USER_AI_COSINE.load();
        const float thr = float(user != 0.0 ? user : AI_COSINE);
        std::optional<CnnNeighbours> neighbours = _cnn_topk(rows, dim, AI_MUTUAL_K, thr, abort);
        if (!neighbours) return {};

        // Looked up once per photo, so the pair loop below needs no hashing of paths for this
        // test.
        std::vector<char> caller_covered(n, 0);
        if (covered && !covered->isEmpty())
            for (std::size_t i = 0; i < n; ++i) caller_covered[i] = covered->contains(photos[i]->path);

        std::vector<std::int32_t> parent(n);
        // Every photo starts as a set of its own.
        for (std::size_t i = 0; i < n; ++i) parent[i] = std::int32_t(i);
        BlockProducts products(rows, dim);
        for (std::size_t s0 = 0; s0 < n; s0 += CNN_ROW_BLOCK) {
            // Stopping here returns no sets, but cosines already written to pair_cos stay there.
            if (aborted(abort)) return {};
            const std::size_t rn = std::min<std::size_t>(CNN_ROW_BLOCK, n - s0);
            products.load_rows(s0, rn);
            for (std::size_t t0 = 0; t0 < n; t0 += CNN_COL_BLOCK) {
                // For rows from 4096 on, columns 0 to 4095 are skipped. For rows from 3072 they
                // are still needed, as row 3072 pairs with column 3073.
                if (t0 + CNN_COL_BLOCK <= s0 + 1) continue;   // every column lies at or left of every row
                const std::size_t cn = std::min<std::size_t>(CNN_COL_BLOCK, n - t0);
                const RowMatrix& s = products.against(t0, cn);
                for (std::size_t r = 0; r < rn; ++r) {
                    const std::size_t a = s0 + r;
                    const float* sims = s.row(Eigen::Index(r)).data();
                    // Starts just right of the diagonal, so each pair is met once: a = 5000 with
                    // t0 = 4096 starts at c = 905, which is b = 5001. A block wholly to the right
                    // starts at 0.
                    for (std::size_t c = a + 1 > t0 ? a + 1 - t0 : 0; c < cn; ++c) {
                        // The negated form also skips NaN.
                        if (!(sims[c] >= thr)) continue;
                        const std::size_t b = t0 + c;
                        // Recorded before the mutual test, so the map also holds pairs that reach
                        // the threshold without being joined.
                        if (pair_cos && std::size_t(pair_cos->size()) < AI_PAIR_COSINE_CAP &&
                            !(caller_covered[a] && caller_covered[b]))
                            pair_cos->insert(pair_cosine_key(photos[a]->path, photos[b]->path), sims[c]);
                        // Both directions are required because lists are cut at AI_MUTUAL_K: a
                        // photo with 100 close neighbours lists 16 of them, and the others cannot
                        // join to it directly.
                        if (neighbours->has(a, std::int32_t(b)) && neighbours->has(b, std::int32_t(a))) {
                            const std::int32_t ra = find_root(parent, std::int32_t(a));
                            const std::int32_t rb = find_root(parent, std::int32_t(b));
                            if (ra != rb) parent[std::size_t(ra)] = rb;
                        }
                    }
                }
                std::this_thread::yield();
            }
        }

        // Sets by root in the order of their lowest index, members in index order.
        std::vector<std::int32_t> root(n), count(n, 0);
        for (std::size_t i = 0; i < n; ++i) ++count[std::size_t(root[i] = find_root(parent, std::int32_t(i)))];
        // Joining 0 with 3 and 1 with 4 among five photos gives roots 3, 4, 2, 3, 4. Root 3
        // becomes set 0 and root 4 set 1, while photo 2 is alone and keeps −1.
        std::vector<std::int32_t> set_of_root(n, -1), order;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t r = std::size_t(root[i]);
            if (count[r] >= 2 && set_of_root[r] < 0) {
                set_of_root[r] = std::int32_t(order.size());
                order.push_back(std::int32_t(r));
            }
        }
        std::vector<std::vector<std::int32_t>> members(order.size());
        for (std::size_t i = 0; i < n; ++i)
            if (const std::int32_t id = set_of_root[std::size_t(root[i])]; id >= 0) members[std::size_t(id)].push_back(std::int32_t(i));

        std::vector<plx_models::PhotoList> out;
        QSet<QString> taken;
        int dropped = 0;
        for (const std::vector<std::int32_t>& set : members) {
            plx_models::PhotoList fresh;
            for (std::int32_t i : set)
                if (!caller_covered[std::size_t(i)] && !taken.contains(photos[std::size_t(i)]->path))
                    fresh.push_back(photos[std::size_t(i)]);
            // Counts what is left after covered photos are removed: a set of 300 with 60 covered
            // has 240 and is kept.
            if (fresh.size() > std::size_t(AI_MAX_GROUP)) {
                ++dropped;
                continue;
            }
            if (fresh.size() < 2) continue;
            // Reached only by accepted sets, so a dropped or too small set does not claim its
            // paths.
            for (const plx_models::PhotoPtr& p : fresh) taken.insert(p->path);
            out.push_back(std::move(fresh));
        }
        if (dropped > 0)
            PLX_INFO("AI discovery discarded %1 over-merged set(s) larger than %2 photos", dropped, AI_MAX_GROUP);
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace plx_hashing
