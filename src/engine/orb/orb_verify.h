#pragma once
// ORB verification (module plx_hashing): whether two images show the same
// scene, by feature points that a homography maps onto each other, directly
// or with the second image mirrored left-right. Deep refine confirms sets
// with it; its verdicts are cached (orb_cache.h).
//
// Threads: any number at once; each call makes its own detector and matcher
// and shares nothing. Nothing throws: anything that fails is "no".
// Cost: two reduced grey decodes, then work on images of at most 1000 pixels
// on the longer side.

#include <QString>

namespace plx_hashing {

inline constexpr int ORB_MIN_PX = 400;           // shortest longer side given to ORB
inline constexpr int ORB_MAX_PX = 1000;          // longer side larger images are reduced to
inline constexpr int ORB_FEATURES = 500;
inline constexpr int ORB_MIN_KEYPOINTS = 20;
inline constexpr int ORB_MIN_MATCHES = 15;
inline constexpr int ORB_MIN_INLIERS = 12;
inline constexpr double ORB_MIN_INLIER_SHARE = 0.35;
inline constexpr double ORB_RANSAC_PX = 5.0;

// True when b (or b mirrored left-right) agrees with a: both have at least 20
// key points, the cross-checked Hamming matches of a's descriptors against
// b's number at least 15, and a RANSAC homography (5-pixel threshold) from
// a's matched points to b's keeps at least 12 inliers and at least 0.35 of
// the matches. False without OpenCV, for files OpenCV cannot decode (archive
// members included), and on any error.
bool _orb_verify(const QString& a, const QString& b);

}  // namespace plx_hashing
