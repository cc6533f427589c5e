/*
 * Checks how picture files are opened, decoded and prepared for display, from well-formed files of
 * many formats to truncated, mislabelled and oversized ones. Most cases follow one path: bytes are
 * made in memory, written to a temporary tree under a telling extension, opened, and unpacked by
 * expect_image or expect_error. Pixels then come through rgb_of and are compared with the source
 * by grey_distance, which leaves room for lossy formats. Tables of cases drive the parameterised
 * tests, and their lambdas encode a file only when its test runs. The deep-grey and display-budget
 * rules are tested on plain values, without files.
 */
#include "engine/decode/image_open.h"

#include "core/kinds.h"
#include "engine/decode/exif_block.h"
#include "engine/analysis/hash_base.h"
#include "engine/decode/image_source.h"
#include "image_fixtures.h"
#include "image_open_fixtures.h"
#include "store/archive_fixtures.h"
#include "support/temp_tree.h"
#include "engine/video/video_fixtures.h"

#include <QColorSpace>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

namespace plx_hashing {
namespace {

using plx_test::Pattern;

constexpr int W = 96, H = 64;

// GoogleTest builds a new fixture object for each test, so the tree is not shared and tests may
// reuse file names. The library settings are applied before each test body opens anything.
class ImageOpen : public ::testing::Test {
protected:
    void SetUp() override { plx_const::apply_library_settings(); }
    plx_test::TempTree tree;
};

// Built on first use and then shared, so the encoded files and the reference they are compared
// with come from the same picture.
const QImage& pattern() {
    static const QImage image = plx_test::colour_pattern(Pattern::Photo, W, H, 3);
    return image;
}

// Mean absolute difference of luma between `image` and `reference` scaled to
// the same size; 255 when either is missing.
double grey_distance(const QImage& image, const QImage& reference) {
    // 255 is the largest difference there can be and lies above the tolerances used here, so a
    // failed decode cannot pass as a close match.
    if (image.isNull() || reference.isNull()) return 255;
    const QImage a = image.convertToFormat(QImage::Format_RGB888);
    // Scaling to exactly a's size, whatever the proportions, lets one pair of loops walk both
    // images. It also allows a reduced decode to be compared with the full-size original.
    const QImage b = reference.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x, p += 3, q += 3)
            sum += std::abs(int(luma(p[0], p[1], p[2])) - int(luma(q[0], q[1], q[2])));
    }
    // The product is formed in double, so a large picture cannot overflow int.
    return sum / (double(a.width()) * a.height());
}

// ADD_FAILURE records the error but does not stop the test, so callers follow up with ASSERT_TRUE
// before using the pointer. The result is taken by value because the image is moved out of it.
std::unique_ptr<PilImage> expect_image(PilResult result) {
    if (auto* error = std::get_if<ImageError>(&result)) {
        ADD_FAILURE() << error->kind.toStdString() << ": " << error->message.toStdString();
        return nullptr;
    }
    return std::get<std::unique_ptr<PilImage>>(std::move(result));
}

// If a picture was opened after all, the failure is recorded and a default error is returned, so a
// loop over several paths can go on to the next.
ImageError expect_error(PilResult result) {
    if (auto* error = std::get_if<ImageError>(&result)) return *error;
    ADD_FAILURE() << "opened an image";
    return {};
}

// A failed conversion is recorded and gives a null image, which grey_distance then rates as 255.
QImage rgb_of(PilImage& image) {
    auto rgb = image.to_rgb();
    if (auto* error = std::get_if<ImageError>(&rgb)) {
        ADD_FAILURE() << error->message.toStdString();
        return {};
    }
    return std::get<QImage>(std::move(rgb));
}

// An EXIF block with an orientation tag and a 160 × 120 JPEG thumbnail.
QByteArray exif_with(std::uint16_t orientation) {
    // The thumbnail's width of 160 differs from the 800 of the main picture in the JPEG test,
    // which tells the two apart.
    const QByteArray thumb = plx_test::encode_jpeg(plx_test::colour_pattern(Pattern::Photo, 160, 120, 3));
    return plx_test::TiffBuilder().shorts(0, 274, orientation).thumbnail(thumb).build();
}

