// The pixel difference over pictures made in code: identical files, other
// sizes and aspects, the verdict thresholds, saturation, alpha, the array
// facility's absence, an undecodable file, and which files can be shown.

#include "ui/results/pixel_diff.h"

#include "i18n/i18n.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <functional>

using namespace plx_ui;

namespace {

// Saves the two replaceable hooks, `pixel_diff_arrays` and `decoder_video_library`, before each
// test and puts them back afterwards. A test can therefore swap in its own answer without
// affecting the next one, even if it fails halfway.
class PixelDiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The verdicts and messages are compared as English text.
        plx_i18n::set_language("en");
        arrays_was_ = pixel_diff_arrays;
        video_was_ = decoder_video_library;
    }
    void TearDown() override {
        pixel_diff_arrays = arrays_was_;
        decoder_video_library = video_was_;
    }
    // Without a format Qt goes by the file extension, and quality -1 means its default. A failed
    // save is reported but the path is still returned, so the test runs on.
    QString save(const QString& name, const QImage& image, const char* format = nullptr, int quality = -1) {
        const QString path = tree.path(name);
        EXPECT_TRUE(image.save(path, format, quality)) << name.toStdString();
        return path;
    }
    // RGB32 has no alpha channel, so tests about transparency must pass ARGB32.
    static QImage filled(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32) {
        QImage img(size, format);
        img.fill(colour);
        return img;
    }

    plx_test::TempTree tree;

private:
    std::function<bool()> arrays_was_;
    std::function<bool()> video_was_;
};

TEST_F(PixelDiffTest, ByteIdenticalFilesAreIdenticalAndShowNothing) {
    QImage img = filled({640, 480}, QColor(30, 90, 200));
    for (int x = 0; x < 640; x += 7) img.setPixelColor(x, x % 480, Qt::yellow);
    const QString a = save("a.jpg", img, "JPG", 90);
    // Copies the bytes instead of encoding again, so JPEG loss cannot add a difference.
    const QString b = tree.write("b.jpg", plx_test::TempTree::read(a));
    const std::optional<PixelDiff> d = pixel_diff(a, b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mean, 0.0);
    EXPECT_TRUE(pixel_diff_is_empty(d->mean));
    EXPECT_EQ(pixel_diff_words(d->mean), "identical");
    EXPECT_EQ(pixel_diff_mean_text(d->mean), "Mean pixel difference: 0.0/255 — identical");
    // A picture comes back even when there is nothing to see; callers tell that from the mean.
    EXPECT_EQ(d->picture.format(), QImage::Format_RGB888);
    // No result is not the same as no difference, and only a mean of exactly 0 counts as empty.
    EXPECT_FALSE(pixel_diff_is_empty(std::nullopt));
    EXPECT_FALSE(pixel_diff_is_empty(0.01));
}

// Width and height are each the smallest of both pictures and 400, taken separately. For 1200 x
// 800 against 600 x 900 that is min(1200, 600, 400) by min(800, 900, 400), so 400 x 400.
TEST_F(PixelDiffTest, TheWorkingSizeIsTheSmallerPictureCappedAtTheBox) {
    struct Case {
        QSize a, b, working;
    };
    const Case cases[] = {
        {{4000, 3000}, {2000, 1500}, {400, 400}},   // both reduced, aspect not kept
        {{300, 200}, {4000, 3000}, {300, 200}},
        {{1200, 800}, {600, 900}, {400, 400}},      // landscape against portrait
        {{350, 500}, {500, 350}, {350, 350}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString a = save(QStringLiteral("a%1.jpg").arg(n), filled(c.a, Qt::darkGreen), "JPG", 85);
        const QString b = save(QStringLiteral("b%1.jpg").arg(n), filled(c.b, Qt::darkGreen), "JPG", 85);
        ++n;
        const std::optional<PixelDiff> d = pixel_diff(a, b);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->picture.size(), c.working) << c.a.width() << "x" << c.a.height();
        // The colour is the same on both sides; the margin leaves room for JPEG encoding and
        // scaling.
        EXPECT_LT(d->mean, 5.0);
    }
}

