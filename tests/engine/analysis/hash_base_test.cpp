/*
 * Checks how a picture becomes a hash base and then a set of hashes. An opened image goes through
 * make_hash_base, which takes its grey pixels either from a fitting EXIF thumbnail or from a
 * reduced decode and pads them to a 128 × 128 square; still_hashes then derives the hashes and
 * measures from that base. The tests cover the choice of source, damaged thumbnails, the number of
 * hashes for each option, and flat, empty and one-pixel pictures. Most of them build real files in
 * a temporary tree, because both the name and the content of a file affect the path taken.
 */
#include "engine/analysis/hash_base.h"
#include "engine/decode/jpeg_image.h"

#include "engine/decode/image_fixtures.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <bit>
#include <tuple>

using namespace plx_hashing;
using plx_test::Pattern;
using plx_test::TempTree;
using plx_test::TiffBuilder;

namespace {

// Unwraps the result or records a failure and returns null. ADD_FAILURE does not stop the test, so
// callers must check the pointer before using it.
std::unique_ptr<OpenedImage> open_ok(const QString& path) {
    auto opened = open_image(path);
    if (auto* error = std::get_if<ImageError>(&opened)) {
        ADD_FAILURE() << error->message.toStdString();
        return nullptr;
    }
    return std::get<std::unique_ptr<OpenedImage>>(std::move(opened));
}

// The thumbnail uses the same pattern and default seed as the main picture in photo_with_thumb.
QByteArray thumb_jpeg(int w, int h, std::uint32_t seed = 5) {
    return plx_test::encode_jpeg(plx_test::colour_pattern(Pattern::Photo, w, h, seed), 85);
}

// A JPEG of w × h carrying a tw × th EXIF thumbnail (none when tw is 0).
QByteArray photo_with_thumb(int w, int h, int tw, int th) {
    QByteArray jpeg = plx_test::encode_jpeg(plx_test::colour_pattern(Pattern::Photo, w, h, 5), 85);
    if (tw == 0) return jpeg;
    // The thumbnail travels inside a TIFF structure that with_exif puts into the finished JPEG, so
    // the main picture's pixels are the same with and without it.
    return plx_test::with_exif(jpeg, TiffBuilder().ascii(0, 271, "ACME").thumbnail(thumb_jpeg(tw, th)).build());
}

// Opens the file and builds its base in one step. On failure it returns an empty HashBase after
// recording the error, so later size checks fail too instead of crashing.
HashBase base_ok(const QString& path, bool fast_thumb = true) {
    auto image = open_ok(path);
    if (!image) return {};
    auto base = make_hash_base(*image, path, fast_thumb);
    if (auto* error = std::get_if<ImageError>(&base)) {
        ADD_FAILURE() << error->message.toStdString();
        return {};
    }
    return std::get<HashBase>(std::move(base));
}

}  // namespace

// A thumbnail fits when its long side is at least 160 and its width-to-height ratio differs from
// the picture's by no more than a quarter of the picture's ratio. For 4000 × 3000 the ratio is
// 1.333, so the tolerance is 0.333.
TEST(ThumbnailFits, LongSideAndRatioRule) {
    EXPECT_TRUE(thumbnail_fits(QSize(160, 120), QSize(4000, 3000)));
    EXPECT_FALSE(thumbnail_fits(QSize(160, 160), QSize(4000, 2000)));   // 1.0 against 2.0: 1.0 > 0.5
    EXPECT_FALSE(thumbnail_fits(QSize(159, 119), QSize(4000, 3000)));
    EXPECT_TRUE(thumbnail_fits(QSize(120, 160), QSize(3000, 4000)));
    EXPECT_TRUE(thumbnail_fits(QSize(160, 100), QSize(4000, 3000)));    // 1.6 against 1.333: 0.267 ≤ 0.333
    EXPECT_FALSE(thumbnail_fits(QSize(160, 90), QSize(4000, 3000)));    // 1.778: 0.444 > 0.333
    // A zero side has no usable ratio and must be refused.
    EXPECT_FALSE(thumbnail_fits(QSize(160, 0), QSize(4000, 3000)));
    // The rule does not ask that the thumbnail be smaller than the picture.
    EXPECT_TRUE(thumbnail_fits(QSize(200, 200), QSize(10, 10)));
}

