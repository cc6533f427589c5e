/*
 * Tests how a photo's place and capture time are read from its EXIF data and how both facts are
 * cached. GPS tags go through gps_ifd_to_latlon and date texts through exif_text_seconds, which
 * give nothing for impossible values. _photo_latlon and _photo_exif_ts ask the process cache
 * first, then a signature store if size and time are given, and read the file last; known_exif_ts
 * asks the process cache alone. That cache outlives a single test, so the fixtures empty it with
 * clear_geo_caches, and exif_file_reads tells whether an answer needed the file.
 */
#include "engine/related/related_facts.h"

#include "engine/audio/audio_fixtures.h"
#include "engine/grouping/grouping_fixtures.h"
#include "related_fixtures.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <QBuffer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace plx_related;
using plx_const::TiffNumber;
using plx_const::TiffRational;
using plx_const::TiffTags;
using plx_test::TempTree;

namespace {

// The clock time taken as UTC: midnight of that day is 1622505600, plus 10 * 3600 seconds.
constexpr double JUNE_1_2021_10H = 1622541600;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Numerator and denominator are kept as they are and not divided, so that a zero denominator
// reaches the code under test.
std::vector<TiffNumber> rats(std::initializer_list<std::pair<std::int64_t, std::int64_t>> parts) {
    std::vector<TiffNumber> out;
    for (const auto& [n, d] : parts) out.emplace_back(TiffRational{n, d});
    return out;
}
std::vector<TiffNumber> nums(std::initializer_list<double> values) { return {values.begin(), values.end()}; }

class RelatedFacts : public ::testing::Test {
protected:
    // The process cache is shared by the whole test program. Clearing it before and after keeps
    // facts of other tests out and leaves none behind.
    void SetUp() override { clear_geo_caches(); }
    void TearDown() override { clear_geo_caches(); }
    TempTree tree;
};

struct Stat {
    std::int64_t size;
    double mtime;
};
// Seconds with a fraction of milliseconds. The tests pass the same value when a row is written and
// when it is looked up, so the rounding cannot cause a miss.
Stat stat_of(const QString& path) {
    const QFileInfo fi(path);
    return {fi.size(), fi.lastModified().toMSecsSinceEpoch() / 1000.0};
}

// ---- GPS directory to degrees -------------------------------------------------------

struct GpsCase {
    const char* name;
    TiffTags gps;
    // Empty where the directory gives no usable place.
    std::optional<LatLon> want;
};

// Tags 1 and 3 hold the hemisphere letters, 2 and 4 latitude and longitude in degrees, minutes and
// seconds. The first latitude is 48 + 51/60 + 29.70/3600 = 48.85825, and S or W turns the sign.
// The range is checked on the sum: 89 degrees and 61 minutes make 90.0167, past the pole, while
// exactly 90 and 180 are still accepted.
const GpsCase GPS_CASES[] = {
    {"north_east_dms", {{1, "N"}, {2, rats({{48, 1}, {51, 1}, {2970, 100}})}, {3, "E"}, {4, rats({{2, 1}, {17, 1}, {4020, 100}})}},
     LatLon{48.858250, 2.294500}},
    {"south_west_refs", {{1, "S"}, {2, rats({{33, 1}, {52, 1}, {0, 1}})}, {3, "W"}, {4, rats({{151, 1}, {12, 1}, {36, 1}})}},
     LatLon{-33.866667, -151.21}},
    {"refs_lower_case_padded_bytes", {{1, " s\0"}, {2, nums({10})}, {3, "w"}, {4, nums({20})}}, LatLon{-10, -20}},
    {"missing_refs_mean_north_east", {{2, nums({10.5})}, {4, nums({20.25})}}, LatLon{10.5, 20.25}},
    {"single_value_is_degrees", {{2, rats({{45, 2}})}, {4, rats({{7, 1}})}}, LatLon{22.5, 7}},
    {"zero_denominator_part_counts_zero", {{2, rats({{10, 1}, {30, 0}, {0, 0}})}, {4, rats({{5, 1}, {30, 1}})}},
     LatLon{10, 5.5}},
    {"signed_rational_degrees", {{2, rats({{-33, 1}})}, {4, rats({{18, 1}})}}, LatLon{-33, 18}},
    {"no_latitude", {{1, "N"}, {3, "E"}, {4, nums({20})}}, std::nullopt},
    {"no_longitude", {{2, nums({20})}}, std::nullopt},
    {"empty_directory", {}, std::nullopt},
    {"text_coordinate", {{2, QByteArray("48.85")}, {4, nums({2})}}, std::nullopt},
    {"no_parts", {{2, nums({})}, {4, nums({2})}}, std::nullopt},
    {"zeroed_position", {{1, "N"}, {2, rats({{0, 1}, {0, 1}, {0, 1}})}, {3, "E"}, {4, rats({{0, 1}, {0, 1}, {0, 1}})}},
     std::nullopt},
    {"nearly_zeroed_position", {{2, nums({0.0000005})}, {4, nums({-0.000001})}}, std::nullopt},
    {"zero_latitude_alone_is_a_place", {{2, nums({0})}, {4, nums({30})}}, LatLon{0, 30}},
    {"infinite_latitude", {{2, nums({INF})}, {4, nums({2})}}, std::nullopt},
    {"nan_minutes", {{2, nums({10, NaN})}, {4, nums({2})}}, std::nullopt},
    {"latitude_past_the_pole", {{2, nums({89, 61})}, {4, nums({2})}}, std::nullopt},
    {"longitude_past_the_antimeridian", {{2, nums({10})}, {3, "W"}, {4, nums({180, 0, 1})}}, std::nullopt},
    {"pole_and_antimeridian_exactly", {{1, "S"}, {2, nums({90})}, {3, "W"}, {4, nums({180})}}, LatLon{-90, -180}},
};

// Two coordinates that are both zero, or within a millionth of a degree of it, count as no
// position. A single zero is a place, as on the equator at longitude 30.
class GpsToLatLon : public ::testing::TestWithParam<GpsCase> {};

TEST_P(GpsToLatLon, GivesDegreesOrNothing) {
    const auto got = gps_ifd_to_latlon(GetParam().gps);
    ASSERT_EQ(got.has_value(), GetParam().want.has_value());
    // Presence already agrees here, so an empty result ends the case; the lines below need a value
    // on both sides.
    if (!got) return;
    // Some expected values are rounded to six places, such as -33.866667 for 33 degrees 52 minutes
    // south, so an exact comparison would fail.
    EXPECT_NEAR(got->lat, GetParam().want->lat, 1e-6);
    EXPECT_NEAR(got->lon, GetParam().want->lon, 1e-6);
}
INSTANTIATE_TEST_SUITE_P(Cases, GpsToLatLon, ::testing::ValuesIn(GPS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Date texts and payloads --------------------------------------------------------

TEST(ExifTextSeconds, ReadsTheWallClockAsUtc) {
    EXPECT_EQ(exif_text_seconds(QStringLiteral("2021:06:01 10:00:00")), JUNE_1_2021_10H);
    // The offset is dropped and not applied: 10:00 at +02:00 would be 08:00 in UTC, yet the result
    // is still that of 10:00.
    EXPECT_EQ(exif_text_seconds(QStringLiteral("2021-06-01T10:00:00+02:00")), JUNE_1_2021_10H);
    EXPECT_EQ(exif_text_seconds(QStringLiteral("1970:01:01 00:00:00")), 0.0);
    // The limits are the first and the last text that can be read. A second of 60 is accepted, so
    // the upper limit lies one second after 23:59:59.
    EXPECT_EQ(exif_text_seconds(QStringLiteral("0001:01:01 00:00:00")), EXIF_TS_MIN);
    EXPECT_EQ(exif_text_seconds(QStringLiteral("9999:12:31 23:59:60")), EXIF_TS_MAX);
    // 2021 is no leap year, so 29 February is refused and not moved on to 1 March. Blank and
    // zeroed dates have the right shape but name no day.
    for (const char* bad : {"0000:00:00 00:00:00", "2021:02:29 10:00:00", "2021:13:01 10:00:00", "9999:99:99 99:99:99",
                            "-001:01:01 00:00:00", "    :  :     :  :  ", "", "yesterday"})
        EXPECT_EQ(exif_text_seconds(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST(SignaturePayloads, RoundTripAndRefuseWhatWasNeverWritten) {
    const LatLon where{-33.5, 151.25};
    EXPECT_EQ(gps_payload(where).size(), 16);
    // The outer optional tells whether the bytes are a valid payload, the inner one whether the
    // photo has a place. Mixing them up would read a photo without a place again and again, or
    // take a damaged row for the answer none.
    EXPECT_EQ(gps_from_payload(gps_payload(where)), std::optional<std::optional<LatLon>>(where));
    EXPECT_EQ(gps_payload(std::nullopt), QByteArray(1, '\0'));
    // std::in_place gives an outer optional that is set and an inner one that is empty. A plain
    // nullopt would stand for bytes that are no payload.
    EXPECT_EQ(gps_from_payload(QByteArray(1, '\0')), std::optional<std::optional<LatLon>>(std::in_place));
    EXPECT_EQ(exif_ts_from_payload(exif_ts_payload(JUNE_1_2021_10H)),
              std::optional<std::optional<double>>(JUNE_1_2021_10H));
    EXPECT_EQ(exif_ts_from_payload(exif_ts_payload(std::nullopt)), std::optional<std::optional<double>>(std::in_place));
    // Little-endian IEEE 754, latitude first.
    EXPECT_EQ(exif_ts_payload(1.0), QByteArray("\0\0\0\0\0\0\xF0\x3F", 8));

    // The last three are refused for their values: a latitude that is no number, one past the
    // pole, and the zero position. These are also no places for gps_ifd_to_latlon, so a row cannot
    // bring in what a file could not.
    const QByteArray not_cached[] = {QByteArray(), QByteArray(1, '\1'), QByteArray(15, '\0'), QByteArray(17, '\0'),
                                     gps_payload(LatLon{NaN, 2}), gps_payload(LatLon{91, 2}),
                                     gps_payload(LatLon{0, 0})};
    for (const QByteArray& p : not_cached) EXPECT_EQ(gps_from_payload(p), std::nullopt) << p.toHex().constData();
    // 1e300 is finite but far above EXIF_TS_MAX, so a check for infinity and NaN alone would let
    // it through.
    for (const QByteArray& p : {QByteArray(7, '\0'), QByteArray(9, '\0'), exif_ts_payload(INF), exif_ts_payload(NaN),
                                exif_ts_payload(1e300)})
        EXPECT_EQ(exif_ts_from_payload(p), std::nullopt) << p.toHex().constData();
}

// ---- Facts read from files ----------------------------------------------------------

struct PlaceCase {
    const char* name;
    double lat, lon;
    // Byte order of the EXIF block. The cases mix both, since the reader has to follow the order
    // that the block itself declares.
    bool little;
};
// Places close to the limits and to zero, where a lost sign or too strict a range check would
// show. Latitude 0.001 with longitude 0 must still count as a place, unlike two zeros.
const PlaceCase PLACE_CASES[] = {
    {"near_north_pole", 89.9999, 12.5, true},
    {"near_south_pole", -89.99, -170.25, false},
    {"east_of_antimeridian", 10.0, 179.9999, true},
    {"west_of_antimeridian", -10.0, -179.9999, false},
    {"greenwich_equator_but_not_zero", 0.001, 0.0, true},
};

class PlaceFromJpeg : public ::testing::TestWithParam<PlaceCase> {
protected:
    void SetUp() override { clear_geo_caches(); }
    TempTree tree;
};

TEST_P(PlaceFromJpeg, ReadsTheGpsDirectoryOfTheExifBlock) {
    const auto& c = GetParam();
    const QString path = tree.write(QStringLiteral("p.jpg"),
                                    plx_test::jpeg_with_exif(plx_test::exif_with_gps("", plx_test::gps_position(c.lat, c.lon, c.little), c.little)));
    const auto got = _photo_latlon(path);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->lat, c.lat, 1e-6);
    EXPECT_NEAR(got->lon, c.lon, 1e-6);
}
INSTANTIATE_TEST_SUITE_P(Cases, PlaceFromJpeg, ::testing::ValuesIn(PLACE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelatedFacts, PlaceFromEveryContainerThatCarriesExif) {
    // WebP and PNG wrap this same block. The TIFF is built separately and in the other byte order,
    // since there the file itself takes the part of the block.
    const QByteArray block = plx_test::exif_with_gps("2021:06:01 10:00:00", plx_test::gps_position(51.5, -0.125));
    std::vector<std::pair<QString, QByteArray>> files = {
        {"w.webp", plx_test::webp_with_exif(block, true)},
        {"p.png", plx_test::png_with_exif(block)},
        {"t.tif", plx_test::build_tiff_gps(false, {plx_test::tiff_long(256, 8, false)}, {},
                                           plx_test::gps_position(51.5, -0.125, false))},
    };
    // heif_with_exif may give nothing back; the HEIC case is then left out and the test does not
    // fail.
    if (const QByteArray heic = plx_test::heif_with_exif(block); !heic.isEmpty()) files.push_back({"h.heic", heic});
    for (const auto& [name, bytes] : files) {
        const auto got = _photo_latlon(tree.write(name, bytes));
        ASSERT_TRUE(got) << name.toStdString();
        EXPECT_NEAR(got->lat, 51.5, 1e-6) << name.toStdString();
        EXPECT_NEAR(got->lon, -0.125, 1e-6) << name.toStdString();
    }
}

TEST_F(RelatedFacts, PlacesOnlyOfImageFiles) {
    const QByteArray block = plx_test::exif_with_gps("", plx_test::gps_position(40, 20));
    // A RAW is not located (its image twin is); nor is any other kind of file.
    const QString dng = tree.write("r.dng", plx_test::build_tiff_gps(true, {plx_test::tiff_long(256, 8, true)}, {},
                                                                     plx_test::gps_position(40, 20)));
    const QString other = tree.write("clip.mp4", plx_test::jpeg_with_exif(block));
    // The counter has to stand still, which shows that the kind of file is decided before it is
    // opened. clip.mp4 holds a JPEG with a good position and would give a place if it were read.
    const auto reads = exif_file_reads();
    EXPECT_EQ(_photo_latlon(dng), std::nullopt);
    EXPECT_EQ(_photo_latlon(other), std::nullopt);
    EXPECT_EQ(exif_file_reads(), reads);
}

struct TimeCase {
    const char* name;
    const char* file;
    QByteArray bytes;
    std::optional<double> ts;
};

std::vector<TimeCase> time_cases() {
    using plx_test::ExifSpec;
    const QByteArray tiff_main_only = plx_test::build_tiff(true, {plx_test::tiff_ascii(306, "2021:06:01 10:00:05")});
    // The original date of the EXIF directory wins over the date and time of the main directory,
    // which serves only when the original is absent. The sub-second text 5 of the first case is
    // not added to the result. Different seconds, such as 5, 7 and 9, tie a result to the bytes it
    // came from.
    return {
        {"original_of_the_exif_directory", "a.jpg", plx_test::jpeg_with_exif(plx_test::exif_block({"2021:06:01 10:00:00", "5"})),
         JUNE_1_2021_10H},
        {"original_wins_over_datetime", "b.jpg",
         plx_test::jpeg_with_exif(plx_test::exif_block({.date = "2021:06:01 10:00:00", .subsec = {}, .main_datetime = "2022:01:01 00:00:00"})),
         JUNE_1_2021_10H},
        {"datetime_of_the_main_directory", "c.jpg",
         plx_test::jpeg_with_exif(plx_test::exif_block({.date = {}, .subsec = {}, .main_datetime = "2021:06:01 10:00:05"})),
         JUNE_1_2021_10H + 5},
        {"no_date_is_none", "d.jpg", plx_test::jpeg_with_exif(plx_test::exif_block({})), std::nullopt},
        {"no_exif_is_none", "e.jpg", plx_test::jpeg_with_exif({}), std::nullopt},
        {"impossible_date_is_none", "f.jpg", plx_test::jpeg_with_exif(plx_test::exif_block({"2021:02:30 10:00:00", ""})),
         std::nullopt},
        {"tiff_datetime", "g.tif", tiff_main_only, JUNE_1_2021_10H + 5},
        {"generated_dng", "h.dng", plx_test::dng_with_date("2021:06:01 10:00:07"), JUNE_1_2021_10H + 7},
        {"raf_through_the_tiff_reader", "i.raf",
         plx_test::build_raf(plx_test::build_tiff(true, {plx_test::tiff_long(256, 8, true)},
                                                  {plx_test::tiff_ascii(36867, "2021:06:01 10:00:09")})),
         JUNE_1_2021_10H + 9},
    };
}

TEST_F(RelatedFacts, CaptureTimeFromTheFile) {
    for (const TimeCase& c : time_cases()) {
        const QString path = tree.write(QString::fromLatin1(c.file), c.bytes);
        EXPECT_EQ(_photo_exif_ts(path), c.ts) << c.name;
        // Has to follow _photo_exif_ts, which fills the process cache that this call reads. For a
        // photo without a date the answer is empty either way, so it does not tell known to have
        // none from not yet known.
        EXPECT_EQ(known_exif_ts(path), c.ts) << c.name;
    }
}

// ---- Caching ------------------------------------------------------------------------

TEST_F(RelatedFacts, AFileIsReadOnceAndThenServedFromTheProcessCacheAndTheHashCache) {
    const QString path = tree.write("a.jpg", plx_test::jpeg_with_exif(plx_test::exif_with_gps(
                                                 "2021:06:01 10:00:00", plx_test::gps_position(48.5, 2.25))));
    const QString plain = tree.write("b.jpg", plx_test::jpeg_with_exif({}));
    const Stat st = stat_of(path), st_plain = stat_of(plain);
    plx_test::FakeSigStore store;

    const auto reads = exif_file_reads();
    EXPECT_EQ(_photo_exif_ts(path, &store, st.size, st.mtime), JUNE_1_2021_10H);
    EXPECT_EQ(_photo_latlon(path, &store, st.size, st.mtime), (LatLon{48.5, 2.25}));
    EXPECT_EQ(_photo_latlon(plain, &store, st_plain.size, st_plain.mtime), std::nullopt);
    EXPECT_EQ(_photo_exif_ts(plain, &store, st_plain.size, st_plain.mtime), std::nullopt);
    // Two reads for each of the two files: place and time are separate facts, each read and cached
    // by its own call.
    EXPECT_EQ(exif_file_reads(), reads + 4);
    EXPECT_EQ(store.rows.at({path, "exif_ts2"}).sig, exif_ts_payload(JUNE_1_2021_10H));
    EXPECT_EQ(store.rows.at({path, "gps"}).sig, gps_payload(LatLon{48.5, 2.25}));
    // Read, and none: the zero byte, in memory and in the store.
    EXPECT_EQ(store.rows.at({plain, "gps"}).sig, QByteArray(1, '\0'));
    EXPECT_EQ(store.rows.at({plain, "exif_ts2"}).sig, QByteArray(1, '\0'));

    // The process cache answers without the store or the file.
    const int gets = store.gets;
    EXPECT_EQ(_photo_latlon(plain, &store, st_plain.size, st_plain.mtime), std::nullopt);
    EXPECT_EQ(_photo_exif_ts(path), JUNE_1_2021_10H);
    EXPECT_EQ(store.gets, gets);

    // A new scan: the store answers, no file is opened.
    clear_geo_caches();
    // Shows that the clearing worked. If the time were still in memory, the answers below would
    // say nothing about the store.
    EXPECT_EQ(known_exif_ts(path), std::nullopt);
    EXPECT_EQ(_photo_exif_ts(path, &store, st.size, st.mtime), JUNE_1_2021_10H);
    EXPECT_EQ(_photo_latlon(path, &store, st.size, st.mtime), (LatLon{48.5, 2.25}));
    EXPECT_EQ(_photo_latlon(plain, &store, st_plain.size, st_plain.mtime), std::nullopt);
    EXPECT_EQ(exif_file_reads(), reads + 4);

    // A file changed since (another size): the store's row does not serve it.
    clear_geo_caches();
    // The file itself is unchanged and only the size passed in differs from the row, so the time
    // comes out the same and the read counter alone reveals the miss.
    EXPECT_EQ(_photo_exif_ts(path, &store, st.size + 1, st.mtime), JUNE_1_2021_10H);
    EXPECT_EQ(exif_file_reads(), reads + 5);
}

TEST_F(RelatedFacts, HashCacheOnlyWithPathSizeAndTime) {
    const QString path = tree.write("a.jpg", plx_test::jpeg_with_exif(plx_test::exif_block({"2021:06:01 10:00:00", ""})));
    const Stat st = stat_of(path);
    plx_test::FakeSigStore store;
    // A row could not be checked for a changed file without both size and time, so with either one
    // absent the store is neither asked nor written.
    EXPECT_EQ(_photo_exif_ts(path, &store, st.size, std::nullopt), JUNE_1_2021_10H);
    // Without this the second call would be answered from memory and would not test the absent
    // size.
    clear_geo_caches();
    EXPECT_EQ(_photo_exif_ts(path, &store, std::nullopt, st.mtime), JUNE_1_2021_10H);
    EXPECT_EQ(store.gets + store.sets, 0);
}

TEST_F(RelatedFacts, StoreRowsThatAreNoPayloadAreReadAgainFromTheFile) {
    const QString path = tree.write("a.jpg", plx_test::jpeg_with_exif(plx_test::exif_with_gps(
                                                 "2021:06:01 10:00:00", plx_test::gps_position(10, 20))));
    const Stat st = stat_of(path);
    plx_test::FakeSigStore store;
    // Both rows carry the file's true size and time, so only the check of the payload keeps them
    // from being served: one holds a latitude that is no number, the other three bytes where a
    // time needs eight.
    store.rows[{path, "gps"}] = {st.size, st.mtime, gps_payload(LatLon{NaN, 1})};
    store.rows[{path, "exif_ts2"}] = {st.size, st.mtime, QByteArray("\x01\x02\x03")};
    EXPECT_EQ(_photo_latlon(path, &store, st.size, st.mtime), (LatLon{10, 20}));
    EXPECT_EQ(_photo_exif_ts(path, &store, st.size, st.mtime), JUNE_1_2021_10H);
    // The bad row has been replaced by the fact read from the file, so a later scan can use the
    // store again.
    EXPECT_EQ(store.rows.at({path, "gps"}).sig, gps_payload(LatLon{10, 20}));
}

TEST_F(RelatedFacts, AStoreThatFailsCostsOnlyTheCache) {
    const QString path = tree.write("a.jpg", plx_test::jpeg_with_exif(plx_test::exif_block({"2021:06:01 10:00:00", ""})));
    const Stat st = stat_of(path);
    plx_test::FakeSigStore store;
    store.throw_on_get = store.throw_on_set = true;
    EXPECT_EQ(_photo_exif_ts(path, &store, st.size, st.mtime), JUNE_1_2021_10H);
    // This photo has a date but no GPS directory, so an empty place is the right answer and not an
    // effect of the failing store.
    EXPECT_EQ(_photo_latlon(path, &store, st.size, st.mtime), std::nullopt);
}

// ---- Hostile metadata ---------------------------------------------------------------

struct HostileCase {
    const char* name;
    QByteArray block;   // an EXIF block, put into a JPEG
};

std::vector<HostileCase> hostile_blocks() {
    using namespace plx_test;
    // Writes the entry for tag 34853, the pointer to the GPS directory, with an offset of the
    // caller's choice and no GPS entries behind it.
    const auto with_gps_pointer = [](std::uint32_t at) {
        return build_tiff_gps(true, {tiff_long(256, 8, true), tiff_long(34853, at, true)}, {}, {});
    };
    // Starts as a good block. The pointer's entry is then found by its first eight bytes, tag
    // 0x8825, type 4 and count 1 in little-endian order, and the value after them is set to 8,
    // where the first directory begins behind the TIFF header.
    QByteArray self_loop = build_tiff_gps(true, {tiff_long(256, 8, true)}, {}, gps_position(10, 20));
    // The GPS pointer aimed back at the first directory.
    self_loop.replace(self_loop.indexOf(QByteArray("\x25\x88\x04\x00\x01\x00\x00\x00", 8)) + 8, 4, le32_bytes(8));
    // Each block keeps a sound start and breaks one thing further in. A rational takes 8 bytes, so
    // the claimed billion would need 8 GB, and the count has to be held against the block before
    // memory is taken for it. 4000000000/1 is a sound number but no latitude.
    return {
        {"gps_pointer_past_the_end", with_gps_pointer(0x7FFFFFF0)},
        {"gps_pointer_into_the_header", with_gps_pointer(2)},
        {"gps_pointer_at_itself", self_loop},
        {"latitude_values_out_of_the_block",
         build_tiff_gps(true, {tiff_long(256, 8, true)}, {},
                        {TiffField{2, 5, 3, QByteArray(24, '\1'), 0x7FFF0000u}, tiff_rationals(4, {{1, 1}}, true)})},
        {"latitude_claims_a_billion_rationals",
         build_tiff_gps(true, {tiff_long(256, 8, true)}, {},
                        {TiffField{2, 5, 1000000000u, QByteArray(24, '\1'), 40u}, tiff_rationals(4, {{1, 1}}, true)})},
        {"zero_denominators_everywhere",
         build_tiff_gps(true, {tiff_long(256, 8, true)}, {},
                        {tiff_rationals(2, {{0, 0}, {0, 0}, {0, 0}}, true), tiff_rationals(4, {{0, 0}, {0, 0}, {0, 0}}, true)})},
        {"infinite_doubles",
         build_tiff_gps(true, {tiff_long(256, 8, true)}, {}, {tiff_doubles(2, {INF}, true), tiff_doubles(4, {1.0}, true)})},
        {"nan_doubles",
         build_tiff_gps(true, {tiff_long(256, 8, true)}, {}, {tiff_doubles(2, {1.0}, true), tiff_doubles(4, {NaN}, true)})},
        {"out_of_range",
         build_tiff_gps(true, {tiff_long(256, 8, true)}, {},
                        {tiff_rationals(2, {{4000000000, 1}}, true), tiff_rationals(4, {{1, 1}}, true)})},
        {"coordinates_as_text", build_tiff_gps(true, {tiff_long(256, 8, true)}, {}, {tiff_ascii(2, "10"), tiff_ascii(4, "20")})},
        {"unknown_types", build_tiff_gps(true, {tiff_long(256, 8, true)}, {},
                                         {tiff_raw(2, 99, 3, QByteArray(24, '\1')), tiff_raw(4, 0, 3, QByteArray(4, '\1'))})},
        {"directory_of_600_entries",
         [] {
             // The GPS directory starts at 8 + 2 + 2 * 12 + 4 = 38: the header, the entry count,
             // two entries of 12 bytes and the offset of the next directory. Its first two bytes
             // are its own count, raised to 600 while the entries behind it stay as they are.
             QByteArray b = build_tiff_gps(true, {tiff_long(256, 8, true)}, {}, gps_position(10, 20));
             // The GPS directory follows the first (two entries: width, GPS pointer).
             b.replace(8 + 2 + 2 * 12 + 4, 2, le16_bytes(600));
             return b;
         }()},
        {"absurd_dates_only", exif_block({"9999:99:99 99:99:99", "", {}, {}, "garbage"})},
    };
}

TEST_F(RelatedFacts, HostileMetadataGivesNothing) {
    for (const HostileCase& c : hostile_blocks()) {
        clear_geo_caches();
        const QString path = tree.write(QStringLiteral("%1.jpg").arg(QString::fromLatin1(c.name)),
                                        plx_test::jpeg_with_exif(c.block));
        EXPECT_EQ(_photo_latlon(path), std::nullopt) << c.name;
        // Only the last block carries dates, and neither of them is valid. For the others this
        // checks that a damaged GPS part does not bring forth a time.
        EXPECT_EQ(_photo_exif_ts(path), std::nullopt) << c.name;
        // The same bytes as a TIFF file of their own.
        const QString tif = tree.write(QStringLiteral("%1.tif").arg(QString::fromLatin1(c.name)), c.block);
        // In a TIFF file the offsets count from the start of the file, so the same bad pointers
        // are followed here without a JPEG segment around them.
        EXPECT_EQ(_photo_latlon(tif), std::nullopt) << c.name;
    }
}

TEST_F(RelatedFacts, AHugeExifBlockIsNotRead) {
    // Far beyond any real block: refused before it is held in memory.
    QByteArray block = plx_test::exif_with_gps("2021:06:01 10:00:00", plx_test::gps_position(10, 20));
    // The zeros, 3 MiB of them, follow a block that is valid by itself, so only the length can
    // cause the refusal. WebP is used because a JPEG segment has a 16-bit length and could not
    // hold this much.
    block += QByteArray(3 << 20, '\0');
    const QString path = tree.write("big.webp", plx_test::webp_with_exif(block));
    EXPECT_EQ(_photo_latlon(path), std::nullopt);
    EXPECT_EQ(_photo_exif_ts(path), std::nullopt);
}

TEST_F(RelatedFacts, UnreadableFilesGiveNothingAndAreTriedAgain) {
    plx_test::HeldFifo fifo(tree.path("pipe.jpg"));
    ASSERT_TRUE(fifo.ok());
    const QString garbage = tree.write("garbage.jpg", QByteArray("not an image at all, just text"));
    const QString gone = tree.path("gone.jpg");
    plx_test::FakeSigStore store;
    // The calls run inside this helper because a read from the pipe could wait without end, and
    // the test would then hang and not fail.
    EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] {
        for (const QString& path : {tree.path("pipe.jpg"), garbage, gone}) {
            // Size 10 and time 1.0 are not those of the files. They are passed so that the store
            // may be used at all, which gives the count of writes below its meaning.
            EXPECT_EQ(_photo_latlon(path, &store, 10, 1.0), std::nullopt);
            EXPECT_EQ(_photo_exif_ts(path, &store, 10, 1.0), std::nullopt);
        }
    }));
    // A photo that was read and has no such fact gets a row with a zero byte, but a file that
    // could not be read gets no row, since a later try may succeed.
    EXPECT_EQ(store.sets, 0);
    // Nothing was cached: the next call opens the file again.
    const auto reads = exif_file_reads();
    EXPECT_EQ(_photo_exif_ts(garbage), std::nullopt);
    EXPECT_EQ(exif_file_reads(), reads + 1);
    EXPECT_EQ(known_exif_ts(garbage), std::nullopt);
}

TEST(ExifBlockTags, ReadsTheDateAndOnlyTheGpsTags) {
    // Built big-endian, as the false says; the two tags added below and the block around them have
    // to use the same order.
    auto gps = plx_test::gps_position(10, 20, false);
    gps.push_back(plx_test::tiff_ascii(29, "2021:06:01"));             // GPSDateStamp: a GPS tag
    gps.push_back(plx_test::tiff_long(40000, 1, false));                // not a GPS tag
    QByteArray block = plx_test::exif_with_gps("2021:06:01 10:00:00", gps, false);
    QBuffer buffer(&block);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const auto tags = plx_const::exif_block_tags(buffer, block.size());
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->dt, QStringLiteral("2021:06:01 10:00:00"));
    EXPECT_EQ(tags->gps.count(29), 1u);
    EXPECT_EQ(tags->gps.count(40000), 0u);
    EXPECT_EQ(std::get<QByteArray>(tags->gps.at(1)), QByteArray("N"));
    // Degrees, minutes and seconds come back as separate rationals. Adding them up is left to
    // gps_ifd_to_latlon, which also deals with zero denominators.
    const auto& lat = std::get<std::vector<TiffNumber>>(tags->gps.at(2));
    ASSERT_EQ(lat.size(), 3u);
    EXPECT_EQ(std::get<TiffRational>(lat[0]), (TiffRational{10, 1}));
}

TEST(ExifBlockTags, EveryTruncationEndsCleanly) {
    const QByteArray block = plx_test::exif_with_gps("2021:06:01 10:00:00", plx_test::gps_position(10, 20));
    // The cut moves from 0 to one byte short of the whole, so it falls inside the header, the
    // entries and the values in turn. No result is compared, because a late cut may leave usable
    // tags; what counts is that each call comes back.
    for (qsizetype cut = 0; cut < block.size(); ++cut) {
        // QBuffer works on this array through a pointer, so the array is declared first and
        // outlives it.
        QByteArray part = block.left(cut);
        QBuffer buffer(&part);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        if (const auto tags = plx_const::exif_block_tags(buffer, part.size())) (void)gps_ifd_to_latlon(tags->gps);
    }
}

// ---- Threads ------------------------------------------------------------------------

// Readers and writers of both caches at once, with a scan start clearing
// them: every answer is the file's fact or (known_exif_ts only) not yet known.
TEST_F(RelatedFacts, CachesStayConsistentUnderConcurrentReadersAndWriters) {
    constexpr int FILES = 24;
    QStringList paths;
    for (int i = 0; i < FILES; ++i) {
        // File i has second i and latitude 10 + i, so a fact served for the wrong path shows at
        // once. With 24 files the seconds stay below 60 and the latitudes end at 33.
        const QByteArray date = QStringLiteral("2021:06:01 10:00:%1").arg(i, 2, 10, QChar(u'0')).toLatin1();
        paths << tree.write(QStringLiteral("p%1.jpg").arg(i),
                            plx_test::jpeg_with_exif(plx_test::exif_with_gps(date, plx_test::gps_position(10 + i, 20))));
    }
    // Stat before the threads start: the local-time conversion inside
    // QFileInfo is not what is under test.
    std::vector<Stat> stats;
    for (const QString& path : paths) stats.push_back(stat_of(path));
    // The threads only count their mismatches; the check follows once all of them have ended.
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    const auto reader = [&](int seed) {
        plx_test::FakeSigStore store;   // each thread its own handle, as with the hash cache
        for (int round = 0; round < 60; ++round) {
            for (int k = 0; k < FILES; ++k) {
                // 7 and 24 have no common factor, so a round visits each file once, and seed and
                // round shift the start. Seed 1 begins round 0 with files 1, 8, 15, 22 and 5.
                const int i = (k * 7 + seed + round) % FILES;
                const Stat& st = stats[std::size_t(i)];
                // Threads with an odd seed bring their store; the others pass none and have to
                // read the file whenever the process cache has just been emptied.
                const auto ts = _photo_exif_ts(paths[i], seed % 2 ? &store : nullptr, st.size, st.mtime);
                const auto at = _photo_latlon(paths[i], seed % 2 ? &store : nullptr, st.size, st.mtime);
                if (ts != JUNE_1_2021_10H + i) ++wrong;
                if (!at || std::abs(at->lat - (10 + i)) > 1e-6) ++wrong;
                // The remainder is taken before the sum, so the expected second is that of file (i
                // + 5) % 24, the one asked for, and not that of file i.
                if (const auto known = known_exif_ts(paths[(i + 5) % FILES]); known && *known != JUNE_1_2021_10H + (i + 5) % FILES)
                    ++wrong;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(reader, t);
    std::thread clearer([&] {
        while (!stop.load()) {
            clear_geo_caches();
            std::this_thread::yield();
        }
    });
    for (auto& t : threads) t.join();
    // Set only after the readers have ended, so that the clearing overlaps their whole run.
    // Joining the clearing thread before this would wait for ever.
    stop = true;
    clearer.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
