/*
 * Checks the facts read from an opened picture: resolution, camera name, colour space and creation
 * time. FakeImage stands in for a decoder and returns whatever a test puts in its fields, so each
 * fact is tested without a real file. Resolution and camera rules run as tables of cases; the
 * camera is also read from a built EXIF block, where text is parsed before make and model are
 * joined. Facts that cannot be found must come back as null, not as zero or an empty string.
 */
#include "engine/analysis/image_facts.h"

#include "engine/decode/opened_image.h"
#include "engine/decode/image_fixtures.h"
#include "support/temp_tree.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>

using namespace plx_hashing;
using plx_test::TiffBuilder;

namespace {

// An opened image that answers what a test sets.
struct FakeImage final : OpenedImage {
    // Each field feeds one override. The defaults describe an RGB picture without EXIF, profile or
    // resolution, so a test sets only what it is about.
    QString mode_name = "RGB";
    QByteArray exif;
    QString icc;
    std::optional<std::pair<double, double>> res;

    QSize size() const override { return {4, 4}; }
    QString mode() const override { return mode_name; }
    QByteArray exif_block() const override { return exif; }
    QString icc_description() const override { return icc; }
    std::optional<std::pair<double, double>> resolution() const override { return res; }
    std::variant<GreyImage, ImageError> decode_grey(QSize) override { return GreyImage(4, 4); }
};

}  // namespace

