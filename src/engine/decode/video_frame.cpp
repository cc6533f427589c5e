/*
 * Picks one frame of a video and turns it into an RGB image, or into an error value. The first
 * open capture is read at the middle, by seeking or by sequential reads depending on the file
 * extension. If that leaves no frame, a second capture is opened and its first frame read.
 * Whatever was found must pass a format check before conversion, and exceptions end as error
 * values.
 */
#include "engine/decode/video_frame.h"

#include "engine/video/video_capture.h"

#include "core/path_text.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace plx_hashing {
namespace {

ImageError no_frame() { return {QString::fromLatin1(ERROR_DECODE), QString::fromLatin1(NO_FRAME_ERROR)}; }

bool read_into(cv::VideoCapture& capture, cv::Mat& frame) {
    // A read that reports success with an empty picture counts as a failure; releasing the frame
    // lets callers test empty() alone.
    if (capture.read(frame) && !frame.empty()) return true;
    frame.release();
    return false;
}

// The frame-count property as a whole number; 0 when it is no finite number.
long long frame_count_of(const cv::VideoCapture& capture) {
    const double v = capture.get(cv::CAP_PROP_FRAME_COUNT);
    if (!std::isfinite(v)) return 0;
    // Clamped before the cast, because converting a double outside the range of long long is
    // undefined.
    return static_cast<long long>(std::clamp(v, -9.0e15, 9.0e15));
}

// The middle frame, from the capture that is already open.
cv::Mat middle_frame(cv::VideoCapture& capture, bool seek_unsafe) {
    const long long wanted = std::max(0LL, frame_count_of(capture) / 2);
    cv::Mat frame;
    if (seek_unsafe) {
        // One read more than the index: a count of 101 wants index 50, which takes 51 reads. A
        // failed read leaves the frame empty, and the caller then reopens the file.
        const long long reads = std::min<long long>(wanted, SEQ_SEEK_MAX_FRAMES) + 1;
        for (long long i = 0; i < reads; ++i)
            if (!read_into(capture, frame)) break;
        return frame;
    }
    capture.set(cv::CAP_PROP_POS_FRAMES, double(wanted));
    if (!read_into(capture, frame)) {
        capture.set(cv::CAP_PROP_POS_FRAMES, 0.0);
        read_into(capture, frame);
    }
    if (!frame.empty() && _frame_is_flat(frame)) {
        cv::Mat next;
        for (int i = 0; i < FLAT_SKIP_MAX_FRAMES && read_into(capture, next); ++i)
            if (!_frame_is_flat(next)) {
                // Shares the pixels of next instead of copying them, so the loop must stop before
                // another read could overwrite them.
                frame = next;
                break;
            }
    }
    return frame;
}

}  // namespace

std::variant<QImage, ImageError> video_representative_frame(const QString& path, const VideoSeams& seams) {
    try {
        cv::Mat frame;
        {
            CaptureHold capture(open_capture_with(seams, path));
            if (!capture->isOpened() || !_capture_has_video(*capture)) return no_frame();
            const QString ext = plx_const::splitext(path).second.toString().toLower();
            frame = middle_frame(*capture, SEEK_UNSAFE_EXTS().contains(ext));
        }
        if (frame.empty()) {
            CaptureHold again(open_capture_with(seams, path));
            if (again->isOpened()) read_into(*again, frame);
        }
        if (frame.empty() || frame.channels() != 3 || frame.depth() != CV_8U) return no_frame();
        // Qt pads rows to four bytes: 5 pixels take 16 bytes, not 15, so the wrapper below needs
        // bytesPerLine as its step.
        QImage out(frame.cols, frame.rows, QImage::Format_RGB888);
        if (out.isNull()) return ImageError{QString::fromLatin1(ERROR_DECODE), QStringLiteral("out of memory")};
        // cvtColor writes into the image's own rows: same size and type, so it
        // does not reallocate.
        cv::Mat rgb(frame.rows, frame.cols, CV_8UC3, out.bits(), std::size_t(out.bytesPerLine()));
        cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
        return out;
    } catch (const std::exception& e) {
        return ImageError{QString::fromLatin1(ERROR_DECODE), QString::fromLocal8Bit(e.what()).trimmed()};
    } catch (...) {
        return no_frame();
    }
}

}  // namespace plx_hashing
