#pragma once
// The 8-bit grey raster that every image hash is computed from, with the few
// exact pixel operations the hashes need (crops, quarter turns, mirroring)
// and the one grey conversion of colour pixels.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plx_hashing {

using Hash = std::uint64_t;

// Rows top to bottom, each `width` bytes left to right, no padding. A value
// type: copies are deep. Empty when either side is 0.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    GreyImage() = default;
    // Callers keep sides within what they can afford: nothing here limits
    // them. A negative side counts as 0.
    GreyImage(int w, int h, std::uint8_t fill = 0)
        : width(w < 0 ? 0 : w), height(h < 0 ? 0 : h), pixels(std::size_t(width) * std::size_t(height), fill) {}

    bool empty() const { return width <= 0 || height <= 0; }
    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
    std::uint8_t* row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width); }
    std::uint8_t at(int x, int y) const { return row(y)[x]; }
    friend bool operator==(const GreyImage&, const GreyImage&) = default;
};

// ITU-R 601-2 luma in exact integer arithmetic: 0.299 R + 0.587 G + 0.114 B,
// rounded to the nearest whole number (halves up). Alpha takes no part.
inline std::uint8_t luma(int r, int g, int b) {
    return std::uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Grey of interleaved 8-bit pixels whose first three bytes are R, G and B
// (RGB, RGBA, RGBX; convert BGR first). `bytes_per_row` ≥ width × bytes_per_pixel.
GreyImage grey_of_rgb(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t bytes_per_row,
                      int bytes_per_pixel);

// The box (left, top, right, bottom), right and bottom exclusive; clipped to
// the image, so a box outside it gives an empty image.
GreyImage crop(const GreyImage& image, int left, int top, int right, int bottom);
// Turned by `quarter_turns` quarter turns counter-clockwise (any integer).
GreyImage rotate_ccw(const GreyImage& image, int quarter_turns);
// Left and right swapped.
GreyImage mirror_left_right(const GreyImage& image);

}  // namespace plx_hashing
