#pragma once
// Video clips made in code through OpenCV's FFmpeg writer, fake captures and
// a fake clock for the video signature tests and benchmarks.

#include "engine/video/video_signatures.h"

#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace plx_test {

inline int fourcc(const char (&code)[5]) { return cv::VideoWriter::fourcc(code[0], code[1], code[2], code[3]); }

// Frame `index` of a moving scene: soft colour blobs of `seed` sliding by
// `shift` pixels per frame, never flat, with a white bar of (index + 1) × 2
// pixels across the top 8 rows on black so a test can tell frames apart.
cv::Mat scene_frame(int index, cv::Size size, unsigned seed = 1, int shift = 3);

// Writes `frames` frames through OpenCV's FFmpeg writer; false when the
// writer does not open (the codec is missing).
bool write_clip(const QString& path, const char (&code)[5], double fps, int frames, cv::Size size,
                const std::function<cv::Mat(int)>& frame_at);

// The bar width of scene_frame read back from a BGR (or, with rgb, RGB) frame.
int bar_of(const cv::Mat& frame);

// A monotonic clock that only moves when told.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    void advance(double seconds) {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
    std::function<std::chrono::steady_clock::time_point()> fn() {
        return [this] { return now; };
    }
};

// What a fake capture saw; shared with the test, which outlives the capture.
struct CaptureLog {
    int opened = 0;                 // captures made
    int live = 0;                   // captures not yet destroyed
    int releases = 0;
    int reads = 0;
    std::vector<double> positions;  // every CAP_PROP_POS_FRAMES set, in order
};

// A capture of `length` frames that claims what the test says.
struct FakeVideo {
    double count = 300, fps = 30, width = 32, height = 24;
    bool opens = true;
    long long length = 300;             // frames that can be read
    bool positioned_reads_fail = false;
    bool throw_on_read = false;
    double seconds_per_read = 0;        // moves `clock` on every read
    FakeClock* clock = nullptr;
    // Frame i: scene-free, 32 × 24 unless width/height say otherwise, every
    // pixel's blue = i % 256 and a green ramp so that it is never flat.
    std::function<cv::Mat(long long)> frame_at;
};

std::unique_ptr<cv::VideoCapture> make_fake_capture(const FakeVideo& video, CaptureLog& log);
// Seams that hand out fake captures of `video` and read `clock`.
plx_hashing::VideoSeams fake_seams(const FakeVideo& video, CaptureLog& log, FakeClock& clock);

// The blue value that identifies a fake frame.
int fake_frame_id(const cv::Mat& frame);

}  // namespace plx_test
