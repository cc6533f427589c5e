/*
 * Checks the property rows, phrases and groups shown for a photo against files whose content is
 * known. The helpers build on each other: gps_directory and exif_block lay out a TIFF block,
 * photo_jpeg puts it into an encoded image, and record makes the photo record passed along with
 * the path. The property functions draw on both, the record for sides, camera and resolution and
 * the file for its EXIF. The tests then use row to pick one value and labels to compare which rows
 * came and in what order. The phrase tests need no files and build their times from local dates,
 * as the phrases are local too.
 */
#include "ui/results/file_facts.h"

#include "byte_fixtures.h"
#include "core/tiff_reader.h"
#include "i18n/i18n.h"
#include "image_fixtures.h"
#include "support/temp_tree.h"
#include "ui/services/time_texts.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <unistd.h>

namespace {

using namespace plx_ui;
using namespace plx_const;
using plx_models::PhotoFields;
using plx_models::PhotoPtr;
using plx_test::TempTree;
using plx_test::TiffField;

// A GPS directory at `at` (little-endian): N/E and degrees, minutes, seconds
// as three rationals each.
QByteArray gps_directory(std::uint32_t at, std::array<std::uint32_t, 6> lat, std::array<std::uint32_t, 6> lon) {
    using plx_test::le16_bytes;
    using plx_test::le32_bytes;
    // Offsets count from the start of the TIFF block, not of this directory. The rationals follow
    // the entry count (2 bytes), four entries of 12 bytes and the link to the next directory (4
    // bytes), so they begin at at + 54.
    const std::uint32_t values = at + 2 + 4 * 12 + 4;
    // An entry must come to exactly 12 bytes. A value shorter than four bytes is filled up with
    // zeros; one longer than four would push the later entries out of place, so such data goes
    // behind the directory and the entry holds its offset.
    const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, QByteArray value) {
        return le16_bytes(tag) + le16_bytes(type) + le32_bytes(count) + value + QByteArray(4 - value.size(), '\0');
    };
    // The count must equal the number of entries added below, and their tags must ascend as TIFF
    // asks.
    QByteArray d = le16_bytes(4);
    // The length 2 takes in the literal's closing zero byte, which TIFF counts as part of an ASCII
    // value.
    d += entry(1, 2, 2, QByteArray("N", 2));
    d += entry(2, 5, 3, le32_bytes(values));
    d += entry(3, 2, 2, QByteArray("E", 2));
    // Three rationals of 8 bytes make 24, so the longitude starts 24 bytes after the latitude.
    d += entry(4, 5, 3, le32_bytes(values + 24));
    d += le32_bytes(0);
    // The order must match the two offsets above: latitude first, then longitude.
    for (const auto& dms : {lat, lon})
        for (std::uint32_t v : dms) d += le32_bytes(v);
    return d;
}

struct Exif {
    std::pair<std::uint32_t, std::uint32_t> exposure = {1, 250};
    // Each pair is a numerator and a denominator: 48 degrees, 51 minutes, 30.1332 seconds, which
    // is 48 + 51/60 + 30.1332/3600 = 48.85837. The longitude below comes to 2.29448 in the same
    // way.
    std::optional<std::array<std::uint32_t, 6>> lat = std::array<std::uint32_t, 6>{48, 1, 51, 1, 301332, 10000};
    // Must hold a value whenever lat does: exif_block looks only at lat before it reads both.
    std::optional<std::array<std::uint32_t, 6>> lon = std::array<std::uint32_t, 6>{2, 1, 17, 1, 40128, 1000};
};