// ---- every family ------------------------------------------------------------

struct FamilyCase {
    const char* name;
    const char* file;
    // nullopt means the fixture cannot be made here and skips the test; an empty array counts as a
    // failed encoder and fails it.
    std::function<std::optional<QByteArray>()> bytes;
    const char* mode;
    double tolerance;   // mean grey difference a lossy or palette format may add
};

// The tolerance follows the format: 0.5 for lossless ones, 4 to 6 for lossy ones, and 12 for the
// GIF, whose 3-3-2 palette has just four levels of blue.
const FamilyCase FAMILIES[] = {
    {"jpeg", "a.jpg", [] { return plx_test::encode_jpeg(pattern()); }, "RGB", 4},
    {"png", "a.png", [] { return plx_test::encode_png(pattern()); }, "RGB", 0.5},
    {"webp", "a.webp", [] { return plx_test::encode_qt(pattern(), "webp"); }, "RGB", 6},
    {"tiff", "a.tif", [] { return plx_test::encode_qt(pattern(), "tiff"); }, "RGB", 0.5},
    {"gif", "a.gif", [] { return plx_test::encode_gif(pattern()); }, "P", 12},
    {"bmp", "a.bmp", [] { return plx_test::encode_qt(pattern(), "bmp"); }, "RGB", 0.5},
    {"heic", "a.heic", [] { return plx_test::encode_heif(pattern(), "hevc"); }, "RGB", 6},
    {"avif", "a.avif", [] { return plx_test::encode_heif(pattern(), "av1"); }, "RGB", 6},
    // A RAW extension on a file LibRaw does not know: the image library reads it.
    {"raw_extension_on_png", "a.nef", [] { return plx_test::encode_png(pattern()); }, "RGB", 0.5},
};

// ImageOpen brings the settings and the tree, WithParamInterface adds GetParam(); the other
// parameterised fixtures that need files are built the same way.
class ImageFamily : public ImageOpen, public ::testing::WithParamInterface<FamilyCase> {};

// Size and mode are checked before rgb_of asks for pixels, so they must be right as soon as the
// file is open.
TEST_P(ImageFamily, OpensWithSizeAndModeThenDecodesThePicture) {
    const auto bytes = GetParam().bytes();
    if (!bytes) GTEST_SKIP() << "this libheif has no encoder for " << GetParam().name << ": fixture skipped";
    ASSERT_FALSE(bytes->isEmpty());
    auto image = expect_image(open_pil_image(tree.write(GetParam().file, *bytes)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(W, H));
    EXPECT_EQ(image->mode(), QLatin1String(GetParam().mode));
    EXPECT_LE(grey_distance(rgb_of(*image), pattern()), GetParam().tolerance);
}

// The case name becomes part of the test name, so it has to be unique within its table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ImageFamily, ::testing::ValuesIn(FAMILIES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageOpen, ArchiveMembersOfZipAnd7zComeDecoded) {
    const QByteArray png = plx_test::encode_png(pattern());
    const QString zip = tree.write("photos.zip", plx_test::build_zip({plx_test::zip_item("in/a.png", png)}));
    const QString seven = tree.write("photos.7z", plx_test::write_archive({{"b.jpg", plx_test::encode_jpeg(pattern())}}, "7zip"));
    // A member is addressed as the archive's path, then ">", then its name inside. One tolerance
    // of 4 serves both the lossless PNG and the JPEG.
    for (const QString& key : {zip + ">in/a.png", seven + ">b.jpg"}) {
        SCOPED_TRACE(key.toStdString());
        auto image = expect_image(open_pil_image(key));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(W, H));
        EXPECT_LE(grey_distance(rgb_of(*image), pattern()), 4);
    }
    // The archive itself is good here, so the error must come from looking up the member, and its
    // message must carry the full key.
    const QString missing = zip + ">in/none.png";
    const ImageError error = expect_error(open_pil_image(missing));
    EXPECT_EQ(error.kind, QLatin1String(ERROR_UNREADABLE));
    EXPECT_EQ(error.message, QStringLiteral("archive member not decodable: ") + missing);
}

// ---- JPEG: metadata first, pixels reduced on request ----------------------------

