/*
 * Checks how facts about photo files are read and remembered: capture time with camera body, and
 * number of frames. The first half feeds generated or damaged files straight to the readers, which
 * must return a value or nothing. The second half goes through _capture_meta and _frames_meta,
 * which look in a database table first and turn to the file when no row matches the record's path,
 * size and modification time. Those tests tell the two sources apart by changing or deleting the
 * file between calls. They also show where the two kinds part: without a usable store, frame
 * counts are still read from files, but capture times stay unknown.
 */
#include "engine/grouping/grouping_facts.h"

#include "core/log.h"
#include "grouping_fixtures.h"
#include "store/store_connection.h"
#include "support/temp_tree.h"

#include <QBuffer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sys/stat.h>

using namespace plx_grouping;
using plx_models::PhotoList;
using plx_test::ExifSpec;
using plx_test::TempTree;

namespace {

// Takes size and time from the disk at the moment of the call. A record made before a file is
// rewritten keeps the old values, and the table tests rely on that.
plx_models::PhotoPtr record_of(const QString& path) {
    const QFileInfo fi(path);
    return plx_models::make_photo(
        {.path = path, .size = fi.size(), .mtime = fi.lastModified().toMSecsSinceEpoch() / 1000.0});
}

// Keeps the messages logged while it lives, so a test can ask whether a failure was reported.
class DebugLines final : public plx_log::Handler {
public:
    // Registers an object that lives on the stack. The shared pointer has an empty deleter, so the
    // logger can hold it without ever deleting the object.
    DebugLines() : self_(std::shared_ptr<DebugLines>(this, [](DebugLines*) {})) { plx_log::LOG().add_handler(self_); }
    // Needed because self_ owns nothing: a copy left with the logger would outlive the handler.
    ~DebugLines() override { plx_log::LOG().remove_handler(self_); }
    plx_log::Level level() const override { return plx_log::Level::Debug; }
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock_);
        lines_ << r.message;
    }
    // Searches for a part of a message, since the store's error text follows the fixed beginning
    // and may vary.
    bool has(const QString& fragment) const {
        std::lock_guard g(lock_);
        for (const QString& l : lines_)
            if (l.contains(fragment)) return true;
        return false;
    }

private:
    std::shared_ptr<DebugLines> self_;
    mutable std::mutex lock_;
    QStringList lines_;
};

// 2021-06-01 10:00:00 counted as UTC. EXIF dates here carry no time zone, so the expected number
// does not depend on the machine's own zone.
constexpr double JUNE_1_2021_10H = 1622541600;

// ---- One file's capture facts -------------------------------------------------

struct CaptureCase {
    // An EXIF block described by its fields and the facts it must yield. When ts is empty, body is
    // empty too: a camera without a time is not reported.
    const char* name;
    ExifSpec spec;
    std::optional<double> ts;
    std::optional<QString> body;
};

