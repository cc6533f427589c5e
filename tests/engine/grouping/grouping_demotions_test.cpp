/*
 * Checks the steps that turn a set of duplicates into a set of related photos, which keeps its
 * members but gains a label such as "same-moment" or "raw+jpeg". Tests write small image files
 * into a temporary tree or merely name paths, wrap the records in plain sets, run a step and
 * compare the labels that come out. Steps that need capture times or frame counts also take a
 * facts store, a database path in that tree. The last test chains four steps in order, because a
 * set labelled by an earlier step must pass through the later ones unchanged.
 */
#include "engine/grouping/grouping_demotions.h"

#include "core/log.h"
#include "grouping_fixtures.h"
#include "store/store_connection.h"
#include "support/temp_tree.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>

using namespace plx_grouping;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_test::ExifSpec;
using plx_test::TempTree;

namespace {

// Base value for perceptual hashes. Cases flip bits with XOR, so the set bits of the mask are the
// distance: H ^ 0x1F is 5 bits from H, H ^ 0x7 is 3 and H ^ 0x3 is 2.
constexpr std::uint64_t H = 0x0123456789ABCDEFull;
constexpr std::uint64_t BLOCK = 0xF0F0F0F0F0F0F0F0ull;

// Size and time come from the file on disk, so the file must be written before the call. Dividing
// by 1000.0 keeps the fraction of a second. With the default hashes two records look identical; a
// test that needs a distance between them passes its own phash.
plx_models::PhotoPtr record_of(const QString& path, HashList phash = {H}, HashList dhash = {1}) {
    const QFileInfo fi(path);
    return plx_models::make_photo({.path = path,
                                   .size = fi.size(),
                                   .mtime = fi.lastModified().toMSecsSinceEpoch() / 1000.0,
                                   .phash_ints = std::move(phash),
                                   .dhash_ints = std::move(dhash)});
}

// Describes a photo by its path alone, with no file behind it. That is enough for steps that judge
// by folder, stem and extension, and the missing hashes keep the same-moment step from matching
// it.
plx_models::PhotoPtr named(const QString& path) { return plx_models::make_photo({.path = path, .size = 1}); }

// Gathers info messages between its construction and its destruction, so a test creates it after
// its setup and sees just what the steps log from then on.
class InfoLines final : public plx_log::Handler {
public:
    // The logger wants a shared pointer, yet the object lives on the test's stack. The empty
    // deleter lets a pointer be handed over without anyone deleting the object when the last copy
    // goes.
    InfoLines() : self_(std::shared_ptr<InfoLines>(this, [](InfoLines*) {})) { plx_log::LOG().add_handler(self_); }
    // Deregistering here is required: self_ does not own the object, so a copy left in the logger
    // would point at a dead handler.
    ~InfoLines() override { plx_log::LOG().remove_handler(self_); }
    plx_log::Level level() const override { return plx_log::Level::Info; }
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock_);
        // Compares for equality, so a record of another level that reaches the handler does not
        // disturb the expected list of lines.
        if (r.level == plx_log::Level::Info) lines_ << r.message;
    }
    QStringList lines() const {
        std::lock_guard g(lock_);
        return lines_;
    }

private:
    std::shared_ptr<InfoLines> self_;
    mutable std::mutex lock_;
    QStringList lines_;
};

// Gives one entry for each set, in order, with "-" for a set that is still plain. One comparison
// thus covers the flag, the label and the position of the set.
QStringList labels(const ScanResult& groups) {
    QStringList out;
    for (const PhotoSet& g : groups) out << (g.is_related ? g.label : QStringLiteral("-"));
    return out;
}

// ---- Same moment -------------------------------------------------------------

struct MomentCase {
    // One pair of frames and the expected verdict. pa and pb are the phash lists of the two
    // photos, da and db their dhash lists; a case that leaves out the last ones gets a single
    // equal dhash on both sides.
    const char* name;
    bool demoted;
    ExifSpec a, b;
    std::vector<std::uint64_t> pa, pb, da = {1}, db = {1};
    const char* ext = ".jpg";
};

