/*
 * Writes small image files into a temporary folder, opens them and checks what the opened object
 * reports and what its grey decode gives. Opening and decoding each answer a variant holding a
 * result or an ImageError: open_ok and grey_ok unwrap the result and record a test failure on an
 * error, while open_error fetches the error for input that has to be refused. An opened image
 * gives its pixels once only; a second decode answers an error. Files that lie about their size
 * are real small pictures whose header bytes are patched.
 */
#include "engine/decode/jpeg_image.h"
#include "engine/decode/opened_image.h"

#include "image_fixtures.h"
#include "support/temp_tree.h"

#include <QColorSpace>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plx_hashing;
using plx_test::Pattern;
using plx_test::TempTree;

namespace {

// ADD_FAILURE records the error but does not leave the function or the test, so the null pointer
// is what tells the caller to stop before using the image.
std::unique_ptr<OpenedImage> open_ok(const QString& path) {
    auto opened = open_image(path);
    if (auto* error = std::get_if<ImageError>(&opened)) {
        ADD_FAILURE() << error->kind.toStdString() << ": " << error->message.toStdString();
        return nullptr;
    }
    return std::get<std::unique_ptr<OpenedImage>>(std::move(opened));
}

ImageError open_error(const QString& path) {
    auto opened = open_image(path);
    if (auto* error = std::get_if<ImageError>(&opened)) return *error;
    return {};
}

// at_least is a floor for a reduced decode, not the size that comes back: 512 × 384 asked for 128
// × 128 gives 256 × 192, and 64 × 48 stays as it is. This uses up the image's one decode.
GreyImage grey_ok(OpenedImage& image, QSize at_least) {
    auto decoded = image.decode_grey(at_least);
    if (auto* error = std::get_if<ImageError>(&decoded)) {
        ADD_FAILURE() << error->kind.toStdString() << ": " << error->message.toStdString();
        return {};
    }
    return std::get<GreyImage>(std::move(decoded));
}

// A JPEG whose SOF claims width × height (patched into a real small file).
QByteArray claiming_size(int width, int height) {
    QByteArray jpeg = plx_test::encode_jpeg(plx_test::colour_pattern(Pattern::Flat, 16, 16, 100));
    // The patch relies on the encoder writing a baseline frame header, marker FF C0. After the
    // marker (2 bytes), the segment length (2) and the sample precision (1), the height starts at
    // offset 5 and the width at 7, each with its high byte first: 4000 is 0x0FA0, so 0F then A0.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

}  // namespace

TEST(JpegReduction, PicksTheLargestFactorThatKeepsBothSides) {
    // The factor is 1, 2, 4 or 8, and both sides divided by it must still be at least 128. For
    // 1024 × 768, 1024 / 8 is 128 but 768 / 8 is 96, so 4 is the answer; 255 / 2 is 127.5, which
    // is not rounded up, so 255 × 4000 stays at 1. 4000 × 3000 stops at 8 although there is room
    // for more.
    const struct {
        int w, h, s;
    } cases[] = {{4000, 3000, 8}, {1024, 768, 4}, {1023, 768, 4}, {300, 300, 2}, {255, 4000, 1},
                 {128, 128, 1},   {100, 50, 1},   {1, 1, 1},      {2048, 1024, 8}};
    for (const auto& c : cases) EXPECT_EQ(jpeg_reduction(QSize(c.w, c.h), QSize(128, 128)), c.s) << c.w << "x" << c.h;
}

TEST(OpenImage, JpegIsDecodedReducedStraightToGrey) {
    TempTree tree;
    const QImage colour = plx_test::colour_pattern(Pattern::Photo, 512, 384);
    const QString path = tree.write("a.jpg", plx_test::encode_jpeg(colour, 95));
    auto image = open_ok(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(512, 384));
    EXPECT_EQ(image->mode(), "RGB");
    const GreyImage grey = grey_ok(*image, QSize(128, 128));
    ASSERT_EQ(grey.width, 256);   // 1/2: 384 / 128 = 3
    ASSERT_EQ(grey.height, 192);
    // The luma plane agrees with luma of the colour original, shrunk alike.
    const QImage small = colour.scaled(256, 192, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double error = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb p = small.pixel(x, y);
            error += std::abs(int(grey.at(x, y)) - int(luma(qRed(p), qGreen(p), qBlue(p))));
        }
    EXPECT_LT(error / (256 * 192), 6.0);
    // One decode per opened image.
    EXPECT_TRUE(std::holds_alternative<ImageError>(image->decode_grey(QSize(128, 128))));
}

TEST(OpenImage, GreyAndCmykJpegs) {
    TempTree tree;
    auto grey = open_ok(tree.write("g.jpg", plx_test::encode_jpeg(plx_test::to_qimage(GreyImage(64, 48, 90)))));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->mode(), "L");
    const GreyImage g = grey_ok(*grey, QSize(128, 128));
    EXPECT_EQ(g.width, 64);
    EXPECT_NEAR(g.at(10, 10), 90, 1);