// Each limit belongs to the stronger verdict: 5.0 is already slightly different and 20.0 clearly
// different. Identical needs exactly 0, so 0.001 is near-identical.
TEST_F(PixelDiffTest, VerdictThresholds) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "identical"},        {0.001, "near-identical"},      {4.99, "near-identical"},
        {5.0, "slightly different"}, {19.99, "slightly different"}, {20.0, "clearly different"},
        {255.0, "clearly different"},
    };
    for (const auto& [mean, words] : cases) EXPECT_EQ(pixel_diff_words(mean), words) << mean;
    EXPECT_EQ(pixel_diff_mean_text(12.345), "Mean pixel difference: 12.3/255 — slightly different");
}

TEST_F(PixelDiffTest, DifferencesAreAmplifiedAndSaturate) {
    // Per channel: 10 → 40, 63 → 252, 64 and more → 255; alpha plays no part.
    const QImage a = filled({40, 30}, QColor(100, 100, 100));
    const QImage b = filled({40, 30}, QColor(110, 163, 200));
    const std::optional<PixelDiff> d = pixel_diff_images(a, b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->picture.size(), QSize(40, 30));
    EXPECT_EQ(d->picture.pixelColor(5, 5), QColor(40, 252, 255));
    // The mean is taken before the fourfold amplification: about 57.7, where the amplified picture
    // would average about 182.3.
    EXPECT_NEAR(d->mean, (10 + 63 + 100) / 3.0, 1e-9);
}

TEST_F(PixelDiffTest, TransparencyIsIgnored) {
    // Same colours, different alpha: no difference.
    const QString a = save("a.png", filled({64, 64}, QColor(200, 40, 40, 255), QImage::Format_ARGB32));
    const QString b = save("b.png", filled({64, 64}, QColor(200, 40, 40, 30), QImage::Format_ARGB32));
    const std::optional<PixelDiff> d = pixel_diff(a, b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mean, 0.0);
}

TEST_F(PixelDiffTest, WithoutTheArrayFacilityThereIsNoResult) {
    const QString a = save("a.png", filled({20, 20}, Qt::red));
    // The file itself decodes, so the missing result can only come from this hook. It is reported
    // as an empty optional, not as an exception.
    pixel_diff_arrays = [] { return false; };
    EXPECT_FALSE(pixel_diff(a, a));
    EXPECT_FALSE(pixel_diff_images(QImage(a), QImage(a)));
    // The catalogue's own text for the missing array component.
    EXPECT_EQ(pixel_diff_unavailable_text(), "Install Eigen for diff view");
}

// A broken file and a missing one both throw, whichever side they are on, while an empty image
// passed directly gives an empty optional.
TEST_F(PixelDiffTest, AFileThatCannotBeDecodedRaisesWithItsName) {
    const QString a = save("a.png", filled({20, 20}, Qt::red));
    const QString broken = tree.write("broken.jpg", "not a picture at all");
    EXPECT_THROW(pixel_diff(a, broken), PixelDiffError);
    EXPECT_THROW(pixel_diff(tree.path("gone.png"), a), PixelDiffError);
    // An empty picture has no working size.
    EXPECT_FALSE(pixel_diff_images(QImage(), filled({4, 4}, Qt::red)));
}

TEST_F(PixelDiffTest, WhichFilesCanBeShown) {
    const QString png = save("a.png", filled({8, 8}, Qt::blue));
    const QString raw = tree.write("shot.cr2", "no camera file");
    const QString video = tree.write("clip.mp4", "no video");
    const QString text = tree.write("notes.txt", "words");
    const QString svg = tree.write("logo.svg", "<svg/>");
    // Fixed here so that the answer for video does not depend on the machine running the test.
    decoder_video_library = [] { return true; };
    EXPECT_TRUE(_decoder_can_open(png));
    // The content is plain text, so a yes here does not promise that decoding will succeed.
    EXPECT_TRUE(_decoder_can_open(raw));
    EXPECT_TRUE(_decoder_can_open(svg));
    EXPECT_TRUE(_decoder_can_open(video));
    EXPECT_FALSE(_decoder_can_open(text));
    EXPECT_FALSE(_decoder_can_open(tree.path("missing.jpg")));
    // For an archive member the part before `>` is a real file on disk. The member itself is not
    // looked up: this archive holds just two bytes.
    EXPECT_TRUE(_decoder_can_open(tree.write("album.zip", "PK") + QStringLiteral(">inside/a.jpg")));
    decoder_video_library = [] { return false; };
    EXPECT_FALSE(_decoder_can_open(video));
    // Losing the video library affects video only; camera files still count as openable.
    EXPECT_TRUE(_decoder_can_open(raw));
}

}  // namespace