// An EXIF block (TIFF structure, little-endian) of a camera photo.
QByteArray exif_block(const Exif& e = {}) {
    // Builds the block for a given GPS offset. The offset takes the same room whatever its value,
    // which the two passes below rely on.
    const auto build = [&](std::uint32_t gps_at) {
        std::vector<TiffField> first = {plx_test::tiff_ascii(TAG_MAKE, "Nikon"), plx_test::tiff_ascii(TAG_MODEL, "Z 6"),
                                        plx_test::tiff_short(TAG_ORIENTATION, 6, true)};
        // Without a latitude the pointer is left out altogether, so the block has no GPS directory
        // rather than a broken one.
        if (e.lat) first.push_back(plx_test::tiff_long(GPS_IFD_TAG, gps_at, true));
        return plx_test::build_tiff(
            true, first,
            {plx_test::tiff_ascii(TAG_DATETIME_ORIGINAL, "2023:06:15 14:30:05.25"),
             plx_test::tiff_rational(TAG_EXPOSURE_TIME, e.exposure.first, e.exposure.second, true),
             plx_test::tiff_rational(TAG_F_NUMBER, 8, 1, true), plx_test::tiff_short(TAG_ISO_SPEED, 400, true)});
    };
    // The first pass only measures. The GPS directory is appended at the end, so its offset is the
    // length of the block before it; the second pass writes that length into the pointer.
    QByteArray tiff = build(0);
    if (!e.lat) return tiff;
    const auto at = std::uint32_t(tiff.size());
    return build(at) + gps_directory(at, *e.lat, *e.lon);
}

// An empty block gives the bare JPEG with no EXIF segment, which the damage test uses as its base.
QByteArray photo_jpeg(const QByteArray& exif) {
    const QByteArray jpeg = plx_test::encode_jpeg(plx_test::colour_pattern(plx_test::Pattern::Gradient, 64, 48));
    return exif.isEmpty() ? jpeg : plx_test::with_exif(jpeg, exif);
}

// The sides are taken from the arguments and not read from the image, so a test can make the
// record disagree with the file. The defaults match the 64 by 48 picture of photo_jpeg. The file
// must be written first, or the size is 0.
PhotoPtr record(const QString& path, int w = 64, int h = 48) {
    PhotoFields f;
    f.path = path;
    f.size = QFile(path).size();
    f.width = w;
    f.height = h;
    f.mtime = 1'700'000'000;
    f.created = 1'690'000'000.0;
    return plx_models::make_photo(std::move(f));
}

// Returns the first row with the label. A missing row gives nullopt, which stays distinct from a
// row whose text is empty.
std::optional<QString> row(const PropertyRows& rows, const char* label) {
    for (const auto& [l, v] : rows)
        if (l == QString::fromUtf8(label)) return v;
    return std::nullopt;
}

QStringList labels(const PropertyRows& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.first;
    return out;
}

}  // namespace

// Well-known shapes get their usual name, 1920 by 1200 being 16:10 and not 8:5. Others are given
// as a decimal against 1, with the 1 on the shorter side: 2560 / 1080 = 2.37. A side that is zero,
// negative or not a number gives no phrase.
TEST(FileFacts, AspectPhrases) {
    const std::tuple<double, double, const char*> cases[] = {
        {1920, 1080, "16:9"}, {1080, 1920, "9:16"}, {2560, 1080, "2.37:1"}, {1080, 2560, "1:2.37"}, {1000, 1000, "1:1"},
        {3000, 4000, "3:4"},  {1920, 1200, "16:10"}, {0, 100, nullptr},     {100, -1, nullptr},     {std::nan(""), 9, nullptr}};
    for (const auto& [w, h, text] : cases)
        EXPECT_EQ(_aspect_phrase(w, h), text ? std::optional<QString>(text) : std::nullopt) << w << "x" << h;
    EXPECT_EQ(_mp_text(12'000'000), "12.0 MP");
    EXPECT_EQ(_mp_text(24'160'000), "24.2 MP");
}

