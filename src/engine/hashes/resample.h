#pragma once
// Deterministic resizing of grey rasters: the same input gives the same bytes
// on every platform, compiler and build. The filters are separable (a
// horizontal pass, then a vertical one over the rows it needs), centred on
// pixel centres, with the filter support widened by the reduction factor when
// shrinking and the weights of each output pixel normalised to sum 1.
//
// 8-bit rasters use weights in 22-bit fixed point and integer sums, rounded
// and clipped to 0..255 after each pass. Float rasters sum in double and
// store single precision. Every weight comes from sin_pi and the four basic
// operations, and the files that compute them are built without contraction
// into fused multiply-add, so no library or vector width changes a result.
//
// Any hash made from these results depends on this arithmetic: a change here
// changes stored hashes and needs a new hash recipe tag.

#include "engine/hashes/grey_image.h"

#include <vector>

namespace plx_hashing {

enum class Resample {
    Lanczos,   // windowed sinc of three lobes
    Bicubic,   // cubic convolution, a = -0.5
};

// Single-precision grey raster (values usually 0..255), rows as in GreyImage.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;
};

// `image` resized to exactly width × height (aspect ratio not kept). Sizes
// equal to the input's give a copy. Empty input or a side below 1 gives an
// empty image. Thread-safe.
GreyImage resize(const GreyImage& image, int width, int height, Resample filter);
FloatImage resize_lanczos(const FloatImage& image, int width, int height);

// The same bytes as pasting `image` at ((side − w) div 2, (side − h) div 2) on a
// side × side square of `fill` and resizing that to target × target, without
// building the square: the cost and memory follow the image and the target,
// so a 1 × 60000 strip does not become a 3.6-gigapixel square. Empty when
// the image is empty or larger than the square.
GreyImage resize_padded(const GreyImage& image, int side, std::uint8_t fill, int target, Resample filter);

namespace detail {
// sin(πx) and cos(πx) from a fixed polynomial after exact argument reduction:
// the same bits everywhere (the system's sin may differ by an ulp between
// library versions, which would flip hash bits near a threshold).
double sin_pi(double x);
double cos_pi(double x);
}  // namespace detail

}  // namespace plx_hashing