struct DpiCase {
    const char* name;
    std::optional<std::pair<double, double>> resolution;
    std::optional<DpiPair> dpi;
};
const DpiCase DPI_CASES[] = {
    {"rounded_half_to_even", std::pair{300.5, 72.0}, DpiPair{300, 72}},
    {"half_up_to_even", std::pair{71.5, 96.4}, DpiPair{72, 96}},
    {"largest", std::pair{20000.0, 1.0}, DpiPair{20000, 1}},
    {"missing", std::nullopt, std::nullopt},
    {"zero", std::pair{0.0, 72.0}, std::nullopt},
    {"rounds_to_zero", std::pair{72.0, 0.4}, std::nullopt},
    {"negative", std::pair{-300.0, 300.0}, std::nullopt},
    {"too_large", std::pair{300.0, 20001.0}, std::nullopt},
    {"not_a_number", std::pair{std::nan(""), 72.0}, std::nullopt},
    {"infinite", std::pair{72.0, INFINITY}, std::nullopt},
};
class Dpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(Dpi, IsRoundedAndBounded) {
    FakeImage image;
    image.res = GetParam().resolution;
    EXPECT_EQ(_dpi_of_pil(image), GetParam().dpi);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dpi, ::testing::ValuesIn(DPI_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct CameraCase {
    const char* name;
    std::optional<QString> make, model;
    QString camera;
};
// The make is left out when the model already begins with it, ignoring case. ACME WORKS is not a
// prefix of ACME Z1, so both are kept although they share a word. Blanks and NULs are trimmed at
// both ends first, and the joined text is cut to 80 characters: ACME and a blank take 5, leaving
// 75.
const CameraCase CAMERA_CASES[] = {
    {"model_starts_with_make", "ACME", "acme Z1", "acme Z1"},
    {"make_not_a_prefix", "ACME WORKS", "ACME Z1", "ACME WORKS ACME Z1"},
    {"both_trimmed", QString::fromUtf8(" ACME\0\0 ", 8), QStringLiteral("Z1\0"), "ACME Z1"},
    {"make_only", "ACME", std::nullopt, "ACME"},
    {"model_only", std::nullopt, "  Z1  ", "Z1"},
    {"nothing", std::nullopt, std::nullopt, QString()},
    {"only_blanks", " \t", QString::fromUtf8("\0\0", 2), QString()},
    {"cut_to_80", "ACME", QString(100, u'x'), "ACME " + QString(75, u'x')},
};
class Camera : public ::testing::TestWithParam<CameraCase> {};

TEST_P(Camera, JoinsMakeAndModel) {
    const QString got = camera_of_tags(GetParam().make, GetParam().model);
    EXPECT_EQ(got, GetParam().camera);
    // Qt treats a null and an empty string as equal, so the comparison above cannot tell them
    // apart. This check makes sure that a missing camera is null.
    EXPECT_EQ(got.isNull(), GetParam().camera.isNull());
}

INSTANTIATE_TEST_SUITE_P(Cases, Camera, ::testing::ValuesIn(CAMERA_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Camera, ComesFromTheExifBlock) {
    FakeImage image;
    EXPECT_TRUE(_camera_of_pil(image).isNull());   // no EXIF at all
    // The block starts with the six-byte EXIF prefix and the TIFF structure follows. The model
    // ends in a blank and begins with the make, so trimming and the prefix rule both apply.
    image.exif = QByteArray("Exif\0\0", 6) + TiffBuilder(false).ascii(0, EXIF_MAKE, "ACME").ascii(0, EXIF_MODEL, "ACME Z1 ").build();
    EXPECT_EQ(_camera_of_pil(image), "ACME Z1");
    image.exif = "garbage that is no TIFF structure";
    EXPECT_TRUE(_camera_of_pil(image).isNull());
    // The cut applies to the TIFF bytes alone; the six-byte prefix stays whole.
    image.exif = QByteArray("Exif\0\0", 6) + TiffBuilder().ascii(0, EXIF_MODEL, "Z9").build().left(20);
    EXPECT_TRUE(_camera_of_pil(image).isNull());   // the model's text lies outside the block
}

TEST(ColourSpace, ProfileDescriptionElseModeWord) {
    const struct {
        const char* mode;
        const char* word;
    } words[] = {{"L", "Grayscale"}, {"LA", "Grayscale"}, {"I;16", "Grayscale"}, {"I", "Grayscale"},
                 {"F", "Grayscale"}, {"1", "Bitmap"},     {"RGB", "RGB"},        {"RGBA", "RGB"},
                 {"YCbCr", "RGB"},   {"CMYK", "CMYK"},    {"P", "Indexed"},      {"LAB", "LAB"}};
    FakeImage image;
    // The profile text is null throughout this loop, so each answer comes from the mode. Several
    // modes share a word, while LAB is passed through unchanged.
    for (const auto& w : words) {
        image.mode_name = w.mode;
        EXPECT_EQ(_colour_space_of_pil(image), w.word) << w.mode;
    }
    // The mode would give Indexed, so the next answer shows that the profile's description takes
    // precedence.
    image.mode_name = "P";
    image.icc = QString::fromUtf8(" \0Display P3\0\0 ", 15);
    EXPECT_EQ(_colour_space_of_pil(image), "Display P3");
    image.icc = QString::fromUtf8(" \0 ", 3);   // a profile whose description is empty
    EXPECT_EQ(_colour_space_of_pil(image), "Indexed");
    image.icc = QString(90, u'd');
    EXPECT_EQ(_colour_space_of_pil(image), QString(80, u'd'));
    // With neither a profile nor a mode the answer is null.
    image.icc.clear();
    image.mode_name.clear();
    EXPECT_TRUE(_colour_space_of_pil(image).isNull());
}

TEST(CreatedTime, FromTheStatusOrTheFile) {
    // The path does not exist, so the time can only come from the status. A stored 0.0 counts as
    // no time, and a status whose flag is false is not used.
    EXPECT_EQ(_created_ts("/nowhere", CreationField{true, 1234.5}), 1234.5);
    EXPECT_FALSE(_created_ts("/nowhere", CreationField{true, 0.0}));
    EXPECT_FALSE(_created_ts("/nowhere", CreationField{false, 1234.5}));   // an archive member's status
    EXPECT_FALSE(_created_ts("/nowhere/at/all"));

    plx_test::TempTree tree;
    // Taken in seconds before the file is written; the 60 second tolerance allows for slow disks
    // and coarse time stamps.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    const auto t = _created_ts(tree.write("new.jpg", "x"));
    // Null where the file system keeps no birth time; else about now.
    if (t) {
        EXPECT_NEAR(*t, now, 60);
    }
}