TEST_F(ImageOpen, JpegReportsItsMetadataBeforeDecodingAndDecodesReduced) {
    const QImage big = plx_test::colour_pattern(Pattern::Photo, 800, 600, 4);
    const QString path = tree.write("a.jpg", plx_test::with_exif(plx_test::encode_jpeg(big), exif_with(6)));
    auto image = expect_image(open_pil_image(path));
    ASSERT_TRUE(image);
    // This has to come before rgb_of, which loads the pixels. Size, orientation and thumbnail
    // below are thus read from the headers alone.
    EXPECT_FALSE(image->is_loaded());
    EXPECT_EQ(image->size(), QSize(800, 600));
    EXPECT_EQ(image->exif_orientation(), 6u);
    ASSERT_TRUE(_embedded_jpeg_thumb(*image));
    EXPECT_EQ(_embedded_jpeg_thumb(*image)->width, 160);

    // The largest of 1/2, 1/4, 1/8 that keeps both sides.
    EXPECT_EQ(image->draft(QSize(100, 75)), QSize(100, 75));
    // 1/8 would give 100 × 75, too narrow for 150, so 1/4 is chosen. The result is larger than the
    // draft before it, which shows that each request is worked out from the full 800 × 600 and not
    // from the last draft.
    EXPECT_EQ(image->draft(QSize(150, 100)), QSize(200, 150));
    EXPECT_EQ(image->draft(QSize(300, 200)), QSize(400, 300));
    EXPECT_EQ(image->draft(QSize(400, 300)), QSize(400, 300));
    // One pixel more than 1/2 can offer: 400 is less than 401, so the picture stays at full size.
    EXPECT_EQ(image->draft(QSize(401, 300)), QSize(800, 600));
    // The last request counts for the decode. For 190 × 140, 1/8 is too small and 1/4 gives the
    // 200 × 150 checked below.
    image->draft(QSize(190, 140));
    const QImage rgb = rgb_of(*image);
    EXPECT_EQ(rgb.size(), QSize(200, 150));
    EXPECT_LE(grey_distance(rgb, big), 4);
    // Orientation 6 is a quarter turn, so the sides swap. The tag inside the EXIF block must
    // become 1 as well, or a later reader of the block would turn the picture a second time.
    ASSERT_TRUE(image->exif_transpose());
    EXPECT_EQ(image->size(), QSize(150, 200));
    EXPECT_EQ(image->exif_orientation(), 1u);
    EXPECT_EQ(exif_orientation(exif_tiff_part(image->exif_block())), std::optional<std::uint32_t>(1));
}

// ---- deep grey -----------------------------------------------------------------

TEST_F(ImageOpen, SixteenBitGreyComesAsEightBitKeepingResolutionAndProfile) {
    // The brightest pixel is 4095: scaled by 65535, the picture comes out dark.
    const QString path = tree.write("g.png", plx_test::grey16_png(64, 32, [](int x, int) { return std::uint16_t(x * 65); }, 300));
    // (No ICC profile: Qt reads none for grey images.)
    auto image = expect_image(open_pil_image(path));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mode(), QStringLiteral("L"));
    const auto dpi = image->resolution();
    ASSERT_TRUE(dpi);
    EXPECT_NEAR(dpi->first, 300, 0.5);
    // A false result means that loading succeeded; pixels() is read only after it.
    ASSERT_FALSE(image->load());
    ASSERT_EQ(image->pixels().format(), QImage::Format_Grayscale8);
    // 63 × 65 = 4095 of 65535: 16 of 255.
    EXPECT_EQ(image->pixels().constScanLine(0)[63], 16);
    EXPECT_EQ(image->pixels().constScanLine(0)[0], 0);
}

// The values form one row of 32-bit samples, and expected holds the 8-bit result for each at the
// same index.
struct DeepCase {
    const char* name;
    std::vector<std::int32_t> values;
    std::vector<int> expected;
};