    // Adobe CMYK is stored inverted: stored 255s are no ink, i.e. white;
    // stored (255, 0, 255, 255) is full magenta ink.
    const std::uint8_t white[4] = {255, 255, 255, 255}, magenta[4] = {255, 0, 255, 255};
    for (const auto& [ink, expected] : {std::pair{white, 255}, std::pair{magenta, int(luma(255, 0, 255))}}) {
        auto cmyk = open_ok(tree.write("c.jpg", plx_test::encode_cmyk_jpeg(32, 32, ink)));
        ASSERT_TRUE(cmyk);
        EXPECT_EQ(cmyk->mode(), "CMYK");
        EXPECT_NEAR(grey_ok(*cmyk, QSize(128, 128)).at(5, 5), expected, 2);
    }
}

TEST(OpenImage, TruncatedJpegDecodesAsFarAsItGoes) {
    TempTree tree;
    const QByteArray whole = plx_test::encode_jpeg(plx_test::colour_pattern(Pattern::Photo, 512, 512), 90);
    auto image = open_ok(tree.write("cut.jpg", whole.left(whole.size() / 2)));
    ASSERT_TRUE(image);
    const GreyImage grey = grey_ok(*image, QSize(128, 128));
    EXPECT_EQ(grey.width, 128);
    EXPECT_EQ(grey.height, 128);
}

TEST(OpenImage, OtherFormatsThroughTheImageReader) {
    TempTree tree;
    QImage palette(40, 30, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    palette.fill(1);
    QImage grey16(20, 10, QImage::Format_Grayscale16);
    // 4095 * 16 + 15 is 65535, the brightest 16-bit value, which is why 255 is expected after the
    // cut to 8 bits.
    grey16.fill(QColor::fromRgba64(4095 * 16 + 15, 4095 * 16 + 15, 4095 * 16 + 15));
    const struct {
        const char* name;
        QImage image;
        const char* mode;
        // Expected grey of the top left pixel. A negative value skips the check, as for the ARGB
        // image, whose pixels are never filled in.
        int grey;
    } cases[] = {
        {"palette.png", palette, "P", luma(0, 0, 255)},
        {"grey.png", plx_test::to_qimage(GreyImage(30, 20, 77)), "L", 77},
        {"deep.png", grey16, "L", 255},   // brought down to 8-bit grey at opening
        {"rgba.png", QImage(8, 8, QImage::Format_ARGB32), "RGBA", -1},
    };
    for (const auto& c : cases) {
        auto image = open_ok(tree.write(c.name, plx_test::encode_png(c.image)));
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->size(), c.image.size()) << c.name;
        EXPECT_EQ(image->mode(), c.mode) << c.name;
        EXPECT_TRUE(image->exif_block().isEmpty());
        const GreyImage g = grey_ok(*image, QSize(128, 128));
        EXPECT_EQ(g.width, c.image.width()) << c.name;   // no reduction outside JPEG
        if (c.grey >= 0) {
            EXPECT_EQ(g.at(0, 0), c.grey) << c.name;
        }
    }
}

