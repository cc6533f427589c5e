/*
 * Turns a video into signatures: it opens the file through OpenCV, reads a few frames spread over
 * the length and reduces them to hashes and a mean colour. The analysis at the end drives the
 * rest: it checks the capture, reads size, count and rate, and hands over to the sampler, which
 * chooses positioned or sequential reading and gathers samples in a Pass. Frames kept there are
 * then hashed like still images. A capture carries its read position, so a fallback pass needs a
 * fresh one. Helpers may throw; the routines offered outside catch this and return an empty value
 * or a stub.
 */
#include "engine/hashes/image_hashes.h"
#include "core/number_text.h"
#include "engine/video/video_capture.h"

#include "core/capabilities.h"
#include "core/log.h"
#include "core/path_text.h"

#include <QFile>
#include <QFileInfo>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace plx_hashing {
namespace {

using Clock = std::chrono::steady_clock;

// Frame numbers stay exact doubles and fit any integer OpenCV converts them to.
constexpr double MAX_FRAME_NUMBER = 9007199254740992.0;   // 2^53

// Holds a reference to the clock inside the seams, so the seams must outlive it.
class Stopwatch {
public:
    explicit Stopwatch(const VideoSeams& seams) : clock_(seams.clock), start_(now()) {}
    double elapsed_s() const { return std::chrono::duration<double>(now() - start_).count(); }

private:
    Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
    // Must stay declared before start_: members are initialised in declaration order, and start_
    // calls now(), which reads this reference.
    const std::function<Clock::time_point()>& clock_;
    Clock::time_point start_;
};

// A property as a whole number, truncated; 0 for one that is not finite or
// does not fit an int (no frame is that wide).
int whole_property(double v) {
    // Both bounds are exclusive and one past the int range, because the cast truncates:
    // 2147483647.5 still fits, 2147483648.0 does not. Casting a value outside them would be
    // undefined.
    if (!std::isfinite(v) || v <= double(std::numeric_limits<int>::min()) - 1.0 ||
        v >= double(std::numeric_limits<int>::max()) + 1.0)
        return 0;
    return int(v);
}

bool is_seek_unsafe(const QString& path) {
    // An empty path counts as seekable. Lower-casing lets ".OGV" match the set, whose entries must
    // therefore be lower case.
    return !path.isEmpty() &&
           SEEK_UNSAFE_EXTS().contains(plx_const::splitext(path).second.toString().toLower());
}

bool is_regular_file(const QByteArray& native) {
    // stat follows symbolic links, so a link to a regular file passes.
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Ends the whole sampling: _vt_from_cap catches it and returns an empty result, whereas a failed
// read merely skips a position or ends a sequential pass.
struct SampleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The number of hashes doubles as the sample count that the reading loops test. When frames are
// kept, candidates run parallel to the hashes; otherwise they stay empty.
struct Pass {
    std::vector<Hash> hashes;
    std::vector<cv::Mat> candidates;
};

// One sampled frame: its hash, its colour copy and, when keeping frames, its
// reduced copy. The capture reads every frame into one buffer, so a kept frame
// must own its pixels.
void take_sample(const cv::Mat& frame, bool keeping, Pass& pass, std::vector<cv::Mat>* colour_out) {
    const std::optional<Hash> h = _frame_hash8(frame);
    if (!h) throw SampleError("frame hash failed");
    pass.hashes.push_back(*h);
    if (colour_out) {
        // A missing colour copy is tolerated, unlike a missing hash, so colour_out may end up
        // shorter than the hashes.
        cv::Mat c = _colour_frame8(frame);
        if (!c.empty()) colour_out->push_back(std::move(c));
    }
    if (keeping) {
        cv::Mat d = _downscale_frame(frame);
        if (d.empty()) throw SampleError("frame downscale failed");
        // An equal data pointer means the frame was small enough to come back unreduced, sharing
        // the capture's buffer; the next read could overwrite it. A resized frame already has its
        // own pixels.
        if (d.data == frame.data) d = d.clone();
        pass.candidates.push_back(std::move(d));
    }
}

void read_sequential(cv::VideoCapture& capture, double fps, double budget_s, bool keeping, Pass& pass,
                     std::vector<cv::Mat>* colour_out, const VideoSeams& seams) {
    // About one sample per second: 29.97 fps gives stride 29, so frames 0, 29, 58; 0.5 fps gives
    // 1. The clamp keeps the stride from being 0, which would break the modulo below, and keeps
    // the cast in range.
    const long long stride =
        fps > 0 ? static_cast<long long>(std::clamp(std::floor(fps), 1.0, MAX_FRAME_NUMBER)) : VT_UNKNOWN_RATE_STRIDE;
    const Stopwatch watch(seams);
    cv::Mat frame;
    // The budget is tested before every read, skipped frames included, and has no minimum number
    // of samples here.
    for (long long i = 0; pass.hashes.size() < std::size_t(VT_SAMPLE_TARGET) && watch.elapsed_s() < budget_s; ++i) {
        if (!capture.read(frame) || frame.empty()) break;
        if (i % stride == 0) take_sample(frame, keeping, pass, colour_out);
    }
}

void read_positioned(cv::VideoCapture& capture, const std::vector<double>& positions, double budget_s, bool keeping,
                     Pass& pass, std::vector<cv::Mat>* colour_out, const VideoSeams& seams) {
    const Stopwatch watch(seams);
    cv::Mat frame;
    for (double position : positions) {
        const double elapsed = watch.elapsed_s();
        // With a 4 s budget, the pass stops after 4 s if it has 6 samples, and after 12 s whatever
        // it has. Both tests share one clock reading.
        if (elapsed > budget_s && pass.hashes.size() >= std::size_t(VT_MIN_SAMPLES_PAST_BUDGET)) break;
        if (elapsed > VT_HARD_BUDGETS * budget_s) break;
        capture.set(cv::CAP_PROP_POS_FRAMES, position);
        // A position that cannot be read is passed over, since later ones may still work.
        if (!capture.read(frame) || frame.empty()) continue;
        take_sample(frame, keeping, pass, colour_out);
    }
}

// Call it from inside a catch block: the bare throw rethrows the exception being handled, and with
// none it would terminate the program.
QString error_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what()).trimmed();
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

const plx_const::ExtSet& SEEK_UNSAFE_EXTS() {
    static const plx_const::ExtSet exts{".ogv"};
    return exts;
}

// ---- captures ------------------------------------------------------------------

std::unique_ptr<cv::VideoCapture> open_video_capture(const QString& path) {
    static std::once_flag quiet;
    // The log level is process-wide and several threads may open captures at once, hence the
    // single guarded call.
    std::call_once(quiet, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR); });
    auto capture = std::make_unique<cv::VideoCapture>();
    // FFmpeg reads a name that does not start with "/" as a possible URL
    // ("name:rest"), so it always gets the absolute path.
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // A NUL inside the name would cut it short for stat and FFmpeg, which would then see a
    // different path.
    if (path.isEmpty() || native.contains('\0') || !is_regular_file(native)) return capture;
    try {
        // The timeouts go in as open parameters because the open itself can stall; setting them
        // afterwards would be too late for it.
        capture->open(std::string(native.constData(), std::size_t(native.size())), cv::CAP_FFMPEG,
                      {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, VIDEO_OPEN_TIMEOUT_MS, cv::CAP_PROP_READ_TIMEOUT_MSEC,
                       VIDEO_READ_TIMEOUT_MS});
    } catch (...) {
        capture->release();
    }
    return capture;
}

