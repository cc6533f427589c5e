/*
 * Tests the ORB check that decides whether two image files show the same picture. Each file
 * becomes a grey image whose longer side lies between 400 and 1000 pixels, the features of both
 * are compared, and a mirrored pass finds copies that were flipped. Files that cannot be read,
 * claim too many pixels or offer nothing to compare give false and no error. OrbFeatureMemo keeps
 * features between calls, so its verdicts are held against those of calls without a memo, in one
 * thread and in several.
 */
#include "engine/orb/orb_verify.h"

#include "engine/orb/orb_detail.h"
#include "engine/deep/deep_fixtures.h"
#include "engine/decode/image_fixtures.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace plx_hashing;

namespace {

// A single colour has no corners. That does not matter for the size checks, and it serves as the
// case of a readable picture without features.
QImage flat(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(qRgb(90, 140, 60));
    return image;
}

struct SizeCase {
    const char* name;
    int w, h;
    bool jpeg;
    int expected_w, expected_h;   // 0: no input
};
// The half size is tried first. 6000x4000 becomes 3000x2000, then the longer side is cut to 1000
// and the other follows as 2000 * 1000 / 3000 = 666, the fraction dropped. 700x500 would halve to
// 350, under 400, so the full size stays; 300x200 is too small even in full and grows to 400x266.
const SizeCase SIZE_CASES[] = {
    {"photo_6000x4000_reduced_from_half_size", 6000, 4000, true, 1000, 666},
    {"half_size_kept_at_450x300", 900, 600, true, 450, 300},
    {"long_strip_kept_at_1000", 2000, 100, false, 1000, 50},
    {"half_below_400_full_size_kept", 700, 500, false, 700, 500},
    {"small_300x200_enlarged_to_400", 300, 200, false, 400, 266},
    {"tiny_10x3_enlarged_at_least_1", 10, 3, false, 400, 120},
    {"one_pixel_cannot_be_halved", 1, 1, false, 0, 0},
};
class OrbInput : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OrbInput, KeepsTheLongerSideBetween400And1000) {
    plx_test::TempTree tree;
    const SizeCase& c = GetParam();
    const QImage image = flat(c.w, c.h);
    const QString path = tree.write(c.jpeg ? "i.jpg" : "i.png",
                                    c.jpeg ? plx_test::encode_jpeg(image, 80) : plx_test::encode_png(image));
    const auto grey = detail::orb_grey_input(path);
    if (c.expected_w == 0) {
        EXPECT_FALSE(grey) << "no input";
        return;
    }
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->cols, c.expected_w);
    EXPECT_EQ(grey->rows, c.expected_h);
    // One channel of eight bits is the form in which the images are handed to orb_agrees.
    EXPECT_EQ(grey->type(), CV_8UC1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrbInput, ::testing::ValuesIn(SIZE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A scene, a re-encoded and reduced copy, a mirrored copy and an unrelated scene.
struct Scenes {
    plx_test::TempTree tree;
    QString original, copy, mirrored, unrelated;
    Scenes() {
        const QImage scene = plx_test::textured_scene(1600, 1200, 11);
        original = tree.write("original.jpg", plx_test::encode_jpeg(scene, 92));
        copy = tree.write("copy.jpg", plx_test::encode_jpeg(
                                          scene.scaled(1200, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 70));
        // mirrored(true, false) swaps left and right only, and PNG is lossless, so the flip is the
        // one change to the scene's pixels.
        mirrored = tree.write("mirrored.png", plx_test::encode_png(scene.mirrored(true, false)));
        // Size and JPEG quality equal those of the original; only the last argument of
        // textured_scene differs, so a refusal has to come from the content.
        unrelated = tree.write("unrelated.jpg", plx_test::encode_jpeg(plx_test::textured_scene(1600, 1200, 12), 92));
    }
};

TEST(OrbVerify, ConfirmsCopiesAndRefusesAnUnrelatedScene) {
    const Scenes s;
    EXPECT_TRUE(_orb_verify(s.original, s.copy));
    // The verdict must not depend on which file comes first.
    EXPECT_TRUE(_orb_verify(s.copy, s.original));
    EXPECT_TRUE(_orb_verify(s.original, s.original));
    EXPECT_FALSE(_orb_verify(s.original, s.unrelated));
    EXPECT_FALSE(_orb_verify(s.unrelated, s.mirrored));
}

TEST(OrbVerify, MirroredCopyIsConfirmedByTheMirroredPass) {
    const Scenes s;
    // orb_agrees compares the two images as they stand, without a flip. Its refusal shows that the
    // true verdicts below come from the mirrored pass and not from a chance match.
    const auto a = detail::orb_grey_input(s.original), b = detail::orb_grey_input(s.mirrored);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(detail::orb_agrees(*a, *b)) << "the direct pass alone must not see it";
    EXPECT_TRUE(_orb_verify(s.original, s.mirrored));
    EXPECT_TRUE(_orb_verify(s.mirrored, s.original));
}

TEST(OrbVerify, HostileInputIsANoWithoutCrashOrBlocking) {
    plx_test::TempTree tree;
    const QString good = tree.write("good.jpg", plx_test::encode_jpeg(plx_test::textured_scene(800, 600, 3), 90));
    const QByteArray png = plx_test::encode_png(plx_test::textured_scene(64, 48, 2));
    // Opening a FIFO for reading in the ordinary way waits until a writer comes, and none does
    // here, so a careless open would hang the test.
    const QString fifo = tree.path("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The list runs from paths that cannot be opened to pictures that decode but offer too little
    // to compare. The cut PNG keeps 60 bytes, enough for the 8-byte signature and the 25-byte
    // header chunk but not for all the pixels.
    const QString cases[] = {
        tree.path("missing.jpg"),
        tree.write("empty.jpg"),
        tree.write("text.jpg", "these are not pixels"),
        tree.write("cut.png", png.left(60)),
        tree.write("tiny.png", plx_test::encode_png(plx_test::textured_scene(8, 8, 5))),
        tree.write("one_colour.jpg", plx_test::encode_jpeg(flat(2000, 1500), 90)),
        tree.mkdir("folder.jpg"),
        fifo,
        tree.path("photos.zip") + QStringLiteral(">good.jpg"),
    };
    // Each path is tried on both sides, so that a good partner read first cannot hide the failure.
    for (const QString& path : cases) {
        EXPECT_FALSE(_orb_verify(path, good)) << path.toStdString();
        EXPECT_FALSE(_orb_verify(good, path)) << path.toStdString();
    }
}

TEST(OrbVerify, HeaderClaimingTooManyPixelsIsRefusedBeforeDecoding) {
    plx_test::TempTree tree;
    const QByteArray png = plx_test::encode_png(plx_test::textured_scene(64, 48, 2));
    // Only the size in the header is changed. The pixel data is still that of 64x48, so the file
    // stays small while claiming far more.
    const QString huge = tree.write("huge.png", plx_test::with_png_size(png, 20000, 20000));   // 400 megapixels
    // The same rewriting with the true size must still load, which shows that huge is refused for
    // its size and not for a header damaged by the helper.
    const QString fine = tree.write("fine.png", plx_test::with_png_size(png, 64, 48));
    const std::uint64_t before = detail::orb_decode_count();
    EXPECT_FALSE(detail::orb_grey_input(huge));
    EXPECT_EQ(detail::orb_decode_count(), before) << "OpenCV never saw the claim";
    EXPECT_TRUE(detail::orb_grey_input(fine));
    EXPECT_GT(detail::orb_decode_count(), before);
}

// Run under ThreadSanitizer too: every call builds its own detector and matcher.
TEST(OrbVerify, ManyThreadsAtOnceGiveTheSameVerdicts) {
    const Scenes s;
    const std::vector<std::pair<QString, QString>> pairs = {
        {s.original, s.copy}, {s.original, s.mirrored}, {s.original, s.unrelated}, {s.mirrored, s.copy}};
    std::vector<bool> alone;
    // The verdicts of a single thread come first and are the reference for the threads.
    for (const auto& [a, b] : pairs) alone.push_back(_orb_verify(a, b));
    EXPECT_EQ(alone, (std::vector<bool>{true, true, false, true}));

    constexpr int THREADS = 8;
    // Each thread appends to its own inner vector and the outer one keeps its size, so no lock is
    // needed. The threads could not share one vector<bool>, because it packs neighbouring values
    // into the same word.
    std::vector<std::vector<bool>> seen(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                // Thread t starts at pair t and wraps round, so different pairs run side by side.
                // Thread 5 has pair (2 + 5) % 4 = 3 at k = 2, and the check at the end uses the
                // same sum.
                const auto& [a, b] = pairs[(k + std::size_t(t)) % pairs.size()];
                seen[std::size_t(t)].push_back(_orb_verify(a, b));
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < THREADS; ++t)
        for (std::size_t k = 0; k < pairs.size(); ++k)
            EXPECT_EQ(seen[std::size_t(t)][k], alone[(k + std::size_t(t)) % pairs.size()]) << "thread " << t;
}

}  // namespace

namespace {

// Nine pairs over five files, the missing one included. Files come back on both sides, one pair is
// a file with itself, and two hold the missing file.
std::vector<std::pair<QString, QString>> memo_pairs(const Scenes& s, const QString& missing) {
    return {{s.original, s.copy},     {s.original, s.mirrored}, {s.original, s.unrelated},
            {s.mirrored, s.copy},     {s.copy, s.mirrored},     {s.unrelated, s.original},
            {s.original, s.original}, {s.original, missing},    {missing, s.copy}};
}

}  // namespace

// A run's memo answers as _orb_verify does, reading and describing each file
// once for its plain and once at most for its mirrored features, however many
// pairs it is in.
TEST(OrbFeatureMemo, SameVerdictsWithEachFileReadAtMostTwice) {
    const Scenes s;
    const QString missing = s.tree.path("missing.jpg");
    const auto pairs = memo_pairs(s, missing);
    OrbFeatureMemo memo;
    for (const auto& [a, b] : pairs)
        EXPECT_EQ(_orb_verify(a, b, &memo), _orb_verify(a, b)) << a.toStdString() << " / " << b.toStdString();
    EXPECT_LE(memo.inputs_made(), 2 * 5) << "five files";
    const std::uint64_t before = detail::orb_decode_count();
    // The missing file must be remembered too: if its failed read were tried again in the second
    // round, this count would grow.
    const int made = memo.inputs_made();
    for (const auto& [a, b] : pairs) (void)_orb_verify(a, b, &memo);
    EXPECT_EQ(detail::orb_decode_count(), before) << "every file is already described";
    EXPECT_EQ(memo.inputs_made(), made);
}

// Threads sharing one memo, small enough that files keep leaving it, still
// get each pair's own verdict (run under ThreadSanitizer too).
TEST(OrbFeatureMemo, SharedByThreadsWhileFilesLeaveIt) {
    const Scenes s;
    const auto pairs = memo_pairs(s, s.tree.path("missing.jpg"));
    std::vector<bool> alone;
    for (const auto& [a, b] : pairs) alone.push_back(_orb_verify(a, b));
    // Fewer places than the five files in use, so features may leave the memo while another thread
    // is still comparing them; that thread's verdict must not suffer.
    OrbFeatureMemo memo(2);
    constexpr int THREADS = 6;
    std::vector<std::vector<bool>> seen(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                // The original is in six of the nine pairs, so threads starting one pair apart are
                // likely to ask for it at the same time.
                const auto& [a, b] = pairs[(k + std::size_t(t)) % pairs.size()];
                seen[std::size_t(t)].push_back(_orb_verify(a, b, &memo));
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < THREADS; ++t)
        for (std::size_t k = 0; k < pairs.size(); ++k)
            EXPECT_EQ(seen[std::size_t(t)][k], alone[(k + std::size_t(t)) % pairs.size()]) << "thread " << t;
}