TEST(FileFacts, TakenTexts) {
    EXPECT_FALSE(_taken_text(QStringLiteral("2023:06:15 14:30:05")).isEmpty());
    // EXIF may hold a leap second, which ordinary time types refuse. It must read like second 59
    // instead of losing the whole date.
    EXPECT_EQ(_taken_text(QStringLiteral("2023:06:15 14:30:60")), _taken_text(QStringLiteral("2023:06:15 14:30:59")));
    // The month 13 and the 31st of February have the right form but are no dates, so matching the
    // pattern alone is not enough.
    for (const char* bad : {"2023:13:01 10:00:00", "2023:02:31 10:00:00", "garbage", ""})
        EXPECT_EQ(_taken_text(QString::fromUtf8(bad)), "") << bad;
    EXPECT_EQ(_taken_text(std::nullopt), "");
}

TEST(FileFacts, AgePhrases) {
    const QDateTime now_local(QDate(2024, 6, 15), QTime(10, 0));
    const double now = double(now_local.toSecsSinceEpoch());
    // Steps back by calendar days at the same local hour, so a clock change in between does not
    // alter the day count.
    const auto days_back = [&](int d) { return double(now_local.addDays(-d).toSecsSinceEpoch()); };
    // The pairs sit on both sides of each change of unit: 13 days stay days and 14 become weeks,
    // 59 days are 8 whole weeks and 60 become months, 364 days are 12 months of 30 days and 365
    // become a year.
    const std::pair<double, const char*> cases[] = {
        {days_back(13), "13 days ago"},   {days_back(14), "2 weeks ago"},    {days_back(59), "8 weeks ago"},
        {days_back(60), "2 months ago"},  {days_back(364), "12 months ago"}, {days_back(365), "a year ago"},
        {days_back(730), "2 years ago"},  {days_back(2), "2 days ago"},
        {double(QDateTime(QDate(2024, 6, 14), QTime(11, 0)).toSecsSinceEpoch()), "yesterday"},   // 23 h, across midnight
    };
    for (const auto& [ts, text] : cases) EXPECT_EQ(_age_phrase(ts, now), text) << text;
    // A time one second ahead still counts as today, so a small difference between clocks does not
    // turn a fresh file into one from the future. Three seconds ahead is past that allowance.
    EXPECT_TRUE(_age_phrase(now + 1, now).startsWith("today, ")) << _age_phrase(now + 1, now).toStdString();
    EXPECT_EQ(_age_phrase(now + 3, now), _when_text(now + 3));   // the future: its date and time
    // The last value lies 5,000,000 days back, some 13,700 years, far before the year 1. It must
    // give empty text like the missing values do.
    for (const std::optional<double> bad : {std::optional<double>(), std::optional(0.0), std::optional(std::nan("")),
                                            std::optional(double(INFINITY)), std::optional(now - 86400.0 * 5'000'000)})
        EXPECT_EQ(_age_phrase(bad, now), "");
}

TEST(FileFacts, DatePhrases) {
    const double ts = double(QDateTime(QDate(2021, 3, 4), QTime(12, 0)).toSecsSinceEpoch());
    EXPECT_EQ(_created_phrase(ts), "04 Mar 2021");
    for (const std::optional<double> bad : {std::optional<double>(), std::optional(0.0), std::optional(std::nan(""))})
        EXPECT_EQ(_created_phrase(bad), "");
    EXPECT_TRUE(_format_day(0).contains("1970"));
    EXPECT_TRUE(_format_day(86399).contains("January 1"));   // the UTC day, whatever the local zone
    EXPECT_EQ(_format_day(std::nan("")), "");

    PhotoFields f;
    f.path = "/a.jpg";
    f.mtime = ts;
    // Each call gets a copy of the fields, so f can be changed step by step; only the last call
    // gives it away. The year comes from the creation time, then from the modification time, and
    // is empty when neither is usable.
    EXPECT_EQ(_created_or_modified_year(*plx_models::make_photo(PhotoFields(f))), "2021");
    f.created = double(QDateTime(QDate(2019, 7, 1), QTime(12, 0)).toSecsSinceEpoch());
    EXPECT_EQ(_created_or_modified_year(*plx_models::make_photo(PhotoFields(f))), "2019");
    f.created = 0.0;   // zero counts as none
    EXPECT_EQ(_created_or_modified_year(*plx_models::make_photo(PhotoFields(f))), "2021");
    f.mtime = 0;
    f.created = std::nan("");
    EXPECT_EQ(_created_or_modified_year(*plx_models::make_photo(std::move(f))), "");
}

