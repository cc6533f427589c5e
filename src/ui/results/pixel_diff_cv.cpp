// The pixel comparison itself, through OpenCV (pixel_diff.h): one of the
// files the program reaches through its decoder module.

#include "ui/results/pixel_diff.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace plx_ui::detail {

namespace {

// A view of an RGB888 picture as a matrix (rows padded as QImage keeps them).
cv::Mat as_mat(const QImage& rgb) {
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), std::size_t(rgb.bytesPerLine()));
}

}  // namespace

PixelDiff pixel_diff_resampled(const QImage& ra, const QImage& rb, int w, int h, int amplify) {
    cv::Mat sa, sb;
    cv::resize(as_mat(ra), sa, cv::Size(w, h), 0, 0, cv::INTER_LANCZOS4);
    cv::resize(as_mat(rb), sb, cv::Size(w, h), 0, 0, cv::INTER_LANCZOS4);
    cv::Mat wide_a, wide_b, diff;
    sa.convertTo(wide_a, CV_16SC3);
    sb.convertTo(wide_b, CV_16SC3);
    cv::absdiff(wide_a, wide_b, diff);
    const cv::Scalar per_channel = cv::mean(diff);
    PixelDiff out;
    out.mean = (per_channel[0] + per_channel[1] + per_channel[2]) / 3.0;
    cv::Mat amplified;
    diff.convertTo(amplified, CV_8UC3, double(amplify));   // saturates at 255

    // Rows of exactly three bytes a pixel, as the matrix holds them.
    QImage picture(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) std::copy_n(amplified.ptr<uchar>(y), std::size_t(w) * 3, picture.scanLine(y));
    out.picture = std::move(picture);
    return out;
}

}  // namespace plx_ui::detail