// Sub-seconds are read as digits after the decimal point, so "5" is 0.5, "05" is 0.05 and "123456"
// is cut to 0.123; text that is not digits adds nothing. Second 60 runs on into the next minute,
// here midnight of 2017-01-01. The body is make and model joined by "|" with blanks and bars
// stripped at the outer ends only, which is why "Nikon |D750" keeps its inner blank and a lone
// make has no bar. Impossible dates such as month 13 or February 29 in 2023 give nothing.
const CaptureCase CAPTURE_CASES[] = {
    {"whole_second", {"2021:06:01 10:00:00", "", "Canon", "EOS R5"}, JUNE_1_2021_10H, "Canon|EOS R5"},
    {"subsec_one_digit", {"2021:06:01 10:00:00", "5", "Canon", "EOS R5"}, JUNE_1_2021_10H + 0.5, "Canon|EOS R5"},
    {"subsec_leading_zero", {"2021:06:01 10:00:00", "05", "Canon", "EOS R5"}, JUNE_1_2021_10H + 0.05, "Canon|EOS R5"},
    {"subsec_first_three_digits", {"2021:06:01 10:00:00", "123456", "C", "M"}, JUNE_1_2021_10H + 0.123, "C|M"},
    {"subsec_padded", {"2021:06:01 10:00:00", " 7 ", "C", "M"}, JUNE_1_2021_10H + 0.7, "C|M"},
    {"subsec_not_digits_ignored", {"2021:06:01 10:00:00", "1a", "C", "M"}, JUNE_1_2021_10H, "C|M"},
    {"subsec_negative_ignored", {"2021:06:01 10:00:00", "-5", "C", "M"}, JUNE_1_2021_10H, "C|M"},
    {"leap_second_runs_on", {"2016:12:31 23:59:60", "", "C", "M"}, 1483228800, "C|M"},
    {"before_1970", {"1969:07:20 20:17:40", "", "C", "M"}, -14182940, "C|M"},
    {"hyphens_and_T", {"2024-02-29T12:00:00Z", "", "C", "M"}, 1709208000, "C|M"},
    {"big_endian", {"2021:06:01 10:00:00", "", "C", "M", {}, false}, JUNE_1_2021_10H, "C|M"},
    {"body_blanks_and_bars_stripped",
     {"2021:06:01 10:00:00", "", " |Nikon ", "D750 | "},
     JUNE_1_2021_10H,
     "Nikon |D750"},
    {"make_only", {"2021:06:01 10:00:00", "", "Canon", std::nullopt}, JUNE_1_2021_10H, "Canon"},
    {"model_only", {"2021:06:01 10:00:00", "", std::nullopt, "X100V"}, JUNE_1_2021_10H, "X100V"},
    {"no_body", {"2021:06:01 10:00:00", "", std::nullopt, std::nullopt}, JUNE_1_2021_10H, std::nullopt},
    {"blank_body_is_none", {"2021:06:01 10:00:00", "", " ", "|"}, JUNE_1_2021_10H, std::nullopt},
    {"no_date", {"", "5", "C", "M"}, std::nullopt, std::nullopt},
    {"month_13", {"2021:13:01 10:00:00", "", "C", "M"}, std::nullopt, std::nullopt},
    {"all_zero_date", {"0000:00:00 00:00:00", "", "C", "M"}, std::nullopt, std::nullopt},
    {"feb_29_common_year", {"2023:02:29 10:00:00", "", "C", "M"}, std::nullopt, std::nullopt},
    {"garbage_date", {"yesterday", "", "C", "M"}, std::nullopt, std::nullopt},
    // The image's own EXIF block gives only DateTimeOriginal; a JPEG has no
    // TIFF structure of its own to fall back on.
    {"only_modification_date", {"", "", "C", "M", "2021:06:01 10:00:00"}, std::nullopt, std::nullopt},
};

enum class Container { Jpeg, Webp, WebpPrefixed };

// The array is indexed by the enum's value, so its entries must keep the order of Container. A
// name comes out as "whole_second_jpeg".
std::string capture_case_name(const ::testing::TestParamInfo<std::tuple<CaptureCase, Container>>& info) {
    const char* const kinds[] = {"jpeg", "webp", "webp_prefixed"};
    return std::string(std::get<0>(info.param).name) + "_" + kinds[int(std::get<1>(info.param))];
}

// Parameterised tests are registered under "Cases/CaptureFromExif", so the plain tests below can
// use the same suite name without clashing with this fixture.
class CaptureFromExif : public ::testing::TestWithParam<std::tuple<CaptureCase, Container>> {};

TEST_P(CaptureFromExif, ReadsTimeSubSecondsAndBody) {
    const auto& [c, container] = GetParam();
    // The same block goes into each container, so a difference in the result can come only from
    // how the block is found.
    const QByteArray block = plx_test::exif_block(c.spec);
    TempTree tree;
    const QString path =
        container == Container::Jpeg
            ? tree.write("a.jpg", plx_test::jpeg_with_exif(block))
            : tree.write("a.webp", plx_test::webp_with_exif(block, container == Container::WebpPrefixed));
    const CaptureFacts f = _read_capture_exif(path);
    // Both sides must agree on whether there is a time before either value is dereferenced.
    ASSERT_EQ(f.ts.has_value(), c.ts.has_value());
    if (c.ts) {
        // Doubles near 1.6e9 are about 2.4e-7 apart, so this tolerance in effect asks for the same
        // double.
        EXPECT_NEAR(*f.ts, *c.ts, 1e-9);
    }
    EXPECT_EQ(f.body, c.body);
}