TEST(FileFacts, PropertyRowsOfAPhotoAtEachDetail) {
    TempTree tree;
    const QString path = tree.write("Trip/IMG_1.jpg", photo_jpeg(exif_block()));
    const PhotoPtr info = record(path);

    const PropertyRows full = _photo_properties(path, info.get(), DETAIL_FULL);
    EXPECT_EQ(full.front(), PropertyRow("Name", "IMG_1.jpg"));
    EXPECT_EQ(row(full, "Folder"), tree.path("Trip"));
    EXPECT_TRUE(row(full, "Size").value_or("").endsWith(QStringLiteral("(%1 bytes)").arg(plx_i18n::group_num(info->size))));
    // 64 times 48 is 3072 pixels, about 0.003 MP, which rounds to 0.0. The row is still shown.
    EXPECT_EQ(row(full, "Resolution"), QStringLiteral("64 \u00D7 48 px  \u00B7  0.0 MP"));
    EXPECT_EQ(row(full, "Aspect"), "4:3");
    EXPECT_EQ(row(full, "Type"), "JPG");
    EXPECT_EQ(row(full, "Camera"), "Nikon Z 6");
    // The file's time ends in .25, and the fraction must not keep the date from being read.
    EXPECT_EQ(row(full, "Taken"), _taken_text(QStringLiteral("2023:06:15 14:30:05")));
    EXPECT_EQ(row(full, "Exposure"), QStringLiteral("1/250 s  \u00B7  f/8  \u00B7  ISO 400"));
    EXPECT_EQ(row(full, "Orientation"), QStringLiteral("Rotated 90° CW"));
    EXPECT_EQ(row(full, "Location"), "48.85837, 2.29448");
    EXPECT_TRUE(row(full, "Accessed"));
    if (::geteuid() != 0) {
        EXPECT_EQ(row(full, "Attributes"), "Writable");
    }
    EXPECT_TRUE(row(full, "Created") && row(full, "Modified"));

    // Whole lists are compared, so the order of the rows counts as well as which ones appear.
    const QStringList hover = labels(_photo_properties(path, info.get(), DETAIL_HOVER));
    // DPI from the image's own resolution, as the record gave none.
    EXPECT_EQ(hover, QStringList({"Name", "Folder", "Size", "Resolution", "Type", "Created", "Modified", "DPI", "Taken",
                                  "Camera", "Location"}));
    // The panel lies between the two: it adds Aspect and Exposure to what hovering shows, but
    // leaves Orientation and Accessed to full detail.
    const QStringList panel = labels(_photo_properties(path, info.get(), DETAIL_PANEL));
    EXPECT_TRUE(panel.contains("Aspect") && panel.contains("Exposure") && !panel.contains("Orientation") &&
                !panel.contains("Accessed"));
}

