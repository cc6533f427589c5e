/*
 * Checks the per-picture deep features against values worked out by hand or rebuilt step by step.
 * Painted 64 × 64 pictures go straight to the embedding function and are compared with a 104-value
 * layout, normalised to unit length the same way. Generated scenes are written to a temporary tree
 * and analysed by path, and the results are compared with hashes computed from the in-memory
 * pixels. The last test feeds in paths that yield no picture and expects a result holding nothing
 * but the path.
 */
#include "engine/deep/deep_analysis.h"

#include "engine/hashes/image_hashes.h"
#include "engine/hashes/resample.h"
#include "deep_fixtures.h"
#include "engine/decode/image_fixtures.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

using namespace plx_hashing;

namespace {

// A 64 × 64 picture (no resize happens at that size) painted pixel by pixel.
QImage picture64(const std::function<QRgb(int row, int col)>& colour) {
    QImage image(64, 64, QImage::Format_RGB888);
    // setPixel takes x before y, so the column goes first while the callback gets row, then
    // column.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) image.setPixel(c, r, colour(r, c));
    return image;
}

// Scales to unit length, so at least one value must be non-zero. The hand-worked cases meet this
// through their histogram entries.
std::vector<double> normalised(std::vector<double> v) {
    double norm = 0;
    for (double x : v) norm += x * x;
    for (double& x : v) x /= std::sqrt(norm);
    return v;
}

struct EmbeddingCase {
    const char* name;
    QImage image;
    std::vector<double> raw;   // the 104 values before normalising, worked out by hand
};

// Layout used throughout: 3 channels × 8 histogram bins at 0..23, 16 blocks × 3 channel means at
// 24..71, 16 gradient means at 72..87 and 16 variances at 88..103. White covers 32 × 32 of 4,096
// pixels, hence 0.25 in bin 7. The variances stay 0 because the quadrant's edges fall on block
// borders, leaving each 16 × 16 block in one colour.
EmbeddingCase white_top_left_quadrant() {
    std::vector<double> raw(104, 0.0);
    for (int c = 0; c < 3; ++c) {
        raw[std::size_t(c * 8)] = 0.75;       // bin 0: black
        raw[std::size_t(c * 8 + 7)] = 0.25;   // bin 7: white
    }
    // Blocks count row by row, four to a row, so block 5 is (1,1) and its three means start at 24
    // + 5 × 3 = 39.
    for (int block : {0, 1, 4, 5})            // 16 × 16 blocks (0,0), (0,1), (1,0), (1,1)
        for (int c = 0; c < 3; ++c) raw[std::size_t(24 + block * 3 + c)] = 1.0;
    // The gradient map has 255 down column 31 (rows 0..31) and along row 31
    // (columns 0..31), 510 where they meet. 15 × 15 blocks, row by row:
    raw[72 + 0 * 4 + 2] = 15 * 255 / 225.0 / 255;   // rows 0..14 of column 31
    raw[72 + 1 * 4 + 2] = 15 * 255 / 225.0 / 255;   // rows 15..29
    raw[72 + 2 * 4 + 0] = 15 * 255 / 225.0 / 255;   // row 31, columns 0..14
    raw[72 + 2 * 4 + 1] = 15 * 255 / 225.0 / 255;   // columns 15..29
    // The corner cell (31,31) counts twice, at 510, so three cells add up to 4 × 255.
    raw[72 + 2 * 4 + 2] = 4 * 255 / 225.0 / 255;    // (30,31), (31,31) across; (31,30), (31,31) down
    return {"white_top_left_quadrant",
            picture64([](int r, int c) { return r < 32 && c < 32 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }), raw};
}

// Covers what the quadrant leaves at 0: a non-zero variance, and gradients inside a block. Eight
// white columns of 16 rows are 128 of 4,096 pixels, the 1/32 in bin 7, and they fill half of block
// 15, giving its mean of 0.5.
EmbeddingCase stripes_in_last_block() {
    std::vector<double> raw(104, 0.0);
    for (int c = 0; c < 3; ++c) {
        raw[std::size_t(c * 8)] = 31 / 32.0;
        raw[std::size_t(c * 8 + 7)] = 1 / 32.0;
        raw[std::size_t(24 + 15 * 3 + c)] = 0.5;
    }
    // Block (3,3) of the gradient map covers rows and columns 45..59: 12 rows
    // × 13 columns (47..59) of 255 across, and 6 of the 12 columns down at row 47.
    raw[72 + 15] = (12 * 13 + 6) / 225.0;
    // Variances are on a 0..1 scale like the means: 255² / 4 divided by 255² is 0.25.
    raw[88 + 15] = 0.25;   // half 0, half 255: variance 255² / 4
    return {"stripes_in_last_block", picture64([](int r, int c) {
                return r >= 48 && c >= 48 && c % 2 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            }),
            raw};
}

class RichEmbedding : public ::testing::TestWithParam<EmbeddingCase> {};

TEST_P(RichEmbedding, LaysOutHistogramsMeansGradientsAndVariances) {
    // The picture is handed over directly, so the path can stay empty.
    const auto v = _compute_rich_embedding(QString(), &GetParam().image);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 104U);
    const std::vector<double> expected = normalised(GetParam().raw);
    for (std::size_t i = 0; i < 104; ++i) EXPECT_NEAR((*v)[i], expected[i], 1e-6) << "value " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, RichEmbedding, ::testing::Values(white_top_left_quadrant(), stripes_in_last_block()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RichEmbedding, ChannelsAreSeparateAndAlphaIsDropped) {
    QImage rgba(64, 64, QImage::Format_ARGB32);
    // ARGB32 stores colour unmultiplied, so it survives an alpha of 0; a premultiplied format
    // would turn it black and the test would prove nothing.
    rgba.fill(qRgba(200, 100, 40, 0));   // fully transparent, colour kept
    const auto v = _compute_rich_embedding(QString(), &rgba);
    ASSERT_TRUE(v);
    std::vector<double> raw(104, 0.0);
    // Each bin is 32 levels wide (200 / 32 = 6.25), and each channel's histogram starts 8 after
    // the last. One flat colour puts the whole weight in a single bin and leaves gradients and
    // variances at 0.
    raw[6] = raw[8 + 3] = raw[16 + 1] = 1.0;   // 200 → bin 6, 100 → bin 3, 40 → bin 1
    for (int block = 0; block < 16; ++block) {
        raw[std::size_t(24 + block * 3)] = 200 / 255.0;
        raw[std::size_t(25 + block * 3)] = 100 / 255.0;
        raw[std::size_t(26 + block * 3)] = 40 / 255.0;
    }
    const auto expected = normalised(raw);
    for (std::size_t i = 0; i < 104; ++i) EXPECT_NEAR((*v)[i], expected[i], 1e-6) << "value " << i;
}

TEST(DeepAnalysis, HashesTheStraightGreyAndTheFftThePaddedSquare) {
    plx_test::TempTree tree;
    const QImage scene = plx_test::textured_scene(300, 180, 4);   // not square: padding shows
    const QString path = tree.write("scene.png", plx_test::encode_png(scene));
    const DeepAnalysis d = _deep_analyze_one_path(path);

    // PNG is lossless, so grey taken from the scene in memory matches what the analysis decodes
    // from the file.
    const GreyImage grey = grey_of_rgb(scene.constBits(), scene.width(), scene.height(), scene.bytesPerLine(), 3);
    const GreyImage straight = resize(grey, 128, 128, Resample::Lanczos);
    const GreyImage padded = _square_pad(grey, 128);
    EXPECT_EQ(d.path, path);
    EXPECT_EQ(d.ssh_hash, _ssh_from_arr(straight));
    EXPECT_EQ(d.mrch_hashes, _mrch_from_arr(straight));
    EXPECT_EQ(d.pbhf_hash, _pbhf_from_arr(straight));
    // Shows that padding really changes this hash for a 300 × 180 picture; otherwise the check
    // above could pass with the wrong input.
    EXPECT_NE(d.pbhf_hash, _pbhf_from_arr(padded));
    EXPECT_EQ(d.fft_hash, _fft_hash_from_arr(padded));
    EXPECT_EQ(d.embedding, _compute_rich_embedding(path));
    ASSERT_TRUE(d.embedding);
    double norm = 0;
    for (double x : *d.embedding) norm += x * x;
    EXPECT_NEAR(norm, 1.0, 1e-5);
    EXPECT_EQ(d.cnn_emb, std::nullopt) << "no network embedding is built yet";

    // A record whose analysis gave its FFT hash asks for the rest alone.
    DeepAnalysis without = _deep_analyze_one_path(path, false);
    EXPECT_FALSE(without.fft_hash);
    // Filling in the one skipped value lets a whole-record comparison prove that the other fields
    // did not change.
    without.fft_hash = d.fft_hash;
    EXPECT_EQ(without, d);
}

TEST(DeepAnalysis, CopiesOfOnePictureAgree) {
    plx_test::TempTree tree;
    const QImage scene = plx_test::textured_scene(640, 480, 9);
    const DeepAnalysis a = _deep_analyze_one_path(tree.write("a.png", plx_test::encode_png(scene)));
    const DeepAnalysis b = _deep_analyze_one_path(tree.write("b.jpg", plx_test::encode_jpeg(scene, 85)));
    ASSERT_TRUE(a.embedding && b.embedding && a.ssh_hash && b.ssh_hash);
    // Both embeddings have unit length, so their dot product is already the cosine.
    double cosine = 0;
    for (std::size_t i = 0; i < 104; ++i) cosine += (*a.embedding)[i] * (*b.embedding)[i];
    EXPECT_GT(cosine, 0.99);
    EXPECT_LE(std::popcount(*a.fft_hash ^ *b.fft_hash), 8);
}

TEST(DeepAnalysis, InputThatCannotBeDecodedGivesEmptyValues) {
    plx_test::TempTree tree;
    const QByteArray png = plx_test::encode_png(plx_test::textured_scene(64, 48, 2));
    const QString fifo = tree.path("pipe.png");
    // A plain open for reading blocks on a FIFO that has no writer, so analysis that opened it
    // that way would hang here instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString cases[] = {
        tree.path("missing.png"),
        tree.write("empty.png"),
        tree.write("text.jpg", "these are not pixels"),
        tree.write("huge.png", plx_test::with_png_size(png, 30000, 30000)),   // 900 megapixels claimed
        tree.write("cut.png", png.left(40)),
        tree.mkdir("folder.png"),
        fifo,
        tree.path("photos.zip") + QStringLiteral(">a.png"),
    };
    for (const QString& path : cases) {
        // The path is still reported, and the six values after it are empty.
        EXPECT_EQ(_deep_analyze_one_path(path), (DeepAnalysis{path, {}, {}, {}, {}, {}, {}})) << path.toStdString();
        EXPECT_EQ(_compute_rich_embedding(path), std::nullopt) << path.toStdString();
    }
}

}  // namespace
