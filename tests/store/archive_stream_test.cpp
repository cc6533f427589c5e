// TAR and 7z archives, the index cache, extraction and decoding.

#include "store/archive_test_support.h"

#include "platform/files.h"

#include <QFileInfo>


#include <utime.h>

using namespace plx_archive;
using namespace plx_test;
using Item = ArchiveItem;

namespace {

// One row of the table below. `file` is the name the archive is stored under; `format`, `filter`
// and `option` go to write_archive unchanged.
struct StreamCase {
    const char* name;
    const char* file;
    const char* format;
    const char* filter;
    const char* option;
    bool links;   // the format stores links as links
};
// Long and short spellings of a suffix get the same filter, and "a.TAR" covers upper case. The
// second 7z row stores its members without compression, so both kinds of 7z content are read.
const StreamCase STREAM_CASES[] = {
    {"plain_ustar", "a.tar", "ustar", "", nullptr, true},
    {"plain_pax", "a.TAR", "pax", "", nullptr, true},
    {"gzip", "a.tar.gz", "pax", "gzip", nullptr, true},
    {"tgz", "a.tgz", "gnutar", "gzip", nullptr, true},
    {"bzip2", "a.tar.bz2", "pax", "bzip2", nullptr, true},
    {"tbz2", "a.tbz2", "pax", "bzip2", nullptr, true},
    {"xz", "a.tar.xz", "pax", "xz", nullptr, true},
    {"txz", "a.txz", "pax", "xz", nullptr, true},
    {"sevenzip_lzma2", "a.7z", "7zip", "", "7zip:compression=lzma2", false},
    {"sevenzip_copy", "b.7z", "7zip", "", "7zip:compression=copy", false},
};

// GoogleTest builds a new fixture object for each row, so every format gets its own temp tree and
// log.
class StreamArchive : public ArchiveTest, public ::testing::WithParamInterface<StreamCase> {};

}  // namespace