TEST(FileFacts, RowsFollowTheRecordAndTheFormat) {
    TempTree tree;
    // A record without sides: no Resolution or Aspect though the image has pixels.
    const QString jpg = tree.write("a.jpg", photo_jpeg(exif_block({.exposure = {5, 2}, .lat = std::array<std::uint32_t, 6>{0, 1, 0, 1, 0, 1},
                                                                 .lon = std::array<std::uint32_t, 6>{0, 1, 0, 1, 0, 1}})));
    const PropertyRows no_sides = _photo_properties(jpg, record(jpg, 0, 0).get(), DETAIL_PANEL);
    EXPECT_FALSE(row(no_sides, "Resolution") || row(no_sides, "Aspect"));
    // 5/2 is a second or longer and is written as a decimal, while the 1/250 of the default block
    // stays a fraction.
    EXPECT_EQ(row(no_sides, "Exposure"), QStringLiteral("2.5 s  \u00B7  f/8  \u00B7  ISO 400"));
    EXPECT_FALSE(row(no_sides, "Location"));   // 0, 0 is no place

    // The record's camera and DPI win over the file's.
    PhotoFields f;
    f.path = jpg;
    f.size = 10;
    f.camera = QStringLiteral("A camera whose name runs well beyond thirty-six characters");
    f.dpi = plx_models::Dpi(300, 300);
    const PropertyRows own = _photo_properties(jpg, plx_models::make_photo(std::move(f)).get(), DETAIL_PANEL);
    // The name is cut after 36 characters, and here the cut falls right after "beyond".
    EXPECT_EQ(row(own, "Camera"), "A camera whose name runs well beyond");
    EXPECT_EQ(row(own, "DPI"), QStringLiteral("300 \u00D7 300"));
    // The file names a camera too, so a second row would show that both sources had been added.
    EXPECT_EQ(labels(own).count("Camera"), 1);

    // An exposure time with a zero denominator is left out, not written as a number.
    const QString zero = tree.write("z.jpg", photo_jpeg(exif_block({.exposure = {1, 0}})));
    EXPECT_EQ(row(_photo_properties(zero, record(zero).get(), DETAIL_PANEL), "Exposure"),
              QStringLiteral("f/8  \u00B7  ISO 400"));

    // A RAW file carries the same EXIF but gets no rows from it.
    const QString raw = tree.write("b.nef", exif_block());
    // The block is itself a complete TIFF structure, so it could be read from this file. The rows
    // are missing because of the file's type, not because the data is unreadable.
    const QStringList raw_rows = labels(_photo_properties(raw, record(raw).get(), DETAIL_FULL));
    EXPECT_FALSE(raw_rows.contains("Taken") || raw_rows.contains("Exposure") || raw_rows.contains("Location"));
    EXPECT_TRUE(raw_rows.contains("Type"));

    // One byte, at full detail.
    const QString one = tree.write("c.txt", "x");
    // With no record the size comes from the file, and a single byte takes the singular.
    EXPECT_TRUE(row(_photo_properties(one, nullptr, DETAIL_FULL), "Size").value_or("").endsWith("(1 byte)"));

    // A missing file without a record: what the path alone tells.
    EXPECT_EQ(labels(_photo_properties(tree.path("gone.png"), nullptr, DETAIL_FULL)),
              QStringList({"Name", "Folder", "Type"}));
}

TEST(FileFacts, DamagedExifGivesFewerRowsNeverAFault) {
    TempTree tree;
    const QByteArray whole = exif_block();
    const QByteArray jpeg = photo_jpeg({});
    // Cuts the block at every third length, from nothing at all towards its full size, so the end
    // falls inside headers, entries and values alike.
    for (qsizetype cut = 0; cut <= whole.size(); cut += 3) {
        const QString path = tree.write("cut.jpg", plx_test::with_exif(jpeg, whole.left(cut)));
        const PropertyRows rows = _photo_properties(path, record(path).get(), DETAIL_FULL);
        // These two rows do not depend on the EXIF, so they must survive any cut.
        EXPECT_TRUE(row(rows, "Size") && row(rows, "Resolution")) << "cut at " << cut;
        // The row may be missing or shortened, but what is left must begin with a whole part. A
        // time read from cut data would show up as some other number at the front.
        if (const auto exposure = row(rows, "Exposure")) {
            EXPECT_TRUE(exposure->startsWith("1/250 s") || exposure->startsWith("f/") || exposure->startsWith("ISO"));
        }
    }
    // Not an image at all, under an image's name; and bytes that only start like a JPEG.
    for (const QByteArray& bytes : {QByteArray("plain text"), jpeg.left(40), QByteArray("\xFF\xD8\xFF\xE1\xFF\xFF" "Exif", 10)}) {
        // The last of the three inputs announces a segment of 65,535 bytes and then ends after
        // four, so a reader that followed the length would run past the data.
        const QString path = tree.write("bad.jpg", bytes);
        const PropertyRows rows = _photo_properties(path, nullptr, DETAIL_FULL);
        EXPECT_TRUE(row(rows, "Size"));
        EXPECT_FALSE(row(rows, "Taken") || row(rows, "Exposure"));
        EXPECT_EQ(exif_camera_and_taken(path), std::make_pair(QString(), QString()));
    }
    // The same call on an undamaged file, so the empty pairs above cannot come from a function
    // that finds nothing anywhere.
    const QString good = tree.write("good.jpg", photo_jpeg(exif_block()));
    EXPECT_EQ(exif_camera_and_taken(good), std::make_pair(QStringLiteral("Nikon Z 6"), _taken_text(QStringLiteral("2023:06:15 14:30:05"))));
}

