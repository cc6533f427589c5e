/*
 * Tests the finders that gather related photos: bursts, RAW and image pairs, places, capture
 * moments and days, copy names and cloud folders. Each test builds a list of photo records, passes
 * it to a finder and compares the groups by size or by file name, in order. Records often have no
 * file behind them; where a finder needs EXIF facts, a test either writes real files to a
 * temporary tree or puts the facts into a fake store under the record's path. The geo caches are
 * shared between tests, so the common fixture clears them before and after each one.
 */
#include "engine/related/related_groups.h"

#include "engine/audio/audio_fixtures.h"
#include "engine/related/related_facts.h"
#include "engine/grouping/grouping_fixtures.h"
#include "related_fixtures.h"
#include "support/temp_tree.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <stdexcept>

using namespace plx_related;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_test::TempTree;

namespace {

constexpr double T0 = 1622541600;   // 2021-06-01 10:00:00 UTC
const QString DIR = QStringLiteral("/photos/trip");

// Only a record is made; nothing is written at the path.
PhotoPtr rec(const QString& path, double mtime = T0, std::int64_t size = 1000) {
    return plx_models::make_photo({.path = path, .size = size, .mtime = mtime});
}
PhotoPtr in_dir(const QString& name, double mtime = T0, std::int64_t size = 1000) {
    return rec(DIR + u'/' + name, mtime, size);
}
// Takes size and modification time from the file itself, so the record agrees with what a finder
// meets on disk. Dividing by 1000.0 keeps the fraction of a second.
PhotoPtr on_disk(const QString& path) {
    const QFileInfo fi(path);
    return rec(path, fi.lastModified().toMSecsSinceEpoch() / 1000.0, fi.size());
}

// Paths of each group, for comparing with what a test expects.
std::vector<QStringList> paths_of(const Groups& groups) {
    std::vector<QStringList> out;
    for (const auto& g : groups) {
        QStringList names;
        // Only the part after the last slash is kept, so files of one name in two folders look
        // alike here. The order of groups and members is kept, and comparisons check it too.
        for (const auto& p : g) names << p->path.mid(p->path.lastIndexOf(u'/') + 1);
        out.push_back(names);
    }
    return out;
}

// Passes when there are no groups, so callers check the number of groups separately.
void expect_labels(const Groups& groups, const char* label) {
    for (const auto& g : groups) {
        EXPECT_TRUE(g.is_related);
        EXPECT_EQ(g.label, QString::fromLatin1(label));
    }
}

// Facts cached for a path in one test must not decide the outcome of another, hence the clearing
// on both sides.
class RelatedGroups : public ::testing::Test {
protected:
    void SetUp() override { clear_geo_caches(); }
    void TearDown() override { clear_geo_caches(); }
};

// ---- Bursts ---------------------------------------------------------------------

// `count` photos `step` seconds apart, named f0.jpg, f1.jpg, ...
PhotoList sequence(int count, double step, double start = T0, const QString& prefix = QStringLiteral("f"),
                   const QString& ext = QStringLiteral(".jpg")) {
    PhotoList out;
    for (int i = 0; i < count; ++i) out.push_back(in_dir(prefix + QString::number(i) + ext, start + i * step));
    return out;
}

PhotoList concat(PhotoList a, const PhotoList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An empty list of sizes means that no burst may be found.
struct BurstCase {
    const char* name;
    PhotoList infos;
    std::vector<std::size_t> sizes;   // of the groups found, in order
};

// Rates count intervals, not frames: three frames 0.5 s apart are 2 per second, and at 0.625 s
// they are 1.6. The steps at the limits are exact in binary, so rounding cannot tip them over. The
// 301 frames span 27 s, less than the 29.9 s of the accepted 300, so their number alone rules them
// out. The case sorted by time must stay last, because the test below fetches it with back().
std::vector<BurstCase> burst_cases() {
    return {
        {"one_frame_per_second_is_no_burst", sequence(10, 1.0), {}},
        {"five_frames_within_a_second", sequence(5, 0.2), {5}},
        {"forty_seconds_at_four_fps_is_cut_and_dropped", sequence(161, 0.25), {}},
        {"identical_times_have_no_span", sequence(4, 0.0), {}},
        {"two_bursts_apart", concat(sequence(4, 0.1, T0, "a"), sequence(6, 0.1, T0 + 100, "b")), {4, 6}},
        {"burst_of_raws", sequence(3, 0.3, T0, "r", ".cr2"), {3}},
        {"other_kinds_do_not_count", sequence(5, 0.2, T0, "v", ".mp4"), {}},
        {"two_fps_is_the_lower_limit", sequence(3, 0.5), {3}},
        {"below_two_fps", sequence(3, 0.625), {}},
        {"thirty_two_fps", sequence(3, 1.0 / 32.0), {3}},
        {"above_fifty_fps", sequence(3, 1.0 / 64.0), {}},
        {"three_hundred_frames", sequence(300, 0.1), {300}},
        {"three_hundred_and_one_frames", sequence(301, 0.09), {}},
        {"names_dated_two_days_apart",
         {in_dir("IMG_20210601_1.jpg", T0), in_dir("IMG_20210603_2.jpg", T0 + 0.3), in_dir("x.jpg", T0 + 0.6)}, {}},
        {"names_dated_a_day_apart",
         {in_dir("IMG_20210601_1.jpg", T0), in_dir("IMG_2021-06-02_2.jpg", T0 + 0.3), in_dir("x.jpg", T0 + 0.6)}, {3}},
        {"sorted_by_time_first",
         {in_dir("c.jpg", T0 + 0.4), in_dir("a.jpg", T0), in_dir("b.jpg", T0 + 0.2)}, {3}},
    };
}

TEST_F(RelatedGroups, Bursts) {
    for (const BurstCase& c : burst_cases()) {
        const Groups got = _burst_groups(c.infos);
        std::vector<std::size_t> sizes;
        for (const auto& g : got) sizes.push_back(g.size());
        EXPECT_EQ(sizes, c.sizes) << c.name;
        expect_labels(got, BURST_LABEL);
    }
    // Sizes do not show the order inside a group, so the last case is run again to check that its
    // members come out by time.
    const Groups sorted = _burst_groups(burst_cases().back().infos);
    ASSERT_EQ(sorted.size(), 1u);
    EXPECT_EQ(paths_of(sorted)[0], (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(RelatedGroups, BurstsSkipCoveredFilesAndStopWhenAsked) {
    const PhotoList five = sequence(5, 0.2);
    // With three of the five frames covered, the two left are still a burst.
    EXPECT_EQ(_burst_groups(five, 3.0, {}, {five[0]->path, five[1]->path, five[2]->path})[0].size(), 2u);
    EXPECT_TRUE(_burst_groups(five, 3.0, [] { return true; }).empty());
    // A callback that fails does not stop the finder.
    EXPECT_EQ(_burst_groups(five, 3.0, []() -> bool { throw std::runtime_error("gone"); }).size(), 1u);
}

// The modification times, 0.3 s apart, would pass as a burst; the EXIF times decide against it. A
// spread of 45 s is refused and one of 29 s accepted.
TEST_F(RelatedGroups, BurstWithExifTimesFarApartIsRejected) {
    TempTree tree;
    PhotoList burst;
    for (int i = 0; i < 3; ++i) {
        const QByteArray date = i == 2 ? "2021:06:01 10:00:45" : "2021:06:01 10:00:00";
        const QString path = tree.write(QStringLiteral("s%1.jpg").arg(i),
                                        plx_test::jpeg_with_exif(plx_test::exif_block({date, ""})));
        burst.push_back(rec(path, T0 + i * 0.3));
    }
    EXPECT_TRUE(_burst_groups(burst).empty());
    // The records are reused unchanged while the file behind the third is rewritten, so the EXIF
    // time read before has to be forgotten first.
    clear_geo_caches();
    tree.write("s2.jpg", plx_test::jpeg_with_exif(plx_test::exif_block({"2021:06:01 10:00:29", ""})));
    EXPECT_EQ(_burst_groups(burst).size(), 1u);
}

TEST(NameDate, FirstDateInTheBaseName) {
    // Gives days since 1970-01-01, the unit name_date_days returns; 2023-01-15 is day 19372. It is
    // wrapped in an optional so that both sides of the comparison have one type.
    const auto day = [](int y, int m, int d) {
        using namespace std::chrono;
        return std::optional<std::int64_t>(sys_days(year{y} / m / d).time_since_epoch().count());
    };
    EXPECT_EQ(name_date_days("/a/20230115_120000.jpg"), day(2023, 1, 15));
    EXPECT_EQ(name_date_days("/a/IMG-2023.01.15.jpg"), day(2023, 1, 15));
    // The two separators are independent: one may be there and the other missing.
    EXPECT_EQ(name_date_days("/a/x_2023-0115.jpg"), day(2023, 1, 15));
    EXPECT_EQ(name_date_days("/a/PXL_20991231_x.jpg"), day(2099, 12, 31));
    EXPECT_EQ(name_date_days("/2023-01-15/IMG_1.jpg"), std::nullopt);    // the folder is not the name
    EXPECT_EQ(name_date_days("/a/120230115.jpg"), std::nullopt);         // a digit before
    EXPECT_EQ(name_date_days("/a/202301150.jpg"), std::nullopt);         // a digit after
    EXPECT_EQ(name_date_days("/a/19990115.jpg"), std::nullopt);          // not 20xx
    EXPECT_EQ(name_date_days("/a/20231315.jpg"), std::nullopt);          // no month 13
    // 31 February has the shape of a date but is no real day. The result is empty, neither rolled
    // over into March nor taken from the valid date that follows.
    EXPECT_EQ(name_date_days("/a/20230231_20230301.jpg"), std::nullopt); // the first match decides
    EXPECT_EQ(name_date_days("/a/20240229.jpg"), day(2024, 2, 29));
}

// ---- RAW+JPEG ------------------------------------------------------------------------

TEST_F(RelatedGroups, RawAndImageOfOneStemPairByName) {
    // Only the first two entries may pair: same folder, same stem apart from case, one RAW and one
    // image. The others each miss a condition: a sidecar or a video is no image, /other is another
    // folder, and IMG_4 has two images but no RAW.
    const PhotoList infos = {in_dir("IMG_1.CR2"), in_dir("img_1.jpg"), in_dir("IMG_1.xmp"), in_dir("IMG_2.jpg"),
                             rec("/other/IMG_1.jpg"), in_dir("IMG_3.nef"), in_dir("IMG_3.mov"),
                             in_dir("IMG_4.jpg"), in_dir("IMG_4.png")};
    const Groups got = _raw_jpeg_groups(infos);
    EXPECT_EQ(paths_of(got), (std::vector<QStringList>{{"IMG_1.CR2", "img_1.jpg"}}));
    expect_labels(got, RAW_JPEG_LABEL);
    // Covering the RAW leaves its image without a partner.
    EXPECT_TRUE(_raw_jpeg_groups(infos, {infos[0]->path}).empty());
}

TEST_F(RelatedGroups, RawAndImageOfOneCaptureSecondPair) {
    TempTree tree;
    const auto jpeg = [&](const QString& name, const QByteArray& date, int seed = 0) {
        return on_disk(tree.write(name, plx_test::jpeg_with_exif(plx_test::exif_block({date, ""}), seed)));
    };
    const auto dng = [&](const QString& name, const QByteArray& date) {
        return on_disk(tree.write(name, plx_test::dng_with_date(date)));
    };
    // Works on a copy, so the record passed in keeps its own hashes.
    const auto with_hashes = [](const PhotoPtr& p, plx_models::Hash h) {
        return plx_models::copy_photo_with(*p, [&](plx_models::PhotoInfo& c) { c.phash_ints = {h}; });
    };
    // No two names in this test share a stem, so a pair can come only from the capture second.
    const PhotoPtr raw = with_hashes(dng("DSC_0100.dng", "2021:06:01 10:00:00"), 7);
    const PhotoPtr developed = jpeg("holiday.jpg", "2021:06:01 10:00:00");
    const PhotoPtr later = jpeg("later.jpg", "2021:06:01 10:00:01");
    // The image taken one second later stays out, and the RAW leads the group although it was
    // given last.
    EXPECT_EQ(paths_of(_raw_jpeg_groups({developed, later, raw})),
              (std::vector<QStringList>{{"DSC_0100.dng", "holiday.jpg"}}));

    // A RAW without hashes has no exposure key; two RAW exposures in one second pair nothing.
    const PhotoPtr bare = dng("DSC_0101.dng", "2021:06:01 10:00:00");
    EXPECT_TRUE(_raw_jpeg_groups({bare, developed}).empty());
    // The different hash makes this a second exposure within the same second, so it is unclear
    // which RAW the image belongs to.
    const PhotoPtr other_raw = with_hashes(dng("DSC_0102.dng", "2021:06:01 10:00:00"), 8);
    EXPECT_TRUE(_raw_jpeg_groups({raw, other_raw, developed}).empty());

    // More than 12 files in the second: the rule does not apply.
    PhotoList crowded = {raw};
    for (int i = 0; i < 12; ++i) crowded.push_back(jpeg(QStringLiteral("c%1.jpg").arg(i), "2021:06:01 10:00:00", i));
    EXPECT_TRUE(_raw_jpeg_groups(crowded).empty());
    // The RAW and 12 images made 13 files; without the last image there are 12, which is still
    // allowed.
    crowded.pop_back();
    EXPECT_EQ(_raw_jpeg_groups(crowded).size(), 1u);
}

TEST_F(RelatedGroups, PairsSharingAFileAreMergedInTheOrderMade) {
    TempTree tree;
    const auto file = [&](const QString& name, const QByteArray& bytes) { return on_disk(tree.write(name, bytes)); };
    // By name: A.dng + A.jpg. By second: A.dng + B.jpg (A.dng shared) → one group.
    const PhotoPtr a_raw = plx_models::copy_photo_with(*file("A.dng", plx_test::dng_with_date("2021:06:01 10:00:00")),
                                                       [](plx_models::PhotoInfo& c) { c.dhash_ints = {1}; });
    // This image carries no capture date, so it can join only by its name. The same holds for the
    // two C files, which are empty.
    const PhotoPtr a_jpg = file("A.jpg", plx_test::jpeg_with_exif({}));
    const PhotoPtr b_jpg = file("B.jpg", plx_test::jpeg_with_exif(plx_test::exif_block({"2021:06:01 10:00:00", ""})));
    const PhotoPtr c_raw = file("C.dng", {});
    const PhotoPtr c_jpg = file("C.jpg", {});
    // B.jpg comes before A.dng in the input but last in its group, because it arrives with the
    // pair made by capture second, after the pairs made by name.
    EXPECT_EQ(paths_of(_raw_jpeg_groups({a_jpg, b_jpg, c_raw, a_raw, c_jpg})),
              (std::vector<QStringList>{{"A.jpg", "A.dng", "B.jpg"}, {"C.dng", "C.jpg"}}));
}

TEST_F(RelatedGroups, OrphanRawsJoinTheSetOfTheirImage) {
    using plx_models::PhotoSet;
    const PhotoPtr a = in_dir("IMG_1.jpg"), a_copy = rec("/backup/IMG_1.jpg"), b = in_dir("IMG_2.jpg"),
                   b_copy = rec("/backup/IMG_2.jpg"), c = in_dir("IMG_3.jpg"), c_copy = rec("/backup/x.jpg");
    // The folder of raw1 is in capitals and its stem in small letters, so it finds its image only
    // if case is ignored in both. The stray has no image in any set.
    const PhotoPtr raw1 = rec(DIR.toUpper() + "/img_1.CR2"), raw2 = in_dir("IMG_2.nef"), raw3 = in_dir("IMG_3.nef"),
                   stray = in_dir("IMG_9.nef");
    // One plain set, one related set without a label and one with a label; only the first two may
    // take in a RAW.
    const plx_models::ScanResult sets = {PhotoSet::plain({a, a_copy}), PhotoSet::related({b, b_copy}),
                                         PhotoSet::related({c, c_copy}, "burst")};
    const PhotoList infos = {stray, raw2, raw1, raw3, a, b, c};
    const auto [out, attached] = attach_orphan_raws(sets, infos, {});
    // The attached files follow the order of infos, raw2 before raw1, while the sets keep their
    // own order.
    EXPECT_EQ(attached, (PhotoList{raw2, raw1}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].members, (PhotoList{a, a_copy, raw1}));
    EXPECT_EQ(out[0].label, "raw+jpeg");
    EXPECT_TRUE(out[0].is_related);
    EXPECT_EQ(out[1].members, (PhotoList{b, b_copy, raw2}));
    EXPECT_EQ(out[2].members, (PhotoList{c, c_copy}));   // a labelled set keeps its members
    // The sets given stay as they were.
    EXPECT_FALSE(sets[0].is_related);
    EXPECT_EQ(sets[0].size(), 2u);

    // With both RAWs covered there is nothing to attach, and the plain set stays plain.
    const auto [same, none] = attach_orphan_raws(sets, infos, {raw1->path, raw2->path});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(same[0].members, sets[0].members);
    EXPECT_FALSE(same[0].is_related);
}

// ---- Places ----------------------------------------------------------------------------

constexpr double KM = 1.0 / 111.0;   // degrees of latitude

// Positions come from the fake store, so no file is needed. Photos are added in the order of the
// at() calls, and the tests rely on that order for which photo becomes a seed first.
class Places : public RelatedGroups {
protected:
    PhotoPtr at(const QString& name, double lat, double lon, const QString& ext = QStringLiteral(".jpg")) {
        PhotoPtr p = in_dir(name + ext, T0, 1000 + std::int64_t(infos.size()));
        // The row repeats the record's size and modification time, so that it describes the same
        // state of the file as the record.
        store.rows[{p->path, "gps"}] = {p->size, p->mtime, gps_payload(LatLon{lat, lon})};
        infos.push_back(p);
        return p;
    }
    Groups find(double radius = 1.0, std::vector<std::int64_t>* dropped = nullptr, const AbortCallback& abort = {}) {
        return _gps_location_groups(infos, {}, radius, &store, abort, dropped);
    }
    plx_test::FakeSigStore store;
    PhotoList infos;
};

TEST_F(Places, StarsAroundSeedsNotChains) {
    at("a", 10, 20);
    at("b", 10 + 0.75 * KM, 20);
    at("c", 10 + 1.5 * KM, 20);
    at("d", 10 + 1.6 * KM, 20);
    const Groups got = find();
    EXPECT_EQ(paths_of(got), (std::vector<QStringList>{{"a.jpg", "b.jpg"}, {"c.jpg", "d.jpg"}}));
    expect_labels(got, GPS_LABEL);
}

TEST_F(Places, NeighboursComeInLatitudeOrderAfterTheSeed) {
    at("seed", 10, 20);
    at("north", 10 + 0.5 * KM, 20);
    at("south", 10 - 0.5 * KM, 20);
    at("far", 11, 20);
    // The southern photo precedes the northern one although it was added later; the seed stays
    // first whatever its latitude.
    EXPECT_EQ(paths_of(find()), (std::vector<QStringList>{{"seed.jpg", "south.jpg", "north.jpg"}}));
}

// Longitudes that differ by almost 360 or by 180 degrees must not hide neighbours that are close
// on the globe.
TEST_F(Places, AcrossTheAntimeridianAndAtThePoles) {
    at("east", 0.5, 179.999);
    at("west", 0.5, -179.999);
    at("pole_a", 89.9999, 0);
    at("pole_b", 89.9999, 180);   // 0.03 km apart across the pole
    at("lone", 45, 0);
    EXPECT_EQ(paths_of(find()), (std::vector<QStringList>{{"east.jpg", "west.jpg"}, {"pole_a.jpg", "pole_b.jpg"}}));
    // On the equator 0.002 degrees are about 0.222 km, measured the short way round.
    EXPECT_NEAR(distance_km(0, 179.999, 0, -179.999), 0.222, 0.001);
}

// From a, c is 1.7 km away and so out of reach. As a seed it has no free neighbour, since b is
// taken and d is 1.8 km off, so it is added to the group that holds b.
TEST_F(Places, ALoneSeedJoinsTheFirstGroupWithAMemberNearIt) {
    at("a", 10, 20);
    at("b", 10 + 0.9 * KM, 20);
    at("c", 10 + 1.7 * KM, 20);   // 0.8 km from b, which is taken
    at("d", 10 + 3.5 * KM, 20);   // near nothing
    EXPECT_EQ(paths_of(find()), (std::vector<QStringList>{{"a.jpg", "b.jpg", "c.jpg"}}));
}

TEST_F(Places, MoreThanFiveHundredAroundASeedIsDroppedAndTheSeedUsed) {
    // The whole row is less than 6 m long, so each photo is within reach of every other.
    for (int i = 0; i < 502; ++i) at(QStringLiteral("p%1").arg(i), 10 + i * 1e-7, 20);
    std::vector<std::int64_t> dropped;
    const Groups got = find(1.0, &dropped);
    // Counting itself, the first seed has 502 photos in reach and the second 501, yet both are
    // reported as 501. The third seed has exactly 500, which is accepted.
    EXPECT_EQ(dropped, (std::vector<std::int64_t>{501, 501}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 500u);
    EXPECT_EQ(got[0][0]->path, infos[2]->path);
    // The two used seeds lie within metres of the group, but they are not added back to it as lone
    // seeds would be.
    for (const auto& p : got[0]) EXPECT_TRUE(p != infos[0] && p != infos[1]);
}

// All four photos are within reach of one another. The first is left out as covered and the second
// as a RAW.
TEST_F(Places, OnlyUncoveredImagesAreLocated) {
    at("a", 10, 20);
    at("b", 10, 20, ".cr2");
    at("c", 10, 20);
    at("d", 10, 20.001);
    EXPECT_EQ(paths_of(_gps_location_groups(infos, {infos[0]->path}, 1.0, &store)),
              (std::vector<QStringList>{{"c.jpg", "d.jpg"}}));
}

TEST_F(Places, AbortGivesNothingAndReportsNothing) {
    for (int i = 0; i < 502; ++i) at(QStringLiteral("p%1").arg(i), 10, 20);
    int asked = 0;
    std::vector<std::int64_t> dropped;
    // The callback answers no three times and then yes, so the search is stopped after it has
    // begun. Run to the end, this crowd would have been reported as dropped.
    EXPECT_TRUE(find(1.0, &dropped, [&] { return ++asked > 3; }).empty());
    EXPECT_TRUE(dropped.empty());
    // A radius that is not a number gives no groups.
    EXPECT_TRUE(find(std::numeric_limits<double>::quiet_NaN()).empty());
}

TEST_F(Places, FromJpegsOnDisk) {
    TempTree tree;
    const auto photo = [&](const QString& name, double lat, double lon) {
        return on_disk(tree.write(name, plx_test::jpeg_with_exif(plx_test::exif_with_gps("", plx_test::gps_position(lat, lon)))));
    };
    // Without a store the positions are read from the files. The first two lie on opposite
    // meridians, 0.0005 and 0.0004 degrees from the south pole, so about 0.1 km apart. The two at
    // 0, 0 share one position and still form no group.
    const PhotoList files = {photo("a.jpg", -89.9995, 10), photo("b.jpg", -89.9996, -170), photo("zero.jpg", 0, 0),
                             photo("zero2.jpg", 0, 0)};
    EXPECT_EQ(paths_of(_gps_location_groups(files)), (std::vector<QStringList>{{"a.jpg", "b.jpg"}}));
}

TEST(AliveIndexTest, SkipsKilledPositions) {
    AliveIndex alive(5);
    EXPECT_EQ(alive.first_from(0), 0u);
    alive.kill(1);
    alive.kill(2);
    EXPECT_EQ(alive.first_from(1), 3u);
    // Position 3 was the answer just above, so killing it checks that an earlier answer is not
    // given again. With nothing alive from 1 onwards the result is the size, 5.
    alive.kill(3);
    alive.kill(4);
    EXPECT_EQ(alive.first_from(1), 5u);
    EXPECT_EQ(alive.first_from(0), 0u);
    EXPECT_EQ(alive.first_from(5), 5u);
}

// ---- Capture moments and days -------------------------------------------------------

class Moments : public RelatedGroups {
protected:
    // An empty time stands for a photo without a capture time. The modification time is T0 for
    // all, so only the stored EXIF time can tell photos apart.
    PhotoPtr shot(const QString& name, std::optional<double> ts, const QString& ext = QStringLiteral(".jpg")) {
        PhotoPtr p = in_dir(name + ext, T0, 1000 + std::int64_t(infos.size()));
        store.rows[{p->path, "exif_ts2"}] = {p->size, p->mtime, exif_ts_payload(ts)};
        infos.push_back(p);
        return p;
    }
    plx_test::FakeSigStore store;
    PhotoList infos;
};

// The window of 10 s starts at the earliest photo, not the first one given. It takes b at 8 s but
// not c at 16 s, although c is only 8 s after b. The photo without a time and the video are passed
// over.
TEST_F(Moments, WithinTheWindowOfTheSeed) {
    shot("c", T0 + 16);
    shot("a", T0);
    shot("b", T0 + 8);
    shot("none", std::nullopt);
    shot("clip", T0, ".mp4");
    shot("d", T0 + 100);
    shot("e", T0 + 100);
    const Groups got = _exif_date_groups(infos, {}, 10, &store);
    EXPECT_EQ(paths_of(got), (std::vector<QStringList>{{"a.jpg", "b.jpg"}, {"d.jpg", "e.jpg"}}));
    expect_labels(got, EXIF_DATE_LABEL);
    for (const auto& g : got) EXPECT_TRUE(g.title.isEmpty());
}

TEST_F(Moments, AGroupOfMoreThanFiveHundredIsAbandonedForItsSeedOnly) {
    for (int i = 0; i < 502; ++i) shot(QStringLiteral("p%1").arg(i), T0);
    const Groups got = _exif_date_groups(infos, {}, 10, &store);
    // Seeds 0 and 1 each see 501; seed 2 gathers the 500 left.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 500u);
    // With all times equal, this also shows that ties are not ordered by name, where p10 would
    // come before p2.
    EXPECT_EQ(got[0][0], infos[2]);
}

// T0 is 10:00, so adding 14 hours gives midnight. The shot one second earlier belongs to the day
// before, and the day with a single shot gives no group.
TEST_F(Moments, CalendarDaysNewestFirstWithTitles) {
    shot("late", T0 + 14 * 3600 - 1);   // 2021-06-01 23:59:59
    shot("next", T0 + 14 * 3600);       // 2021-06-02 00:00:00
    shot("early", T0 - 10 * 3600);      // 2021-06-01 00:00:00
    shot("next2", T0 + 15 * 3600);
    shot("alone", T0 - 86400);
    const Groups got = _exif_day_groups(infos, {}, &store, {}, [](double ts) {
        return QDateTime::fromSecsSinceEpoch(qint64(ts), QTimeZone::utc()).toString("yyyy-MM-dd hh:mm");
    });
    EXPECT_EQ(paths_of(got), (std::vector<QStringList>{{"next.jpg", "next2.jpg"}, {"early.jpg", "late.jpg"}}));
    ASSERT_EQ(got.size(), 2u);
    // The title is the callback's text. Both titles read 00:00 because the first shot of each day
    // was taken at midnight.
    EXPECT_EQ(got[0].title, "2021-06-02 00:00");
    EXPECT_EQ(got[1].title, "2021-06-01 00:00");

    // A title callback that throws costs the groups their titles, not their existence.
    const Groups untitled = _exif_day_groups(infos, {}, &store, {}, [](double) -> QString { throw std::runtime_error("x"); });
    ASSERT_EQ(untitled.size(), 2u);
    EXPECT_TRUE(untitled[0].title.isEmpty());
    EXPECT_TRUE(_exif_day_groups(infos, {}, &store, [] { return true; }).empty());
}

// ---- Copy names and cloud folders ---------------------------------------------------

TEST(CopySuffixes, StrippedRepeatedlyFromTheEnd) {
    // Endings are removed until none fits: "photo (1) (2)" becomes "photo (1)", then "photo". A
    // bracket with four digits or with letters is kept. The word "copy" counts only after a
    // separator, so "copy" and "xcopy" stay whole, while "(1)" leaves nothing at all.
    const std::pair<const char*, const char*> cases[] = {
        {"photo (1) (2)", "photo"},
        {"IMG_1 - Copy (2)", "IMG_1"},
        {"IMG_1 - Copy", "IMG_1"},
        {"IMG_1_copy", "IMG_1"},
        {"a copy(3)", "a"},
        {"a COPY  (12)", "a"},
        {"photo(1)", "photo"},
        {"report_dup", "report"},
        {"report-duplicate", "report"},
        {"report - copy - copy", "report"},
        {"photo (1234)", "photo (1234)"},
        {"photo (x)", "photo (x)"},
        {"copy", "copy"},
        {"Copy of photo", "Copy of photo"},
        {"xcopy", "xcopy"},
        {"photo  ", "photo"},
        {"(1)", ""},
    };
    for (const auto& [stem, want] : cases)
        EXPECT_EQ(strip_copy_suffixes(QString::fromUtf8(stem)), QString::fromUtf8(want)) << stem;
}

TEST(FilenameCopies, OneFolderOneNameOnceSomethingWasStripped) {
    // b.jpg and B.JPG differ only in case, but neither had an ending removed, so they are no
    // copies. The file in /elsewhere and the PNG fail on folder and extension. The PDF pair shows
    // that the rule is not limited to photos.
    const PhotoList infos = {in_dir("a.jpg"),          in_dir("b.jpg"),   in_dir("a (1).jpg"),
                             rec("/elsewhere/a (2).jpg"), in_dir("B.JPG"), in_dir("report.pdf"),
                             in_dir("report_dup.pdf"), in_dir("a - Copy (2).jpg"), in_dir("a (1).png")};
    const Groups got = _filename_similar_groups(infos);
    EXPECT_EQ(paths_of(got),
              (std::vector<QStringList>{{"a.jpg", "a (1).jpg", "a - Copy (2).jpg"}, {"report.pdf", "report_dup.pdf"}}));
    expect_labels(got, FILENAME_LABEL);
    // Covering two of the three a files leaves one, too few for a group, so only the report pair
    // remains.
    EXPECT_EQ(paths_of(_filename_similar_groups(infos, {infos[0]->path, infos[7]->path})).size(), 1u);

    PhotoList many = {in_dir("x.jpg")};
    for (int i = 1; i <= 500; ++i) many.push_back(in_dir(QStringLiteral("x (%1).jpg").arg(i % 1000)));
    EXPECT_TRUE(_filename_similar_groups(many).empty());   // 501 files
    // Without the last copy there are 500 files, the largest number accepted here.
    many.pop_back();
    EXPECT_EQ(_filename_similar_groups(many).size(), 1u);
}

TEST(CloudPaths, NamedByTheFirstServiceWhoseNameBeginsASegment) {
    // The order of the services decides, not the order in the path: dropbox/onedrive gives
    // OneDrive. A service name must begin a segment, so "Dropbox (Personal)" counts and
    // "notonedrive" does not. Case is ignored, and backslashes separate segments too.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"C:\\Users\\me\\OneDrive - Company\\Pictures\\a.jpg", "OneDrive"},
        {"/home/me/Google Drive/a.jpg", "Google Drive"},
        {"/Volumes/GoogleDrive/My Drive/a.jpg", "Google Drive"},
        {"/home/me/my drive/a.jpg", "Google Drive"},
        {"/home/me/Dropbox (Personal)/a.jpg", "Dropbox"},
        {"/Users/me/Library/Mobile Documents/iCloud~com/a.jpg", "iCloud"},
        {"/home/me/dropbox/onedrive/a.jpg", "OneDrive"},
        {"/home/me/notonedrive/a.jpg", std::nullopt},
        {"/home/me/Pictures/a.jpg", std::nullopt},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(_is_cloud_path(QString::fromUtf8(path)), want) << path;
}

}  // namespace