// Fixes the make and defaults the model, so two shots count as one camera unless a case passes
// another model, as "two_bodies" does with R6.
ExifSpec shot(const char* date, const char* subsec = "", std::optional<QByteArray> model = "R5") {
    return {date, subsec, "Canon", std::move(model)};
}

// The table pins the limits from both sides. In time, 6 s apart is still one moment, 6.001 s is
// not, and a gap of zero is one shot saved twice. In distance, 2 bits mean copies and 3 bits mean
// separate frames. The number of dhashes tells how many phashes take part: with two phashes and
// one dhash the equal BLOCK is ignored, while with three phashes and two dhashes the second pair,
// 1 bit apart, makes the photos copies. Without a dhash the first phash is still compared.
const MomentCase MOMENT_CASES[] = {
    {"frames_2_5s_apart_5_bits", true, shot("2021:06:01 10:00:00"), shot("2021:06:01 10:00:02", "5"), {H}, {H ^ 0x1F}},
    {"same_instant_is_one_shot_saved_twice",
     false,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:00"),
     {H},
     {H ^ 0x1F}},
    {"seven_seconds_is_not_one_moment",
     false,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:07"),
     {H},
     {H ^ 0x1F}},
    {"exactly_the_window", true, shot("2021:06:01 10:00:00"), shot("2021:06:01 10:00:06"), {H}, {H ^ 0x1F}},
    {"a_millisecond_past_the_window",
     false,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:06", "001"),
     {H},
     {H ^ 0x1F}},
    {"sub_seconds_alone_apart",
     true,
     shot("2021:06:01 10:00:00", "1"),
     shot("2021:06:01 10:00:00", "9"),
     {H},
     {H ^ 0x1F}},
    {"phashes_2_bits_apart_are_copies",
     false,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:02"),
     {H},
     {H ^ 0x3}},
    {"phashes_3_bits_apart", true, shot("2021:06:01 10:00:00"), shot("2021:06:01 10:00:02"), {H}, {H ^ 0x7}},
    {"trailing_block_hash_takes_no_part",
     true,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:02"),
     {H, BLOCK},
     {H ^ 0x1F, BLOCK}},
    {"close_second_variant_are_copies",
     false,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:02"),
     {H, BLOCK, 7},
     {H ^ 0x1F, BLOCK ^ 1, 7},
     {1, 1},
     {1, 1}},
    {"no_dhash_compares_the_first",
     true,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:02"),
     {H, BLOCK},
     {H ^ 0x1F, BLOCK},
     {},
     {}},
    {"two_bodies", false, shot("2021:06:01 10:00:00"), shot("2021:06:01 10:00:02", "", "R6"), {H}, {H ^ 0x1F}},
    {"one_without_body", false, shot("2021:06:01 10:00:00"), {"2021:06:01 10:00:02", ""}, {H}, {H ^ 0x1F}},
    {"one_without_time", false, shot("2021:06:01 10:00:00"), shot(""), {H}, {H ^ 0x1F}},
    {"malformed_time", false, shot("2021:06:01 10:00:00"), shot("2021:06:01 25:00:02"), {H}, {H ^ 0x1F}},
    {"not_a_capture_format",
     false,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:02"),
     {H},
     {H ^ 0x1F},
     {1},
     {1},
     ".png"},
    {"capture_format_in_upper_case",
     true,
     shot("2021:06:01 10:00:00"),
     shot("2021:06:01 10:00:02"),
     {H},
     {H ^ 0x1F},
     {1},
     {1},
     ".JPEG"},
    {"member_without_phash", false, shot("2021:06:01 10:00:00"), shot("2021:06:01 10:00:02"), {H}, {}},
};

class SameMoment : public ::testing::TestWithParam<MomentCase> {
protected:
    // Declared before the store because members are initialised in this order and the store's path
    // is built from the tree.
    TempTree tree;
    FactsStore store{tree.path("cache.db")};
};