// Runs each case in each of the three containers.
INSTANTIATE_TEST_SUITE_P(Cases, CaptureFromExif,
                         ::testing::Combine(::testing::ValuesIn(CAPTURE_CASES),
                                            ::testing::Values(Container::Jpeg, Container::Webp,
                                                              Container::WebpPrefixed)),
                         capture_case_name);

TEST(CaptureFromExif, TiffFallsBackToTheMainDirectoryDate) {
    TempTree tree;
    // DateTimeOriginal of the EXIF directory wins; without it a TIFF file's
    // own structure still gives DateTime.
    const QString both =
        tree.write("both.tif", plx_test::exif_block({"2021:06:01 10:00:00", "25", "C", "M", "2022:01:01 00:00:00"}));
    // An EXIF block has the layout of a TIFF file, so written by itself it can serve as a .tif or
    // .dng.
    const QString main_only = tree.write("main.dng", plx_test::exif_block({"", "", "C", "M", "2021:06:01 10:00:00"}));
    // The original date of 2021 wins over the modification date of 2022, and "25" adds a quarter
    // of a second.
    EXPECT_EQ(_read_capture_exif(both), (CaptureFacts{JUNE_1_2021_10H + 0.25, "C|M"}));
    // The first reader stops at the missing original date and drops the body with it. The full
    // reader on the next line goes on to the file's main directory and finds both.
    EXPECT_EQ(_pil_capture_exif(main_only), CaptureFacts{});
    EXPECT_EQ(_read_capture_exif(main_only), (CaptureFacts{JUNE_1_2021_10H, "C|M"}));
}

TEST(CaptureFromExif, HeifAndAvifItems) {
    const QByteArray block = plx_test::exif_block({"2021:06:01 10:00:00", "5", "Apple", "iPhone 12"});
    for (const bool avif : {false, true}) {
        const QByteArray bytes = plx_test::heif_with_exif(block, avif);
        // Skipping leaves the test at once. HEIC is tried first, so it has already been checked if
        // only the AVIF encoding is unavailable.
        if (bytes.isEmpty()) GTEST_SKIP() << "this libheif cannot encode";
        TempTree tree;
        const QString path = tree.write(avif ? "a.avif" : "a.heic", bytes);
        EXPECT_EQ(_read_capture_exif(path), (CaptureFacts{JUNE_1_2021_10H + 0.5, "Apple|iPhone 12"})) << avif;
    }
}

// Every prefix of a real file, and blocks whose offsets point anywhere, end
// with a value or nothing (the sanitizer builds run this too).
TEST(CaptureFromExif, HostileBytesGiveNothing) {
    const QByteArray block = plx_test::exif_block({"2021:06:01 10:00:00", "5", "C", "M"});
    const QByteArray jpeg = plx_test::jpeg_with_exif(block);
    const QByteArray webp = plx_test::webp_with_exif(block);
    for (const QByteArray* whole : {&jpeg, &webp}) {
        // Starts with the empty file and stops one byte short of the whole, so each input is
        // truncated.
        for (qsizetype cut = 0; cut < whole->size(); ++cut) {
            QByteArray bytes = whole->left(cut);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            const auto found = embedded_exif_block(buffer, bytes.size());
            if (found) {
                // A block is either found whole or not at all; a shortened one must not be handed
                // on.
                EXPECT_EQ(*found, block) << "cut at " << cut;
            }
        }
    }
    TempTree tree;
    // The segment claims a length of 0xFFF0, or 65520 bytes, while the file ends just after it
    // begins.
    const QByteArray app1_beyond_end = QByteArray("\xFF\xD8\xFF\xE1\xFF\xF0", 6) + "Exif" + QByteArray(2, '\0') + "II*";
    // The chunk size, read as little-endian, is 0x7FFFFFFF, far more than the file holds.
    const QByteArray webp_huge_chunk =
        "RIFF" + QByteArray("\0\0\0\0", 4) + "WEBPEXIF" + QByteArray("\xff\xff\xff\x7f", 4);
    // JPEG allows any number of 0xFF fill bytes before a marker. Here no marker ever follows, so
    // the search has to stop at the end of the file.
    const QByteArray fill_bytes = QByteArray("\xFF\xD8", 2) + QByteArray(100000, '\xFF');
    // The date's offset points past the block; the EXIF directory offset too.
    QByteArray bad_offsets = block;
    // Writes 0x7F7F7F7F at steps of 12 bytes, the size of a TIFF directory entry. The value reads
    // the same in either byte order and lies far beyond the block.
    for (qsizetype at = 8; at + 4 <= bad_offsets.size(); at += 12) bad_offsets.replace(at, 4, QByteArray(4, '\x7f'));
    for (const auto& [name, bytes] :
         {std::pair{"app1.jpg", app1_beyond_end}, std::pair{"huge.webp", webp_huge_chunk},
          std::pair{"fill.jpg", fill_bytes}, std::pair{"offsets.jpg", plx_test::jpeg_with_exif(bad_offsets)},
          std::pair{"empty.jpg", QByteArray()}, std::pair{"text.heic", QByteArray("....ftypheic")}}) {
        const QString path = tree.write(name, bytes);
        // Returning at all is half the check: a crash, an endless loop or a huge allocation would
        // show up here.
        const CaptureFacts f = _read_capture_exif(path);
        EXPECT_FALSE(f.ts) << name;
    }
}

