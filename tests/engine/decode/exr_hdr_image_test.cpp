/*
 * Checks the EXR and HDR reader with files that OpenCV writes into a temporary tree. One group
 * compares tone-mapped pixels with values worked out by hand, and another reads the declared pixel
 * count from header bytes alone. The last group damages files or makes their headers claim huge
 * sizes, and expects a particular error. Header edits are made on the raw bytes, so the helpers
 * depend on how the two formats lay out their headers.
 */
#include "engine/decode/exr_hdr_image.h"

#include "core/kinds.h"
#include "engine/decode/image_open.h"
#include "image_fixtures.h"
#include "support/temp_tree.h"

#include <QBuffer>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace plx_hashing {
namespace {

class ExrHdr : public ::testing::Test {
protected:
    void SetUp() override { plx_const::apply_library_settings(); }

    // `image` written by OpenCV as `name`; its bytes.
    QByteArray written(const char* name, const cv::Mat& image) {
        // OpenCV picks the encoder from the extension, so the name decides between EXR and HDR.
        const QString path = tree.path(QString::fromLatin1(name));
        EXPECT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), image)) << name;
        return plx_test::TempTree::read(path);
    }
    // GoogleTest makes a new fixture object for each test, so names such as a.exr can be used
    // again in another test.
    plx_test::TempTree tree;
};

// One row of pixels, each given blue, green, red (and alpha) as OpenCV keeps them.
cv::Mat row(int channels, std::initializer_list<std::initializer_list<float>> pixels) {
    // Each inner list must hold exactly `channels` values: the copy below runs straight through
    // the row and checks no count.
    cv::Mat m(1, int(pixels.size()), CV_MAKETYPE(CV_32F, channels));
    float* p = m.ptr<float>(0);
    for (const auto& pixel : pixels)
        for (float v : pixel) *p++ = v;
    return m;
}

using Rgb = std::array<int, 3>;

std::vector<Rgb> rgb_row(const QImage& image) {
    std::vector<Rgb> out;
    for (int x = 0; x < image.width(); ++x) {
        // Three bytes per pixel, so this fits RGB888 only, and only the first line of the image is
        // read.
        const uchar* p = image.constScanLine(0) + 3 * x;
        out.push_back({p[0], p[1], p[2]});
    }
    return out;
}

// pow(0.5, 1/2.2) × 255 = 186.08 and pow(0.25, 1/2.2) × 255 = 135.79, truncated.
constexpr Rgb TONED = {255, 186, 135};

