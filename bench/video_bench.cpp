// Signing a video as the per-file analysis does (similarity on), on one core,
// over one minute of 1080p H.264 written through OpenCV's FFmpeg writer:
// once with the encoder's default keyframe interval (x264: 250 frames) and
// once with a keyframe every second (a hard cut every 30 frames, which x264
// turns into a keyframe).
//
//   floor   bare positioned reads of the frames the signing read, in the
//           same run: open a capture, position, read; no hashing
//   sign    analyze_video(path, find_similar = true)
// Counters: floor_ms, sign_ms, sign_floor (target ≤ 1.2), samples (frames
// the signing read within its budget, on average), keyframes.
// BM_SequentialDecode: every frame of the clip in order, for context.
// BM_Sign4kPeakHeap: the heap growth while signing a 4K clip and while
// reading the same frames bare, in full 4K frames (3840 × 2160 × 3 bytes):
// what signing adds beyond the decoder's own frames is the difference.
//
// The clips are written once into $TMPDIR/plx_video_bench_3 and reused.

#include "engine/video/video_capture.h"
#include "engine/video/video_signatures.h"

#include "heap_meter.h"
#include "engine/video/video_fixtures.h"

#include <QDir>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sched.h>

namespace {

constexpr int FPS = 30;
const cv::Size HD(1920, 1080), UHD(3840, 2160);

// A wide soft texture of `seed` that frames pan across.
cv::Mat texture(unsigned seed, cv::Size frame) {
    cv::Mat small(frame.height / 16, frame.width * 2 / 16, CV_8UC3);
    cv::RNG(seed).fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(small, small, cv::Size(0, 0), 2.0);
    cv::Mat big;
    cv::resize(small, big, cv::Size(frame.width * 2, frame.height), 0, 0, cv::INTER_CUBIC);
    return big;
}

// Frame i of a clip: the texture panned by 6 pixels a frame, with its
// number written small on it; with `cut_every`, a new texture every that
// many frames, every other one in negative so that the encoder cannot miss
// the cut (a large caption shared across cuts hides some from x264).
std::function<cv::Mat(int)> panning(cv::Size size, int cut_every) {
    auto current = std::make_shared<std::pair<int, cv::Mat>>(-1, cv::Mat());
    return [size, cut_every, current](int i) {
        const int scene = cut_every > 0 ? i / cut_every : 0;
        if (current->first != scene) {
            cv::Mat t = texture(unsigned(100 + scene), size);
            if (scene % 2 == 1) cv::bitwise_not(t, t);
            *current = {scene, t};
        }
        cv::Mat frame = current->second(cv::Rect((i * 6) % size.width, 0, size.width, size.height)).clone();
        cv::putText(frame, std::to_string(i), cv::Point(size.width / 10, size.height / 2), cv::FONT_HERSHEY_SIMPLEX,
                    size.height / 480.0, cv::Scalar(255, 255, 255), size.height / 240);
        return frame;
    };
}

struct Clip {
    QString path;
    int keyframes = 0;
};

int count_keyframes(const QString& path) {
    cv::VideoCapture raw(QFile::encodeName(path).toStdString(), cv::CAP_FFMPEG, {cv::CAP_PROP_FORMAT, -1});
    cv::Mat packet;
    int keys = 0;
    while (raw.read(packet)) keys += raw.get(cv::CAP_PROP_LRF_HAS_KEY_FRAME) != 0 ? 1 : 0;
    return keys;
}

const Clip& clip(const std::string& name) {
    static std::map<std::string, Clip> clips;
    auto found = clips.find(name);
    if (found != clips.end()) return found->second;
    const QString dir = QDir::tempPath() + QStringLiteral("/plx_video_bench_3");
    QDir().mkpath(dir);
    Clip c{dir + u'/' + QString::fromStdString(name) + QStringLiteral(".mp4")};
    if (!QFileInfo(c.path).isFile() || QFileInfo(c.path).size() == 0) {
        const QString part = c.path + QStringLiteral(".part.mp4");
        bool ok = false;
        if (name == "minute_default") ok = plx_test::write_clip(part, "avc1", FPS, 60 * FPS, HD, panning(HD, 0));
        if (name == "minute_keyframe_1s") ok = plx_test::write_clip(part, "avc1", FPS, 60 * FPS, HD, panning(HD, FPS));
        if (name == "uhd_5s") ok = plx_test::write_clip(part, "avc1", FPS, 5 * FPS, UHD, panning(UHD, 0));
        if (!ok || !QFile::rename(part, c.path)) std::abort();
    }
    c.keyframes = count_keyframes(c.path);
    return clips.emplace(name, c).first->second;
}

// While it lives, the calling thread runs on the one processor it was on
// when the first benchmark started; FFmpeg's decoder threads, made when a
// capture opens, inherit that. The benchmarks that follow in the same
// executable get their processors back.
class OneCore {
public:
    OneCore() {
        static const int cpu = sched_getcpu();
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() { sched_setaffinity(0, sizeof before_, &before_); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t before_{};
};

double seconds_of(const std::function<void()>& step) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The floor: open and read the first `samples` positions the signing uses.
void bare_positioned_reads(const QString& path, std::size_t samples) {
    plx_hashing::CaptureHold capture(plx_hashing::open_video_capture(path));
    const double count = capture->get(cv::CAP_PROP_FRAME_COUNT), fps = capture->get(cv::CAP_PROP_FPS);
    const std::vector<double> positions = plx_hashing::vt_positions(count, fps);
    cv::Mat frame;
    for (std::size_t i = 0; i < positions.size() && i < samples; ++i) {
        capture->set(cv::CAP_PROP_POS_FRAMES, positions[i]);
        if (!capture->read(frame)) std::abort();
        benchmark::DoNotOptimize(frame.data);
    }
}

std::size_t sign(const QString& path) {
    const auto result = plx_hashing::analyze_video(path, true);
    const auto* v = std::get_if<plx_hashing::VideoSignatures>(&result);
    if (!v || v->phash_ints.size() != 5) std::abort();
    return v->video_temporal.size();
}

void BM_SignMinute1080p(benchmark::State& state, const std::string& name) {
    const Clip& c = clip(name);
    const OneCore one_core;
    sign(c.path);   // warms the file cache
    double floor = 0, signing = 0, samples = 0;
    for (auto _ : state) {
        // The budget decides how many frames a signing reads, and the load
        // of the machine moves that: each floor reads what its signing read.
        std::size_t got = 0;
        const double t = seconds_of([&] { got = sign(c.path); });
        floor += seconds_of([&] { bare_positioned_reads(c.path, got); });
        signing += t;
        samples += double(got);
        state.SetIterationTime(t);
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["sign_ms"] = signing / n * 1e3;
    state.counters["sign_floor"] = signing / floor;
    state.counters["samples"] = samples / n;
    state.counters["keyframes"] = c.keyframes;
}
BENCHMARK_CAPTURE(BM_SignMinute1080p, default_keyframes, std::string("minute_default"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK_CAPTURE(BM_SignMinute1080p, keyframe_every_second, std::string("minute_keyframe_1s"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_SequentialDecode(benchmark::State& state, const std::string& name) {
    const Clip& c = clip(name);
    const OneCore one_core;
    int frames = 0;
    double wall = 0;
    for (auto _ : state) {
        wall += seconds_of([&] {
            plx_hashing::CaptureHold capture(plx_hashing::open_video_capture(c.path));
            cv::Mat frame;
            frames = 0;
            while (capture->read(frame)) ++frames;
        });
    }
    state.counters["frames"] = frames;
    state.counters["frames_per_s"] = double(frames) * double(state.iterations()) / wall;
}
BENCHMARK_CAPTURE(BM_SequentialDecode, default_keyframes, std::string("minute_default"))
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SequentialDecode, keyframe_every_second, std::string("minute_keyframe_1s"))
    ->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Sign4kPeakHeap(benchmark::State& state) {
    const Clip& c = clip("uhd_5s");
    const OneCore one_core;
    const double full_frame = 3840.0 * 2160.0 * 3.0;
    std::int64_t sign_peak = 0, floor_peak = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        std::int64_t before = plx_bench::heap_in_use();
        plx_bench::reset_heap_peak();
        samples = sign(c.path);
        sign_peak = std::max(sign_peak, plx_bench::heap_peak() - before);
        before = plx_bench::heap_in_use();
        plx_bench::reset_heap_peak();
        bare_positioned_reads(c.path, samples);
        floor_peak = std::max(floor_peak, plx_bench::heap_peak() - before);
    }
    state.counters["samples"] = double(samples);
    state.counters["sign_peak_frames"] = double(sign_peak) / full_frame;
    state.counters["floor_peak_frames"] = double(floor_peak) / full_frame;
    state.counters["added_frames"] = double(sign_peak - floor_peak) / full_frame;
    state.counters["sign_peak_mb"] = double(sign_peak) / (1 << 20);
}
BENCHMARK(BM_Sign4kPeakHeap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
