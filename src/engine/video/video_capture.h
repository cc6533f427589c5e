#pragma once
// OpenCV side of the video signatures (module plx_hashing). This header pulls
// in OpenCV: only the video sources, their tests and benchmarks include it;
// everyone else uses video_signatures.h and video_frame.h.
//
// A frame is an 8-bit, three-channel cv::Mat in blue, green, red order, as a
// capture delivers it. Frame routines return their empty value (nullopt, an
// empty Mat, false) for any other frame or on failure; nothing throws.

#include "engine/video/video_signatures.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace plx_hashing {

// A capture on `path` through FFmpeg with VIDEO_OPEN_TIMEOUT_MS and
// VIDEO_READ_TIMEOUT_MS set at open. Never null; not opened when the path is
// not a regular file (a named pipe would block the open) or FFmpeg cannot
// read it. OpenCV's own log is held at errors from the first call on.
std::unique_ptr<cv::VideoCapture> open_video_capture(const QString& path);

// The capture of `seams`, or open_video_capture. Never null.
std::unique_ptr<cv::VideoCapture> open_capture_with(const VideoSeams& seams, const QString& path);

// Releases the capture it holds when it goes out of scope, however that
// happens.
class CaptureHold {
public:
    explicit CaptureHold(std::unique_ptr<cv::VideoCapture> capture) : capture_(std::move(capture)) {}
    ~CaptureHold() { release(); }
    CaptureHold(const CaptureHold&) = delete;
    CaptureHold& operator=(const CaptureHold&) = delete;
    cv::VideoCapture& operator*() const { return *capture_; }
    cv::VideoCapture* operator->() const { return capture_.get(); }
    void release() noexcept;

private:
    std::unique_ptr<cv::VideoCapture> capture_;
};

// The frame width and height properties, as whole numbers, are both above 0.
bool _capture_has_video(const cv::VideoCapture& capture);

// Temporal frame hash: OpenCV's BGR-to-grey conversion, an area resize to
// 8 × 8, each value strictly above the mean of the 64, most significant first.
std::optional<Hash> _frame_hash8(const cv::Mat& frame);
// An area-interpolated 8 × 8 copy of a three-channel frame; empty otherwise.
cv::Mat _colour_frame8(const cv::Mat& frame);
// Mean R, G, B of the samples (each the mean over its pixels, then averaged
// over samples), one decimal each; nullopt for none or on failure.
std::optional<std::array<double, 3>> _mean_rgb(const std::vector<cv::Mat>& samples);
// Every 8th row and column from 0, all channels: largest − smallest < 12.
bool _frame_is_flat(const cv::Mat& frame);
// The frame itself when its longer side is at most `long_edge`, else an area
// resize to (max(1, ⌊w × s⌋), max(1, ⌊h × s⌋)) with s = long_edge / longer side.
cv::Mat _downscale_frame(const cv::Mat& frame, int long_edge = VT_KEPT_FRAME_SIDE);

struct VtSampling {
    std::optional<std::vector<Hash>> hashes;   // nullopt when fewer than 2 were made
    std::vector<cv::Mat> kept;                 // downscaled frames, when keep_frames > 0
};

// Samples the capture: positioned reads about VT_SAMPLE_TARGET times over the
// length, or sequential reads every second's frames when the total is below
// 2, the rate is not above 0 or `path` has a seek-unsafe extension. A
// positioned pass that reads nothing falls back to a sequential pass on a
// second capture of `path` (not when `path` is empty). Each sample appends
// its frame hash, its 8 × 8 colour copy to `colour_out` (when given) and, when
// keeping frames, its downscaled frame to the candidates, of which up to
// `keep_frames` spread evenly are kept. A failure gives null hashes and no
// kept frames. `total` and `fps` that are not numbers count as 0.
VtSampling _vt_from_cap(cv::VideoCapture& capture, double total, double fps, double budget_s = VT_BUDGET_S,
                        int keep_frames = 0, const QString& path = {}, std::vector<cv::Mat>* colour_out = nullptr,
                        const VideoSeams& seams = {});

// The frame numbers a positioned pass reads, in order: ⌊i × step × fps⌋ for
// i = 0 … ⌊d / step⌋ below `total`, d = total / fps, step = max(1, d / 24);
// [0] when none is. At most VT_SAMPLE_TARGET + 1 whatever the numbers claim;
// empty when they make no finite length.
std::vector<double> vt_positions(double total, double fps);

// Indices of the kept frames among n candidates: k = min(keep, n) spread as
// round(x × (n − 1) / max(1, k − 1)), halves to even, ascending, unique.
std::vector<std::size_t> vt_kept_indices(std::size_t n, int keep);

}  // namespace plx_hashing
