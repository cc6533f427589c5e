#pragma once
// How two pictures differ pixel by pixel: both files decoded at a reduced
// scale, brought to one small common size, and compared channel by channel.
// The result is an amplified difference picture and the mean absolute
// difference per colour channel on a scale of 0 to 255, which
// pixel_diff_words turns into a verdict. The difference dialog and the
// compare window's difference view use it; _decoder_can_open tells whether a
// file can be shown at all.
//
// Any thread; widget-free (the picture is a QImage).

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace plx_ui {

struct PixelDiff {
    QImage picture;   // RGB888, the working size, each channel's difference × amplify, capped at 255
    double mean = 0;  // the mean absolute difference over every pixel and channel, 0 to 255
};

// A file that could not be decoded even at full scale; what() names it.
class PixelDiffError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the array facility is there; the program's capability flag unless
// a test put another answer in place.
extern std::function<bool()> pixel_diff_arrays;

inline constexpr int PIXEL_DIFF_BOX = 400;
inline constexpr int PIXEL_DIFF_AMPLIFY = 4;

// The difference of two files, compared at no more than box × box pixels
// (each side the smaller of both pictures' sides and `box`, aspect not
// kept). Nothing without the array facility or when a picture is empty.
// Throws PixelDiffError when a file cannot be decoded at all.
std::optional<PixelDiff> pixel_diff(const QString& path_a, const QString& path_b, int box = PIXEL_DIFF_BOX,
                                    int amplify = PIXEL_DIFF_AMPLIFY);
// The same over two pictures already decoded (converted to RGB, alpha dropped).
std::optional<PixelDiff> pixel_diff_images(const QImage& a, const QImage& b, int box = PIXEL_DIFF_BOX,
                                           int amplify = PIXEL_DIFF_AMPLIFY);

// True exactly when a mean is given and it is 0.
bool pixel_diff_is_empty(std::optional<double> mean);
// "identical", "near-identical" (below 5), "slightly different" (below 20),
// "clearly different".
QString pixel_diff_words(double mean);
// "Mean pixel difference: {v}/255 — {desc}".
QString pixel_diff_mean_text(double mean);
// What the difference views show when the array facility is missing.
QString pixel_diff_unavailable_text();

// Whether a file can be opened for display: the image decoders open it, or
// it is an archive member, a format the program decodes by its own routes,
// a RAW file, or a video while the video library is there.
bool _decoder_can_open(const QString& path);
// Whether the video library is there (the capability flag unless a test put
// another answer in place).
extern std::function<bool()> decoder_video_library;

namespace detail {
// Both RGB888 pictures resampled to w × h (Lanczos) and compared; w and h at
// least 1.
PixelDiff pixel_diff_resampled(const QImage& rgb_a, const QImage& rgb_b, int w, int h, int amplify);
}  // namespace detail

}  // namespace plx_ui