TEST(FileFacts, GroupedRowsAndTheUntitledRest) {
    TempTree tree;
    const QString path = tree.write("d.jpg", photo_jpeg(exif_block()));
    const PhotoPtr info = record(path);
    const PropertyGroups panel = _grouped_properties(path, info.get());
    // Stops the test here if the number is wrong, as the lines below index the groups.
    ASSERT_EQ(panel.size(), 3u);
    EXPECT_EQ(panel[0].first, "Image");
    EXPECT_EQ(labels(panel[0].second), QStringList({"Resolution", "Aspect", "DPI"}));
    EXPECT_EQ(panel[1].first, "File");
    EXPECT_EQ(labels(panel[1].second), QStringList({"Size", "Type", "Created", "Modified", "Folder"}));
    EXPECT_EQ(panel[2].first, "Capture");
    EXPECT_EQ(labels(panel[2].second), QStringList({"Taken", "Camera", "Exposure", "Location"}));

    // Full detail under the panel's table: what it does not name comes last, untitled, in order.
    const PropertyGroups mixed = _grouped_properties(path, info.get(), PROP_GROUPS, DETAIL_FULL);
    ASSERT_FALSE(mixed.empty());
    EXPECT_EQ(mixed.back().first, "");
    QStringList rest = labels(mixed.back().second);
    rest.removeAll("Size on disk");   // where the file system keeps as many bytes as the file has
    EXPECT_EQ(rest, QStringList({"Accessed", "Attributes", "Orientation"}));

    const PropertyGroups general = _grouped_properties(path, info.get(), PROP_GROUPS_FULL, DETAIL_FULL);
    EXPECT_EQ(general.front().first, "General");
}

TEST(FileFacts, AttributesAndSizeOnDisk) {
    TempTree tree;
    const QString path = tree.write("e.bin", QByteArray(10'000, 'x'));
    const auto on_disk = _size_on_disk(path);
    ASSERT_TRUE(on_disk);
    // POSIX systems report the space a file takes in units of 512 bytes, so the result is a
    // multiple of that even though 10,000 is not.
    EXPECT_EQ(*on_disk % 512, 0);
    EXPECT_FALSE(_size_on_disk(tree.path("missing")));
    EXPECT_TRUE(_file_facts(tree.path("missing")).empty());

    // Takes away the right to write but keeps reading, so only the Attributes text should change.
    QFile(path).setPermissions(QFileDevice::ReadOwner);
    const PropertyRows facts = _file_facts(path);
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].first, "Accessed");
    // Root may write whatever the permission bits say, so the text is only fixed for an ordinary
    // user.
    if (::geteuid() != 0) {
        EXPECT_EQ(facts[1], PropertyRow("Attributes", "Read-only"));   // never "Hidden" here
    }
}