TEST_F(ExrHdr, ToneMappingKeepsThePartsOrder) {
    // The divisor is the largest colour value of the whole image, not of the pixel. In
    // "divided_by_the_largest" it is 2, so 0.5, 1, 2 become 0.25, 0.5, 1 and give TONED after the
    // swap to red first. Were the 4.0 of "alpha_dropped" counted, red would be 0.25 and come out
    // as 135 instead of 255.
    const struct {
        const char* name;
        const char* file;
        cv::Mat image;
        std::vector<Rgb> expected;
    } cases[] = {
        {"blue_green_red_becomes_rgb", "a.exr", row(3, {{0.25f, 0.5f, 1.0f}, {0, 0, 0}}), {TONED, {0, 0, 0}}},
        {"divided_by_the_largest", "b.exr", row(3, {{0.5f, 1.0f, 2.0f}, {0, 0, 2.0f}}), {TONED, {255, 0, 0}}},
        {"below_one_scaled_up", "c.exr", row(3, {{0.125f, 0.25f, 0.5f}}), {TONED}},
        {"negatives_to_zero", "d.exr", row(3, {{-3.0f, 0.5f, 1.0f}}), {{255, 186, 0}}},
        {"all_zero_stays_black", "e.exr", row(3, {{0, 0, 0}, {0, 0, 0}}), {{0, 0, 0}, {0, 0, 0}}},
        {"grey_to_three_channels", "f.exr", row(1, {{1.0f}, {0.25f}}), {{255, 255, 255}, {135, 135, 135}}},
        // Alpha is neither a colour nor counted in the largest value.
        {"alpha_dropped", "g.exr", row(4, {{0.25f, 0.5f, 1.0f, 4.0f}}), {TONED}},
        {"radiance_hdr", "h.hdr", row(3, {{0.25f, 0.5f, 1.0f}, {0, 0, 0}}), {TONED, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        // Called for the file it leaves in the tree; the returned bytes are not needed here.
        written(c.file, c.image);
        auto result = open_exr_hdr(tree.path(QString::fromLatin1(c.file)));
        // A failed case is reported and skipped, so the remaining cases still run and std::get
        // below finds an image.
        if (auto* error = std::get_if<ImageError>(&result)) {
            ADD_FAILURE() << c.name << ": " << error->message.toStdString();
            continue;
        }
        const QImage& image = std::get<QImage>(result);
        EXPECT_EQ(image.format(), QImage::Format_RGB888) << c.name;
        EXPECT_EQ(rgb_row(image), c.expected) << c.name;
    }
}

TEST_F(ExrHdr, OpenPilImageGivesAnRgbImage) {
    // cv::Mat takes rows before columns, so 48, 64 is an image 64 wide and 48 high, as the QSize
    // below has it.
    written("big.EXR", cv::Mat(48, 64, CV_32FC3, cv::Scalar(0.25, 0.5, 1.0)));
    PilResult result = open_pil_image(tree.path("big.EXR"));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PilImage>>(result));
    PilImage& image = *std::get<std::unique_ptr<PilImage>>(result);
    EXPECT_EQ(image.size(), QSize(64, 48));
    EXPECT_EQ(image.mode(), QStringLiteral("RGB"));
}

// Sets the data window of EXR bytes to (0, 0)–(width − 1, height − 1).
QByteArray with_data_window(QByteArray exr, std::int32_t width, std::int32_t height) {
    // The 17 bytes are both names with their NULs (11 + 6). A four-byte attribute size follows,
    // hence the further 4 before the box itself.
    const qsizetype at = exr.indexOf(QByteArray("dataWindow\0box2i\0", 17));
    if (at < 0) return {};
    // Both corners belong to the window, so a width of 100000 is stored as 99999, and a width of 0
    // gives −1, a window with nothing in it.
    const std::int32_t box[4] = {0, 0, width - 1, height - 1};
    std::memcpy(exr.data() + at + 17 + 4, box, sizeof box);   // little-endian, as EXR is
    return exr;
}

// `lines` must bring the empty line that ends the header and then the size line; without them the
// header stays open.
QByteArray hdr_header(const QByteArray& lines) { return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + lines; }

TEST_F(ExrHdr, DeclaredSizeIsReadFromTheHeaderAlone) {
    const QByteArray exr = written("a.exr", cv::Mat(30, 20, CV_32FC3, cv::Scalar(1, 1, 1)));
    QByteArray long_name = exr;
    long_name.replace(QByteArray("channels"), QByteArray(40, 'c'));   // over 31 characters
    QByteArray lying_size = exr;
    // The position just past the type name is the attribute's four-byte little-endian size.
    // Setting its top byte to 0x10 adds 0x10000000.
    const qsizetype attr = lying_size.indexOf(QByteArray("chlist\0", 7)) + 7;
    lying_size[attr + 3] = '\x10';   // 256 MiB in a small file
    // Some products exceed 32 bits: 100000 × 100000 is 10,000,000,000. In "hdr_piece_ends_header"
    // the first size line counts, 30000 × 30000 = 900,000,000, and not the 2 × 2 behind the later
    // empty line.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<std::int64_t> pixels;
    } cases[] = {
        {"exr", exr, 600},
        {"exr_huge_window", with_data_window(exr, 100000, 100000), 10'000'000'000},
        {"exr_empty_window", with_data_window(exr, 0, 5), std::nullopt},
        {"exr_cut_in_header", exr.left(60), std::nullopt},
        {"exr_name_too_long", long_name, std::nullopt},
        {"exr_attribute_larger_than_file", lying_size, std::nullopt},
        {"hdr", hdr_header("\n-Y 30 +X 20\n"), 600},
        {"hdr_other_orientation", hdr_header("\n+X 7 -Y 3\n"), 21},
        {"hdr_huge", hdr_header("\n-Y 2000000 +X 2000000\n"), 4'000'000'000'000},
        {"hdr_no_size", hdr_header("\n\n"), std::nullopt},
        {"hdr_cut", hdr_header(""), std::nullopt},
        // The reader takes header lines in pieces of 127 bytes: a line of
        // exactly 127 leaves a bare line end that ends the header there.
        {"hdr_piece_ends_header", "#?RADIANCE\n" + QByteArray(127, 'A') + "\n-Y 30000 +X 30000\n\n-Y 2 +X 2\n",
         900'000'000},
        {"hdr_header_over_64k", hdr_header(QByteArray(70000, '#') + "\n\n-Y 2 +X 2\n"), std::nullopt},
        {"png", plx_test::encode_png(QImage(4, 4, QImage::Format_RGB888)), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        QBuffer buffer;
        // QBuffer ignores setData while it is open, so the bytes go in first.
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(exr_hdr_declared_pixels(buffer), c.pixels) << c.name;
    }
}

TEST_F(ExrHdr, DamagedOrHugeFilesGiveTheirErrors) {
    const QByteArray exr = written("a.exr", cv::Mat(64, 64, CV_32FC3, cv::Scalar(0.5, 1, 2)));
    const QByteArray hdr = written("a.hdr", cv::Mat(64, 64, CV_32FC3, cv::Scalar(0.5, 1, 2)));
    const ImageError failed{ERROR_VALUE, QStringLiteral("EXR/HDR decode failed")};
    // The size cases also pin the order of checks: their pixel data cannot fill the claimed size,
    // yet the size error is expected and not the decode failure. "huge.hdr" gets a new header and
    // keeps the pixel data found after the old size line, whose searched ending "+X 64" and line
    // end are 6 bytes.
    const struct {
        const char* file;
        QByteArray bytes;
        ImageError error;
    } cases[] = {
        {"cut.exr", exr.left(exr.size() / 2), failed},
        {"cut_header.exr", exr.left(40), failed},
        {"cut.hdr", hdr.left(hdr.size() / 2), failed},
        {"png.exr", plx_test::encode_png(QImage(4, 4, QImage::Format_RGB888)), failed},
        {"empty.hdr", QByteArray(), failed},
        {"huge.exr", with_data_window(exr, 100000, 100000),
         {ERROR_VALUE, QStringLiteral("EXR/HDR too large: 10000000000 pixels > 150000000")}},
        {"huge.hdr", hdr_header("\n-Y 20000 +X 20000\n") + hdr.mid(hdr.indexOf("+X 64\n") + 6),
         {ERROR_VALUE, QStringLiteral("EXR/HDR too large: 400000000 pixels > 150000000")}},
        // One over the limit, in a file far too short to hold it.
        {"over_by_one.exr", with_data_window(exr, 150'000'001, 1),
         {ERROR_VALUE, QStringLiteral("EXR/HDR too large: 150000001 pixels > 150000000")}},
    };
    for (const auto& c : cases) {
        const auto result = open_exr_hdr(tree.write(QString::fromLatin1(c.file), c.bytes));
        // Must be an ASSERT, because std::get on the next line throws if the result holds an
        // image.
        ASSERT_TRUE(std::holds_alternative<ImageError>(result)) << c.file;
        EXPECT_EQ(std::get<ImageError>(result), c.error) << c.file;
    }
    // Only the kind is compared here; the message for a missing file is left open.
    EXPECT_EQ(std::get<ImageError>(open_exr_hdr(tree.path("missing.exr"))).kind, QLatin1String(ERROR_UNREADABLE));
}

}  // namespace
}  // namespace plx_hashing
