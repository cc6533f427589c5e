#pragma once
// The signatures of a video (module plx_hashing): a few frames spread over its
// length hashed like still images, a temporal signature (one 64-bit frame hash
// per sampled moment), the mean colour of the sampled frames and the duration;
// and the two measures that compare temporal signatures.
//
// No OpenCV here: the frame routines that take OpenCV types live in
// video_capture.h, which only the video sources, their tests and benchmarks
// include.
//
// Threads: any; nothing is shared between calls. Nothing throws. Every
// capture a routine opens is released before it returns, on every path.
// Cost: one sampling takes at most VT_BUDGET_S of wall-clock time once
// VT_MIN_SAMPLES_PAST_BUDGET samples exist, and never more than
// VT_HARD_BUDGETS budgets, whatever the file claims about its length; every
// read is further bounded by VIDEO_READ_TIMEOUT_MS.

#include "core/kinds.h"
#include "core/models.h"
#include "engine/hashes/grey_image.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>

namespace cv {
class VideoCapture;
}

namespace plx_hashing {

// Extensions whose captures are never positioned by frame number: their
// frames are read in sequence.
const plx_const::ExtSet& SEEK_UNSAFE_EXTS();
// Most frames read in sequence to reach the middle of a seek-unsafe video.
inline constexpr int SEQ_SEEK_MAX_FRAMES = 600;
// Most frames read past a flat middle frame looking for one with content.
inline constexpr int FLAT_SKIP_MAX_FRAMES = 30;
// Two frame hashes agree when their Hamming distance is at most this.
inline constexpr int VT_FRAME_BITS = 10;
// Fewest compared points, and fewest consecutive agreeing samples, of an
// aligned comparison.
inline constexpr int VT_ALIGN_MIN_PTS = 4;

inline constexpr double VT_BUDGET_S = 4.0;            // wall clock of one temporal sampling
inline constexpr int VT_MIN_SAMPLES_PAST_BUDGET = 6;  // a positioned pass past its budget stops with these
inline constexpr int VT_HARD_BUDGETS = 3;             // ... and stops regardless after this many budgets
inline constexpr int VT_SAMPLE_TARGET = 24;           // samples aimed at over the whole length
inline constexpr int VT_UNKNOWN_RATE_STRIDE = 12;     // frames between sequential samples at an unknown rate
inline constexpr int VT_KEEP_FRAMES = 5;              // frames kept for the per-frame hashes
inline constexpr int VT_KEPT_FRAME_SIDE = 320;        // longer side of a kept frame
inline constexpr int VT_MIN_TEMPORAL = 4;             // fewer samples leave no temporal signature

// Set on every capture when it is opened, so that a stalled open or read
// (a dead network share, a stream that never ends) gives up within about a
// budget instead of FFmpeg's 30 s.
inline constexpr int VIDEO_OPEN_TIMEOUT_MS = 4000;
inline constexpr int VIDEO_READ_TIMEOUT_MS = 2000;

// The two reasons of the exact-only stub that the video branch names itself.
inline constexpr char VIDEO_NOT_OPENED_REASON[] = "OpenCV: could not open";
inline constexpr char VIDEO_NO_STREAM_REASON[] = "OpenCV: no video stream";

// What the video routines reach outside themselves, so that a test can run
// them on a fake clock and fake captures.
struct VideoSeams {
    // Monotonic time for the budgets; null: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Opens a capture on a path; null: open_video_capture (video_capture.h).
    // Whatever it returns is released by the routine that asked for it.
    std::function<std::unique_ptr<cv::VideoCapture>(const QString& path)> open_capture;
};

// ---- the video branch of the per-file analysis -----------------------------

struct VideoSignatures {
    int width = 0;   // the capture's frame size; 0 when it gives none
    int height = 0;
    plx_models::HashList phash_ints = plx_models::HashList::empty_list();   // a DCT pHash per kept frame, ≤ 5
    plx_models::HashList dhash_ints = plx_models::HashList::empty_list();   // parallel dHashes
    // At least VT_MIN_TEMPORAL frame hashes in time order, or empty when
    // sampling gave fewer; null when similarity was not asked for.
    plx_models::HashList video_temporal = plx_models::HashList::null_list();
    // Mean R, G, B of the sampled frames, one decimal each; empty when no
    // frame was sampled; null when similarity was not asked for.
    plx_models::RealList video_color = plx_models::RealList::null_list();
    // Frame count / frames per second; 0.0 when either is unusable.
    plx_models::OptReal video_secs = 0.0;
};

// The video could not be analysed: the caller makes the exact-only stub of a
// video from it when the file is readable and not empty, and no record
// otherwise.
struct VideoStub {
    int width = 0;    // as far as the analysis had read them
    int height = 0;
    QString reason;   // VIDEO_NOT_OPENED_REASON, VIDEO_NO_STREAM_REASON, or empty for none
};

// Opens the video at `path` and, when `find_similar`, samples it for its
// signatures. A capture that does not open, or has no video stream, gives a
// stub with its reason; any other failure (OpenCV missing included) gives a
// stub without one and a debug line "video analyze failed for '<path>': …".
std::variant<VideoSignatures, VideoStub> analyze_video(const QString& path, bool find_similar,
                                                       const VideoSeams& seams = {});

// ---- numbers of a video ------------------------------------------------------

// The value when it is finite and at least 1; otherwise nullopt.
std::optional<double> usable_frame_count(double value);
// Seconds between two temporal samples of a video of `secs`: max(1, secs / 24).
double _vt_step_for(double secs);
// Seconds that `n` samples cover: max(0, n − 1) × _vt_step_for(secs).
double _vt_span_for(std::size_t n, double secs);
// Both durations are known, finite and above 0.
bool _vt_durations_usable(plx_models::OptReal a, plx_models::OptReal b);

// ---- comparing temporal signatures -----------------------------------------

// The shorter signature laid along the longer one in time at every offset one
// short step apart: (the best share of compared points whose frame hashes
// agree, the number of points compared there). (0.0, 0) when either list has
// fewer than 2 entries, a duration is unusable, the short one spans less than
// three of the long one's steps, the long one has no run of VT_ALIGN_MIN_PTS
// samples that agree with the short one, or no offset compares that many.
std::pair<double, int> _video_temporal_aligned(std::span<const Hash> a, plx_models::OptReal secs_a,
                                               std::span<const Hash> b, plx_models::OptReal secs_b);

// 0.0..1.0. With usable durations the aligned ratio; without, the best share
// of agreeing entries of the shorter list (a on a tie) laid on the longer one
// at every whole offset, 0.0 when the shorter has fewer than VT_ALIGN_MIN_PTS.
double _video_temporal_similarity(std::span<const Hash> a, std::span<const Hash> b,
                                  plx_models::OptReal secs_a = std::nullopt,
                                  plx_models::OptReal secs_b = std::nullopt);

}  // namespace plx_hashing
