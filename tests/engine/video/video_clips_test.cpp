// Video signatures and representative frames of real clips written through
// OpenCV's FFmpeg writer, and of files that only pretend to be videos.

#include "engine/analysis/pool_worker_init.h"
#include "engine/decode/video_frame.h"
#include "engine/hashes/image_hashes.h"
#include "engine/video/video_capture.h"
#include "engine/video/video_decoder_threads.h"
#include "engine/video/video_signatures.h"

#include "support/held_fifo.h"
#include "support/temp_tree.h"
#include "video_fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include <unistd.h>

using namespace plx_hashing;
using plx_test::TempTree;

namespace {

// The sample points and frame sizes in the tests below are written out for these dimensions: the
// seam of red_blue.avi falls at column 384 / 2 = 192, and row 108 is half the height.
const cv::Size SIZE(384, 216);

// Decoders as in a pool worker, where the program decodes video; the
// decoder-thread tests set their own limits.
[[maybe_unused]] const bool AS_IN_A_POOL_WORKER = [] {
    // This runs during static initialization, before any test body, so the value is also what
    // ScopedDecoderThreads puts back when a test ends its own limit.
    set_video_decoder_threads(POOL_VIDEO_DECODER_THREADS);
    return true;
}();

// The clips of these tests, each written on first use: every test runs in a
// process of its own and makes only what it reads.
class Clips {
public:
    // One instance serves the whole process, so a clip asked for by several helpers in one test is
    // encoded once.
    static Clips& get() {
        static Clips clips;
        return clips;
    }
    QString path(const char* name) {
        // The file's presence in the tree is the whole cache: a name seen before goes straight
        // back, a new one is encoded by make() first.
        const QString p = tree_.path(QString::fromUtf8(name));
        if (!QFile::exists(p)) make(name, p);
        return p;
    }
    const TempTree& tree() const { return tree_; }

private:
    void make(const std::string& name, const QString& p) {
        // Binds a seed into a frame generator for write_clip. ten.mp4, ten.avi and ten.ogv share
        // seed 1, so they hold the same pictures and differ in encoding alone.
        const auto scene = [](unsigned seed) { return [seed](int i) { return plx_test::scene_frame(i, SIZE, seed); }; };
        bool ok = false;
        if (name == "ten.mp4") ok = plx_test::write_clip(p, "mp4v", 30, 300, SIZE, scene(1));
        if (name == "ten.avi") ok = plx_test::write_clip(p, "MJPG", 30, 300, SIZE, scene(1));   // another codec
        if (name == "ten.ogv") ok = plx_test::write_clip(p, "THEO", 30, 300, SIZE, scene(1));   // sequential only
        // Another seed at the same rate and length, so a low similarity to ten.mp4 comes from the
        // pictures and not from a different duration.
        if (name == "other.mp4") ok = plx_test::write_clip(p, "mp4v", 30, 300, SIZE, scene(5));
        // 15 frames at 30 a second last 0.5 s, and the middle frame is 15 / 2 = 7.
        if (name == "short.mp4") ok = plx_test::write_clip(p, "mp4v", 30, 15, SIZE, scene(1));
        // 48 frames at 12 a second last 4 s. patched_avi() also starts from this clip, so its
        // headers are the valid 48, 1, 12 before they are overwritten.
        if (name == "twelve.avi") ok = plx_test::write_clip(p, "MJPG", 12, 48, SIZE, scene(1));
        if (name == "black_middle.avi")
            ok = plx_test::write_clip(p, "MJPG", 30, 60, SIZE, [](int i) {
                // The middle of 60 frames is index 30, the first black one. Black runs through 34,
                // so 35 is the next frame with content.
                return i >= 30 && i < 35 ? cv::Mat(SIZE, CV_8UC3, cv::Scalar::all(0)) : plx_test::scene_frame(i, SIZE);
            });
        if (name == "red_blue.avi")
            ok = plx_test::write_clip(p, "MJPG", 30, 10, SIZE, [](int) {
                cv::Mat m(SIZE, CV_8UC3, cv::Scalar(0, 0, 255));   // BGR: red
                m.colRange(SIZE.width / 2, SIZE.width).setTo(cv::Scalar(255, 0, 0));
                return m;
            });
        // A name that matches no line above leaves ok false as well, so a mistyped clip name fails
        // here. The failure is not fatal: path() still returns and the test carries on.
        if (!ok) ADD_FAILURE() << "OpenCV's FFmpeg writer cannot write " << name;
    }
    TempTree tree_;
};

// Signatures with time standing still: every sample a clip has is taken,
// however slowly the machine (or a sanitizer build) decodes.
VideoSignatures signatures_of(const QString& path) {
    VideoSeams still;
    // Each reading gives the same time point, so the difference between any two is zero and no
    // elapsed time can build up.
    still.clock = [] { return std::chrono::steady_clock::time_point{}; };
    auto result = analyze_video(path, true, still);
    // A stub is recorded as a failure and replaced by empty signatures, so the caller's own checks
    // go on instead of std::get throwing below.
    if (auto* stub = std::get_if<VideoStub>(&result)) {
        ADD_FAILURE() << path.toStdString() << ": stub " << stub->reason.toStdString();
        return {};
    }
    return std::get<VideoSignatures>(result);
}

// Counts the bit positions in which two hashes differ: 1011 ^ 0010 = 1001, which is a distance of
// 2. Equal hashes give 0.
int distance(Hash a, Hash b) { return std::popcount(a ^ b); }

// ---- signatures ------------------------------------------------------------------------

TEST(VideoClips, TenSecondsAtThirty) {
    const VideoSignatures v = signatures_of(Clips::get().path("ten.mp4"));
    EXPECT_EQ(v.width, 384);
    EXPECT_EQ(v.height, 216);
    EXPECT_EQ(v.video_secs, plx_models::OptReal(10.0));
    // One entry for each second, while the frame hashes below stop at five. The four-second clip
    // further down gives four of each.
    EXPECT_EQ(v.video_temporal.size(), 10u);
    EXPECT_EQ(v.phash_ints.size(), 5u);
    EXPECT_EQ(v.dhash_ints.size(), 5u);
    ASSERT_EQ(v.video_color.size(), 3u);
    // The scene's channels centre on 128 (the top bar pulls them a little).
    for (double c : v.video_color.span()) EXPECT_NEAR(c, 128, 20);
    // Holds when a mean is a whole number of tenths: 127.4 passes, 127.43 does not. Exact
    // comparison is fair here, because a whole number divided by 10 and multiplied by 10 again
    // comes back unchanged in IEEE doubles.
    for (double c : v.video_color.span()) EXPECT_EQ(c * 10, std::round(c * 10));
}

TEST(VideoClips, SignaturesAreTheSameOnEveryRun) {
    const VideoSignatures a = signatures_of(Clips::get().path("ten.mp4"));
    // The clip is not encoded again, so both runs read the same bytes and a difference can come
    // only from decoding or hashing.
    const VideoSignatures b = signatures_of(Clips::get().path("ten.mp4"));
    EXPECT_EQ(a.video_temporal, b.video_temporal);
    EXPECT_EQ(a.phash_ints, b.phash_ints);
    EXPECT_EQ(a.dhash_ints, b.dhash_ints);
    EXPECT_EQ(a.video_color, b.video_color);
}

TEST(VideoClips, OneClipInTwoCodecsAndContainersMatches) {
    const VideoSignatures mp4 = signatures_of(Clips::get().path("ten.mp4"));
    for (const char* name : {"ten.avi", "ten.ogv"}) {
        const VideoSignatures other = signatures_of(Clips::get().path(name));
        ASSERT_EQ(other.video_temporal.size(), 10u) << name;
        // The same scene must reach 0.9 and the unrelated one must stay under 0.5, which leaves a
        // wide gap between a match and a chance likeness.
        EXPECT_GE(_video_temporal_similarity(mp4.video_temporal.span(), other.video_temporal.span(), mp4.video_secs,
                                             other.video_secs),
                  0.9)
            << name;
        // Fatal on purpose: the loop below indexes five hashes and would read past the end of a
        // shorter list.
        ASSERT_EQ(other.phash_ints.size(), 5u) << name;
        for (std::size_t i = 0; i < 5; ++i) {
            // Lossy codecs change the pixels a little, so the hashes of one picture may differ in
            // a few bits and equality would be too strict.
            EXPECT_LE(distance(mp4.phash_ints[i], other.phash_ints[i]), 8) << name << " frame " << i;
            EXPECT_LE(distance(mp4.dhash_ints[i], other.dhash_ints[i]), 10) << name << " frame " << i;
        }
    }
    const VideoSignatures unrelated = signatures_of(Clips::get().path("other.mp4"));
    EXPECT_LT(_video_temporal_similarity(mp4.video_temporal.span(), unrelated.video_temporal.span(), mp4.video_secs,
                                         unrelated.video_secs),
              0.5);
}

TEST(VideoClips, UnderOneSecondKeepsOneFrameAndNoTemporalSignature) {
    const VideoSignatures v = signatures_of(Clips::get().path("short.mp4"));
    // Empty and null mean different things: empty says the clip was sampled but is too short for a
    // temporal signature, null (see WithoutSimilarityNothingIsSampled) says no sampling was asked
    // for.
    EXPECT_TRUE(v.video_temporal.empty() && !v.video_temporal.is_null());
    EXPECT_EQ(v.phash_ints.size(), 1u);
    EXPECT_EQ(v.dhash_ints.size(), 1u);
    EXPECT_EQ(v.video_color.size(), 3u);
    EXPECT_EQ(v.video_secs, plx_models::OptReal(0.5));
}

TEST(VideoClips, TwelveFramesASecond) {
    const VideoSignatures v = signatures_of(Clips::get().path("twelve.avi"));
    EXPECT_EQ(v.video_secs, plx_models::OptReal(4.0));
    EXPECT_EQ(v.video_temporal.size(), 4u);   // frames 0, 12, 24, 36
    EXPECT_EQ(v.phash_ints.size(), 4u);
}

TEST(VideoClips, WithoutSimilarityNothingIsSampled) {
    const auto result = analyze_video(Clips::get().path("ten.mp4"), false);
    // A stub would make std::get throw, which GoogleTest reports as a failure of this test.
    const VideoSignatures& v = std::get<VideoSignatures>(result);
    // The duration does not depend on sampling, so it is present even with similarity off.
    EXPECT_EQ(v.video_secs, plx_models::OptReal(10.0));
    EXPECT_TRUE(v.video_temporal.is_null());
    EXPECT_TRUE(v.video_color.is_null());
    EXPECT_TRUE(v.phash_ints.empty());
}

TEST(VideoClips, CapturesCarryTheTimeOutsAndRefuseWhatIsNoFile) {
    // Unknown open parameters make OpenCV refuse the open, so an opened
    // capture shows the time-outs were taken.
    EXPECT_TRUE(open_video_capture(Clips::get().path("ten.mp4"))->isOpened());
    // A directory, a null string and a missing path must each still yield a capture object, since
    // the result is dereferenced here without a null check; refusal shows as isOpened() being
    // false.
    EXPECT_FALSE(open_video_capture(Clips::get().tree().root())->isOpened());
    EXPECT_FALSE(open_video_capture(QString())->isOpened());
    EXPECT_FALSE(open_video_capture(Clips::get().tree().path(QStringLiteral("missing.mp4")))->isOpened());
}

// ---- the representative frame ---------------------------------------------------------

QImage frame_ok(const QString& path) {
    auto result = video_representative_frame(path);
    // As in signatures_of(), an error is recorded and a null image returned, so a caller that
    // compares two results has to rule out null itself.
    if (auto* error = std::get_if<ImageError>(&result)) {
        ADD_FAILURE() << path.toStdString() << ": " << error->kind.toStdString() << ": " << error->message.toStdString();
        return {};
    }
    return std::get<QImage>(result);
}

int bar_of(const QImage& image) {
    // Wraps the image's own memory without copying, so the view must not outlive the image. The
    // stride is passed because QImage pads rows to four bytes, and the const_cast is there because
    // cv::Mat takes a non-const pointer. The pixels must be three bytes each, as in Format_RGB888.
    const cv::Mat view(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                       std::size_t(image.bytesPerLine()));
    return plx_test::bar_of(view);
}

TEST(RepresentativeFrame, TheMiddleFrame) {
    for (const char* name : {"ten.mp4", "ten.avi", "ten.ogv"}) {
        const QImage frame = frame_ok(Clips::get().path(name));
        EXPECT_EQ(frame.size(), QSize(384, 216)) << name;
        EXPECT_EQ(frame.format(), QImage::Format_RGB888) << name;
        // 300 / 2 = 150, for which the bar stands at 302. Neighbouring frames would give 300 and
        // 304, so a tolerance of 1 still singles out the exact frame.
        EXPECT_NEAR(bar_of(frame), (150 + 1) * 2, 1) << name;
    }
}

TEST(RepresentativeFrame, ABlackMiddleGivesTheFirstFrameWithContentAfterIt) {
    const QImage frame = frame_ok(Clips::get().path("black_middle.avi"));
    // Frame 35 puts the bar at 72. Stepping back to frame 29 instead would give 60 and fail.
    EXPECT_NEAR(bar_of(frame), (35 + 1) * 2, 1);
}

TEST(RepresentativeFrame, ChannelsAreRedGreenBlue) {
    const QImage frame = frame_ok(Clips::get().path("red_blue.avi"));
    // Both points lie far from the seam at column 192, where compression mixes the two colours.
    // Swapped channels would make the left one blue.
    const QColor left = frame.pixelColor(10, 108), right = frame.pixelColor(374, 108);
    // The bounds are loose because MJPG does not keep 255 and 0 exactly.
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);
}