// Listing and reading follow different rules here: the list holds image members only, while
// read_member also gives "c.txt" when asked for it by name.
TEST_P(StreamArchive, ListsReadsAndTimesRegularMembers) {
    const StreamCase& c = GetParam();
    const QByteArray a = patterned_bytes(120'000, 1), b = patterned_bytes(4'000, 2);
    // "a.jpg" gets a time other than the default 1'700'000'000, so a reader that returned some
    // other member's time would not pass the check at the end.
    std::vector<Item> items{{.name = "a.jpg", .data = a, .mtime = 1'650'000'000},
                            {.name = "d", .type = Item::Type::Dir},
                            {.name = QStringLiteral("d/Grüße.png"), .data = b},
                            {.name = "c.txt", .data = "text"},
                            {.name = "zero.jpg"}};
    // Rows without `links` get no link members, so for 7z the later check on "link.jpg" is just
    // one more absent name.
    if (c.links) {
        items.push_back({.name = "link.jpg", .type = Item::Type::Symlink, .link = "a.jpg"});
        items.push_back({.name = "hard.jpg", .type = Item::Type::Hardlink, .link = "a.jpg"});
    }
    const QString path = put(c.file, write_archive(items, c.format, c.filter, c.option));
    QStringList unreadable;
    // A null kind set asks for the default kinds. The folder, the text file and both links drop
    // out, and "zero.jpg" stays although it is empty.
    const auto members = list_members(path, nullptr, &unreadable);
    EXPECT_TRUE(unreadable.isEmpty());
    EXPECT_EQ(names(members), QStringList({"a.jpg", QStringLiteral("d/Grüße.png"), "zero.jpg"}));
    EXPECT_EQ(read_member(path, "a.jpg"), a);
    EXPECT_EQ(read_member(path, QStringLiteral("d/Grüße.png")), b);
    EXPECT_EQ(read_member(path, "c.txt"), "text");
    EXPECT_FALSE(read_member(path, "link.jpg"));
    EXPECT_FALSE(read_member(path, "absent.jpg"));
    ASSERT_TRUE(member_stat(path, "a.jpg"));
    EXPECT_EQ(member_stat(path, "a.jpg")->size, a.size());
    // A TAR gives back the stored time to the second. For 7z the module reports no original time
    // at all, although the writer was handed one.
    if (_kind(path) == ArchiveKind::Tar) EXPECT_EQ(member_original_mtime(path, "a.jpg"), 1'650'000'000.0);
    else EXPECT_FALSE(member_original_mtime(path, "a.jpg"));
}

// GoogleTest accepts only letters, digits and underscores in a test name, hence the separate
// `name` column instead of the file name.
INSTANTIATE_TEST_SUITE_P(Formats, StreamArchive, ::testing::ValuesIn(STREAM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class TarArchive : public ArchiveTest {};

// The names climb out of the folder, are absolute, carry a colon or a control character, or hold a
// Unicode direction mark. Each must cost only itself: "ok.jpg" still lists and reads.
TEST_F(TarArchive, HostileNamesNeverEnterTheIndex) {
    const char* hostile[] = {"../up.jpg",  "a/../../up.jpg", "a\\..\\up.jpg", "/abs.jpg",   "C:drive.jpg",
                             "a:b.jpg",    "ctl\x01.jpg",    "del\x7f.jpg",   "rlo\u202e.jpg", "pdi\u2069.jpg"};
    std::vector<Item> items{{.name = "ok.jpg", .data = "fine"}};
    for (const char* name : hostile) items.push_back({.name = QString::fromUtf8(name), .data = "evil"});
    // `format` is a plain char pointer, so it is compared through QByteArray; a bare == would
    // compare addresses and not text.
    for (const char* format : {"pax", "7zip"}) {
        const QString path = put(QStringLiteral("hostile.%1").arg(format == QByteArray("pax") ? "tgz" : "7z"),
                                 write_archive(items, format, format == QByteArray("pax") ? "gzip" : ""));
        EXPECT_EQ(names(list_members(path)), QStringList({"ok.jpg"})) << format;
        // Reading uses the very name that was written, so a member kept out of the list cannot be
        // reached by asking for it directly either.
        for (const char* name : hostile) EXPECT_FALSE(read_member(path, QString::fromUtf8(name))) << name;
        EXPECT_EQ(read_member(path, "ok.jpg"), "fine");
    }
}

TEST_F(TarArchive, UnreadableAndRefusedArchivesAreReported) {
    // Cutting this file at half its length ends the gzip stream early, before the member and the
    // end of the TAR data have come through.
    const QByteArray tgz = write_archive({{.name = "a.jpg", .data = patterned_bytes(300'000, 3)}}, "pax", "gzip");
    // The header claims 1'048'576 bytes of data but only 100 follow, so the member runs past the
    // end of the file.
    QByteArray lying = tar_header("big.jpg", 1 << 20) + patterned_bytes(100, 1);
    const std::pair<const char*, QByteArray> cases[] = {
        {"photo.jpg.gz", gzip_data(patterned_bytes(5000, 1))},   // a gzip file that holds no tar
        {"cut.tar.gz", tgz.left(tgz.size() / 2)},
        {"lying.tar", lying},
        {"garbage.tar.xz", patterned_bytes(4000, 9)},
        {"locked.7z", encrypted_7z("secret.jpg")},
        {"locked_header.7z", encrypted_7z("secret.jpg", true)},
    };
    // Each case must give the same three answers: an empty list, the path reported exactly once,
    // and no bytes from a read. `unreadable` is new in each round, so the comparison sees this
    // archive alone.
    for (const auto& [name, bytes] : cases) {
        const QString path = put(QString::fromLatin1(name), bytes);
        QStringList unreadable;
        EXPECT_TRUE(list_members(path, nullptr, &unreadable).empty()) << name;
        EXPECT_EQ(unreadable, QStringList({path})) << name;
        EXPECT_FALSE(read_member(path, "a.jpg")) << name;
    }
    EXPECT_TRUE(log.has("locked.7z is not readable (a password is required) — treated as an ordinary opaque file"));

    // Members declaring far more than the archive could hold: refused whole.
    const QString bomb = put("bomb.tar.gz", write_archive({{.name = "z.jpg", .data = QByteArray(20 << 20, '\0')},
                                                           {.name = "fine.jpg", .data = "f"}},
                                                          "pax", "gzip"));
    // "z.jpg" is 20 MiB of zeros, which gzip shrinks to a tiny fraction. The refusal covers the
    // whole archive, so the harmless "fine.jpg" beside it cannot be read either.
    QStringList unreadable;
    EXPECT_TRUE(list_members(bomb, nullptr, &unreadable).empty());
    EXPECT_EQ(unreadable, QStringList({bomb}));
    // The ratio depends on how small the writer gets the file, so the text on both sides of the
    // number is checked and the number left out.
    EXPECT_TRUE(log.has("bomb.tar.gz declares a "));
    EXPECT_TRUE(log.has(":1 ratio over the members it would read — refusing it"));
    EXPECT_FALSE(read_member(bomb, "fine.jpg"));
}

// ---- Index cache --------------------------------------------------------------

class IndexCache : public ArchiveTest {};

// A cached index must still notice a changed file, so a second look is not free: it costs one stat
// and one probe read, but no open of the archive.
TEST_F(IndexCache, SecondLookCostsOneStatAndOneProbe) {
    const QString zip = put("a.zip", build_zip({zip_item("a.jpg", "aaa")}));
    const QString tgz = put("b.tgz", write_archive({{.name = "b.jpg", .data = "bbb"}}, "pax", "gzip"));
    for (const QString& path : {zip, tgz}) {
        ASSERT_EQ(list_members(path).size(), 1u);
        // The readings are taken after the first listing, so its opens are not counted.
        const int s = stats(), p = probes(), o = opens();
        ASSERT_EQ(list_members(path).size(), 1u);
        EXPECT_EQ(stats() - s, 1);
        EXPECT_EQ(probes() - p, 1);
        EXPECT_EQ(opens() - o, 0) << path.toStdString();
        // The counts below still start from the readings above: 2 means that member_stat added one
        // stat and one probe to those of the listing.
        EXPECT_TRUE(member_stat(path, path == zip ? "a.jpg" : "b.jpg"));
        EXPECT_EQ(stats() - s, 2);
        EXPECT_EQ(probes() - p, 2);
        EXPECT_EQ(opens() - o, 0);
    }
    // The one-pass store serves the second read of a compressed TAR.
    ASSERT_EQ(read_member(tgz, "b.jpg"), "bbb");
    // The first read of the TAR may open it and is left out of the count; only the repeat has to
    // do without an open.
    const int s = stats(), p = probes(), o = opens();
    ASSERT_EQ(read_member(tgz, "b.jpg"), "bbb");
    EXPECT_EQ(stats() - s, 1);
    EXPECT_EQ(probes() - p, 1);
    EXPECT_EQ(opens() - o, 0);
}

// Neither size nor modification time gives the change away here, so the cache has to tell the two
// archives apart by something else.
TEST_F(IndexCache, ArchiveRewrittenInPlaceIsSeenAsNew) {
    // Both members are stored, not deflated, with five-byte names and six bytes of data, which
    // keeps the two archives the same length.
    const QString zip = put("a.zip", build_zip({zip_item("a.jpg", "first!", 0)}));
    ASSERT_EQ(read_member(zip, "a.jpg"), "first!");
    const double mtime = plx_platform::entry_status(zip, true)->mtime;
    put("a.zip", build_zip({zip_item("b.jpg", "second", 0)}));   // same size
    // Puts the old modification time back after the rewrite; without this the new time alone would
    // reveal the change.
    ASSERT_TRUE(plx_platform::set_times(zip, mtime, mtime));
    EXPECT_EQ(names(list_members(zip)), QStringList({"b.jpg"}));
    EXPECT_EQ(read_member(zip, "b.jpg"), "second");
}

// Listing z0 to z4 in turn leaves z1 to z4 in the cache. The newest and the oldest survivor are
// checked first, because listing z0 again needs a slot and pushes another archive out.
TEST_F(IndexCache, HoldsTheLastFourArchivesUnreadableOnesToo) {
    QStringList zips;
    for (int i = 0; i < 5; ++i) zips << put(QStringLiteral("z%1.zip").arg(i), build_zip({zip_item("a.jpg", "x")}));
    for (const QString& z : zips) list_members(z);
    int o = opens();
    list_members(zips[4]);
    list_members(zips[1]);
    EXPECT_EQ(opens() - o, 0);
    list_members(zips[0]);   // dropped when the fifth came
    EXPECT_EQ(opens() - o, 1);

    const QString junk = put("junk.zip", "not an archive");
    QStringList unreadable;
    list_members(junk, nullptr, &unreadable);
    o = opens();
    // The failure itself is cached, so the file is not opened again, yet the path is reported
    // again. list_members appends to the caller's list, which is why the path stands in it twice.
    list_members(junk, nullptr, &unreadable);
    EXPECT_EQ(opens() - o, 0);
    EXPECT_EQ(unreadable, QStringList({junk, junk}));
}

// ---- Extraction and decoding ------------------------------------------------

class Extraction : public ArchiveTest {};

TEST_F(Extraction, WritesReplacesAndStampsOnlyTheTarget) {
    ZipItem untimed = zip_item("untimed.jpg", "no time");
    // This is 1980-01-01 and, with the zero time below, midnight: the earliest DOS time stamp,
    // which the module treats as no time at all.
    untimed.dos_date = (0 << 9) | (1 << 5) | 1;
    untimed.dos_time = 0;
    const QByteArray data = patterned_bytes(10'000, 4);
    const QString zip = put("src.zip", build_zip({zip_item("a.jpg", data), untimed, zip_item("../../evil.jpg", "e")}));
    const QString out = tree.mkdir("out");
    const QString dest = out + "/a.jpg";
    // An existing file at the target shows that extraction replaces content and does not refuse or
    // append.
    put("out/a.jpg", "old content");
    ASSERT_TRUE(extract_member(zip, "a.jpg", dest));
    EXPECT_EQ(TempTree::read(dest), data);
    // DOS times are whole seconds, so the two doubles can be compared exactly.
    EXPECT_EQ(plx_platform::entry_status(dest, true)->mtime, *member_original_mtime(zip, "a.jpg"));

    const QString untimed_dest = out + "/untimed.jpg";
    ASSERT_TRUE(extract_member(zip, "untimed.jpg", untimed_dest));
    // 1.6e9 lies in September 2020, while 1980-01-01 would be about 3.2e8, so the bound tells a
    // fresh time from the entry's stamp.
    EXPECT_GT(plx_platform::entry_status(untimed_dest, true)->mtime, 1.6e9);   // the time it was written

    // The target is harmless here; it is the member's own name that keeps it out of the index and
    // so out of extraction.
    EXPECT_FALSE(extract_member(zip, "../../evil.jpg", out + "/evil.jpg"));
    EXPECT_FALSE(extract_member(zip, "absent.jpg", out + "/absent.jpg"));
    // The exact listings show that the two refused extractions left neither a target nor a partial
    // file, in the folder or beside it.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"a.jpg", "untimed.jpg"}));
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"out", "src.zip"}));
}

TEST_F(Extraction, FailedWriteLeavesNoPartAndDeletesNothingElse) {
    const QString zip = put("src.zip", build_zip({zip_item("a.jpg", "data")}));
    // The parent folder does not exist. Extraction must fail without creating it, which the last
    // check of this group confirms.
    EXPECT_FALSE(extract_member(zip, "a.jpg", tree.path("missing/a.jpg")));
    EXPECT_TRUE(log.has("could not write " + tree.path("missing/a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(tree.path("missing")));

    // On Linux a colon is part of the name: "keep.jpg:s" is its own file.
    const QString keep = put("keep.jpg", "keep");
    ASSERT_TRUE(extract_member(zip, "a.jpg", keep + ":s"));
    EXPECT_EQ(TempTree::read(keep + ":s"), "data");
    EXPECT_EQ(TempTree::read(keep), "keep");

    // Where names carry streams, a failed write removes only a base file it
    // made itself, never one that was there before.
    ScopedFakeRules windows;
    // Only the naming rules change; the files still lie on the real disk, so "keep.jpg:t" can be
    // made an actual folder below.
    windows.rules.windows_names = true;
    // A folder in the target's place makes the final rename fail; a ".part"
    // that was there before is someone else's and stays.
    tree.write("keep.jpg:t/blocker", "x");
    tree.write("keep.jpg:t.part", "foreign");
    EXPECT_FALSE(extract_member(zip, "a.jpg", keep + ":t"));
    EXPECT_EQ(TempTree::read(keep), "keep");
    EXPECT_EQ(TempTree::read(keep + ":t.part"), "foreign");
    // The pattern needs something between "t." and ".part", so it finds leftover temporary files
    // but not the foreign "keep.jpg:t.part".
    EXPECT_EQ(QDir(tree.root()).entryList({"keep.jpg:t.*.part"}, QDir::Files), QStringList());
}

TEST_F(Extraction, MemberImageDecodesToRgb) {
    const QString zip = put("img.zip", build_zip({zip_item("p.png", png_bytes(7, 5), 0), zip_item("broken.png", "junk")}));
    // The pixel checked below, (3, 2), is the middle one of 7 × 5. Undecodable and absent members
    // both give a null image, but the undecodable one must also leave a log line.
    const QImage image = open_member_image(zip, "p.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(7, 5));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.pixelColor(3, 2), QColor(200, 40, 90));
    EXPECT_TRUE(open_member_image(zip, "broken.png").isNull());
    EXPECT_TRUE(log.has("img.zip: member broken.png did not decode"));
    EXPECT_TRUE(open_member_image(zip, "absent.png").isNull());
}
