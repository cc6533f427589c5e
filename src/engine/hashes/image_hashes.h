#pragma once
// The visual signatures of a still image (module plx_hashing).
//
// Every hash is an unsigned 64-bit value packed most significant bit first:
// decision 0 is bit 63. Grids are read row by row, top row first. "Above the
// median" is strictly greater than the median of exactly the values compared;
// the median of an even count is the mean of the two middle values.
//
// All hashes of one file come from its hash base: a 128 × 128 grey square
// (hash_base.h). Each routine is a pure function of its input, keeps no state
// beyond constant tables and may run on any number of threads at once. None
// throws: a routine that cannot work on its input (an empty image, a "128"
// input of another size) returns its empty value (nullopt, an empty list,
// 0.0). Results are the same on every platform and build (resample.h); a
// change to any of them needs a new hash recipe tag.

#include "engine/hashes/grey_image.h"


#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plx_hashing {

inline constexpr int HASH_BASE_SIDE = 128;
inline constexpr Hash TRH_MASK = 0x9E3779B97F4A7C15;   // 11400714819323198485
inline constexpr double CROP_WIN_SHALLOW = 0.68;       // 87-pixel windows at 128
inline constexpr double CROP_WIN_DEEP = 0.56;          // the 71-pixel centre window
inline constexpr int ROTATION_VARIANTS = 4;            // turned 90°, 180°, 270°, mirrored
inline constexpr int CROP_VARIANTS = 6;
inline constexpr std::array<int, 3> MRCH_BITS = {16, 32, 64};

// What _phash_int and _dhash_int fail with on a build without the array
// facility. This build always has it, so the text is never produced; it is
// kept so that the reason reads the same wherever such a build runs.
inline constexpr char NO_PHASH_BACKEND_ERROR[] =
    "no perceptual-hash backend: build with the array facility (recommended) "
    "or with a perceptual-hash library";

// ---- the hash base and its variants -------------------------------------------

// A target × target square: a square image resized with Lanczos; any other
// image first pasted centred ((side − w) div 2, (side − h) div 2) on a square
// of its longer side, filled with the whole part of its mean pixel value.
// Empty for an empty image or a target below 1.
GreyImage _square_pad(const GreyImage& image, int target = 64);

// The geometric variants of a hash base, in their fixed order: the base; with
// `rotation` the base turned 90°, 180° and 270° counter-clockwise and mirrored
// left-right; with `crop` six windows cut from the unturned base (centre,
// top-left, top-right, bottom-left and bottom-right windows of side
// ⌊side × 0.68⌋, then the centre window of side ⌊side × 0.56⌋; windows only
// when that side exceeds 8). So 1, 5, 7 or 11 entries at side 128.
std::vector<GreyImage> geometric_variants(const GreyImage& base, bool rotation, bool crop);

// ---- per-variant hashes ---------------------------------------------------------

// Projection hash: resized to 32 × 32 with Lanczos, the 32 row means then the
// 32 column means against their median. 0 for an empty image.
Hash projection_hash(const GreyImage& variant);
// The same on an image already 32 × 32 (no resize); 0 for any other size.
Hash projection_hash_32(const GreyImage& grid32);

// dHash: resized to 9 wide × 8 high with Lanczos; per row, whether each pixel
// is brighter than its left neighbour. nullopt for an empty image.
std::optional<Hash> _dhash_int(const GreyImage& image);

// DCT pHash: resized to 32 × 32 with Lanczos, C = D·P·Dᵀ with D = _dct_matrix(32),
// the 8 × 8 lowest frequencies (C[0][0] included) against their median.
// Video frames use it. nullopt for an empty image.
std::optional<Hash> _phash_int(const GreyImage& image);

// D[k][x] = 2 cos(π (2x + 1) k / 2n), row-major n × n; empty for n < 1.
std::vector<double> _dct_matrix(int n);

// ---- hashes of the 128 × 128 base (the "128-array") ---------------------------

// Means of the 8 × 8 grid of 16 × 16 tiles against their median, xor TRH_MASK.
std::optional<Hash> _trh_from_arr(const GreyImage& arr128);
// Magnitudes of the 8 × 8 lowest frequencies of the 2-D Fourier transform of
// the centre 64 × 64 (rows and columns 32..95) against their median.
std::optional<Hash> _fft_hash_from_arr(const GreyImage& arr128);
// Projection hashes of the base resized to 32 × 32 and turned 0, 1, 2 and 3
// quarter turns counter-clockwise; empty for an empty image.
std::vector<Hash> _phash_rotations(const GreyImage& base);

// Edge-structure hash: gradient magnitudes of the base resized to 66 × 66
// (single precision), edges above their 70th percentile, each 8 × 8 block's
// edge fraction against the whole map's.
std::optional<Hash> _ssh_from_arr(const GreyImage& arr128);
// Row and column means at 8, 16 and 32 pixels square: hashes of 16, 32 and
// 64 bits, in that order.
std::optional<std::array<Hash, 3>> _mrch_from_arr(const GreyImage& arr128);
// Means of the 64 highest-variance 8 × 8 blocks (ties: brighter first, then
// grid order), in that order, against their median.
std::optional<Hash> _pbhf_from_arr(const GreyImage& arr128);

// Least Hamming distance between any entry of `a` and any of `b`; 64 when
// either is empty.
int _rotation_invariant_dist(std::span<const Hash> a, std::span<const Hash> b);

// ---- scores of the grey source --------------------------------------------------

// Variance of the wrap-around Laplacian after a bicubic resize to 256 pixels
// on the longer side (halves rounded to even; small images are enlarged).
// 0.0 for an empty image.
double sharpness_score(const GreyImage& grey);
// The size sharpness_score measures a w × h image at.
std::pair<int, int> sharpness_grid(int w, int h);
// 0..100 with one decimal: 60 % closeness of the mean to mid-grey, 40 % the
// share of pixels not clipped (below 16 or above 239, counted three times).
// nullopt for an empty image.
std::optional<double> _exposure_score(const GreyImage& grey);

}  // namespace plx_hashing
