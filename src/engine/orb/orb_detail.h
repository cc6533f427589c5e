#pragma once
// The steps of ORB verification, for the module and its tests only: this
// header brings OpenCV in, so nothing else includes it.

#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>

namespace plx_hashing::detail {

// The grey input of a file: decoded at half size, reduced with area
// interpolation by ORB_MAX_PX / longer side when that side is above it;
// below ORB_MIN_PX decoded again at full size and, still below, enlarged with
// cubic interpolation by ORB_MIN_PX / longer side (sides truncated, at least
// 1). Nothing when the file is not a regular file, cannot be decoded (a
// one-pixel image cannot be halved), or declares more than twice
// MAX_IMAGE_PIXELS.
std::optional<cv::Mat> orb_grey_input(const QString& path);

// Decodes `bytes` in grey with OpenCV's `flags` (IMREAD_REDUCED_GRAYSCALE_2
// or IMREAD_GRAYSCALE); an empty Mat on failure. Counts every decode.
cv::Mat orb_decode(const QByteArray& bytes, int flags);

// Whether `b` agrees with `a` (see _orb_verify), without the mirrored pass.
bool orb_agrees(const cv::Mat& a, const cv::Mat& b);

// Grey decodes made by this process so far (tests count them).
std::uint64_t orb_decode_count();

}  // namespace plx_hashing::detail