std::unique_ptr<cv::VideoCapture> open_capture_with(const VideoSeams& seams, const QString& path) {
    std::unique_ptr<cv::VideoCapture> capture = seams.open_capture ? seams.open_capture(path) : open_video_capture(path);
    // A null from the seam becomes a closed capture, so callers can dereference the result and
    // just ask isOpened().
    return capture ? std::move(capture) : std::make_unique<cv::VideoCapture>();
}

// May be called repeatedly: the pointer is null afterwards, so the destructor does nothing more.
// The operators must not be used after it. Exceptions are swallowed because one leaving a noexcept
// function would terminate.
void CaptureHold::release() noexcept {
    if (!capture_) return;
    try {
        capture_->release();
    } catch (...) {
    }
    capture_.reset();
}

bool _capture_has_video(const cv::VideoCapture& capture) {
    try {
        return whole_property(capture.get(cv::CAP_PROP_FRAME_WIDTH)) > 0 &&
               whole_property(capture.get(cv::CAP_PROP_FRAME_HEIGHT)) > 0;
    } catch (...) {
        return false;
    }
}

// ---- frames ---------------------------------------------------------------------

std::optional<Hash> _frame_hash8(const cv::Mat& frame) {
    try {
        if (frame.empty() || frame.depth() != CV_8U || frame.channels() != 3) return std::nullopt;
        cv::Mat grey, small;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, small, cv::Size(8, 8), 0, 0, cv::INTER_AREA);
        int sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) sum += small.at<std::uint8_t>(y, x);
        // v > sum / 64, compared exactly.
        Hash h = 0;
        // Multiplying by 64 avoids a rounded mean: with sum 6400 (mean 100), 100 gives 6400 and a
        // 0 bit, 101 gives 6464 and a 1 bit. A uniform frame hashes to 0. The top left value lands
        // in bit 63.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) h = (h << 1) | Hash(int(small.at<std::uint8_t>(y, x)) * 64 > sum);
        return h;
    } catch (...) {
        return std::nullopt;
    }
}