TEST(CaptureFromExif, UnopenablePathsGiveNothingWithoutBlocking) {
    TempTree tree;
    // Opening a pipe for reading normally waits for a writer, and none ever comes. A reader that
    // opened it that way would hang the test.
    const QString fifo = tree.path("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString folder = tree.mkdir("folder.jpg");
    // Names a member inside an archive by "archive>member". No file has that path, so it cannot be
    // opened directly.
    const QString archive = tree.write("photos.zip", "PK") + ">IMG_1.jpg";
    for (const QString& p : {fifo, folder, archive, tree.path("gone.jpg")}) {
        EXPECT_EQ(_read_capture_exif(p), CaptureFacts{}) << p.toStdString();
        EXPECT_FALSE(_file_readable(p)) << p.toStdString();
        EXPECT_FALSE(_read_frame_count(p)) << p.toStdString();
    }
    // The counterpart to the loop: readable means that the file can be opened and read, not that
    // it holds an image.
    EXPECT_TRUE(_file_readable(tree.write("plain.jpg", "x")));
}

// ---- Frame counts ---------------------------------------------------------------

struct FrameCase {
    // The file name matters as well as the bytes, because it gives the extension. An empty frames
    // value means that no count could be found.
    const char* name;
    const char* file;
    QByteArray bytes;
    std::optional<std::int64_t> frames;
};

class FrameCount : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameCount, ReportsTheDecodersCount) {
    TempTree tree;
    EXPECT_EQ(_read_frame_count(tree.write(GetParam().file, GetParam().bytes)), GetParam().frames);
}

