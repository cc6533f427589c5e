#pragma once
// The deep analysis of one image (module plx_hashing): three more hashes of
// its 128 × 128 grey, a 104-value colour and structure vector, the FFT hash
// of its padded square, and the slot of its neural-network embedding. Deep
// refine and the deep-analysis worker run it in pool processes and fill the
// empty deep fields of a record from it.
//
// Threads: any; nothing is shared. Nothing throws: a file that cannot be
// opened or decoded gives the path and empty values.

#include "engine/hashes/grey_image.h"

#include <QImage>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace plx_hashing {

inline constexpr int RICH_EMBEDDING_LEN = 104;
inline constexpr int RICH_EMBEDDING_SIDE = 64;
inline constexpr int DEEP_GREY_SIDE = 128;

// The result of _deep_analyze_one_path, fields in their fixed order. Every
// value after the path may be empty.
struct DeepAnalysis {
    QString path;
    std::optional<Hash> ssh_hash;
    std::optional<std::array<Hash, 3>> mrch_hashes;   // 16, 32 and 64 bits
    std::optional<Hash> pbhf_hash;
    std::optional<std::vector<double>> embedding;      // RICH_EMBEDDING_LEN single-precision values
    std::optional<Hash> fft_hash;
    std::optional<std::vector<float>> cnn_emb;         // empty without the model (cnn_embedding.h)

    friend bool operator==(const DeepAnalysis&, const DeepAnalysis&) = default;
};

// Decodes the file whole to RGB (open_deep_rgb). SSH, MRCH and PBHF come
// from its grey resized straight to 128 × 128 with Lanczos (aspect ratio not
// kept, no padding); the FFT hash from _square_pad of that grey to 128; the
// rich embedding and the network embedding (when the model is
// there) from the RGB picture. Any failure: the path and six empty
// values. Cost: one full decode, one grey conversion, four Lanczos reductions.
// Without `with_fft` the FFT hash is left empty and its reduction not made:
// a record whose analysis gave it one keeps that one anyway.
DeepAnalysis _deep_analyze_one_path(const QString& path, bool with_fft = true);

// The 104-value vector of an RGB picture resized to 64 × 64 with Lanczos,
// divided by its Euclidean norm when that is above 0:
//   0..23    per channel R, G, B: 8-bin histogram (bins of 32 levels) / pixel count
//   24..71   per 16 × 16 block of a 4 × 4 grid, row by row: mean R, G, B / 255
//   72..87   per 15 × 15 block (at 0, 15, 30, 45) of the gradient map of the
//            grey mean: block mean / 255
//   88..103  per 16 × 16 block of the grey mean: population variance / 65025
// The grey mean is (R + G + B) / 3, not rounded; the gradient map is
// |G[r][c+1] − G[r][c]| + |G[r+1][c] − G[r][c]| for r, c = 0..62.
// `image` when given (any format, alpha dropped), else the file at `path`.
// Empty when there is no picture or it is empty.
std::optional<std::vector<double>> _compute_rich_embedding(const QString& path, const QImage* image = nullptr);

}  // namespace plx_hashing