cv::Mat _colour_frame8(const cv::Mat& frame) {
    try {
        if (frame.empty() || frame.dims != 2 || frame.channels() != 3) return {};
        cv::Mat out;
        cv::resize(frame, out, cv::Size(8, 8), 0, 0, cv::INTER_AREA);
        return out;
    } catch (...) {
        return {};
    }
}

std::optional<std::array<double, 3>> _mean_rgb(const std::vector<cv::Mat>& samples) {
    try {
        if (samples.empty()) return std::nullopt;
        double sum[3] = {0, 0, 0};
        for (const cv::Mat& s : samples) {
            // One unusable sample voids the whole mean rather than being left out.
            if (s.empty() || s.channels() != 3) return std::nullopt;
            const cv::Scalar m = cv::mean(s);
            for (int c = 0; c < 3; ++c) sum[c] += m[c];
        }
        const double n = double(samples.size());
        // Channels are stored blue, green, red, so the indices run backwards to return red first.
        return std::array<double, 3>{plx_const::round_one_decimal(sum[2] / n), plx_const::round_one_decimal(sum[1] / n),
                                     plx_const::round_one_decimal(sum[0] / n)};
    } catch (...) {
        return std::nullopt;
    }
}

bool _frame_is_flat(const cv::Mat& frame) {
    // A frame that cannot be judged counts as not flat.
    if (frame.empty() || frame.dims != 2 || frame.depth() != CV_8U) return false;
    const int channels = frame.channels();
    int lo = 255, hi = 0;
    for (int y = 0; y < frame.rows; y += 8) {
        const std::uint8_t* row = frame.ptr<std::uint8_t>(y);
        for (int x = 0; x < frame.cols; x += 8)
            for (int c = 0; c < channels; ++c) {
                // Channels are interleaved, and one range covers them all: a uniform pure blue
                // frame spans 0 to 255 and is not flat.
                const int v = row[std::size_t(x) * std::size_t(channels) + std::size_t(c)];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    }
    return hi - lo < 12;
}

cv::Mat _downscale_frame(const cv::Mat& frame, int long_edge) {
    try {
        if (frame.empty() || long_edge < 1) return frame;
        const int longer = std::max(frame.cols, frame.rows);
        // Returns a header on the same pixels, not a copy; take_sample clones it for that reason.
        if (longer <= long_edge) return frame;
        const double scale = double(long_edge) / double(longer);
        // 640 × 360 at 320 gives scale 0.5 and 320 × 180. For 6400 × 10 the height would truncate
        // to 0, which resize rejects, so it is held at 1.
        const int w = std::max(1, int(frame.cols * scale)), h = std::max(1, int(frame.rows * scale));
        cv::Mat out;
        cv::resize(frame, out, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        return out;
    } catch (...) {
        return {};
    }
}

// ---- sampling -------------------------------------------------------------------

std::vector<double> vt_positions(double total, double fps) {
    const double d = total / fps;
    // 3000 frames at 25 fps last 120 s, so the step is 5 s and the positions are 0, 125, 250 and
    // so on. Videos of up to 24 s use a step of 1 s.
    const double step = std::max(1.0, d / double(VT_SAMPLE_TARGET));
    const double last = std::floor(d / step);
    // d / step ≤ 24 by construction; anything else is a length that is no number.
    if (!(last >= 0.0 && last <= double(VT_SAMPLE_TARGET))) return {};
    std::vector<double> out;
    for (int i = 0; i <= int(last); ++i) {
        const double p = std::floor(double(i) * step * fps);
        // The last step can land on the end itself, one past the last frame: in the 3000-frame
        // example i = 24 gives 3000 and is dropped, leaving 24 positions.
        if (p < total) out.push_back(p);
    }
    if (out.empty()) out.push_back(0.0);
    return out;
}

std::vector<std::size_t> vt_kept_indices(std::size_t n, int keep) {
    // A negative keep counts as 0. With n = 0, k is 0 too, so the loop never evaluates n - 1,
    // which would wrap around.
    const std::size_t k = std::min(n, std::size_t(std::max(keep, 0)));
    std::vector<std::size_t> out;
    for (std::size_t x = 0; x < k; ++x) {
        // nearbyint in the default rounding mode: halves to even.
        const auto i = std::size_t(std::nearbyint(double(x * (n - 1)) / double(std::max<std::size_t>(1, k - 1))));
        if (out.empty() || out.back() != i) out.push_back(i);
    }
    return out;
}

VtSampling _vt_from_cap(cv::VideoCapture& capture, double total, double fps, double budget_s, int keep_frames,
                        const QString& path, std::vector<cv::Mat>* colour_out, const VideoSeams& seams) {
    try {
        // A rate that is not finite becomes 0 and leads to a sequential pass with the fixed
        // stride, while an infinite total is cut to 2^53 and can still be positioned.
        if (!std::isfinite(fps)) fps = 0.0;
        if (std::isnan(total)) total = 0.0;
        total = std::min(total, MAX_FRAME_NUMBER);
        const bool keeping = keep_frames > 0;
        Pass pass;
        if (total < 2 || fps <= 0 || is_seek_unsafe(path)) {
            read_sequential(capture, fps, budget_s, keeping, pass, colour_out, seams);
        } else {
            const std::vector<double> positions = vt_positions(total, fps);
            if (positions.empty()) throw SampleError("no finite length");
            read_positioned(capture, positions, budget_s, keeping, pass, colour_out, seams);
            // One positioned sample is enough to prevent the fallback. The second pass starts its
            // own stopwatch, so time spent on the first does not count against it.
            if (pass.hashes.empty() && !path.isEmpty()) {
                // Containers whose index is broken or missing often cannot be
                // positioned at all but still play from the start.
                CaptureHold second(open_capture_with(seams, path));
                if (colour_out) colour_out->clear();
                Pass sequential;
                read_sequential(*second, fps, budget_s, keeping, sequential, colour_out, seams);
                if (!sequential.hashes.empty()) pass = std::move(sequential);
            }
        }
        VtSampling out;
        // A single sample gives null hashes, yet its frame can still be kept.
        if (pass.hashes.size() >= 2) out.hashes = std::move(pass.hashes);
        // The indices are unique, so no candidate is moved from twice.
        for (std::size_t i : vt_kept_indices(pass.candidates.size(), keep_frames))
            out.kept.push_back(std::move(pass.candidates[i]));
        return out;
    } catch (...) {
        // Colour copies already appended to colour_out stay there after a failure.
        return {};
    }
}

// ---- the analysis branch ----------------------------------------------------------

std::variant<VideoSignatures, VideoStub> analyze_video(const QString& path, bool find_similar,
                                                       const VideoSeams& seams) {
    // Declared outside the try so that the handler can return the size read before a failure.
    VideoStub stub;
    try {
        if (!plx_const::capabilities().HAS_OPENCV) throw std::runtime_error("OpenCV is not available");
        CaptureHold capture(open_capture_with(seams, path));
        if (!capture->isOpened()) return VideoStub{0, 0, QString::fromLatin1(VIDEO_NOT_OPENED_REASON)};
        if (!_capture_has_video(*capture)) return VideoStub{0, 0, QString::fromLatin1(VIDEO_NO_STREAM_REASON)};

        VideoSignatures out;
        out.width = stub.width = whole_property(capture->get(cv::CAP_PROP_FRAME_WIDTH));
        out.height = stub.height = whole_property(capture->get(cv::CAP_PROP_FRAME_HEIGHT));
        const std::optional<double> raw = usable_frame_count(capture->get(cv::CAP_PROP_FRAME_COUNT));
        const double fps_property = capture->get(cv::CAP_PROP_FPS);
        const double fps_meta = fps_property == 0.0 ? 0.0 : fps_property;
        const double secs = fps_meta > 0 && raw ? *raw / fps_meta : 0.0;
        // A tiny claimed rate would make the length infinite, which no report
        // or store can hold; it is as unusable as a missing one.
        out.video_secs = std::isfinite(secs) ? secs : 0.0;
        // Returning here leaves the temporal and colour lists null, which tells "not asked for"
        // from "nothing found".
        if (!find_similar) return out;

        // A missing rate is taken as 30 for sampling, while the reported duration stays 0.0. An
        // unusable count becomes 1, which is below 2 and so forces sequential reading.
        const double fps = fps_property == 0.0 ? 30.0 : fps_property;
        const double total = raw ? std::floor(std::min(*raw, MAX_FRAME_NUMBER)) : 1.0;
        std::vector<cv::Mat> colours;
        VtSampling sampled = _vt_from_cap(*capture, total, fps, VT_BUDGET_S, VT_KEEP_FRAMES, path, &colours, seams);
        // The decoder is no longer needed, and the kept frames own their pixels, so it is freed
        // before the hashing.
        capture.release();

        // The sampler returns hashes from 2 samples on, but 4 are needed here: 3 samples give an
        // empty list, not a null one.
        out.video_temporal = sampled.hashes && sampled.hashes->size() >= std::size_t(VT_MIN_TEMPORAL)
                                 ? plx_models::HashList(*sampled.hashes)
                                 : plx_models::HashList::empty_list();
        std::vector<Hash> phashes, dhashes;
        for (const cv::Mat& frame : sampled.kept) {
            cv::Mat rgb;
            // Kept frames are in blue, green, red order; without the swap, red and blue would
            // trade places in the grey conversion.
            cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
            const GreyImage grey = grey_of_rgb(rgb.ptr<std::uint8_t>(0), rgb.cols, rgb.rows,
                                               std::ptrdiff_t(rgb.step[0]), 3);
            const std::optional<Hash> p = _phash_int(grey), d = _dhash_int(grey);
            if (!p || !d) continue;   // the two lists stay parallel
            phashes.push_back(*p);
            dhashes.push_back(*d);
        }
        out.phash_ints = plx_models::HashList(phashes);
        out.dhash_ints = plx_models::HashList(dhashes);
        const std::optional<std::array<double, 3>> rgb = _mean_rgb(colours);
        out.video_color = rgb ? plx_models::RealList({(*rgb)[0], (*rgb)[1], (*rgb)[2]}) : plx_models::RealList::empty_list();
        return out;
    } catch (...) {
        PLX_DEBUG("video analyze failed for '%1': %2", path, error_text());
        stub.reason.clear();
        return stub;
    }
}

}  // namespace plx_hashing