// With a maximum of 1000, 500 becomes 127.5 and rounds to 128, and 250 becomes 63.75 and rounds to
// 64. A maximum of 200 already fits eight bits, so nothing is stretched. In the last case 255 ×
// 255 / 300 = 216.75 gives 217, and the negative sample ends at 0.
const DeepCase DEEP_CASES[] = {
    {"max_1000_maps_to_255", {0, 500, 1000, 250}, {0, 128, 255, 64}},
    {"max_200_keeps_values", {0, 7, 200, 199}, {0, 7, 200, 199}},
    {"negative_clips_to_0", {-50, 0, 255, 300}, {0, 0, 217, 255}},
};

class DeepGrey : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepGrey, ThirtyTwoBitScalesByItsLargestValue) {
    const auto& c = GetParam();
    const QImage out = _deep_grey_to_8bit(c.values.data(), int(c.values.size()), 1);
    ASSERT_EQ(out.format(), QImage::Format_Grayscale8);
    for (int x = 0; x < out.width(); ++x) EXPECT_EQ(out.constScanLine(0)[x], c.expected[std::size_t(x)]) << "x " << x;
}

INSTANTIATE_TEST_SUITE_P(Values, DeepGrey, ::testing::ValuesIn(DEEP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeepGrey16, MapsTheFullRange) {
    QImage grey(4, 1, QImage::Format_Grayscale16);
    // 65535 / 255 is 257, so 32896 = 128 × 257 lands exactly on 128. The value 128 is just under
    // half a step and goes to 0.
    const quint16 values[] = {0, 128, 32896, 65535};
    std::memcpy(grey.scanLine(0), values, sizeof values);
    const QImage out = _deep_grey_to_8bit(grey);
    EXPECT_EQ(out.constScanLine(0)[0], 0);
    EXPECT_EQ(out.constScanLine(0)[1], 0);
    EXPECT_EQ(out.constScanLine(0)[2], 128);
    EXPECT_EQ(out.constScanLine(0)[3], 255);
}

// ---- RAW -----------------------------------------------------------------------

TEST_F(ImageOpen, RawWithoutPreviewIsDevelopedAtHalfSizeAndCarriesTheSensorSize) {
    const QByteArray dng = plx_test::make_dng(128, 96);
    ASSERT_FALSE(dng.isEmpty());
    // The counter is compared with its earlier value because other tests in the same process may
    // have raised it.
    const auto before = detail::raw_developments();
    auto image = expect_image(open_pil_image(tree.write("a.dng", dng)));
    ASSERT_TRUE(image);
    // Checked before any pixels are requested, so the development belongs to opening the file.
    EXPECT_EQ(detail::raw_developments(), before + 1);
    // true_size keeps the sensor's 128 × 96 while size gives the 64 × 48 of the half-size picture;
    // the two must not be mixed up.
    EXPECT_EQ(image->true_size(), std::optional<QSize>(QSize(128, 96)));
    EXPECT_EQ(image->size(), QSize(64, 48));
    EXPECT_EQ(image->mode(), QStringLiteral("RGB"));
    const QImage rgb = rgb_of(*image);
    EXPECT_EQ(rgb.size(), QSize(64, 48));
}

TEST_F(ImageOpen, RawWithPreviewServesThePreviewUprightWithoutDeveloping) {
    // A preview unlike the raw data, lying on its side (orientation 6).
    const QImage side = plx_test::colour_pattern(Pattern::Checker, 120, 80, 9);
    // The orientation sits in the preview's own EXIF data; make_dng writes no such tag into the
    // DNG's directories.
    const QByteArray preview = plx_test::with_exif(plx_test::encode_jpeg(side), plx_test::TiffBuilder().shorts(0, 274, 6).build());
    const QByteArray dng = plx_test::make_dng(128, 96, preview);
    ASSERT_FALSE(dng.isEmpty());
    const auto before = detail::raw_developments();
    auto image = expect_image(open_pil_image(tree.write("b.dng", dng)));
    ASSERT_TRUE(image);
    // An unchanged counter shows that the picture came from the embedded preview, although the
    // true size is still that of the raw data.
    EXPECT_EQ(detail::raw_developments(), before);
    EXPECT_EQ(image->true_size(), std::optional<QSize>(QSize(128, 96)));
    // The 120 × 80 preview is already turned to 80 × 120 and reports orientation 1, so a caller
    // has nothing left to turn.
    EXPECT_EQ(image->size(), QSize(80, 120));
    EXPECT_EQ(image->exif_orientation(), 1u);
    const QImage rgb = rgb_of(*image);
    // Orientation 6 is put upright by a clockwise quarter turn, so the reference is turned the
    // same way. The checker pattern differs from the raw photo pattern, so a developed picture
    // would not match it.
    EXPECT_LE(grey_distance(rgb, side.transformed(QTransform().rotate(90))), 6);
}

// ---- hostile input -------------------------------------------------------------

QByteArray cut(const QByteArray& bytes, double keep) { return bytes.left(qsizetype(bytes.size() * keep)); }

// The JPEG with the size in its first frame header replaced.
QByteArray jpeg_claiming(QByteArray jpeg, int w, int h) {
    // The scan starts behind the two-byte start marker, and the bound keeps i + 8, the last byte
    // written, inside the array. It compares bytes without following segment lengths, so it needs
    // a JPEG with no embedded thumbnail, whose frame header would be found first.
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        if (uchar(jpeg[i]) == 0xFF && (uchar(jpeg[i + 1]) == 0xC0 || uchar(jpeg[i + 1]) == 0xC2)) {
            // Behind the marker come two length bytes and one for precision, then height before
            // width, high byte first. 65000 is written as 0xFD 0xE8.
            jpeg[i + 5] = char(h >> 8), jpeg[i + 6] = char(h & 0xFF);
            jpeg[i + 7] = char(w >> 8), jpeg[i + 8] = char(w & 0xFF);
            return jpeg;
        }
    }
    // Without a baseline or progressive frame header there is nothing to patch, and the empty
    // result says so.
    return {};
}