struct SelectionCase {
    const char* name;
    const char* file;
    // A tw of 0 means that the file carries no EXIF thumbnail.
    int w, h, tw, th;
    bool fast_thumb;
    bool from_thumbnail;
};
const SelectionCase SELECTION_CASES[] = {
    {"fitting_thumbnail", "a.jpg", 640, 480, 160, 120, true, true},
    {"upper_case_extension", "a.JPEG", 640, 480, 160, 120, true, true},
    {"ratio_too_far", "a.jpg", 640, 320, 160, 160, true, false},
    {"thumbnail_too_small", "a.jpg", 640, 480, 159, 119, true, false},
    {"fast_thumb_off", "a.jpg", 640, 480, 160, 120, false, false},
    {"not_a_jpeg_name", "a.png", 640, 480, 160, 120, true, false},
    {"no_thumbnail", "a.jpg", 640, 480, 0, 0, true, false},
};
class ThumbnailSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(ThumbnailSelection, DecidesTheGreySource) {
    const SelectionCase& c = GetParam();
    TempTree tree;
    const QString path = tree.write(c.file, photo_with_thumb(c.w, c.h, c.tw, c.th));
    const HashBase base = base_ok(path, c.fast_thumb);
    EXPECT_EQ(base.from_thumbnail, c.from_thumbnail);
    if (c.from_thumbnail) {
        // The width tells which source was used, since the thumbnail's pixels are taken at their
        // own size.
        EXPECT_EQ(base.grey_source.width, c.tw);
    } else {
        // The decode is asked for just enough pixels for the 128 square, so its width is the full
        // width divided by the reduction. 640 divides evenly by 2, 4 and 8, which keeps rounding
        // out of the comparison.
        EXPECT_EQ(base.grey_source.width, c.w / jpeg_reduction(QSize(c.w, c.h), QSize(128, 128)));
    }
    // The square has the same size whichever source was chosen, as the hashes depend on it.
    EXPECT_EQ(base.square.width, 128);
    EXPECT_EQ(base.square.height, 128);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailSelection, ::testing::ValuesIn(SELECTION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The thumbnail and the reduced decode of one photo hash alike: the shortcut
// must not split copies with and without EXIF into different sets.
TEST(HashBase, ThumbnailAndDecodeAgree) {
    TempTree tree;
    const QImage photo = plx_test::colour_pattern(Pattern::Photo, 1280, 960, 9);
    // The thumbnail is scaled from the original pixels, not from the decoded JPEG, so the two
    // paths differ in both scaling and compression losses.
    const QByteArray thumb = plx_test::encode_jpeg(photo.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QByteArray plain = plx_test::encode_jpeg(photo, 90);
    const QString with = tree.write("with.jpg", plx_test::with_exif(plain, TiffBuilder().thumbnail(thumb).build()));
    const QString without = tree.write("without.jpg", plain);
    const HashBase a = base_ok(with), b = base_ok(without);
    // Without these two checks the comparison could pass by hashing the same source twice.
    ASSERT_TRUE(a.from_thumbnail);
    ASSERT_FALSE(b.from_thumbnail);
    const StillHashes ha = still_hashes(a, false, false), hb = still_hashes(b, false, false);
    // The bit count of the XOR is the number of differing bits. The two sources are not
    // pixel-identical, so a few bits may differ: up to 6 here and up to 10 for the difference
    // hash.
    EXPECT_LE(std::popcount(ha.phash_ints[0] ^ hb.phash_ints[0]), 6);
    EXPECT_LE(std::popcount(ha.dhash_ints[0] ^ hb.dhash_ints[0]), 10);
}

TEST(HashBase, HostileThumbnailsFallBackToTheDecode) {
    TempTree tree;
    const QByteArray main = plx_test::encode_jpeg(plx_test::colour_pattern(Pattern::Photo, 640, 480), 85);
    const QByteArray good = TiffBuilder().thumbnail(thumb_jpeg(160, 120)).build();
    QByteArray past_end = good;
    past_end.chop(1);   // the thumbnail's length now passes the end of the block
    const QByteArray not_jpeg = TiffBuilder().thumbnail(QByteArray(3000, 'x')).build();
    const QByteArray whole_thumb = thumb_jpeg(160, 120);
    const QByteArray cut_jpeg_data = TiffBuilder().thumbnail(whole_thumb.left(whole_thumb.size() / 2)).build();
    QByteArray bomb = thumb_jpeg(160, 120);
    // FF C0 marks the baseline frame header. After the two marker bytes come two of length and one
    // of precision, so the height is at +5 and +6 and the width at +7 and +8; 0xEA60 is 60000.
    const qsizetype sof = bomb.indexOf(QByteArray("\xFF\xC0", 2));
    bomb[sof + 5] = char(0xEA), bomb[sof + 6] = char(0x60), bomb[sof + 7] = char(0xEA), bomb[sof + 8] = char(0x60);
    const QByteArray huge = TiffBuilder().thumbnail(bomb).build();   // claims 60000 × 60000
    // Usable is checked twice: on the extraction alone, and on the finished base. Where it is
    // false, the main picture must still give a full base instead of an error.
    for (const auto& [name, tiff, usable] :
         {std::tuple{"past_end", past_end, false}, {"not_jpeg", not_jpeg, false}, {"bomb", huge, false},
          {"cut_jpeg", cut_jpeg_data, true}}) {
        const QString path = tree.write(QString::fromLatin1(name) + ".jpg", plx_test::with_exif(main, tiff));
        auto image = open_ok(path);
        ASSERT_TRUE(image);
        // A thumbnail cut short still decodes as far as it goes, like any JPEG.
        EXPECT_EQ(_embedded_jpeg_thumb(*image).has_value(), usable) << name;
        const HashBase base = base_ok(path);
        EXPECT_EQ(base.from_thumbnail, usable) << name;
        EXPECT_EQ(base.square.width, 128) << name;
    }
}

struct CountCase {
    bool rotation, crop;
    // The expected sizes of the three hash lists for one pair of options.
    std::size_t dhashes, phashes, rotations;
};
class SignatureCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(SignatureCounts, FollowTheVariantsAskedFor) {
    const CountCase& c = GetParam();
    HashBase base;
    // Only these two fields are filled, which is enough for still_hashes; no file or decoder is
    // involved.
    base.grey_source = plx_test::grey_pattern(Pattern::Photo, 300, 200, 3);
    base.square = _square_pad(base.grey_source, 128);
    const StillHashes h = still_hashes(base, c.rotation, c.crop);
    EXPECT_EQ(h.dhash_ints.size(), c.dhashes);
    EXPECT_EQ(h.phash_ints.size(), c.phashes);
    // The perceptual list is one longer than the difference list because the hash of the padded
    // square is appended last. Code that reads the list relies on that position.
    EXPECT_EQ(h.phash_ints.back(), *_trh_from_arr(base.square));
    EXPECT_EQ(h.phash_rotations.size(), c.rotations);
    EXPECT_TRUE(h.fft_hash);
    EXPECT_GT(h.sharpness, 0.0);
    EXPECT_TRUE(h.exposure);
}

// Rotation adds four hashes to each list and cropping adds six: 1 + 4 + 6 = 11 difference hashes,
// and one more, 12, in the perceptual list. Only rotation fills phash_rotations.
INSTANTIATE_TEST_SUITE_P(Cases, SignatureCounts,
                         ::testing::Values(CountCase{false, false, 1, 2, 0}, CountCase{true, false, 5, 6, 4},
                                           CountCase{false, true, 7, 8, 0}, CountCase{true, true, 11, 12, 4}));

TEST(HashBase, FlatImageEndToEnd) {
    TempTree tree;
    // PNG is lossless, so every decoded pixel is still 128 and the expected values can be exact.
    const QString path = tree.write("flat.png", plx_test::encode_png(plx_test::to_qimage(GreyImage(300, 200, 128))));
    const StillHashes h = still_hashes(base_ok(path), true, true);
    EXPECT_EQ(h.dhash_ints, std::vector<Hash>(11, 0));
    // Eleven zero hashes come from the picture and its variants; the twelfth, from the square, has
    // all bits of TRH_MASK set.
    EXPECT_EQ(h.phash_ints, (std::vector<Hash>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, TRH_MASK}));
    EXPECT_EQ(h.exposure, 100.0);
    EXPECT_EQ(h.sharpness, 0.0);
}

TEST(HashBase, AnEmptyDecodeIsAnError) {
    struct Empty final : OpenedImage {
        QSize size() const override { return {0, 0}; }
        QString mode() const override { return "L"; }
        QByteArray exif_block() const override { return {}; }
        QString icc_description() const override { return {}; }
        std::optional<std::pair<double, double>> resolution() const override { return std::nullopt; }
        // The decoder reports success with a grey image of width 0 and height 7, so make_hash_base
        // itself has to notice that there are no pixels.
        std::variant<GreyImage, ImageError> decode_grey(QSize) override { return GreyImage(0, 7); }
    } empty;
    // The name and the flag allow the thumbnail shortcut, but the EXIF block is empty, so the
    // decode is reached.
    auto base = make_hash_base(empty, "/x/empty.jpg", true);
    ASSERT_TRUE(std::holds_alternative<ImageError>(base));
    EXPECT_EQ(std::get<ImageError>(base).kind, ERROR_DECODE);
}

TEST(HashBase, OnePixelImagesHash) {
    TempTree tree;
    // Sides of one pixel leave no neighbour to compare and almost nothing to crop, yet all 11
    // variants must still come out.
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 300}, {300, 1}}) {
        const QString path = tree.write(QStringLiteral("thin_%1x%2.png").arg(w).arg(h),
                                        plx_test::encode_png(plx_test::colour_pattern(Pattern::Photo, w, h)));
        const HashBase base = base_ok(path);
        EXPECT_EQ(base.grey_source.width, w);
        EXPECT_EQ(still_hashes(base, true, true).dhash_ints.size(), 11U);
    }
}
