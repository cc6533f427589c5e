// The video signature routines on fake captures and synthetic signatures:
// where a sampling reads, when its budgets stop it, which frames it keeps,
// how hostile properties are handled, and the two temporal similarities.

#include "engine/video/video_capture.h"
#include "engine/decode/video_frame.h"
#include "engine/video/video_signatures.h"

#include "core/log.h"
#include "video_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

using namespace plx_hashing;
using plx_test::CaptureLog;
using plx_test::FakeClock;
using plx_test::FakeVideo;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Each value is computed from its index instead of by repeated adding, so no rounding error builds
// up and the tests can compare whole lists with ==.
std::vector<double> every(double from, double step, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(from + step * i);
    return out;
}

// ---- numbers of a video -----------------------------------------------------------

TEST(VideoNumbers, UsableFrameCountKeepsOnlyFiniteCountsOfOneOrMore) {
    // The lower bound of 1 is inclusive, and a fractional count such as 2.5 passes through
    // unrounded.
    EXPECT_EQ(usable_frame_count(300), 300.0);
    EXPECT_EQ(usable_frame_count(1), 1.0);
    EXPECT_EQ(usable_frame_count(2.5), 2.5);
    for (double bad : {0.0, 0.5, -5.0, NaN, INF, -INF}) EXPECT_FALSE(usable_frame_count(bad)) << bad;
}

TEST(VideoNumbers, StepsAndSpans) {
    // The expected steps fit duration / 24 with a floor of one second: 10 / 24 is below 1 and
    // gives 1, 240 / 24 gives 10.
    EXPECT_EQ(_vt_step_for(10), 1.0);      // short clips: a sample a second
    EXPECT_EQ(_vt_step_for(240), 10.0);
    EXPECT_EQ(_vt_step_for(7200), 300.0);  // two hours: 24 samples
    // A span is the time from the first sample to the last, (n - 1) steps: 9 × 1 s for ten samples
    // of ten seconds, 23 × 300 s = 6900 for two hours. Zero samples and one sample both span
    // nothing.
    EXPECT_EQ(_vt_span_for(0, 10), 0.0);
    EXPECT_EQ(_vt_span_for(1, 10), 0.0);
    EXPECT_EQ(_vt_span_for(10, 10), 9.0);
    EXPECT_EQ(_vt_span_for(24, 7200), 6900.0);
}

TEST(VideoNumbers, DurationsAreUsableOnlyWhenBothArePositiveNumbers) {
    EXPECT_TRUE(_vt_durations_usable(10.0, 0.5));
    // Each bad value is tried on both sides, so a check that looked at only one of the two
    // durations would fail here.
    for (plx_models::OptReal bad : {plx_models::OptReal(), plx_models::OptReal(0.0), plx_models::OptReal(-1.0),
                                    plx_models::OptReal(NaN), plx_models::OptReal(INF)}) {
        EXPECT_FALSE(_vt_durations_usable(bad, 10.0));
        EXPECT_FALSE(_vt_durations_usable(10.0, bad));
    }
}

