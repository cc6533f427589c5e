#include "ui/services/thumb_detail.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace plx_ui::thumb_detail {
namespace {

bool usable(const QImage& image) {
    return !image.isNull() && (image.format() == QImage::Format_RGBA8888 || image.format() == QImage::Format_RGB888);
}

// A view of the QImage's pixels; no copy.
cv::Mat view_of(const QImage& image) {
    const int type = image.format() == QImage::Format_RGB888 ? CV_8UC3 : CV_8UC4;
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                   std::size_t(image.bytesPerLine()));
}

// OpenCV's Lanczos and cubic kernels keep their width when shrinking, so a
// large shrink would alias (moiré on fine texture). An area average down to
// twice the target first leaves the last, filtered step at most 2:1.
cv::Mat resample(const cv::Mat& src, int w, int h, int interpolation) {
    cv::Mat step = src;
    cv::Mat area;
    if (src.cols > 2 * w && src.rows > 2 * h) {
        cv::resize(src, area, cv::Size(2 * w, 2 * h), 0, 0, cv::INTER_AREA);
        step = area;
    }
    cv::Mat out;
    cv::resize(step, out, cv::Size(w, h), 0, 0, interpolation);
    return out;
}

// The pixels as an RGBA8888 image that owns them.
QImage own_image(const cv::Mat& m) {
    const int channels = m.channels();
    QImage out(m.cols, m.rows, channels == 3 ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    if (out.isNull()) return {};
    for (int y = 0; y < m.rows; ++y) std::copy_n(m.ptr<uchar>(y), std::size_t(m.cols) * channels, out.scanLine(y));
    return channels == 3 ? out.convertToFormat(QImage::Format_RGBA8888) : out;
}

}  // namespace

QImage cover_crop(const QImage& rgba, int pw, int ph) {
    if (!usable(rgba) || pw < 1 || ph < 1) return {};
    try {
        const double factor = std::max(double(pw) / rgba.width(), double(ph) / rgba.height());
        const int sw = std::max(1, int(std::floor(rgba.width() * factor + 0.5)));
        const int sh = std::max(1, int(std::floor(rgba.height() * factor + 0.5)));
        const cv::Mat scaled = resample(view_of(rgba), sw, sh, cv::INTER_LANCZOS4);
        const int x = std::max(0, (sw - pw) / 2), y = std::max(0, (sh - ph) / 2);
        const cv::Rect box(x, y, std::min(pw, sw - x), std::min(ph, sh - y));
        return own_image(scaled(box));
    } catch (const cv::Exception&) {
        return {};
    }
}

QImage fit_within(const QImage& rgba, int edge) {
    if (!usable(rgba) || edge < 1) return {};
    if (rgba.width() <= edge && rgba.height() <= edge) return rgba.convertToFormat(QImage::Format_RGBA8888).copy();
    try {
        // The aspect kept, each side rounded down as a thumbnail fit does.
        const double k = std::min(double(edge) / rgba.width(), double(edge) / rgba.height());
        const int w = std::max(1, int(rgba.width() * k)), h = std::max(1, int(rgba.height() * k));
        return own_image(resample(view_of(rgba), w, h, cv::INTER_CUBIC));
    } catch (const cv::Exception&) {
        return {};
    }
}

}  // namespace plx_ui::thumb_detail