TEST_P(SameMoment, DemotesOnlyFramesOfOneMoment) {
    const MomentCase& c = GetParam();
    const QString ext = QString::fromLatin1(c.ext);
    // The bytes are a JPEG with a valid EXIF block whatever the extension says. In the ".png" case
    // the extension alone therefore decides that the pair is left as it is.
    const auto a = record_of(tree.write("a" + ext, plx_test::jpeg_with_exif(plx_test::exif_block(c.a), 1)),
                             HashList(c.pa), HashList(c.da));
    const auto b = record_of(tree.write("b" + ext, plx_test::jpeg_with_exif(plx_test::exif_block(c.b), 2)),
                             HashList(c.pb), HashList(c.db));
    const ScanResult out = _demote_same_moment({PhotoSet::plain({a, b})}, {}, store);
    // Stops the test on a wrong count, since the checks below index out[0].
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].is_related, c.demoted);
    EXPECT_EQ(out[0].label, c.demoted ? "same-moment" : "");
    EXPECT_EQ(out[0].members, (PhotoList{a, b}));  // same records, same order
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SameMoment, ::testing::ValuesIn(MOMENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Multiplying and folding the high bits down scatters neighbouring values of i over the 64 bits;
// unsigned overflow wraps and is harmless. Using i + 1 keeps i = 0 from giving the hash 0.
std::uint64_t spread_hash(int i) {  // far apart from one another
    std::uint64_t z = 0x9E3779B97F4A7C15ull * std::uint64_t(i + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    return z ^ (z >> 31);
}

// The burst meets the time and distance conditions in both sets, so the size of the set is the one
// thing that can make the results differ.
TEST(SameMomentLimits, FiftyFramesAreExaminedFiftyOneAreNot) {
    TempTree tree;
    const FactsStore store{tree.path("cache.db")};
    PhotoList burst;
    for (int i = 0; i < 51; ++i) {
        // 0.1 s apart: all 51 within 5.0 s.
        const QByteArray date = "2021:06:01 10:00:0" + QByteArray::number(i / 10);
        // Tenths of a second: i = 37 gives 10:00:03 with sub-seconds "7", and the last frame, i =
        // 50, gives 10:00:05 with "0". The second stays one digit, so the date stays well formed.
        const QByteArray spec_subsec = QByteArray::number(i % 10);
        const QString path = tree.write(QStringLiteral("f%1.jpg").arg(i),
                                        plx_test::jpeg_with_exif(plx_test::exif_block(shot(date, spec_subsec)), i));
        burst.push_back(record_of(path, {spread_hash(i)}, {1}));
    }
    // Shares its records with the full burst and lacks just the last one, which puts the two sets
    // on either side of the limit.
    const PhotoList fifty(burst.begin(), burst.begin() + 50);
    const ScanResult out = _demote_same_moment({PhotoSet::plain(burst), PhotoSet::plain(fifty)}, {}, store);
    EXPECT_EQ(labels(out), (QStringList{"-", "same-moment"}));
}

TEST(SameMomentLimits, AbortBeforeAnyFileOrStoreLeavesSetsUnchanged) {
    TempTree tree;
    const FactsStore store{tree.path("cache.db")};
    const auto a =
        record_of(tree.write("a.jpg", plx_test::jpeg_with_exif(plx_test::exif_block(shot("2021:06:01 10:00:00")))));
    const auto b = record_of(
        tree.write("b.jpg", plx_test::jpeg_with_exif(plx_test::exif_block(shot("2021:06:01 10:00:02")))), {H ^ 0x1F});
    // The callback below counts its calls and answers true from the first one, so a count of 1
    // shows that the step stopped at once.
    int asked = 0;
    const ScanResult out = _demote_same_moment(
        {PhotoSet::plain({a, b})}, [&] { return ++asked > 0; }, store);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(labels(out), QStringList{"-"});
    EXPECT_FALSE(QFileInfo::exists(store.db_path));  // the store was never opened

    // No candidate: abort is not even asked.
    asked = 0;
    // A set of one photo has no pair to compare, so the step has no work that could be aborted.
    _demote_same_moment(
        {PhotoSet::plain({a})}, [&] { return ++asked > 0; }, store);
    EXPECT_EQ(asked, 0);
}

TEST(SameMomentLimits, StoreThatCannotBeOpenedLeavesDuplicates) {
    TempTree tree;
    // The parent of this path is a regular file, so no database can be created there.
    const FactsStore nowhere{tree.write("file") + "/cache.db"};
    const auto a =
        record_of(tree.write("a.jpg", plx_test::jpeg_with_exif(plx_test::exif_block(shot("2021:06:01 10:00:00")))));
    // Two seconds and 5 bits from the first photo: with a working store this pair would be
    // demoted. Staying plain is the cautious result when the capture times are unknown.
    const auto b = record_of(
        tree.write("b.jpg", plx_test::jpeg_with_exif(plx_test::exif_block(shot("2021:06:01 10:00:02")), 1)),
        {H ^ 0x1F});
    const auto gif = record_of(tree.write("anim.gif", plx_test::gif_frames(12)));
    const auto still = record_of(tree.write("still.gif", plx_test::gif_frames(1)));
    EXPECT_EQ(labels(_demote_same_moment({PhotoSet::plain({a, b})}, {}, nowhere)), QStringList{"-"});
    // Frame counts then come from the files.
    EXPECT_EQ(labels(_demote_animation({PhotoSet::plain({gif, still})}, {}, nowhere)), QStringList{"animation"});
}

// ---- RAW beside its JPEG ------------------------------------------------------

struct RawCase {
    // Paths are made up and need not exist, since the RAW step looks at names only.
    const char* name;
    QStringList paths;
    bool demoted;
};

// A RAW and its partner must share folder and stem, both compared without regard to case. A TIFF
// serves as partner as well as a JPEG, an .xmp file does not, and an unrelated third member such
// as y.jpg does not prevent the demotion.
const RawCase RAW_CASES[] = {
    {"raw_and_jpeg_stems_differ_in_case", {"/p/IMG_0001.CR2", "/p/img_0001.jpg"}, true},
    {"folders_differ_in_case", {"/Photos/Trip/IMG_1.NEF", "/photos/trip/IMG_1.JPG"}, true},
    {"same_names_in_two_folders", {"/p/a/IMG_0001.CR2", "/p/b/IMG_0001.jpg"}, false},
    {"raw_beside_other_stem", {"/p/IMG_0001.CR2", "/p/IMG_0002.jpg"}, false},
    {"two_jpegs", {"/p/IMG_0001.jpg", "/p/IMG_0001.jpeg"}, false},
    {"raw_beside_tiff_of_it", {"/p/x.dng", "/p/x.tif", "/p/y.jpg"}, true},
    {"raw_and_a_non_image", {"/p/IMG_1.CR2", "/p/IMG_1.xmp"}, false},
};

class RawJpeg : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawJpeg, ByFolderAndStemWithoutRegardToCase) {
    PhotoList members;
    for (const QString& p : GetParam().paths) members.push_back(named(p));
    const ScanResult out = _demote_raw_jpeg({PhotoSet::plain(members)});
    EXPECT_EQ(labels(out), QStringList{GetParam().demoted ? "raw+jpeg" : "-"});
    // Demotion changes the label and flag but must leave the members and their order alone.
    EXPECT_EQ(out[0].members, members);
}

INSTANTIATE_TEST_SUITE_P(Cases, RawJpeg, ::testing::ValuesIn(RAW_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Which demotions have anything to look at --------------------------------------

// The kinds are looked for in every member of every set, in any case of the
// extension, and only in the extension: a step skipped for want of its kind
// must never be one that would have demoted a set.
TEST(DemotionKindsTest, EveryMemberOfEverySetIsLookedAt) {
    // Expected flags for a whole scan result. Each inner list of paths becomes one set, so a case
    // can place the telling file in the first set or the last.
    struct Case {
        const char* name;
        std::vector<QStringList> sets;
        bool raw, animation, image;
    };
    // An animation format counts as an image too, hence the two flags for b.GIF. The last case
    // puts a JPG after three .mp3 files in a row, so a search that skips repeated extensions must
    // still notice the change.
    const Case cases[] = {
        {"audio_and_documents", {{"/m/a.mp3", "/m/b.pdf"}, {"/m/c.mp3", "/m/d.mp3"}}, false, false, false},
        {"raw_last_of_the_last_set", {{"/m/a.mp3", "/m/b.pdf"}, {"/m/c.mp3", "/p/IMG_1.CR2"}}, true, false, false},
        {"animation_in_capitals", {{"/m/a.mp3", "/m/b.pdf"}, {"/m/c.mp3", "/m/b.GIF"}}, false, true, true},
        {"dot_in_a_folder_only", {{"/a.gif/readme", "/a.cr2/notes"}}, false, false, false},
        {"picture_after_a_run_of_one_extension", {{"/m/a.mp3", "/m/b.mp3"}, {"/m/c.mp3", "/m/Folder.JPG"}}, false,
         false, true},
    };
    for (const Case& c : cases) {
        ScanResult groups;
        for (const QStringList& paths : c.sets) {
            PhotoList members;
            for (const QString& p : paths) members.push_back(named(p));
            groups.push_back(PhotoSet::plain(members));
        }
        const DemotionKinds kinds = demotion_kinds(groups);
        EXPECT_EQ(kinds.raw, c.raw) << c.name;
        EXPECT_EQ(kinds.animation, c.animation) << c.name;
        // Once a RAW is present the image flag is not compared, so the value given in the RAW row
        // states no expectation.
        if (!c.raw) {
            EXPECT_EQ(kinds.image, c.image) << c.name;
        }
    }
    // Every RAW case above that is demoted has a RAW member to be found.
    for (const RawCase& c : RAW_CASES) {
        PhotoList members;
        for (const QString& p : c.paths) members.push_back(named(p));
        // Ties the two tables together: if the RAW flag were missing for such a set, skipping the
        // RAW step would lose a demotion.
        if (c.demoted) {
            EXPECT_TRUE(demotion_kinds({PhotoSet::plain(members)}).raw) << c.name;
        }
    }
}

// ---- Animation beside a still -----------------------------------------------------

TEST(Animation, MixOfManyFramesAndOneIsDemoted) {
    TempTree tree;
    const FactsStore store{tree.path("cache.db")};
    // The sets below combine files of many frames (gif12, apng, webp), files of one frame, and one
    // whose count cannot be read.
    const auto gif12 = record_of(tree.write("anim.gif", plx_test::gif_frames(12)));
    const auto gif1a = record_of(tree.write("one.gif", plx_test::gif_frames(1)));
    const auto gif1b = record_of(tree.write("two.gif", plx_test::gif_frames(1, 3)));
    // Makes a plain PNG out of an animated one. The first 33 bytes are the signature (8) and the
    // IHDR chunk (25); the 20 bytes left out after them are the size of an acTL chunk, which marks
    // a PNG as animated.
    const auto still =
        record_of(tree.write("still.png", plx_test::apng_frames(1).left(33) + plx_test::apng_frames(1).mid(53)));
    const auto jpg = record_of(tree.write("frame.jpg", plx_test::jpeg_with_exif({})));
    // A bare signature yields no frame count, and an unknown count must not be taken for a still
    // or an animation.
    const auto broken = record_of(tree.write("broken.gif", "GIF89a"));
    const auto apng = record_of(tree.write("anim.apng", plx_test::apng_frames(4)));
    const auto webp = record_of(tree.write("anim.webp", plx_test::webp_frames(3)));

    int asked = 0;
    const ScanResult out = _demote_animation(
        {PhotoSet::plain({gif12, still}), PhotoSet::plain({gif1a, gif1b}), PhotoSet::plain({jpg, gif12}),
         PhotoSet::plain({broken, jpg}), PhotoSet::plain({apng, webp}), PhotoSet::plain({webp, jpg}),
         PhotoSet::plain({jpg, jpg})},
        [&] { return ++asked > 1000; }, store);
    // Demotion needs both kinds in one set. Two stills, or two animations such as apng with webp,
    // stay plain, and a JPEG counts as a still.
    EXPECT_EQ(labels(out), (QStringList{"animation", "-", "animation", "-", "-", "animation", "-"}));
    // One question covered all seven sets, so abort is not asked anew for each of them.
    EXPECT_EQ(asked, 1);

    // The set that was demoted above stays plain when the callback asks to stop.
    const ScanResult aborted = _demote_animation(
        {PhotoSet::plain({gif12, still})}, [] { return true; }, store);
    EXPECT_EQ(labels(aborted), QStringList{"-"});
}

// ---- Cover art -----------------------------------------------------------------------

TEST(CoverArt, CoversBesideMusicAreDemoted) {
    TempTree tree;
    // Only the audio files and the text file are written. The cover paths further down are just
    // names, because the step lists the folder for audio and does not open the picture.
    tree.write("albumA/01.mp3");
    tree.write("albumB/02.FLAC");
    tree.write("photos/x.txt");
    const QString a = tree.path("albumA/Folder.jpg"), b = tree.path("albumB/cover.png");
    const QString c = tree.path("photos/cover.png");
    const QString art = tree.path("albumA/AlbumArt_{1234-5678}_Large.jpg");
    const QString not_cover = tree.path("albumB/covers.png");
    const QString unlistable = tree.path("missing/front.jpg");
    // Each member must have a cover name and lie beside audio; one that fails keeps the whole set
    // plain. The failing members are a cover in a folder without music, a wrong name, a folder
    // that cannot be listed, and an audio file named like a cover.
    const ScanResult out = _demote_cover_art({
        PhotoSet::plain({named(a), named(b)}),
        PhotoSet::plain({named(a), named(c)}),
        PhotoSet::plain({named(art), named(b)}),
        PhotoSet::plain({named(a), named(not_cover)}),
        PhotoSet::plain({named(a), named(unlistable)}),
        PhotoSet::plain({named(tree.path("albumA/cover.mp3")), named(b)}),
    });
    EXPECT_EQ(labels(out), (QStringList{"cover-art", "-", "cover-art", "-", "-", "-"}));
}

TEST(CoverArt, CoverNames) {
    // Matching ignores case. Names such as "cover" or "front" must be the whole stem, while
    // "albumart" may be followed by more text.
    for (const char* p :
         {"/m/cover.jpg", "/m/FRONT.PNG", "/m/AlbumArtSmall.jpg", "/m/albumart_x.webp", "/m/cd.bmp", "/m/Thumb.jpeg"})
        EXPECT_TRUE(_is_cover_name(p)) << p;
    // Near misses: another extension or none, text around the word, an empty stem, a dot inside
    // "album.art", and a cover name that belongs to the folder.
    for (const char* p : {"/m/cover.mp3", "/m/covers.jpg", "/m/my cover.jpg", "/m/cover", "/cover.jpg/x.jpg", "/m/.jpg",
                          "/m/album.art.jpg"})
        EXPECT_FALSE(_is_cover_name(p)) << p;
}

TEST(CoverArt, FolderMemoRemembersUpToItsLimit) {
    TempTree tree;
    const QString song = tree.write("music/a.ogg");
    const QString music = tree.path("music");
    // Holds the answer for each folder already listed, which is why removing the song below does
    // not change the second answer.
    AudioDirMemo memo;
    EXPECT_TRUE(_dir_holds_audio(music, memo));
    QFile::remove(song);
    EXPECT_TRUE(_dir_holds_audio(music, memo));  // listed once per call

    AudioDirMemo full;
    // Fills the memo to its limit with other folders. A new folder must then still be answered
    // correctly, but without being added.
    for (int i = 0; i < AUDIO_DIR_MEMO_MAX; ++i) full.insert(QString::number(i), false);
    tree.write("music/b.mp3");
    EXPECT_TRUE(_dir_holds_audio(music, full));
    EXPECT_EQ(full.size(), AUDIO_DIR_MEMO_MAX);
    EXPECT_FALSE(_dir_holds_audio(tree.path("nowhere"), memo));
    // A null path is answered with false.
    EXPECT_FALSE(_dir_holds_audio(QString(), memo));
}

// ---- All four in order -----------------------------------------------------------------

TEST(Demotions, KeepPlacesAndFirstLabelsAndLogOneLineEach) {
    TempTree tree;
    const FactsStore store{tree.path("cache.db")};
    tree.write("album/01.mp3");
    const auto f1 = record_of(
        tree.write("burst/IMG_1.jpg", plx_test::jpeg_with_exif(plx_test::exif_block(shot("2021:06:01 10:00:00")), 1)));
    // Frames f1, f2 and the DNG differ from one another by 8 bits each (0xFF, 0xF0F0, and 0xF00F
    // between the last two) and lie within one second, so any set of them is one moment.
    const auto f2 = record_of(
        tree.write("burst/IMG_2.jpg", plx_test::jpeg_with_exif(plx_test::exif_block(shot("2021:06:01 10:00:01")), 2)),
        {H ^ 0xFF});
    // A DNG is both a capture format and a RAW: beside its JPEG, the first label stays.
    const auto dng =
        record_of(tree.write("burst/img_1.dng", plx_test::exif_block(shot("2021:06:01 10:00:00", "5"))), {H ^ 0xF0F0});
    // Named but not written: it has no hash, so the first step passes it by and the RAW step finds
    // it by stem.
    const auto raw = named(tree.path("burst/IMG_1.cr2"));
    const auto gif = record_of(tree.write("anim.gif", plx_test::gif_frames(12)));
    const auto png =
        record_of(tree.write("still.png", plx_test::apng_frames(1).left(33) + plx_test::apng_frames(1).mid(53)));
    const auto cover = named(tree.path("album/cover.jpg"));
    const auto front = named(tree.path("album/front.jpg"));
    // A set with a single member is left plain although its name and folder fit the cover rule.
    const auto lone = named(tree.path("album/folder.jpg"));
    // Holds the same covers as a plain set below. It is already related, so it must keep its own
    // label and title and not be counted in the log.
    const PhotoSet labelled = PhotoSet::related({cover, front}, "burst", "Burst");

    ScanResult groups = {PhotoSet::plain({f1, f2}),       PhotoSet::plain({gif, png}), labelled,
                         PhotoSet::plain({cover, front}), PhotoSet::plain({lone}),     PhotoSet::plain({f2, dng, f1}),
                         PhotoSet::plain({raw, f1})};
    // Created after the setup, so the list starts empty when the first step runs.
    InfoLines log;
    // The same-moment step runs first, so the set with the DNG gets its label there. The RAW step
    // then skips that set and reports 1, not 2.
    groups = _demote_same_moment(std::move(groups), {}, store);
    groups = _demote_raw_jpeg(std::move(groups));
    groups = _demote_animation(std::move(groups), {}, store);
    groups = _demote_cover_art(std::move(groups));
    EXPECT_EQ(labels(groups),
              (QStringList{"same-moment", "animation", "burst", "cover-art", "-", "same-moment", "raw+jpeg"}));
    EXPECT_EQ(groups[2].title, "Burst");
    EXPECT_EQ(groups[5].members, (PhotoList{f2, dng, f1}));
    EXPECT_TRUE(groups[0].title.isEmpty());
    // The counts follow from the sets: two same-moment sets (first and sixth) and one for each of
    // the other steps.
    EXPECT_EQ(log.lines(),
              (QStringList{"[cluster] same moment — 2 set(s) of frames shot within 6s on one camera are no longer "
                           "auto-markable",
                           "[cluster] raw+jpeg — 1 set(s) holding a RAW beside its own JPEG are no longer "
                           "auto-markable",
                           "[cluster] animation — 1 set(s) mixing an animation with a still of its frame are no "
                           "longer auto-markable",
                           "[cluster] cover-art — 1 set(s) of album covers placed beside audio are no longer "
                           "auto-markable"}));
    // Nothing left to demote: no line.
    _demote_raw_jpeg(groups);
    EXPECT_EQ(log.lines().size(), 4);
}

}  // namespace