// Each failure is a value with a stable kind, never a hang or a crash.
TEST(OpenImage, BadInputFailsCleanly) {
    TempTree tree;
    EXPECT_EQ(open_error(tree.write("text.jpg", "just some words, not a picture")).kind, ERROR_UNIDENTIFIED);
    EXPECT_EQ(open_error(tree.write("empty.jpg")).kind, ERROR_UNIDENTIFIED);
    EXPECT_EQ(open_error(tree.path("missing.jpg")).kind, ERROR_UNREADABLE);
    EXPECT_EQ(open_error(tree.mkdir("folder.jpg")).kind, ERROR_UNREADABLE);
    const QString fifo = tree.path("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(open_error(fifo).kind, ERROR_UNREADABLE);   // would block for ever if opened plainly

    // The length is passed because the literal holds a zero byte, where a plain conversion would
    // stop. These bytes are enough to be recognised as JPEG, so the kind is a decode error and not
    // an unidentified file.
    const QByteArray head = QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    EXPECT_EQ(open_error(tree.write("header_only.jpg", head)).kind, ERROR_DECODE);
    EXPECT_EQ(open_error(tree.write("bomb.jpg", claiming_size(60000, 60000))).kind, ERROR_TOO_LARGE);
    // Within the limit but lying: decodes (as grey filler) without reading outside anything.
    auto liar = open_ok(tree.write("liar.jpg", claiming_size(4000, 3000)));
    ASSERT_TRUE(liar);
    EXPECT_EQ(liar->size(), QSize(4000, 3000));
    // Both outcomes are accepted, so grey_ok, which fails the test on an error, is not used. An
    // image that does come back has width 4000 / 8 = 500.
    auto decoded = liar->decode_grey(QSize(128, 128));
    if (auto* g = std::get_if<GreyImage>(&decoded)) {
        EXPECT_EQ(g->width, 500);
    }

    const QByteArray png = plx_test::encode_png(plx_test::to_qimage(GreyImage(16, 16, 1)));
    EXPECT_EQ(open_error(tree.write("bomb.png", plx_test::with_png_size(png, 30000, 30000))).kind, ERROR_TOO_LARGE);
}

TEST(OpenImage, ReadsJpegMarkers) {
    TempTree tree;
    // This block holds one text entry and no resolution, so the last density case below finds
    // nothing in the EXIF data to fall back on.
    const QByteArray tiff = plx_test::TiffBuilder().ascii(0, 271, "ACME").build();
    QByteArray jpeg = plx_test::with_exif(plx_test::encode_jpeg(plx_test::colour_pattern(Pattern::Photo, 64, 64)), tiff);
    auto image = open_ok(tree.write("m.jpg", plx_test::with_jfif_density(jpeg, 1, 300, 72)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->exif_block(), QByteArray("Exif\0\0", 6) + tiff);
    EXPECT_EQ(image->resolution(), (std::pair{300.0, 72.0}));
    // Unit 2 counts dots per centimetre: 100 × 2.54 = 254 per inch. Unit 1, used above, is per
    // inch already, and its two directions are kept apart.
    auto cm = open_ok(tree.write("cm.jpg", plx_test::with_jfif_density(jpeg, 2, 100, 100)));
    EXPECT_EQ(cm->resolution(), (std::pair{254.0, 254.0}));

    // No absolute JFIF unit: the EXIF resolution stands.
    const QByteArray res_tiff = plx_test::TiffBuilder().rational(0, 282, 350, 1).build();
    QByteArray res = plx_test::with_exif(plx_test::encode_jpeg(plx_test::colour_pattern(Pattern::Photo, 64, 64)), res_tiff);
    auto exif_res = open_ok(tree.write("r.jpg", plx_test::with_jfif_density(res, 0, 1, 1)));
    EXPECT_EQ(exif_res->resolution(), (std::pair{350.0, 350.0}));
    auto none = open_ok(tree.write("n.jpg", plx_test::with_jfif_density(jpeg, 0, 1, 1)));
    EXPECT_FALSE(none->resolution());

    // An embedded ICC profile is described; none gives an empty text.
    QImage tagged = plx_test::colour_pattern(Pattern::Photo, 32, 32);
    tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    auto icc = open_ok(tree.write("icc.jpg", plx_test::encode_jpeg(tagged)));
    EXPECT_FALSE(icc->icc_description().isEmpty());
    EXPECT_TRUE(none->icc_description().isEmpty());
}