// The HEIF with every "ispe" box claiming w × h.
QByteArray heif_claiming(QByteArray heif, std::uint32_t w, std::uint32_t h) {
    // Matches point at the box type. Four bytes of version and flags follow it, so width begins at
    // at + 8 and height at at + 12, both with the high byte first.
    for (qsizetype at = heif.indexOf("ispe"); at >= 0; at = heif.indexOf("ispe", at + 4)) {
        for (int i = 0; i < 4; ++i) {
            heif[at + 8 + i] = char(w >> (24 - 8 * i));
            heif[at + 12 + i] = char(h >> (24 - 8 * i));
        }
    }
    return heif;
}

// The name does more than label the test: a case ending in "cut_short" may also pass with a
// partial picture, so renaming one changes what is accepted.
struct HostileCase {
    const char* name;
    const char* file;
    std::function<std::optional<QByteArray>()> bytes;
    const char* kind;
};

const QByteArray TEXT = "This is a note, not a picture.\n";

// The expected kinds separate three situations: content that is no known picture is unidentified,
// a recognised file that breaks off is a decode error, and a header claiming an enormous size is
// too large, however little data follows.
const HostileCase HOSTILE[] = {
    {"text_as_jpeg", "t.jpg", [] { return TEXT; }, ERROR_UNIDENTIFIED},
    {"text_as_png", "t.png", [] { return TEXT; }, ERROR_UNIDENTIFIED},
    {"text_as_heic", "t.heic", [] { return TEXT; }, ERROR_UNIDENTIFIED},
    {"text_as_raw", "t.cr2", [] { return TEXT; }, ERROR_UNIDENTIFIED},
    {"empty_file", "e.jpg", [] { return QByteArray(); }, ERROR_UNIDENTIFIED},
    {"jpeg_claims_huge_size", "h.jpg", [] { return jpeg_claiming(plx_test::encode_jpeg(pattern()), 65000, 65000); },
     ERROR_TOO_LARGE},
    // Starts like a JPEG for Qt's reader but has no frame header.
    {"jpeg_start_without_frame", "s.jpg", [] { return QByteArray("\xFF\xD8GIF87a\0\0\xFF\xDA\0\x0E", 14); }, ERROR_DECODE},
    {"jpeg_cut_in_header", "c.jpg", [] { return plx_test::encode_jpeg(pattern()).left(40); }, ERROR_DECODE},
    {"png_claims_huge_size", "h.png", [] { return plx_test::with_png_size(plx_test::encode_png(pattern()), 60000, 60000); },
     ERROR_TOO_LARGE},
    {"png_cut_short", "c.png", [] { return cut(plx_test::encode_png(pattern()), 0.5); }, ERROR_DECODE},
    {"webp_cut_short", "c.webp", [] { return cut(plx_test::encode_qt(pattern(), "webp"), 0.5); }, ERROR_DECODE},
    {"gif_cut_short", "c.gif", [] { return cut(plx_test::encode_gif(pattern()), 0.3); }, ERROR_DECODE},
    {"bmp_cut_short", "c.bmp", [] { return cut(plx_test::encode_qt(pattern(), "bmp"), 0.5); }, ERROR_DECODE},
    {"tiff_cut_short", "c.tif", [] { return cut(plx_test::encode_qt(pattern(), "tiff"), 0.5); }, ERROR_DECODE},
    {"heic_cut_short", "c.heic",
     []() -> std::optional<QByteArray> {
         auto heic = plx_test::encode_heif(pattern(), "hevc");
         // A missing encoder is passed on as nullopt, so the case is skipped instead of cutting an
         // empty file.
         return heic ? std::optional(cut(*heic, 0.6)) : std::nullopt;
     },
     ERROR_DECODE},
    {"heic_claims_huge_size", "h.heic",
     []() -> std::optional<QByteArray> {
         auto heic = plx_test::encode_heif(pattern(), "hevc");
         // The header now claims 900 million pixels over the data of a 96 × 64 picture, so the
         // refusal has to rest on the claimed size.
         return heic ? std::optional(heif_claiming(*heic, 30000, 30000)) : std::nullopt;
     },
     ERROR_TOO_LARGE},
    {"avif_cut_short", "c.avif",
     []() -> std::optional<QByteArray> {
         auto avif = plx_test::encode_heif(pattern(), "av1");
         return avif ? std::optional(cut(*avif, 0.6)) : std::nullopt;
     },
     ERROR_DECODE},
    {"dng_cut_short", "c.dng", [] { return cut(plx_test::make_dng(128, 96), 0.3); }, ERROR_DECODE},
};