struct PositionCase {
    const char* name;
    double total, fps;
    std::vector<double> positions;
};
// Positions are frame numbers: the step in seconds times the rate. 216000 frames at 30 last 7200
// s, so the step is 300 s or 9000 frames; 48 frames at 12 last 4 s, so the step is one second or
// 12 frames. Under a second only frame 0 is left.
const PositionCase POSITION_CASES[] = {
    {"ten_seconds_at_30", 300, 30, every(0, 30, 10)},           // 300 itself is past the end
    {"two_hours_at_30", 216000, 30, every(0, 9000, 24)},        // a sample every 300 s
    {"under_a_second", 15, 30, {0}},
    {"four_seconds_at_12", 48, 12, every(0, 12, 4)},
};
class Positions : public ::testing::TestWithParam<PositionCase> {};
TEST_P(Positions, SpreadOverTheLength) {
    EXPECT_EQ(vt_positions(GetParam().total, GetParam().fps), GetParam().positions);
}
INSTANTIATE_TEST_SUITE_P(Cases, Positions, ::testing::ValuesIn(POSITION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Positions, ClaimedLengthsNeverMakeMoreThanOnePositionPerSample) {
    // Pairs whose quotient leaves the ordinary range: 9e15 / 1e-300 overflows to infinity, 9e15 /
    // 1e300 is nearly zero, and 5e-324 is the smallest positive double. A loop trusting such a
    // duration or step could run without end or fill memory.
    const double cases[][2] = {{9e15, 30},   {9e15, 1e-300}, {2, 1e-300}, {1e300, 1e-300},
                               {9e15, 1e300}, {3, 5e-324},   {9e15, 5e-324}};
    for (const auto& c : cases) {
        const auto p = vt_positions(c[0], c[1]);
        EXPECT_LE(p.size(), std::size_t(VT_SAMPLE_TARGET + 1)) << c[0] << " / " << c[1];
        // Every position must lie before the claimed end, since a frame number equal to the total
        // is already past the last frame.
        for (double x : p) EXPECT_LT(x, c[0]);
    }
}

TEST(KeptFrames, SpreadEvenlyWithHalvesToEven) {
    // Index i of the kept frames is i × (n - 1) / (keep - 1), rounded. Ten candidates and five
    // places give 0, 2.25, 4.5, 6.75 and 9, hence 0, 2, 4, 7, 9; the first and last candidates are
    // both kept. With no more candidates than places, all of them are kept.
    EXPECT_EQ(vt_kept_indices(10, 5), (std::vector<std::size_t>{0, 2, 4, 7, 9}));   // 4.5 → 4
    EXPECT_EQ(vt_kept_indices(6, 5), (std::vector<std::size_t>{0, 1, 2, 4, 5}));    // 1.25, 2.5, 3.75
    EXPECT_EQ(vt_kept_indices(3, 5), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(vt_kept_indices(1, 5), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(vt_kept_indices(0, 5).empty());
    EXPECT_TRUE(vt_kept_indices(10, 0).empty());
}

// ---- frame routines ----------------------------------------------------------------

TEST(VideoFrames, FrameHashSetsBitsStrictlyAboveTheMean) {
    // Left half dark, right half bright: each row reads 00001111.
    cv::Mat frame(64, 64, CV_8UC3, cv::Scalar::all(20));
    // The edge at column 32 is a multiple of 8, so the halves split evenly into four dark and four
    // bright cells a row. The value 0x0F also fixes the bit order: the leftmost cell goes into the
    // highest bit of its byte.
    frame.colRange(32, 64).setTo(cv::Scalar::all(220));
    EXPECT_EQ(_frame_hash8(frame), 0x0F0F0F0F0F0F0F0FULL);
    // A uniform frame: nothing is above its own mean.
    EXPECT_EQ(_frame_hash8(cv::Mat(30, 40, CV_8UC3, cv::Scalar(1, 2, 3))), 0ULL);
    EXPECT_FALSE(_frame_hash8(cv::Mat()));
    EXPECT_FALSE(_frame_hash8(cv::Mat(8, 8, CV_8UC1, cv::Scalar(5))));
}

TEST(VideoFrames, ColourCopiesAndMeanColour) {
    const cv::Mat blue_ish(40, 60, CV_8UC3, cv::Scalar(200, 100, 10));   // B, G, R
    const cv::Mat copy = _colour_frame8(blue_ish);
    ASSERT_EQ(copy.size(), cv::Size(8, 8));
    EXPECT_TRUE(_colour_frame8(cv::Mat(8, 8, CV_8UC1)).empty());
    EXPECT_TRUE(_colour_frame8(cv::Mat()).empty());

    const cv::Mat other(8, 8, CV_8UC3, cv::Scalar(0, 51, 255));
    const auto mean = _mean_rgb({copy, other});
    ASSERT_TRUE(mean);
    // The input is B, G, R and the result R, G, B: red (10 + 255) / 2 = 132.5, green (100 + 51) /
    // 2 = 75.5, blue (200 + 0) / 2 = 100. Three different means make a swapped channel visible.
    EXPECT_EQ(*mean, (std::array<double, 3>{132.5, 75.5, 100.0}));   // red, green, blue
    EXPECT_FALSE(_mean_rgb({}));
}

TEST(VideoFrames, MeanColourRoundsToOneDecimal) {
    // Red means 1, 0 and 0: a third, kept to one decimal.
    const std::vector<cv::Mat> samples = {cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 1)),
                                          cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 0)),
                                          cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 0))};
    EXPECT_EQ(_mean_rgb(samples), (std::array<double, 3>{0.3, 0.0, 0.0}));
}

TEST(VideoFrames, FlatFramesAreJudgedOnEveryEighthPixel) {
    cv::Mat frame(64, 64, CV_8UC3, cv::Scalar::all(100));
    EXPECT_TRUE(_frame_is_flat(frame));
    // This white pixel stays for the rest of the test, so the checks below also show that a pixel
    // off the grid of multiples of 8 has no say.
    frame.at<cv::Vec3b>(3, 3) = cv::Vec3b(255, 255, 255);   // between the sampled pixels
    EXPECT_TRUE(_frame_is_flat(frame));
    // 111 and 112 sit on either side of the limit: a spread of 11 in a channel still counts as
    // flat, 12 does not, and one channel is enough to decide.
    frame.at<cv::Vec3b>(8, 16)[2] = 111;                     // a sampled pixel, one channel, 11 apart
    EXPECT_TRUE(_frame_is_flat(frame));
    frame.at<cv::Vec3b>(8, 16)[2] = 112;                     // 12 apart
    EXPECT_FALSE(_frame_is_flat(frame));
    EXPECT_FALSE(_frame_is_flat(cv::Mat()));
}

TEST(VideoFrames, DownscaleKeepsSmallFramesAndReducesLargeOnes) {
    const cv::Mat small(240, 320, CV_8UC3, cv::Scalar::all(9));
    // The same data pointer means that a small frame comes back as a header on the caller's
    // pixels, not as a copy. Whoever keeps the result while the source buffer is reused has to
    // clone it.
    EXPECT_EQ(_downscale_frame(small).data, small.data);
    // The longer side becomes 320 and the other follows in proportion: 1080 × 320 / 1920 = 180.
    // For the 2 × 5000 frame the short side would be 0.128, which truncates to 0 and is raised to
    // 1.
    EXPECT_EQ(_downscale_frame(cv::Mat(1080, 1920, CV_8UC3)).size(), cv::Size(320, 180));
    EXPECT_EQ(_downscale_frame(cv::Mat(1000, 333, CV_8UC3)).size(), cv::Size(106, 320));   // 106.56 truncated
    EXPECT_EQ(_downscale_frame(cv::Mat(2, 5000, CV_8UC3)).size(), cv::Size(320, 1));        // never 0
}

// ---- sampling a capture -------------------------------------------------------------

struct Sampled {
    // The log and the clock belong to the test's object because the captures made in sample()
    // refer to them, and the test reads the log after those captures are gone.
    CaptureLog log;
    FakeClock clock;
    VtSampling result;
    std::vector<cv::Mat> colours;
};

