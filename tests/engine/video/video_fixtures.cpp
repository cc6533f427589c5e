/*
 * Makes the synthetic input of the video tests: rendered scene frames, clips encoded to disk, and
 * captures that play back a script instead of a file. FakeCapture follows a FakeVideo and notes
 * what is asked of it in a CaptureLog; fake_seams wraps such captures and a FakeClock in the seams
 * through which the code under test opens videos. Captures made by one seams object share the log
 * and the clock, which are held by reference or pointer and must outlive them.
 */
#include "video_fixtures.h"

#include <QFile>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace plx_test {

cv::Mat scene_frame(int index, cv::Size size, unsigned seed, int shift) {
    // Separable terms in tables: sin(p + q) = sin p cos q + cos p sin q.
    const double s = double(seed);
    std::vector<double> a_col(size.width), b_sin_col(size.width), b_cos_col(size.width);
    for (int x = 0; x < size.width; ++x) {
        // Frame 1 at x = 0 shows what frame 0 showed at x = shift, so the scene slides to the
        // left.
        const double u = double(x + index * shift) / double(size.width);
        a_col[x] = std::sin(6.3 * u * (1 + 0.3 * s) + s);
        b_sin_col[x] = std::sin(3.7 * u + 1.9 * s);
        b_cos_col[x] = std::cos(3.7 * u + 1.9 * s);
    }
    cv::Mat out(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        const double v = double(y) / double(size.height);
        const double a_row = std::cos(4.1 * v + 0.7 * s), sv = std::sin(3.7 * v), cv_ = std::cos(3.7 * v);
        auto* row = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width; ++x) {
            const double a = a_col[x] * a_row, b = b_sin_col[x] * cv_ + b_cos_col[x] * sv;
            // With a and b in -1..1 the channels stay within 38..218, 48..208 and 68..188, so
            // saturate_cast only rounds here and never clips.
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(128 + 90 * a), cv::saturate_cast<uchar>(128 + 80 * b),
                               cv::saturate_cast<uchar>(128 + 60 * a * b));
        }
    }
    const int bar_rows = std::min(8, size.height);
    out.rowRange(0, bar_rows).setTo(cv::Scalar::all(0));
    // At 320 pixels wide the bar is full from frame 159 on, and later frames share one bar width.
    const int bar = std::min(size.width, (index + 1) * 2);
    out(cv::Rect(0, 0, bar, bar_rows)).setTo(cv::Scalar::all(255));
    return out;
}

bool write_clip(const QString& path, const char (&code)[5], double fps, int frames, cv::Size size,
                const std::function<cv::Mat(int)>& frame_at) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const QByteArray native = QFile::encodeName(path);
    cv::VideoWriter writer(native.toStdString(), cv::CAP_FFMPEG, fourcc(code), fps, size);
    if (!writer.isOpened()) return false;
    for (int i = 0; i < frames; ++i) writer.write(frame_at(i));
    writer.release();
    return true;
}

int bar_of(const cv::Mat& frame) {
    // Row 4 is in the middle of the bar's 8 rows, away from the edge that lossy coding blurs.
    // Green sits at index 1 in both BGR and RGB.
    const auto* row = frame.ptr<cv::Vec3b>(std::min(4, frame.rows - 1));
    int n = 0;
    for (int x = 0; x < frame.cols; ++x) n += row[x][1] > 128 ? 1 : 0;
    return n;
}

namespace {

class FakeCapture final : public cv::VideoCapture {
public:
    FakeCapture(FakeVideo video, CaptureLog& log) : video_(std::move(video)), log_(log) {
        ++log_.opened;
        ++log_.live;
    }
    ~FakeCapture() override { --log_.live; }

    bool isOpened() const override { return video_.opens && !released_; }
    void release() override {
        ++log_.releases;
        released_ = true;
    }
    double get(int prop) const override {
        if (!isOpened()) return 0;
        switch (prop) {
        case cv::CAP_PROP_FRAME_COUNT: return video_.count;
        case cv::CAP_PROP_FPS: return video_.fps;
        case cv::CAP_PROP_FRAME_WIDTH: return video_.width;
        case cv::CAP_PROP_FRAME_HEIGHT: return video_.height;
        case cv::CAP_PROP_POS_FRAMES: return double(next_);
        default: return 0;
        }
    }
    bool set(int prop, double value) override {
        if (prop != cv::CAP_PROP_POS_FRAMES) return false;
        log_.positions.push_back(value);
        // The log keeps the raw value; the clamp brings negative and huge positions into the range
        // of long long.
        next_ = value < 0 ? 0 : value > 1e18 ? (long long)1e18 : (long long)value;
        // Never cleared, so positioned_reads_fail spoils every read after the first seek but
        // leaves a capture that was never positioned readable.
        positioned_ = true;
        return true;
    }
    bool grab() override { return false; }
    bool read(cv::OutputArray image) override {
        ++log_.reads;
        // The count and the clock move before any failure, so failed and throwing reads cost time
        // too.
        if (video_.clock) video_.clock->advance(video_.seconds_per_read);
        if (video_.throw_on_read) CV_Error(cv::Error::StsError, "decoder fell over");
        if (!isOpened() || next_ >= video_.length || (positioned_ && video_.positioned_reads_fail)) {
            image.release();
            return false;
        }
        // copyTo reuses a destination of the same size and type, so a header the caller kept from
        // an earlier read would change with it.
        frame_of(next_++).copyTo(image);
        return true;
    }

private:
    cv::Mat frame_of(long long i) const {
        if (video_.frame_at) return video_.frame_at(i);
        const int w = video_.width > 0 && video_.width < 4096 ? int(video_.width) : 32;
        const int h = video_.height > 0 && video_.height < 4096 ? int(video_.height) : 24;
        cv::Mat m(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(i % 256), uchar(x * 255 / w), 40);
        return m;
    }

    FakeVideo video_;
    CaptureLog& log_;
    long long next_ = 0;
    bool positioned_ = false;
    bool released_ = false;
};

}  // namespace

std::unique_ptr<cv::VideoCapture> make_fake_capture(const FakeVideo& video, CaptureLog& log) {
    return std::make_unique<FakeCapture>(video, log);
}

plx_hashing::VideoSeams fake_seams(const FakeVideo& video, CaptureLog& log, FakeClock& clock) {
    plx_hashing::VideoSeams seams;
    seams.clock = clock.fn();
    FakeVideo timed = video;
    if (!timed.clock) timed.clock = &clock;
    // The lambda holds its own copy of the video but only refers to the log and the clock.
    seams.open_capture = [timed, &log](const QString&) { return make_fake_capture(timed, log); };
    return seams;
}

int fake_frame_id(const cv::Mat& frame) {
    // Area resizes of a constant channel keep its value.
    return frame.empty() ? -1 : int(frame.at<cv::Vec3b>(0, 0)[0]);
}

}  // namespace plx_test