class HostileImage : public ImageOpen, public ::testing::WithParamInterface<HostileCase> {};

// Opening, then decoding, fails with the documented kind; a decoder that
// copes with a cut-off file ("decode as far as the data goes") may instead
// give a picture of the declared size.
TEST_P(HostileImage, FailsWithAStableKind) {
    const auto bytes = GetParam().bytes();
    if (!bytes) GTEST_SKIP() << "this libheif has no encoder for the fixture: skipped";
    const QString path = tree.write(GetParam().file, *bytes);
    PilResult opened = open_pil_image(path);
    // Collects the error from whichever stage reports it, since some damage shows on opening and
    // some only when pixels are decoded.
    std::optional<ImageError> error;
    if (auto* e = std::get_if<ImageError>(&opened)) {
        error = *e;
    } else {
        // A reference into opened, which still owns the image and has to outlive its use here.
        auto& image = *std::get<std::unique_ptr<PilImage>>(opened);
        auto rgb = image.to_rgb();
        if (auto* e = std::get_if<ImageError>(&rgb)) {
            // A partial picture must still have the size it declared. Cases such as
            // jpeg_cut_in_header do not end in this suffix, so a decode there leaves error empty
            // and fails below.
            error = *e;
        } else if (QByteArrayView(GetParam().name).endsWith("cut_short")) {
            EXPECT_EQ(std::get<QImage>(rgb).size(), image.size()) << "a partial decode keeps the declared size";
            return;
        }
    }
    ASSERT_TRUE(error) << "decoded";
    EXPECT_EQ(error->kind, QLatin1String(GetParam().kind)) << error->message.toStdString();
    EXPECT_FALSE(error->message.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, HostileImage, ::testing::ValuesIn(HOSTILE),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageOpen, RefusesWhatIsNoRegularFileWithoutBlocking) {
    const QString fifo = tree.path("pipe.jpg");
    // Opening a pipe for reading normally waits for a writer, and none comes here, so an opener
    // that did not check the file type first would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = tree.mkdir("folder.png");
    for (const QString& path : {fifo, folder, tree.path("gone.jpg"), tree.path("pipe.nef")}) {
        // The second pipe has a RAW extension, so the same refusal is required for that kind of
        // name. It is created here, just before it is opened.
        if (path.endsWith(u"pipe.nef")) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        EXPECT_EQ(expect_error(open_pil_image(path)).kind, QLatin1String(ERROR_UNREADABLE)) << path.toStdString();
    }
}

TEST_F(ImageOpen, VideoGivesItsMiddleFrameInRgb) {
    const QString path = tree.path("clip.avi");
    ASSERT_TRUE(plx_test::write_clip(path, "MJPG", 10, 9, cv::Size(64, 48), [](int i) {
        return plx_test::scene_frame(i, cv::Size(64, 48));
    }));
    auto image = expect_image(open_pil_image(path));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(64, 48));
    EXPECT_EQ(image->mode(), QStringLiteral("RGB"));
    const QImage rgb = rgb_of(*image);
    // The Mat borrows rgb's memory, so rgb must stay alive while frame is used. The row length is
    // passed along because QImage may pad its rows.
    const cv::Mat frame(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), std::size_t(rgb.bytesPerLine()));
    // Frame 4 is the middle of nine, counted from 0. The bar's position is compared instead of raw
    // pixels, which MJPG compression alters.
    EXPECT_EQ(plx_test::bar_of(frame), plx_test::bar_of(plx_test::scene_frame(4, cv::Size(64, 48))));
}