// Samples a fake capture of `video` as the analysis does, with a fallback
// capture of the same kind when `path` is given.
void sample(Sampled& s, FakeVideo video, double total, double fps, const QString& path = {}, int keep = 5) {
    const VideoSeams seams = plx_test::fake_seams(video, s.log, s.clock);
    // fake_seams puts the clock only into its own copy of the video. The first capture is made
    // directly, so it needs the clock set here, or its reads would take no time and the budget
    // would never run out.
    video.clock = &s.clock;
    // This capture counts as the first one opened. It stays the caller's: _vt_from_cap does not
    // release it, so log.releases counts fallback captures only.
    auto capture = plx_test::make_fake_capture(video, s.log);
    s.result = _vt_from_cap(*capture, total, fps, VT_BUDGET_S, keep, path, &s.colours, seams);
}

// Ids are frame numbers modulo 256, so a frame from 256 on shows up as a small number; frame 270
// reads as 14.
std::vector<int> kept_ids(const VtSampling& r) {
    std::vector<int> ids;
    for (const cv::Mat& f : r.kept) ids.push_back(plx_test::fake_frame_id(f));
    return ids;
}

TEST(VtSampling, TenSecondsAtThirtyReadsOncePerSecondAndKeepsFiveSpreadFrames) {
    Sampled s;
    sample(s, FakeVideo{}, 300, 30);
    EXPECT_EQ(s.log.positions, every(0, 30, 10));
    ASSERT_TRUE(s.result.hashes);
    EXPECT_EQ(s.result.hashes->size(), 10u);
    EXPECT_EQ(s.colours.size(), 10u);
    // Candidates 0, 2, 4, 7 and 9: the frames at 0, 60, 120, 210 and 270.
    EXPECT_EQ(kept_ids(s.result), (std::vector<int>{0, 60, 120, 210, 14}));   // 270 % 256
}

TEST(VtSampling, KeptFramesOwnTheirPixelsWhenNotReduced) {
    // Frames at or under 320 pixels are kept as read; the capture reuses its
    // buffer for the next read, which must not show through.
    Sampled s;
    sample(s, FakeVideo{}, 300, 30);
    ASSERT_EQ(s.result.kept.size(), 5u);
    EXPECT_NE(s.result.kept[0].data, s.result.kept[1].data);
    // If the kept frames shared the read buffer, the first would show the last frame read, 270,
    // and its id would be 14 instead of 0.
    EXPECT_EQ(plx_test::fake_frame_id(s.result.kept[0]), 0);
}

TEST(VtSampling, LongVideoStopsAtTheBudgetOnceSixSamplesExist) {
    Sampled s;
    FakeVideo two_hours{.count = 216000, .length = 216000, .seconds_per_read = 1.0};
    sample(s, two_hours, 216000, 30);
    // The budget is 4 s and each read costs one, so time is up after the fourth read. Sampling
    // still goes on to the sixth, since a pass with too few samples may overrun the budget, up to
    // three times its length.
    EXPECT_EQ(s.log.reads, VT_MIN_SAMPLES_PAST_BUDGET);
    ASSERT_TRUE(s.result.hashes);
    EXPECT_EQ(s.result.hashes->size(), 6u);
}

TEST(VtSampling, SlowReadsStopAfterThreeBudgetsEvenWithFewSamples) {
    Sampled s;
    // Samples come slowly, 2.5 s each: fewer than six when three budgets end.
    FakeVideo slow{.count = 216000, .length = 216000, .seconds_per_read = 2.5};
    sample(s, slow, 216000, 30);
    // Reads at t = 0, 2.5, 5, 7.5, 10 and 12.5 (the last start under 12 s is 10).
    EXPECT_EQ(s.log.reads, 5);
    // The hard stop does not discard what was gathered: five samples, fewer than the six aimed at,
    // still form a signature.
    EXPECT_EQ(s.result.hashes->size(), 5u);
}

TEST(VtSampling, PositionedPassThatReadsNothingFallsBackToASecondCaptureInSequence) {
    Sampled s;
    // Reads fail only on a capture that has been positioned. The first capture therefore gives
    // nothing, while the second, which is never positioned, reads normally; the ten logged
    // positions all come from the first.
    FakeVideo broken_index{.count = 300, .length = 300, .positioned_reads_fail = true};
    sample(s, broken_index, 300, 30, QStringLiteral("/v/clip.mp4"));
    EXPECT_EQ(s.log.positions.size(), 10u);
    EXPECT_EQ(s.log.opened, 2);
    EXPECT_EQ(s.log.releases, 1);   // the second; the first belongs to the caller
    // The second capture is read from its start, a sample every 30 frames.
    ASSERT_TRUE(s.result.hashes);
    EXPECT_EQ(s.result.hashes->size(), 10u);
    EXPECT_EQ(s.colours.size(), 10u);
    // A stride of 30 frames in sequence meets the same frames as the ten positions, so the
    // fallback must keep the same five.
    EXPECT_EQ(kept_ids(s.result), (std::vector<int>{0, 60, 120, 210, 14}));
}

TEST(VtSampling, FallbackPassHasABudgetOfItsOwn) {
    Sampled s;
    // Ten failed reads take 10 s, more than one budget but less than three. With no samples yet,
    // the first pass is allowed to try all its positions before the fallback starts.
    FakeVideo broken_index{.count = 300, .length = 300, .positioned_reads_fail = true, .seconds_per_read = 1.0};
    sample(s, broken_index, 300, 30, QStringLiteral("/v/clip.mp4"));
    // Ten failed positions (10 s), then four sequential reads (frames 0 to 3)
    // before the second budget ends: one sample is no signature.
    EXPECT_EQ(s.log.reads, 14);
    EXPECT_FALSE(s.result.hashes);
    EXPECT_EQ(kept_ids(s.result), (std::vector<int>{0}));
    EXPECT_EQ(s.log.live, 0);
}