// An animated PNG that declares zero frames still counts as one image. The still PNG is an
// animated one with the 20 bytes after its first 33 cut out, the size of the acTL chunk. The
// truncated one ends at byte 20, inside its IHDR chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCount,
    ::testing::Values(FrameCase{"gif_12", "a.gif", plx_test::gif_frames(12), 12},
                      FrameCase{"gif_still", "a.gif", plx_test::gif_frames(1), 1},
                      FrameCase{"apng_5", "a.png", plx_test::apng_frames(5), 5},
                      FrameCase{"apng_zero_frames_is_one", "a.apng", plx_test::apng_frames(0), 1},
                      FrameCase{"png_still", "a.png",
                                plx_test::apng_frames(1).left(33) + plx_test::apng_frames(1).mid(53), 1},
                      FrameCase{"webp_3", "a.webp", plx_test::webp_frames(3), 3},
                      FrameCase{"webp_still", "a.webp", plx_test::webp_frames(1), 1},
                      FrameCase{"fli_7", "a.fli", plx_test::fli_frames(7), 7},
                      FrameCase{"garbage", "a.gif", QByteArray("not an image at all"), std::nullopt},
                      FrameCase{"truncated_png", "a.png", plx_test::apng_frames(3).left(20), std::nullopt},
                      FrameCase{"empty", "a.gif", QByteArray(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Every prefix of an animation ends with a count no larger than the whole
// file's, or nothing: no hang, no read outside the file.
TEST(FrameCount, EveryPrefixEndsCleanly) {
    TempTree tree;
    for (const auto& [name, whole, frames] :
         {std::tuple{"a.gif", plx_test::gif_frames(5), 5}, std::tuple{"a.webp", plx_test::webp_frames(4), 4},
          std::tuple{"a.png", plx_test::apng_frames(3), 3}}) {
        for (qsizetype cut = 0; cut < whole.size(); cut += 3) {
            // Each round overwrites the same file. The reader takes no store, so no count from an
            // earlier round can come back.
            const auto n = _read_frame_count(tree.write(name, whole.left(cut)));
            if (n) {
                // A shortened file may give fewer frames than the whole one, but never more.
                EXPECT_LE(*n, frames) << name << " cut at " << cut;
            }
        }
        EXPECT_EQ(_read_frame_count(tree.write(name, whole)), frames) << name;
    }
    // A GIF cut inside its last image counts the whole ones before it.
    const QByteArray gif = plx_test::gif_frames(3);
    // A GIF ends with a one-byte trailer, so losing 4 bytes also damages the third image.
    EXPECT_EQ(_read_frame_count(tree.write("cut.gif", gif.left(gif.size() - 4))), 2);
    // An animated WebP without a frame is no image.
    const QByteArray anim = plx_test::webp_frames(2);
    // Frames of an animated WebP are ANMF chunks; cutting before the first keeps the headers that
    // announce an animation.
    const qsizetype first_frame = anim.indexOf("ANMF");
    QByteArray no_frames = anim.left(first_frame);
    // Bytes 4 to 7 hold the RIFF size, which still described the longer file. The explicit length
    // of 4 is needed because the new value contains zero bytes.
    no_frames.replace(4, 4, QByteArray::fromRawData("\x16\0\0\0", 4));
    EXPECT_EQ(_read_frame_count(tree.write("none.webp", no_frames)), std::nullopt);
}

TEST(FrameCount, HeifTopLevelImages) {
    const QByteArray three = plx_test::heif_images(3);
    if (three.isEmpty()) GTEST_SKIP() << "this libheif cannot encode";
    TempTree tree;
    // Each top-level image counts as a frame, so a file with three of them reports 3.
    EXPECT_EQ(_read_frame_count(tree.write("a.heics", three)), 3);
    EXPECT_EQ(_read_frame_count(tree.write("b.heic", plx_test::heif_images(1))), 1);
}

// ---- The two tables ---------------------------------------------------------------

class FactsTables : public ::testing::Test {
protected:
    TempTree tree;
    // The short busy timeout makes a call against a locked database give up after about 50 ms
    // instead of holding up the test.
    FactsStore store{tree.path("cache.db"), {.busy_timeout_ms = 50}};

    QString photo(const QString& name, const QByteArray& date, int seed = 0) {
        return tree.write(name, plx_test::jpeg_with_exif(plx_test::exif_block({date, "", "C", "M"}), seed));
    }
    // Opens a connection of its own, so it counts what has been committed. The table must already
    // exist, and its name is pasted into the SQL, so pass literals only.
    std::int64_t rows(const char* table) {
        auto con = plx_cache::cache_connect(store.db_path);
        return *plx_store::as_int64(con.query_value(std::string("SELECT count(*) FROM ") + table));
    }
};

TEST_F(FactsTables, RowsServeWhileSizeAndTimeMatchAndAreReplacedOtherwise) {
    const QString a = photo("a.jpg", "2021:06:01 10:00:00");
    const QString none = tree.write("none.jpg", plx_test::jpeg_with_exif({}));
    const QString gone = tree.path("gone.jpg");
    // Three outcomes in one call: a photo with a time, a readable photo without one, and a path
    // with no file.
    const PhotoList first = {record_of(a), record_of(none),
                             plx_models::make_photo({.path = gone, .size = 10, .mtime = 5.0})};
    {
        const CaptureMap m = _capture_meta(first, store);
        EXPECT_EQ(m.value(a).ts, JUNE_1_2021_10H);
        // An entry without a time differs from no entry: the map answers for each photo asked
        // about, even when nothing is known.
        EXPECT_TRUE(m.contains(none) && !m.value(none).ts);
        EXPECT_TRUE(m.contains(gone) && !m.value(gone).ts);
    }
    // A readable photo without a time is remembered; a file that could not be
    // opened is not.
    EXPECT_EQ(rows("capture_time2"), 2);

    // Same size and time: served from the table, the file is not read again.
    const QByteArray other = plx_test::jpeg_with_exif(plx_test::exif_block({"2030:01:01 00:00:00", "", "C", "M"}));
    // Puts a photo dated 2030 in place of the first one, while the records in "first" keep the old
    // size and time. The row is matched against the record, so the old date must come back.
    tree.write("a.jpg", other);
    EXPECT_EQ(_capture_meta(first, store).value(a).ts, JUNE_1_2021_10H);
    // A changed modification time (within a microsecond is the same) reads it again.
    const PhotoList moved = {plx_models::copy_photo_with(*first[0], [](auto& p) { p.mtime += 5e-7; })};
    EXPECT_EQ(_capture_meta(moved, store).value(a).ts, JUNE_1_2021_10H);
    // Describes the new file. One more second makes sure that the time differs from the stored row
    // even if both files were written in quick succession.
    const PhotoList changed = {record_of(a)};
    changed[0]->mtime += 1;  // not yet shared: still ours to set
    EXPECT_EQ(_capture_meta(changed, store).value(a).ts, 1893456000);
    // The second call gives the same date after the row was replaced; the count below shows that
    // no row was added.
    EXPECT_EQ(_capture_meta(changed, store).value(a).ts, 1893456000);
    EXPECT_EQ(rows("capture_time2"), 2);
}

TEST_F(FactsTables, ReadsInBatchesOf400AndBindsEveryPath) {
    // Rows only: the files do not exist, so every answer comes from the table.
    {
        // The inner scope closes this connection, with its rows committed, before the lookups open
        // their own.
        auto con = plx_cache::cache_connect(store.db_path);
        _capture_table(con);
        _frames_table(con);
        plx_store::Transaction tx(con);
        for (int i = 0; i < 901; ++i) {
            // The quote and the parenthesis in the name would break a statement that pasted paths
            // into its text, so the lookup succeeds only if paths are bound.
            const QString p = tree.path(QStringLiteral("x'%1\").jpg").arg(i));
            con.execute("INSERT INTO capture_time2 VALUES(?,?,?,?,?)", p, 100 + i, 7.0, double(i), "C|M");
            con.execute("INSERT INTO frame_count VALUES(?,?,?,?)", tree.path(QStringLiteral("x'%1\").gif").arg(i)),
                        100 + i, 7.0, i);
        }
        tx.commit();
    }
    PhotoList photos, anims;
    for (int i = 0; i < 901; ++i) {
        photos.push_back(plx_models::make_photo(
            {.path = tree.path(QStringLiteral("x'%1\").jpg").arg(i)), .size = 100 + i, .mtime = 7.0}));
        anims.push_back(plx_models::make_photo(
            {.path = tree.path(QStringLiteral("x'%1\").gif").arg(i)), .size = 100 + i, .mtime = 7.0}));
    }
    // 901 records make batches of 400, 400 and 101. The indexes checked below are the first and
    // last of each batch, where an error at a border would show.
    const CaptureMap m = _capture_meta(photos, store);
    const FrameMap f = _frames_meta(anims, store);
    ASSERT_EQ(m.size(), 901);
    ASSERT_EQ(f.size(), 901);
    for (int i : {0, 399, 400, 799, 800, 900}) {
        EXPECT_EQ(m.value(photos[i]->path), (CaptureFacts{double(i), "C|M"})) << i;
        EXPECT_EQ(f.value(anims[i]->path), i) << i;
    }
}

TEST_F(FactsTables, OldCaptureTableIsDroppedAndOthersKept) {
    {
        // Prepares a store that holds the old table and one that belongs to something else, before
        // the first lookup touches it.
        auto con = plx_cache::cache_connect(store.db_path);
        con.execute("CREATE TABLE capture_time(path TEXT PRIMARY KEY, ts REAL)");
        con.execute("CREATE TABLE files(path TEXT)");
    }
    _capture_meta({record_of(photo("a.jpg", "2021:06:01 10:00:00"))}, store);
    auto con = plx_cache::cache_connect(store.db_path);
    // No row means an empty result. The lookup must have dropped capture_time while leaving the
    // files table in place.
    EXPECT_FALSE(con.query_value("SELECT name FROM sqlite_master WHERE name='capture_time'"));
    EXPECT_TRUE(con.query_value("SELECT name FROM sqlite_master WHERE name='files'"));
}

TEST_F(FactsTables, StoreFailuresCostOnlyFacts) {
    const QString a = photo("a.jpg", "2021:06:01 10:00:00");
    const QString g = tree.write("a.gif", plx_test::gif_frames(4));
    const PhotoList both = {record_of(a), record_of(g)};

    // Cannot be opened: times unknown, frame counts from the files.
    {
        DebugLines log;
        // A path below a regular file, where no database can be created.
        const FactsStore nowhere{tree.write("file") + "/cache.db", {}};
        EXPECT_FALSE(_capture_meta(both, nowhere).value(a).ts);
        EXPECT_EQ(_frames_meta(both, nowhere).value(g), 4);
        EXPECT_TRUE(log.has("[cluster] capture-time store unavailable: "));
        EXPECT_TRUE(log.has("[cluster] frame-count store unavailable: "));
    }
    // Locked by another connection.
    {
        // The tables are created before the lock is taken, so the lookups fail because of the lock
        // and nothing else. The triggers further down need these tables too.
        auto holder = plx_cache::cache_connect(store.db_path);
        _capture_table(holder);
        _frames_table(holder);
        holder.execute("BEGIN EXCLUSIVE");
        EXPECT_FALSE(_capture_meta(both, store).value(a).ts);
        EXPECT_EQ(_frames_meta(both, store).value(g), 4);
        // Releases the lock; without it the next block could not create its triggers.
        holder.execute("ROLLBACK");
    }
    // A write that fails keeps what was read.
    {
        // The triggers reject each insert but leave reading alone, so the lookup finds no row,
        // reads the file and fails only when saving the answer.
        auto con = plx_cache::cache_connect(store.db_path);
        con.execute("CREATE TRIGGER no_capture BEFORE INSERT ON capture_time2 BEGIN SELECT RAISE(ABORT, 'no'); END");
        con.execute("CREATE TRIGGER no_frames BEFORE INSERT ON frame_count BEGIN SELECT RAISE(ABORT, 'no'); END");
    }
    EXPECT_EQ(_capture_meta(both, store).value(a).ts, JUNE_1_2021_10H);
    EXPECT_EQ(_frames_meta(both, store).value(g), 4);
    // Empty tables prove that the values above came from the files and that the inserts really
    // failed.
    EXPECT_EQ(rows("capture_time2"), 0);
    EXPECT_EQ(rows("frame_count"), 0);
}

TEST_F(FactsTables, FrameRowsOnlyForKnownCounts) {
    const QString g = tree.write("a.gif", plx_test::gif_frames(12));
    const QString bad = tree.write("bad.webp", "RIFF....WEBPjunk");
    const QString jpg = photo("a.jpg", "2021:06:01 10:00:00");
    const PhotoList infos = {record_of(g), record_of(bad), record_of(jpg)};
    const FrameMap first = _frames_meta(infos, store);
    EXPECT_EQ(first.value(g), 12);
    // The damaged file has an entry without a count, while the JPEG is left out of the map
    // altogether.
    EXPECT_TRUE(first.contains(bad) && !first.value(bad));
    EXPECT_FALSE(first.contains(jpg));  // not an animation format
    // Only the count of 12 was stored. The damaged file gets no row, unlike a readable photo
    // without a capture time, which is remembered.
    EXPECT_EQ(rows("frame_count"), 1);
    // With the file gone, a 12 can come only from the table.
    QFile::remove(g);
    EXPECT_EQ(_frames_meta(infos, store).value(g), 12);
    // Another version of the file: read again, row replaced.
    tree.write("a.gif", plx_test::gif_frames(3));
    const PhotoList changed = {record_of(g)};
    // The added second keeps the record from matching the old row, whatever the clock's
    // resolution.
    changed[0]->mtime += 1;
    EXPECT_EQ(_frames_meta(changed, store).value(g), 3);
    // Deleting the file once more shows that the new count of 3 was saved, and the single row
    // shows that it replaced the 12.
    QFile::remove(g);
    EXPECT_EQ(_frames_meta(changed, store).value(g), 3);
    EXPECT_EQ(rows("frame_count"), 1);
}

}  // namespace