TEST(RepresentativeFrame, UnderOneSecond) {
    EXPECT_NEAR(bar_of(frame_ok(Clips::get().path("short.mp4"))), (7 + 1) * 2, 1);
}

// ---- decoder threads ---------------------------------------------------------------------

class ScopedDecoderThreads {
public:
    // The member initializer reads the old limit before the body sets the new one; the other way
    // round, the destructor would restore n.
    explicit ScopedDecoderThreads(int n) : before_(video_decoder_threads()) { set_video_decoder_threads(n); }
    ~ScopedDecoderThreads() { set_video_decoder_threads(before_); }
    // A copy would restore the limit a second time, possibly after another scope had changed it.
    ScopedDecoderThreads(const ScopedDecoderThreads&) = delete;
    ScopedDecoderThreads& operator=(const ScopedDecoderThreads&) = delete;

private:
    int before_;
};

qsizetype threads_of_this_process() {
    // Linux keeps one directory here for each thread of the process, so the number of entries is
    // the thread count.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Threads that a capture of `path` has added once it has read a frame.
qsizetype threads_added_by_a_capture(const QString& path, int limit) {
    // The limit has to be in place before the capture opens. Declared first, it is also destroyed
    // last, after the capture has closed.
    const ScopedDecoderThreads scoped(limit);
    const qsizetype before = threads_of_this_process();
    CaptureHold capture(open_video_capture(path));
    cv::Mat frame;
    EXPECT_TRUE(capture->read(frame));
    // The count is taken before the locals are destroyed, so the capture and its decoder threads
    // are still alive.
    return threads_of_this_process() - before;
}

TEST(DecoderThreads, TheLimitReachesTheDecoderOfEveryCapture) {
    // MPEG-4 video (mp4v): FFmpeg decodes it in frame threads.
    const QString path = Clips::get().path("ten.mp4");
    // A first capture at the default, so that any thread a first thread start
    // brings along is there before counting.
    threads_added_by_a_capture(path, 0);
    // With a limit of 1 the decoding happens in the calling thread, so nothing is added.
    EXPECT_EQ(threads_added_by_a_capture(path, 1), 0);
    const qsizetype two = threads_added_by_a_capture(path, 2);
    EXPECT_TRUE(two >= 1 && two <= 2) << two;
    // On one or two processors the default could not be told apart from a limit of 2, so the
    // comparison is made on larger machines alone.
    if (::sysconf(_SC_NPROCESSORS_ONLN) > 2) {
        EXPECT_GT(threads_added_by_a_capture(path, 0), 2);   // OpenCV's own choice: one per processor
    }
}

TEST(DecoderThreads, SignaturesAndFramesDoNotDependOnThem) {
    // Decoded in frame threads by default, positioned reads included; stored
    // signatures stay valid whatever a worker's limit.
    const QString path = Clips::get().path("ten.mp4");
    VideoSignatures one, many;
    QImage one_frame, many_frame;
    {
        const ScopedDecoderThreads scoped(1);
        one = signatures_of(path);
        one_frame = frame_ok(path);
    }
    {
        const ScopedDecoderThreads scoped(0);
        many = signatures_of(path);
        many_frame = frame_ok(path);
    }
    EXPECT_EQ(one.video_temporal, many.video_temporal);
    EXPECT_EQ(one.phash_ints, many.phash_ints);
    EXPECT_EQ(one.dhash_ints, many.dhash_ints);
    EXPECT_EQ(one.video_color, many.video_color);
    EXPECT_EQ(one.video_secs, many.video_secs);
    // frame_ok() returns a null image on failure and two null images compare equal, so without
    // this line a double failure would pass the comparison below.
    EXPECT_FALSE(one_frame.isNull());
    EXPECT_EQ(one_frame, many_frame);
}

// ---- hostile files -----------------------------------------------------------------------

void put32(QByteArray& bytes, qsizetype at, std::uint32_t v) {
    ASSERT_GE(at, 0);
    // Copies the value in the machine's byte order at any alignment. AVI fields are little-endian,
    // so this relies on a little-endian machine.
    std::memcpy(bytes.data() + at, &v, 4);
}

// An AVI with its main and stream headers rewritten: total frames, the
// stream's length, its time scale and rate.
QByteArray patched_avi(std::uint32_t frames, std::uint32_t scale, std::uint32_t rate) {
    QByteArray bytes = TempTree::read(Clips::get().path("twelve.avi"));
    const qsizetype avih = bytes.indexOf("avih"), strh = bytes.indexOf("strh");
    // Offsets count from the chunk's four-letter tag: 4 bytes of tag, 4 of size, then the fields.
    // The total frame count sits 16 bytes into avih, hence 24; in strh, scale, rate and length sit
    // at 20, 24 and 32, hence 28, 32 and 40.
    put32(bytes, avih + 24, frames);
    put32(bytes, strh + 40, frames);
    put32(bytes, strh + 28, scale);
    // The frame rate is rate / scale, so the untouched clip has 12 / 1 = 12 frames a second.
    put32(bytes, strh + 32, rate);
    return bytes;
}

// A WAV file of one second of silence: audio only.
QByteArray wav() {
    // The four dots hold the place of the RIFF size, which is known only at the end.
    QByteArray out("RIFF....WAVEfmt ");
    const auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    // A format chunk of 16 bytes: PCM, one channel, 8000 samples a second, 16000 bytes a second, 2
    // bytes a sample, 16 bits.
    u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    out.append("data");
    u32(16000);
    out.append(QByteArray(16000, '\0'));
    // The RIFF size leaves out its own tag and size field: 16044 bytes in all give 16036.
    const std::uint32_t riff = std::uint32_t(out.size() - 8);
    std::memcpy(out.data() + 4, &riff, 4);
    return out;
}

struct HostileCase {
    const char* name;
    // A function rather than the bytes themselves, so a clip is encoded when its case runs and not
    // while the table is built in every test process.
    std::function<QByteArray()> bytes;
    enum { Stub, Signatures } outcome;
};

// The cut MP4 is a stub while the AVI cut to six tenths still plays: FFmpeg by default writes an
// MP4's index at the end, whereas an AVI has its stream headers at the front. The patched cases
// each spoil the count or the rate and leave the frames themselves intact.
const HostileCase HOSTILE_CASES[] = {
    {"zero_length", [] { return QByteArray(); }, HostileCase::Stub},
    {"random_bytes", [] { return plx_test::patterned_bytes(200000, 3); }, HostileCase::Stub},
    {"text", [] { return QByteArray("not a video at all\n").repeated(100); }, HostileCase::Stub},
    {"audio_only", [] { return wav(); }, HostileCase::Stub},
    {"truncated_mp4", [] { return TempTree::read(Clips::get().path("ten.mp4")).left(40000); }, HostileCase::Stub},
    {"truncated_avi", [] {
         const QByteArray b = TempTree::read(Clips::get().path("ten.avi"));
         // Multiplying before dividing keeps the integer arithmetic from rounding 6 / 10 down to
         // 0.
         return b.left(b.size() * 6 / 10);
     }, HostileCase::Signatures},
    {"header_only_avi", [] { return TempTree::read(Clips::get().path("ten.avi")).left(4096); }, HostileCase::Stub},
    {"zero_count", [] { return patched_avi(0, 1, 12); }, HostileCase::Signatures},
    {"huge_count", [] { return patched_avi(0xFFFFFFFF, 1, 12); }, HostileCase::Signatures},
    {"zero_rate", [] { return patched_avi(48, 0, 0); }, HostileCase::Signatures},
    {"huge_rate", [] { return patched_avi(48, 1, 0x7FFFFFFF); }, HostileCase::Signatures},
    {"tiny_rate", [] { return patched_avi(48, 0x7FFFFFFF, 1); }, HostileCase::Signatures},
};

class HostileVideo : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileVideo, GivesTheDocumentedEmptyValues) {
    TempTree tree;
    // Every case gets the .avi ending, even the MP4, WAV and text ones, so the ending says nothing
    // reliable about the content.
    const QString path = tree.write(QString::fromUtf8(GetParam().name) + QStringLiteral(".avi"), GetParam().bytes());
    const auto result = analyze_video(path, true);
    if (GetParam().outcome == HostileCase::Stub) {
        ASSERT_TRUE(std::holds_alternative<VideoStub>(result));
        const QString reason = std::get<VideoStub>(result).reason;
        // Either reason will do, since a bad file may be refused at opening or found to have no
        // video afterwards.
        EXPECT_TRUE(reason == QLatin1String(VIDEO_NOT_OPENED_REASON) || reason == QLatin1String(VIDEO_NO_STREAM_REASON))
            << reason.toStdString();
        const auto frame = video_representative_frame(path);
        ASSERT_TRUE(std::holds_alternative<ImageError>(frame));
        // The frame reader must agree with the analysis and report exactly this kind and message.
        EXPECT_EQ(std::get<ImageError>(frame), (ImageError{QString::fromLatin1(ERROR_DECODE), QStringLiteral("no frame")}));
        return;
    }
    ASSERT_TRUE(std::holds_alternative<VideoSignatures>(result));
    const VideoSignatures& v = std::get<VideoSignatures>(result);
    ASSERT_TRUE(v.video_secs.has_value());
    // A zero rate or scale could turn a plain division into infinity or NaN, so the duration must
    // be finite whatever the headers claim. Zero is allowed.
    EXPECT_TRUE(std::isfinite(*v.video_secs) && *v.video_secs >= 0);
    EXPECT_GE(v.phash_ints.size(), 1u);   // every one of them still plays from its start
    EXPECT_EQ(v.phash_ints.size(), v.dhash_ints.size());
    // A temporal signature is either long enough to compare or left empty; a length in between
    // breaks the rule.
    EXPECT_TRUE(v.video_temporal.empty() || v.video_temporal.size() >= std::size_t(VT_MIN_TEMPORAL));
    EXPECT_EQ(v.video_color.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<QImage>(video_representative_frame(path)));
}

// The case name becomes the test's suffix, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostileVideo, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostileVideo, ANamedPipeIsRefusedWithoutWaitingForIt) {
    TempTree tree;
    const QString path = tree.path(QStringLiteral("pipe.mp4"));
    plx_test::HeldFifo fifo(path);
    ASSERT_TRUE(fifo.ok());
    // Both variants start out holding their success type, so the checks after the call pass only
    // if the lambda has really stored a refusal.
    std::variant<VideoSignatures, VideoStub> result;
    std::variant<QImage, ImageError> frame;
    // Opening a pipe for reading normally blocks until a writer appears, so both entry points have
    // to recognise it without such an open.
    EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] {
        result = analyze_video(path, true);
        frame = video_representative_frame(path);
    }));
    ASSERT_TRUE(std::holds_alternative<VideoStub>(result));
    // Unlike the hostile files above, a pipe has one acceptable reason: it was not opened at all.
    EXPECT_EQ(std::get<VideoStub>(result).reason, QLatin1String(VIDEO_NOT_OPENED_REASON));
    EXPECT_TRUE(std::holds_alternative<ImageError>(frame));
}

}  // namespace