TEST_F(ImageOpen, SvgAndExrHdrAreChosenByExtensionInAnyCase) {
    // This process has a plain QCoreApplication: SVG says it cannot render
    // here instead of crashing in Qt's font code.
    for (const char* name : {"a.svg", "b.SVGZ"}) {
        // The same few bytes are used for the four names, so the differing errors can come only
        // from the extension, upper case included.
        const ImageError error = expect_error(open_pil_image(tree.write(name, "<svg/>")));
        EXPECT_EQ(error.kind, QLatin1String(ERROR_DECODE)) << name;
        EXPECT_TRUE(error.message.contains(QStringLiteral("Qt GUI application"))) << error.message.toStdString();
    }
    for (const char* name : {"c.exr", "d.HDR"}) {
        const ImageError error = expect_error(open_pil_image(tree.write(name, "<svg/>")));
        // Compares kind and message together, so a change of wording fails as well.
        EXPECT_EQ(error, (ImageError{ERROR_VALUE, QStringLiteral("EXR/HDR decode failed")})) << name;
    }
}

// ---- display -------------------------------------------------------------------

struct BudgetCase {
    const char* name;
    QSize size;
    std::optional<QSize> draft;
    std::optional<QSize> request;
};

// The budget is 80,000,000 pixels and may be met exactly, as 10000 × 8000 does. One more row makes
// 80,010,000, so the picture is halved and 8001 rounds down to 4000. For 20000 × 17000, 1/2 still
// has 85 million pixels and 1/4 fits. At 100000 × 90000 even 1/8 leaves over 140 million, so the
// caller's draft is passed through unchanged.
const BudgetCase BUDGET[] = {
    {"within_budget_no_draft", {8000, 6000}, std::nullopt, std::nullopt},
    {"within_budget_keeps_draft", {8000, 6000}, QSize(400, 300), QSize(400, 300)},
    {"exactly_the_budget", {10000, 8000}, std::nullopt, std::nullopt},
    {"over_by_a_row_halves", {10000, 8001}, std::nullopt, QSize(5000, 4000)},
    {"108_mp_halves", {12000, 9000}, std::nullopt, QSize(6000, 4500)},
    {"draft_caps_the_fit", {12000, 9000}, QSize(1000, 9000), QSize(1000, 4500)},
    {"quarter", {20000, 17000}, std::nullopt, QSize(5000, 4250)},
    {"eighth", {60000, 40000}, std::nullopt, QSize(7500, 5000)},
    {"nothing_fits_keeps_draft", {100000, 90000}, QSize(500, 500), QSize(500, 500)},
    {"nothing_fits_no_draft", {100000, 90000}, std::nullopt, std::nullopt},
    {"thin_strip_never_zero", {90'000'000, 2}, std::nullopt, QSize(45'000'000, 1)},
};

class DisplayBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DisplayBudget, AsksForTheFirstReductionThatFits) {
    // An empty request means the picture is opened without a draft. When a reduction is needed,
    // the draft limits each side separately: 6000 × 4500 under a draft of 1000 × 9000 becomes 1000
    // × 4500.
    EXPECT_EQ(display_request(GetParam().size, GetParam().draft), GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(Rules, DisplayBudget, ::testing::ValuesIn(BUDGET),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageOpen, DisplayReducesAnOversizedJpegAndRefusesAnOversizedPng) {
    // Headers that claim 12000 × 9000 over a small picture's data: the JPEG
    // decodes at 1/2 as far as the data goes, the PNG cannot be reduced.
    const QString jpeg = tree.write("big.jpg", jpeg_claiming(plx_test::encode_jpeg(pattern()), 12000, 9000));
    // 12000 × 9000 is 108 million pixels, over the budget; half of each side gives 54 million,
    // which fits.
    auto image = expect_image(open_display_image(jpeg));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(6000, 4500));

    const QString png = tree.write("big.png", plx_test::with_png_size(plx_test::encode_png(pattern()), 12000, 9000));
    const ImageError error = expect_error(open_display_image(png));
    EXPECT_EQ(error.kind, QLatin1String(ERROR_PREVIEW_TOO_LARGE));
    // The message gives the claimed size, the budget and the path, and is compared in full.
    EXPECT_EQ(error.message, QStringLiteral("12000x9000 is over the 80000000-pixel preview budget: ") + png);
    EXPECT_TRUE(is_io_error(error));
}

struct OrientationCase {
    std::uint16_t orientation;
    bool swaps;
    // Where the picture's top-left pixel lands: 0 top-left, 1 top-right,
    // 2 bottom-right, 3 bottom-left.
    int corner;
};

// Orientations 5 to 8 swap the sides. 9 and 0 lie outside the defined 1 to 8 and must leave the
// picture as it is.
const OrientationCase ORIENTATIONS[] = {
    {1, false, 0}, {2, false, 1}, {3, false, 2}, {4, false, 3}, {5, true, 0},
    {6, true, 1},  {7, true, 2},  {8, true, 3},  {9, false, 0}, {0, false, 0},
};

class DisplayOrientation : public ImageOpen, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(DisplayOrientation, TurnsByExifOrLeavesTheImage) {
    // White in the top-left quarter, black elsewhere.
    QImage marked(64, 32, QImage::Format_RGB888);
    // A new QImage holds undefined pixels, so the black has to be painted before the white
    // quarter.
    marked.fill(Qt::black);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) marked.setPixel(x, y, qRgb(255, 255, 255));
    const QByteArray exif = plx_test::TiffBuilder().shorts(0, 274, GetParam().orientation).build();
    const QString path = tree.write("o.jpg", plx_test::with_exif(plx_test::encode_jpeg(marked, 95), exif));
    auto image = expect_image(open_display_image(path));
    ASSERT_TRUE(image);
    const QImage rgb = rgb_of(*image);
    // Fatal on a mismatch, because the corner positions below are taken from this size.
    ASSERT_EQ(rgb.size(), GetParam().swaps ? QSize(32, 64) : QSize(64, 32));
    const int w = rgb.width() - 1, h = rgb.height() - 1;
    // Listed in the numbering of OrientationCase::corner, clockwise from the top left.
    const QPoint corners[] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // Exactly one corner may be bright. The threshold of 128 leaves room for JPEG losses around
    // pure black and white.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(qGray(rgb.pixel(corners[c])) > 128, c == GetParam().corner) << "corner " << c;
    // Once the picture has been turned, the tag reads 1. Values that caused no turn, such as 0 and
    // 9, are reported as they were in the file.
    EXPECT_EQ(image->exif_orientation(), GetParam().orientation >= 2 && GetParam().orientation <= 8 ? 1u : GetParam().orientation);
}

INSTANTIATE_TEST_SUITE_P(Exif, DisplayOrientation, ::testing::ValuesIn(ORIENTATIONS),
                         [](const auto& info) { return "orientation_" + std::to_string(info.param.orientation); });

}  // namespace
}  // namespace plx_hashing