TEST(VtSampling, WithoutAPathThereIsNoFallback) {
    Sampled s;
    // The default path is empty, so there is nothing to reopen and the one opened capture is the
    // one sample() made.
    sample(s, FakeVideo{.positioned_reads_fail = true}, 300, 30);
    EXPECT_EQ(s.log.opened, 1);
    EXPECT_FALSE(s.result.hashes);
    EXPECT_TRUE(s.result.kept.empty());
}

struct SequentialCase {
    const char* name;
    double total, fps;
    const char* path;
    std::vector<int> sampled;   // ids of the kept frames (all samples, keep = 24)
};
// The stride is one second of frames with the fraction dropped, so 25.9 gives 25. A rate that is
// zero, NaN or infinite gives a stride of 12 instead. A total of 1 or NaN rules out positioning,
// and so does the .ogv extension, whatever its case.
const SequentialCase SEQUENTIAL_CASES[] = {
    {"unknown_total_samples_a_second", 1, 30, "", {0, 30, 60, 90}},
    {"zero_rate_strides_twelve", 100, 0, "", {0, 12, 24, 36, 48, 60, 72, 84, 96}},
    {"nan_rate_strides_twelve", 100, NaN, "", {0, 12, 24, 36, 48, 60, 72, 84, 96}},
    {"infinite_rate_strides_twelve", 100, INF, "", {0, 12, 24, 36, 48, 60, 72, 84, 96}},
    {"nan_total_is_zero", NaN, 30, "", {0, 30, 60, 90}},
    {"fractional_rate", 1, 25.9, "", {0, 25, 50, 75}},
    {"seek_unsafe_extension", 100, 30, "/v/clip.OGV", {0, 30, 60, 90}},
};
class SequentialSampling : public ::testing::TestWithParam<SequentialCase> {};
TEST_P(SequentialSampling, ReadsFromTheStartWithoutPositioning) {
    Sampled s;
    // Keeping 24 leaves room for every sample of a 100-frame clip, at most nine here, so the kept
    // ids show exactly which frames were sampled.
    sample(s, FakeVideo{.count = 100, .length = 100}, GetParam().total, GetParam().fps,
           QString::fromUtf8(GetParam().path), 24);
    EXPECT_TRUE(s.log.positions.empty());
    EXPECT_EQ(kept_ids(s.result), GetParam().sampled);
    // 100 frames and the one read that fails at the end. The frames between samples are read as
    // well, and as reads cost no time here, the budget plays no part.
    EXPECT_EQ(s.log.reads, 101);   // to the end of the clip
}
INSTANTIATE_TEST_SUITE_P(Cases, SequentialSampling, ::testing::ValuesIn(SEQUENTIAL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VtSampling, SequentialReadingStopsAtTwentyFourSamplesOrTheBudget) {
    Sampled enough;
    // At a rate of 1 every frame is a sample, so the number of reads equals the number of samples
    // and reading must stop right at the target. Keeping 0 frames does not stop the hashes from
    // being made.
    sample(enough, FakeVideo{.count = 0, .length = 100000}, 1, 1, {}, 0);
    EXPECT_EQ(enough.result.hashes->size(), std::size_t(VT_SAMPLE_TARGET));
    EXPECT_EQ(enough.log.reads, VT_SAMPLE_TARGET);

    // A rate that claims a frame count per sample beyond any file: only the
    // budget ends the reading.
    Sampled endless;
    // Eight reads of 0.5 s use up the 4 s budget. With a stride this large only frame 0 is
    // sampled, and one sample makes no signature. The stride also has to survive the conversion
    // from 1e300 to a frame count.
    sample(endless, FakeVideo{.count = 0, .length = 1LL << 60, .seconds_per_read = 0.5}, 1, 1e300, {}, 0);
    EXPECT_EQ(endless.log.reads, 8);
    EXPECT_FALSE(endless.result.hashes);   // one sample only
}

TEST(VtSampling, AReadThatThrowsGivesNullHashesAndNoFrames) {
    Sampled s;
    // The exception does not leave _vt_from_cap; it turns into an empty result, even with a path
    // given for a fallback.
    sample(s, FakeVideo{.throw_on_read = true}, 300, 30, QStringLiteral("/v/clip.mp4"));
    EXPECT_FALSE(s.result.hashes);
    EXPECT_TRUE(s.result.kept.empty());
}

// ---- the analysis branch ------------------------------------------------------------

class LogLines {
public:
    // The handler is added to the process-wide log for the lifetime of this object only. The
    // destructor takes it off again, so later tests do not write into it.
    LogLines() : handler_(std::make_shared<Collector>()) { plx_log::LOG().add_handler(handler_); }
    ~LogLines() { plx_log::LOG().remove_handler(handler_); }
    QStringList lines() const {
        // The lock covers both the copy made here and the append in publish(), so lines can be
        // read while another thread logs.
        std::lock_guard g(handler_->lock);
        return handler_->lines;
    }

private:
    struct Collector : plx_log::Handler {
        // The failure is reported at debug level, so a higher level here could keep the awaited
        // line from arriving.
        plx_log::Level level() const override { return plx_log::Level::Debug; }
        void publish(const plx_log::Record& r) override {
            std::lock_guard g(lock);
            lines << r.message;
        }
        mutable std::mutex lock;
        QStringList lines;
    };
    std::shared_ptr<Collector> handler_;
};

std::variant<VideoSignatures, VideoStub> analyze_fake(const FakeVideo& video, CaptureLog& log, bool similar = true,
                                                      const QString& path = QStringLiteral("/v/clip.mp4")) {
    // The seams point at this local clock, so no capture may outlive the call. That holds because
    // analyze_video returns plain results and has destroyed its captures by then, which the tests
    // check through log.live.
    FakeClock clock;
    return analyze_video(path, similar, plx_test::fake_seams(video, log, clock));
}

TEST(AnalyzeVideo, StubsNameWhyTheCaptureGaveNothing) {
    struct Case {
        const char* name;
        FakeVideo video;
        const char* reason;
    };
    // A height of 0.9 counts as none, so a size has to reach at least one whole pixel. The NaN
    // case makes sure that a comparison which is false for NaN does not let the size through.
    const Case cases[] = {
        {"not_opened", FakeVideo{.opens = false}, VIDEO_NOT_OPENED_REASON},
        {"no_width", FakeVideo{.width = 0}, VIDEO_NO_STREAM_REASON},
        {"no_height", FakeVideo{.height = 0.9}, VIDEO_NO_STREAM_REASON},
        {"nan_size", FakeVideo{.width = NaN, .height = NaN}, VIDEO_NO_STREAM_REASON},
    };
    for (const Case& c : cases) {
        CaptureLog log;
        const auto result = analyze_fake(c.video, log);
        ASSERT_TRUE(std::holds_alternative<VideoStub>(result)) << c.name;
        EXPECT_EQ(std::get<VideoStub>(result).reason, QString::fromLatin1(c.reason)) << c.name;
        EXPECT_EQ(log.live, 0) << c.name;
        // Destroying a capture is not enough: each one must also be released explicitly, even one
        // that never opened.
        EXPECT_EQ(log.releases, log.opened) << c.name;
    }
}

TEST(AnalyzeVideo, AnErrorGivesAStubWithoutReasonAndADebugLine) {
    LogLines lines;
    CaptureLog log;
    const auto result = analyze_fake(FakeVideo{.width = 640, .height = 480, .throw_on_read = true}, log, true,
                                     QStringLiteral("/v/it's.mp4"));
    ASSERT_TRUE(std::holds_alternative<VideoSignatures>(result))
        << "a failing read is a sampling with no samples, not an error";

    // An error outside the sampling: the capture's own property read throws.
    struct Throwing final : cv::VideoCapture {
        bool isOpened() const override { return true; }
        // Width and height read as 64, so the capture passes the stream check, and the throw comes
        // only at the frame count. This puts the error between reading the size and sampling.
        double get(int prop) const override {
            if (prop == cv::CAP_PROP_FRAME_COUNT) CV_Error(cv::Error::StsError, "broken header");
            return 64;
        }
    };
    VideoSeams seams;
    seams.open_capture = [](const QString&) { return std::make_unique<Throwing>(); };
    const auto failed = analyze_video(QStringLiteral("/v/bad.mkv"), true, seams);
    ASSERT_TRUE(std::holds_alternative<VideoStub>(failed));
    const VideoStub stub = std::get<VideoStub>(failed);
    // An empty reason sets an error apart from the stubs for unopened files and missing streams,
    // which name theirs.
    EXPECT_TRUE(stub.reason.isEmpty());
    EXPECT_EQ(stub.width, 64);   // read before the failure
    EXPECT_EQ(stub.height, 64);
    bool found = false;
    for (const QString& l : lines.lines())
        found = found || (l.startsWith(QStringLiteral("video analyze failed for '/v/bad.mkv': ")) &&
                          l.contains(QStringLiteral("broken header")));
    EXPECT_TRUE(found) << lines.lines().join(u'\n').toStdString();
}

TEST(AnalyzeVideo, FullRecordOfATenSecondClip) {
    CaptureLog log;
    const auto result = analyze_fake(FakeVideo{.width = 640, .height = 480}, log);
    ASSERT_TRUE(std::holds_alternative<VideoSignatures>(result));
    const VideoSignatures& v = std::get<VideoSignatures>(result);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
    // 300 frames at 30 a second. All ten samples go into the temporal signature, but only the five
    // kept frames get a phash and a dhash.
    EXPECT_EQ(v.video_secs, plx_models::OptReal(10.0));
    EXPECT_EQ(v.video_temporal.size(), 10u);
    EXPECT_EQ(v.phash_ints.size(), 5u);
    EXPECT_EQ(v.dhash_ints.size(), 5u);
    ASSERT_EQ(v.video_color.size(), 3u);
    EXPECT_EQ(log.live, 0);
    // The positioned pass delivered samples, so no fallback capture was opened and one release is
    // the whole count.
    EXPECT_EQ(log.releases, 1);
}

TEST(AnalyzeVideo, WithoutSimilarityOnlyTheNumbers) {
    CaptureLog log;
    const auto result = analyze_fake(FakeVideo{.count = 90, .fps = 24}, log, false);
    const VideoSignatures& v = std::get<VideoSignatures>(result);
    EXPECT_EQ(v.video_secs, plx_models::OptReal(3.75));
    // Null means that the value was not computed. The hash lists differ: they are present but
    // empty, and the checks below pin that difference.
    EXPECT_TRUE(v.video_temporal.is_null());
    EXPECT_TRUE(v.video_color.is_null());
    EXPECT_TRUE(v.phash_ints.empty() && !v.phash_ints.is_null());
    EXPECT_EQ(log.reads, 0);
    EXPECT_EQ(log.live, 0);
}

TEST(AnalyzeVideo, ZeroRateAssumesThirtyAndZeroCountSamplesFromTheStart) {
    CaptureLog zero_rate;
    const auto a = analyze_fake(FakeVideo{.count = 300, .fps = 0}, zero_rate);
    // The reported duration stays 0 when the rate is unusable; the assumed 30 serves only the
    // sampling, where 300 frames then give ten positions a second apart.
    EXPECT_EQ(std::get<VideoSignatures>(a).video_secs, plx_models::OptReal(0.0));
    EXPECT_EQ(zero_rate.positions, every(0, 30, 10));

    CaptureLog zero_count;
    const auto b = analyze_fake(FakeVideo{.count = 0, .fps = 30, .length = 100}, zero_count);
    EXPECT_EQ(std::get<VideoSignatures>(b).video_secs, plx_models::OptReal(0.0));
    EXPECT_TRUE(zero_count.positions.empty());
    EXPECT_EQ(std::get<VideoSignatures>(b).video_temporal.size(), 4u);   // frames 0, 30, 60, 90
}

TEST(AnalyzeVideo, UnderASecondHasNoTemporalSignatureButOneKeptFrame) {
    CaptureLog log;
    const auto result = analyze_fake(FakeVideo{.count = 15, .length = 15}, log);
    const VideoSignatures& v = std::get<VideoSignatures>(result);
    // 15 frames at 30 last half a second, so only frame 0 is sampled, and one sample makes no
    // signature. The list is empty but not null, unlike the one from an analysis without
    // similarity.
    EXPECT_TRUE(v.video_temporal.empty() && !v.video_temporal.is_null());
    EXPECT_EQ(v.phash_ints.size(), 1u);
    EXPECT_EQ(v.dhash_ints.size(), 1u);
    EXPECT_EQ(v.video_color.size(), 3u);
    EXPECT_NEAR(v.video_secs.value_or(-1), 0.5, 1e-12);
}

TEST(AnalyzeVideo, HostilePropertiesNeverHangAndReleaseEveryCapture) {
    struct Case {
        double count, fps;
    };
    // Each pair breaks a different step: NaN defeats comparisons, 1e300 / 1e-300 overflows to
    // infinity, negative numbers turn the sign, and 9e18 claims far more frames than the 50 that
    // can be read. The size stays at its valid default, so the result must be a signature and not
    // a stub.
    const Case cases[] = {{NaN, NaN},       {INF, 30},    {1e300, 1e-300}, {-5, -30},  {9e18, 30},
                          {300, INF},       {300, -INF},  {1e18, 5e-324},  {2, 1e-300}, {1e300, 1e300},
                          {0.5, 30},        {300, NaN}};
    for (const Case& c : cases) {
        CaptureLog log;
        // Reads cost a second each; every position past the real end fails.
        const auto result = analyze_fake(
            FakeVideo{.count = c.count, .fps = c.fps, .length = 50, .seconds_per_read = 1.0}, log);
        ASSERT_TRUE(std::holds_alternative<VideoSignatures>(result)) << c.count << " / " << c.fps;
        const VideoSignatures& v = std::get<VideoSignatures>(result);
        ASSERT_TRUE(v.video_secs.has_value());
        // count / fps can come out infinite, NaN or negative for these pairs; none of that may
        // reach the stored duration.
        EXPECT_TRUE(std::isfinite(*v.video_secs) && *v.video_secs >= 0) << c.count << " / " << c.fps;
        EXPECT_LE(v.phash_ints.size(), 5u);
        EXPECT_EQ(v.phash_ints.size(), v.dhash_ints.size());
        // At most three budgets positioned and one more in sequence.
        EXPECT_LE(log.reads, 4 * int(VT_BUDGET_S) + 2) << c.count << " / " << c.fps;
        EXPECT_EQ(log.live, 0);
        EXPECT_EQ(log.releases, log.opened);
    }
}

// ---- the representative frame on fake captures ----------------------------------------

// Frames 150 up to `flat_end` are flat grey 77, the rest carry their number.
template <long long flat_end>
cv::Mat flat_middle(long long i) {
    // The limit is a template argument, so each variant is a plain function that the table below
    // can name. The grey 77 doubles as the frame's id and differs from the ids of the frames
    // around the middle, 150 to 181.
    if (i >= 150 && i < flat_end) return cv::Mat(24, 32, CV_8UC3, cv::Scalar::all(77));
    cv::Mat m(24, 32, CV_8UC3, cv::Scalar(double(i % 256), 0, 40));
    // The bright half starts at column 16, which is a sampled column, so a spread of 200 in green
    // keeps these frames from being judged flat.
    m.colRange(16, 32).setTo(cv::Scalar(double(i % 256), 200, 40));
    return m;
}

struct FrameCase {
    const char* name;
    FakeVideo video;
    const char* path;
    int frame_id;                     // blue of the frame's first pixel; -1: "no frame"
    std::vector<double> positions;
    int captures;
};
// The middle of 300 frames is 150. From a flat middle the search looks at up to 30 more frames:
// flat_middle<180> has content at 180, the thirtieth, and it is taken, while flat_middle<181> is
// flat there too, so the middle stays. A failed seek is followed by one to frame 0 on the same
// capture, and only if that fails as well is a second capture opened. An .ogv file is never
// positioned: it is read up to the middle or for 601 reads, so 5000 frames end at frame 600, id
// 88.
const FrameCase FRAME_CASES[] = {
    {"middle", FakeVideo{}, "/v/a.mp4", 150, {150}, 1},
    {"zero_count_starts_at_the_first", FakeVideo{.count = 0}, "/v/a.mp4", 0, {0}, 1},
    {"nan_count_starts_at_the_first", FakeVideo{.count = NaN}, "/v/a.mp4", 0, {0}, 1},
    {"huge_count_falls_back_to_the_first", FakeVideo{.count = 1e300}, "/v/a.mp4", 0, {4.5e15, 0}, 1},
    {"unreadable_middle_falls_back_to_the_first", FakeVideo{.length = 100}, "/v/a.mp4", 0, {150, 0}, 1},
    {"flat_middle_skips_to_content", FakeVideo{.frame_at = flat_middle<160>}, "/v/a.mp4", 160, {150}, 1},
    {"thirty_flat_after_it_keeps_the_middle", FakeVideo{.frame_at = flat_middle<181>}, "/v/a.mp4", 77, {150}, 1},
    {"content_at_the_thirtieth_is_found", FakeVideo{.frame_at = flat_middle<180>}, "/v/a.mp4", 180 % 256, {150}, 1},
    {"flat_then_the_end_keeps_the_middle", FakeVideo{.length = 155, .frame_at = flat_middle<160>}, "/v/a.mp4", 77,
     {150}, 1},
    {"seek_unsafe_reads_to_the_middle", FakeVideo{}, "/v/a.ogv", 150, {}, 1},
    {"seek_unsafe_reads_at_most_601", FakeVideo{.count = 5000, .length = 5000}, "/v/a.OGV", 600 % 256, {}, 1},
    {"seek_unsafe_short_of_the_middle_takes_the_first", FakeVideo{.length = 100}, "/v/a.ogv", 0, {}, 2},
    {"no_positioned_read_takes_the_first", FakeVideo{.positioned_reads_fail = true}, "/v/a.mp4", 0, {150, 0}, 2},
    {"not_opened", FakeVideo{.opens = false}, "/v/a.mp4", -1, {}, 1},
    {"no_stream", FakeVideo{.width = 0}, "/v/a.mp4", -1, {}, 1},
    {"reads_nothing", FakeVideo{.length = 0}, "/v/a.mp4", -1, {150, 0}, 2},
    {"read_throws", FakeVideo{.throw_on_read = true}, "/v/a.mp4", -1, {150}, 1},
};
class FakeFrame : public ::testing::TestWithParam<FrameCase> {};
TEST_P(FakeFrame, PicksTheDocumentedFrameAndReleasesEveryCapture) {
    const FrameCase& c = GetParam();
    CaptureLog log;
    FakeClock clock;
    const auto result = video_representative_frame(QString::fromUtf8(c.path), plx_test::fake_seams(c.video, log, clock));
    if (c.frame_id < 0) {
        ASSERT_TRUE(std::holds_alternative<ImageError>(result));
        EXPECT_EQ(std::get<ImageError>(result).kind, QLatin1String(ERROR_DECODE));
        // A throwing read carries a message of its own, so only the kind of error is compared for
        // that case.
        if (!c.video.throw_on_read) EXPECT_EQ(std::get<ImageError>(result).message, QLatin1String(NO_FRAME_ERROR));
    } else {
        ASSERT_TRUE(std::holds_alternative<QImage>(result));
        const QImage& image = std::get<QImage>(result);
        EXPECT_EQ(image.size(), QSize(32, 24));
        // The red of the default frames is 40, so an image whose channels were not swapped would
        // show 40 here instead of the frame's id.
        EXPECT_EQ(image.pixelColor(0, 0).blue(), c.frame_id);   // channels turned to R, G, B
    }
    EXPECT_EQ(log.positions, c.positions);
    EXPECT_EQ(log.opened, c.captures);
    EXPECT_EQ(log.releases, c.captures);
    EXPECT_EQ(log.live, 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, FakeFrame, ::testing::ValuesIn(FRAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- comparing temporal signatures --------------------------------------------------

// Unrelated 64-bit values (about 32 bits apart): one per second of a scene.
Hash moment(int scene, int second) {
    // The value depends only on scene and second, with unsigned arithmetic that wraps. Two
    // signatures sampled at different steps therefore agree exactly where they touch the same
    // second of the same scene.
    std::uint64_t z = std::uint64_t(scene) * 0x9E3779B97F4A7C15ULL + std::uint64_t(second) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The signature of seconds `from`, `from + step`, … of a scene, with `noise`
// bits flipped in each hash (at most VT_FRAME_BITS still agree).
std::vector<Hash> signature(int scene, double from, double step, int n, int noise = 0) {
    std::vector<Hash> out;
    for (int i = 0; i < n; ++i) {
        Hash h = moment(scene, int(std::lround(from + step * i)));
        // 13 and 64 have no common factor, so up to 64 values of b hit different bits and no flip
        // undoes another: the distance is exactly `noise`. The term i * 7 moves the pattern from
        // hash to hash.
        for (int b = 0; b < noise; ++b) h ^= Hash(1) << ((i * 7 + b * 13) % 64);
        out.push_back(h);
    }
    return out;
}

struct AlignedCase {
    const char* name;
    std::vector<Hash> a;
    plx_models::OptReal secs_a;
    std::vector<Hash> b;
    plx_models::OptReal secs_b;
    double ratio;
    int points;
    double similarity;
};
// The noise of 10 and 11 bits sits on either side of the limit for two hashes to agree, so one bit
// more turns a full match into none. Each excerpt is tried as first and as second argument, as the
// result must not depend on the order. In the last three cases the durations are unusable, which
// gives no aligned points but still a similarity of 1.0.
const AlignedCase ALIGNED_CASES[] = {
    {"same_clip", signature(1, 0, 1, 10), 10.0, signature(1, 0, 1, 10), 10.0, 1.0, 10, 1.0},
    {"same_clip_re_encoded", signature(1, 0, 1, 10), 10.0, signature(1, 0, 1, 10, 10), 10.0, 1.0, 10, 1.0},
    {"too_noisy", signature(1, 0, 1, 10), 10.0, signature(1, 0, 1, 10, 11), 10.0, 0.0, 0, 0.0},
    // A 20 s excerpt from second 10 of a 48 s clip: laid at 10 s it meets
    // every second sample of the long one (10, 12, …, 30).
    {"excerpt_inside", signature(2, 0, 2, 24), 48.0, signature(2, 10, 1, 21), 20.0, 1.0, 11, 1.0},
    {"excerpt_first", signature(2, 10, 1, 21), 20.0, signature(2, 0, 2, 24), 48.0, 1.0, 11, 1.0},
    {"different_scenes", signature(3, 0, 1, 10), 10.0, signature(4, 0, 1, 10), 10.0, 0.0, 0, 0.0},
    // 3 entries over 2 s against 24 over 240 s: less than three long steps.
    {"short_span", signature(5, 0, 1, 3), 2.0, signature(5, 0, 10, 24), 240.0, 0.0, 0, 0.0},
    {"one_entry", signature(6, 0, 1, 1), 1.0, signature(6, 0, 1, 10), 10.0, 0.0, 0, 0.0},
    {"empty", {}, 10.0, signature(6, 0, 1, 10), 10.0, 0.0, 0, 0.0},
    {"unknown_duration", signature(1, 0, 1, 10), std::nullopt, signature(1, 0, 1, 10), 10.0, 0.0, 0, 1.0},
    {"zero_duration", signature(1, 0, 1, 10), 0.0, signature(1, 0, 1, 10), 10.0, 0.0, 0, 1.0},
    {"nan_duration", signature(1, 0, 1, 10), 10.0, signature(1, 0, 1, 10), NaN, 0.0, 0, 1.0},
};
class TemporalAligned : public ::testing::TestWithParam<AlignedCase> {};
TEST_P(TemporalAligned, BestOffsetRatioAndPoints) {
    const AlignedCase& c = GetParam();
    const auto [ratio, points] = _video_temporal_aligned(c.a, c.secs_a, c.b, c.secs_b);
    EXPECT_DOUBLE_EQ(ratio, c.ratio);
    EXPECT_EQ(points, c.points);
    // Without usable durations the similarity lays the lists on each other
    // at whole offsets instead.
    EXPECT_DOUBLE_EQ(_video_temporal_similarity(c.a, c.b, c.secs_a, c.secs_b), c.similarity);
}
INSTANTIATE_TEST_SUITE_P(Cases, TemporalAligned, ::testing::ValuesIn(ALIGNED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TemporalAligned, NeedsFourConsecutiveAgreeingSamples) {
    // Every other sample of b replaced: plenty agree, never four in a row.
    std::vector<Hash> a = signature(7, 0, 1, 12), b = a;
    // The even samples still agree, so half of the points match. The result must nevertheless be
    // zero points and not a ratio of 0.5.
    for (std::size_t i = 1; i < b.size(); i += 2) b[i] = moment(8, int(i));
    EXPECT_EQ(_video_temporal_aligned(a, 12.0, b, 12.0), (std::pair<double, int>{0.0, 0}));
    // Three in four kept: runs of three, still no four.
    b = a;
    // Samples 3, 7 and 11 are replaced, which leaves the runs 0 to 2, 4 to 6 and 8 to 10.
    for (std::size_t i = 3; i < b.size(); i += 4) b[i] = moment(8, int(i));
    EXPECT_EQ(_video_temporal_aligned(a, 12.0, b, 12.0), (std::pair<double, int>{0.0, 0}));
    // A run of four somewhere makes the comparison happen: 6 of 12 points agree.
    b = a;
    // Samples 3, 4, 5, 6, 9 and 11 still agree. The run from 3 to 6 qualifies the offset, and from
    // then on the single matches at 9 and 11 count too: 6 / 12 = 0.5.
    for (std::size_t i : {0, 1, 2, 7, 8, 10}) b[i] = moment(8, int(i));
    EXPECT_EQ(_video_temporal_aligned(a, 12.0, b, 12.0), (std::pair<double, int>{0.5, 12}));
}

struct UntimedCase {
    const char* name;
    std::vector<Hash> a, b;
    double similarity;
};
std::vector<Hash> with_replaced(std::vector<Hash> v, std::size_t i) {
    // Scene 99 appears nowhere else in these cases, so the new hash matches no other sample.
    v[i] = moment(99, int(i));
    return v;
}
// Without durations the shorter list slides along the longer one: 4 entries on 10 have 7 offsets,
// and seconds 6 to 9 fit only at the last. Three entries are too few even when identical. With
// entry 2 replaced, 3 of 4 agree and give 0.75, although no four in a row do.
const UntimedCase UNTIMED_CASES[] = {
    {"three_and_three", signature(1, 0, 1, 3), signature(1, 0, 1, 3), 0.0},
    {"four_at_the_last_of_seven_offsets", signature(1, 6, 1, 4), signature(1, 0, 1, 10), 1.0},
    {"three_of_four_at_the_last_offset", with_replaced(signature(1, 6, 1, 4), 2), signature(1, 0, 1, 10), 0.75},
    {"longer_first", signature(1, 0, 1, 10), signature(1, 3, 1, 5), 1.0},
    {"unrelated", signature(1, 0, 1, 8), signature(2, 0, 1, 8), 0.0},
    {"empty", {}, signature(1, 0, 1, 8), 0.0},
};
class TemporalUntimed : public ::testing::TestWithParam<UntimedCase> {};
TEST_P(TemporalUntimed, BestWholeOffset) {
    EXPECT_DOUBLE_EQ(_video_temporal_similarity(GetParam().a, GetParam().b), GetParam().similarity);
    // Swapping the arguments must change nothing, whichever of the two lists is the longer.
    EXPECT_DOUBLE_EQ(_video_temporal_similarity(GetParam().b, GetParam().a), GetParam().similarity);
}
INSTANTIATE_TEST_SUITE_P(Cases, TemporalUntimed, ::testing::ValuesIn(UNTIMED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
