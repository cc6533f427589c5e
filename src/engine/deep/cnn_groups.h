#pragma once
// AI discovery's clustering (module plx_hashing): sets of photos whose network
// embeddings are nearly parallel. Similarities are computed block by block
// (CNN_ROW_BLOCK rows × CNN_COL_BLOCK columns, single precision), so memory
// stays at a few blocks beside the embeddings however many photos there are.
//
// Threads: run on a worker thread; the abort test is polled before each row
// block and other threads get a turn after each block. Nothing throws; an
// aborted run gives the empty result.

#include "core/models.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plx_hashing {

inline constexpr double AI_COSINE = 0.99;            // default threshold (shown as 99 in the settings)
inline constexpr long long AI_MAX_PHOTOS = 100'000;  // most photos that may need an embedding
inline constexpr long long AI_MATCH_MAX = 100'000;   // most photos AI discovery compares
inline constexpr int AI_MAX_GROUP = 250;             // more fresh members than this: over-merged, dropped
inline constexpr int AI_MUTUAL_K = 16;               // neighbours kept per photo for the mutual rule
inline constexpr int CNN_ROW_BLOCK = 1024;
inline constexpr int CNN_COL_BLOCK = 4096;
inline constexpr std::size_t AI_PAIR_COSINE_CAP = 200'000;

using CnnAbort = std::function<bool()>;

// Unordered path pair (smaller path first) → cosine of the two embeddings.
using PairCosineMap = QHash<std::pair<QString, QString>, float>;
std::pair<QString, QString> pair_cosine_key(const QString& a, const QString& b);

// Each row's kept neighbours: `kk` places per row holding the indices of
// the kept entries whose cosine is at least the threshold, −1 in unused places.
struct CnnNeighbours {
    int kk = 0;
    std::vector<std::int32_t> kept;   // n × kk

    std::span<const std::int32_t> of(std::size_t row) const { return {kept.data() + row * std::size_t(kk), std::size_t(kk)}; }
    bool has(std::size_t row, std::int32_t other) const;
};

// Top-k neighbours of each row among all rows by dot product, k clamped to
// min(k, max(1, n − 1)); a row is never its own neighbour. `rows` are n
// pointers to `dim` floats each (normalised embeddings). Partial selection per
// block, no sort. Empty (nullopt) when aborted or out of memory.
std::optional<CnnNeighbours> _cnn_topk(std::span<const float* const> rows, std::size_t dim, int k, float thr,
                                       const CnnAbort& abort);

// New AI sets among `records` (their cnn_emb filled; a record whose embedding
// is missing or of another length than the first one's takes no part).
// Threshold: USER_AI_COSINE when not 0, else AI_COSINE. Two records are joined
// when their cosine reaches it and each is among the other's AI_MUTUAL_K
// nearest. Sets come in the order of their lowest index, members in index
// order, holding only fresh members (paths not in `covered` nor in an earlier
// set); a set with fewer than 2 fresh members yields nothing, one with more
// than AI_MAX_GROUP is dropped and counted in one info line. When `pair_cos`
// is given it receives the cosine of every pair at or above the
// threshold, up to AI_PAIR_COSINE_CAP entries, except pairs whose paths are
// both in `covered`. Empty without the array facility, with fewer than 2
// records, or when aborted.
std::vector<plx_models::PhotoList> _cnn_cosine_groups(const plx_models::PhotoList& records,
                                                       const QSet<QString>* covered = nullptr,
                                                       const CnnAbort& abort = {},
                                                       PairCosineMap* pair_cos = nullptr);

}  // namespace plx_hashing
