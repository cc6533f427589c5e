/*
 * Checks how files come back from two places: the program's own quarantine folder and the system
 * bin. The first tests feed hand-built bytes and paths to the parsing helpers. The later ones use
 * one fixture to put real files on disk, run a restore, and then compare the returned lists, the
 * file contents, the index or bin records and the log. Bin tests swap in a FakeBin whose layout
 * and folders they set before the restore, while two others begin with a real move to the
 * sandbox's bin. A restore must not overwrite a file that stands at the target, and what does not
 * come back must stay where it was, so many checks look at what is left behind.
 */
#include "ui/services/restore.h"

#include "core/file_test_support.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "platform/recycle_bin.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/removal.h"
#include "ui/services/removal_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::FakeBin;
using plx_test::present;

namespace {

// Puts the lowest byte first: le(1234, 4) gives D2 04 00 00, since 1234 is 0x04D2. Bits above the
// given width are dropped.
QByteArray le(std::uint64_t v, int width) {
    QByteArray out(width, '\0');
    for (int i = 0; i < width; ++i) out[i] = char((v >> (8 * i)) & 0xff);
    return out;
}
// Works on single code units and does not check pairs, so a test can store a lone surrogate that a
// QString conversion might not let through.
QByteArray utf16le(const std::u16string& units) {
    QByteArray out;
    for (const char16_t u : units) out += le(u, 2);
    return out;
}
// A second-layout record: header, the length field as given, the path units.
QByteArray record_v2(const std::u16string& units, std::uint32_t length_field) {
    // The fixed part is 8 + 8 + 8 + 4 = 28 bytes. The length counts UTF-16 units, not bytes, and
    // is passed separately so that a row can make it disagree with the path.
    return le(2, 8) + le(1234, 8) + le(133'000'000'000'000'000ULL, 8) + le(length_field, 4) + utf16le(units);
}
// Builds a well-formed record: the closing NUL is stored and counted, so "C:\a.jpg" with its 8
// units gets a length field of 9.
QByteArray record_v2(const QString& path) {
    const std::u16string units = path.toStdU16String() + u'\0';
    return record_v2(units, std::uint32_t(units.size()));
}
// A first-layout record: header and up to 520 bytes of path.
QByteArray record_v1(const std::u16string& units) { return le(1, 8) + le(99, 8) + le(0, 8) + utf16le(units); }

// Gives each test its own sandbox, file tree and log. Tests in this fixture write real files, so
// expected paths are built with tree.path() or q() and not spelled out.
class Restore : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the log capture and the tree
    // are gone before the sandbox is.
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    plx_test::LogCapture log;
    static QString qdir() { return plx_const::QUARANTINE_DIR(); }
    static QString q(const QString& name) { return qdir() + u'/' + name; }
    // A quarantined file and its member in the index.
    static QString quarantine(const QString& name, const QByteArray& bytes, const QString& origin = {}) {
        // The file is closed before its origin is noted, so its bytes are on disk by the time
        // later code looks at it. Without an origin the index gets no entry, which is how the
        // tests make a file of unknown home.
        QDir().mkpath(qdir());
        QFile f(q(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        if (!origin.isEmpty()) _remember_quarantine_origin(q(name), origin);
        return q(name);
    }
};

}  // namespace

// The length field is a claim to be checked against the bytes at hand. A record that fails the
// check gives no path at all, not a shortened one, in the second layout; the first layout has no
// length field and is read as far as it goes.
TEST(RecycleRecord, ThePathComesOnlyFromBytesTheRecordHolds) {
    // 260 units fill the 520 bytes of the first layout's path field exactly. The row that adds
    // "tail" shows that reading ends there even when no NUL does it.
    const std::u16string full260(260, u'x');
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<QString> path;
    };
    // Worked lengths: "C:\a.jpg" holds 8 units without a NUL, so a field of 9 asks for one more
    // than there is. The surrogate row has 4 units for "C:\a", one surrogate and "b", which makes
    // its 6. Cutting at 27 bytes leaves the 28-byte fixed part one byte short.
    const Row rows[] = {
        {"second layout", record_v2(QStringLiteral("C:\\Photos\\été.jpg")), QStringLiteral("C:\\Photos\\été.jpg")},
        {"beyond the basic plane", record_v2(QStringLiteral("C:\\\U0001F600.jpg")), QStringLiteral("C:\\\U0001F600.jpg")},
        {"lone surrogate dropped", record_v2(std::u16string(u"C:\\a") + char16_t(0xD800) + u"b\0", 6),
         QStringLiteral("C:\\ab")},
        {"length 0", record_v2(u"C:\\a.jpg", 0), std::nullopt},
        {"length 40,000", record_v2(u"C:\\a.jpg", 40'000), std::nullopt},
        {"length beyond the bytes", record_v2(u"C:\\a.jpg", 9), std::nullopt},
        {"27 bytes", record_v2(QStringLiteral("C:\\a.jpg")).left(27), std::nullopt},
        {"empty path", record_v2(std::u16string(1, u'\0'), 1), std::nullopt},
        {"first layout, NUL-padded", record_v1(u"C:\\old.jpg" + std::u16string(250, u'\0')), QStringLiteral("C:\\old.jpg")},
        {"first layout without NUL", record_v1(full260 + u"tail"), QString(260, u'x')},
        {"first layout cut short", record_v1(u"C:\\sh"), QStringLiteral("C:\\sh")},
    };
    for (const Row& row : rows) EXPECT_EQ(detail::parse_recycle_record(row.bytes), row.path) << row.name;
}

// Decoding is a single pass from left to right over bytes, and text is made from the result
// afterwards. A percent sign without two hex digits behind it is kept as it stands, so no input is
// refused.
TEST(Unpercent, DecodesEscapesAndLeavesStrayPercentSigns) {
    struct Row {
        QByteArray in;
        QString out;
    };
    // The three escapes %e2%82%ac must be joined as bytes before they are read as UTF-8, or the
    // euro sign would be lost. %FF is no valid UTF-8 and becomes the replacement character. In
    // "%2525" the first three characters give "%", and the "25" after it is plain text.
    const Row rows[] = {
        {"/home/ann/My%20Photos/caf%C3%A9.jpg", QStringLiteral("/home/ann/My Photos/café.jpg")},
        {"/tmp/100%", QStringLiteral("/tmp/100%")},
        {"/tmp/50%zz", QStringLiteral("/tmp/50%zz")},
        {"/tmp/a%4", QStringLiteral("/tmp/a%4")},
        {"/tmp/%e2%82%ac", QStringLiteral("/tmp/€")},
        {"/tmp/bad%FFbyte", QStringLiteral("/tmp/bad\uFFFDbyte")},
        {"/tmp/%2525", QStringLiteral("/tmp/%25")},   // decoded once only
    };
    for (const Row& row : rows) EXPECT_EQ(_unpercent(row.in), row.out) << row.in.constData();
}

// The question is about the parent folder, not the file: a file missing from an existing folder is
// simply gone, while a missing folder may mean that the whole place is out of reach.
TEST(RestoreSource, UnreachableWhenItsFolderIsNotThere) {
    plx_test::TempTree tree;
    // Writing the file also makes folder "a", which the second row relies on. The file itself
    // serves as the false folder in the last row.
    const QString file = tree.write("a/file.jpg");
    struct Row {
        QString path;
        bool unreachable;
    };
    const Row rows[] = {
        {QStringLiteral("file.jpg"), false},   // no folder part
        {tree.path("a/gone.jpg"), false},
        {tree.path("missing/gone.jpg"), true},
        {file + QStringLiteral("/inside.jpg"), true},   // the "folder" is a file
    };
    for (const Row& row : rows) EXPECT_EQ(_restore_source_is_unreachable(row.path), row.unreachable) << row.path.toStdString();
}

// One listing call does two jobs: it returns the files with their origins and rewrites the index
// without entries whose target is gone.
TEST_F(Restore, QuarantineListingSkipsOwnFilesAndPrunesDeadOrigins) {
    quarantine("b.jpg", "b", "/home/b.jpg");
    quarantine("a.jpg", "a");
    quarantine("Z.jpg", "z", "/home/Z.jpg");
    // An entry with no file behind it. This is the single origin that the listing prunes.
    _remember_quarantine_origin(q("gone.jpg"), "/home/gone.jpg");
    QDir().mkpath(q("sub"));
    _remember_quarantine_origin(q("sub"), "/home/sub");   // a folder counts as present
    tree.write("x");
    // A set-aside copy of the index lies in the same folder and must not show up as a quarantined
    // file.
    QFile::copy(tree.path("x"), _quarantine_index_path() + ".bad");

    const std::vector<QuarantineItem> items = quarantined_files();
    // Upper case sorts before lower case, so Z.jpg comes first whatever the order of creation.
    // a.jpg has no entry and is still listed, with an empty origin; the folder "sub" is not listed
    // at all.
    EXPECT_EQ(items, (std::vector<QuarantineItem>{{q("Z.jpg"), "/home/Z.jpg"}, {q("a.jpg"), {}}, {q("b.jpg"), "/home/b.jpg"}}));
    // The entries keep the order in which they were remembered, which differs from the order of
    // the listing. "sub" stays although it is not offered, because something of that name still
    // exists.
    EXPECT_EQ(bytes_of(_quarantine_index_path()), R"({"b.jpg": "/home/b.jpg", "Z.jpg": "/home/Z.jpg", "sub": "/home/sub"})");
    EXPECT_TRUE(log.has("pruned 1 quarantine origin(s) for files that are no longer in the folder"));

    // A quarantine folder that does not exist reads as an empty one, not as an error.
    QDir(qdir()).removeRecursively();
    EXPECT_TRUE(quarantined_files().empty());
}

// Names the program uses for itself are hidden from the listing. That forces the second half of
// the rule: a user's file with such a name must be stored under another, or it could never be
// found again.
TEST_F(Restore, TheProgramsOwnNamesAreNeverOfferedNorGivenToAFile) {
    quarantine("a.jpg", "a", "/home/a.jpg");
    // What writes and copies cut short by a kill leave, and the program's own files.
    const QString fresh = quarantine("_origins.json.0123456789abcdef.tmp", "{\"half");
    const QString stale = quarantine("_origins.json.fedcba9876543210.tmp", "{");
    // Setting both times far back is what separates this temporary from the fresh one beside it. A
    // fresh one may belong to a write still going on, so it has to survive.
    ASSERT_TRUE(plx_platform::set_times(stale, 1e9, 1e9));
    quarantine(".plx_move_42_1700000000_b.jpg.tmp", "part of b");
    quarantine("_origins.json.bad2", "an older index");
    quarantine("_origins.intents", "");
    // The listing also clears away the stale temporary, so the presence checks must come after
    // this call.
    EXPECT_EQ(quarantined_files(), (std::vector<QuarantineItem>{{q("a.jpg"), "/home/a.jpg"}}));
    EXPECT_TRUE(present(fresh));
    EXPECT_FALSE(present(stale)) << "a stale temporary of the index stays";

    // A file named like one of ours keeps its name behind a "_".
    FakeBin no_bin;
    for (const char* name : {"_origins.json.bad", "_origins.intents", ".plx_move_1_2_x.tmp"}) {
        const QString src = tree.write(QStringLiteral("own/") + name, "a user's file");
        // With the fake bin in place and the second argument true, the file ends up in the
        // quarantine folder, and the result carries the name it was given there.
        const TrashResult r = move_to_trash(src, true);
        ASSERT_TRUE(r.ok()) << name;
        // The prefix goes in front of the whole name: ".plx_move_1_2_x.tmp" becomes
        // "_.plx_move_1_2_x.tmp", which no longer matches the program's own pattern.
        EXPECT_EQ(r.quarantine_path, q(QStringLiteral("_") + name));
    }
    // The three renamed files and a.jpg. A lower count would mean that a user's file is hidden.
    EXPECT_EQ(quarantined_files().size(), 4u);
}

// Three files cover the choices: no known home, a home that is occupied, and a home that is free.
// The fallback folder serves the first two; a free home is used even when a fallback is given.
TEST_F(Restore, QuarantinedFilesGoHomeOrToTheChosenFolder) {
    struct Row {
        const char* name;
        bool with_fallback;
        std::vector<QString> restored_names;   // relative to the tree
        int skipped;
    };
    // The restored names are in the order of the items passed in. Without a fallback, unknown.jpg
    // and taken.jpg are both skipped, which gives 2; with one, nothing is left over.
    const Row rows[] = {
        {"without a fallback folder", false, {"r0/home/free.jpg"}, 2},
        {"with a fallback folder", true, {"r1/chosen/unknown.jpg", "r1/chosen/taken.jpg", "r1/home/free.jpg"}, 0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Dropping the folder also drops the index inside it, so entries from the previous row
        // cannot answer for this one.
        QDir(qdir()).removeRecursively();
        // The rows use separate trees, r0 and r1, so a file restored by the first cannot occupy a
        // place in the second.
        const QString base = QStringLiteral("r%1/").arg(n++);
        const QString taken = tree.write(base + "home/taken.jpg", "someone else");
        // An empty string stands for no fallback folder.
        const QString fallback = row.with_fallback ? tree.mkdir(base + "chosen") : QString();
        const std::vector<QuarantineItem> items{
            {quarantine("unknown.jpg", "u"), {}},
            {quarantine("taken.jpg", "t", taken), taken},
            {quarantine("free.jpg", "f", tree.path(base + "home/free.jpg")), tree.path(base + "home/free.jpg")},
        };
        const RestoreOutcome out = restore_quarantined(items, fallback);
        QStringList expected;
        for (const QString& rel : row.restored_names) expected << tree.path(rel);
        EXPECT_EQ(out.restored, expected);
        // Skipped and failed are different results: a skipped file had nowhere to go, while a
        // failed one was tried and could not be moved. An occupied home counts as skipped.
        EXPECT_EQ(out.skipped.size(), row.skipped);
        EXPECT_TRUE(out.failed.isEmpty());
        EXPECT_EQ(bytes_of(taken), "someone else");
        EXPECT_EQ(bytes_of(tree.path(base + "home/free.jpg")), "f");
        // Restored members leave the index; skipped ones stay.
        const QuarantineIndex index = _read_quarantine_index();
        EXPECT_EQ(index.origin("free.jpg"), nullptr);
        // taken.jpg keeps its entry exactly when it stayed in quarantine. Once it is in the chosen
        // folder, the old origin has no more use.
        EXPECT_EQ(index.origin("taken.jpg") != nullptr, !row.with_fallback);
    }
    EXPECT_TRUE(log.has("taken.jpg stays in quarantine — " + tree.path("r0/home/taken.jpg") + " is occupied"));
}

TEST_F(Restore, AnOriginThatCannotBeReachedFallsBackToTheChosenFolder) {
    // A plain file stands where the origin needs a folder, so DCIM cannot be created below it.
    // That gives a dependable failure without a real drive.
    const QString not_a_folder = tree.write("unplugged", "a file where the drive was");
    const QString origin = not_a_folder + "/DCIM/photo.jpg";
    const QString relative = QStringLiteral("DCIM/rel.jpg");
    // The relative origin is passed in the item alone and is not written to the index. It must be
    // ignored, because it would otherwise be resolved against whatever folder the process runs in.
    const std::vector<QuarantineItem> items{{quarantine("photo.jpg", "p", origin), origin},
                                            {quarantine("rel.jpg", "r"), relative}};
    const QString fallback = tree.mkdir("chosen");

    RestoreOutcome out = restore_quarantined(items);
    // photo.jpg has a usable origin that was tried, so it failed. rel.jpg is left with no origin
    // at all, so it is skipped.
    EXPECT_EQ(out.failed, QStringList{q("photo.jpg")});
    EXPECT_EQ(out.skipped, QStringList{q("rel.jpg")});
    EXPECT_TRUE(log.has("could not restore photo.jpg from quarantine: "));
    EXPECT_TRUE(log.has("quarantine index has a relative origin for rel.jpg — ignoring it"));

    // The same items can be used again because the first call left both files in quarantine. The
    // fallback now rescues the failed one as well as the one without a home.
    out = restore_quarantined(items, fallback);
    EXPECT_EQ(out.restored, (QStringList{fallback + "/photo.jpg", fallback + "/rel.jpg"}));
    EXPECT_EQ(bytes_of(fallback + "/photo.jpg"), "p");
    EXPECT_TRUE(log.has("photo.jpg cannot go back to " + not_a_folder + "/DCIM — put in the chosen folder instead"));
    // The file in the way must come through both attempts unchanged.
    EXPECT_EQ(bytes_of(not_a_folder), "a file where the drive was");
}

// The tick is asked before each file with its index and the total, and false ends the run at once.
// Files not reached appear in none of the three lists, so a caller must not take them for skipped.
TEST_F(Restore, AStoppingTickLeavesTheRestInTheQuarantine) {
    std::vector<QuarantineItem> items;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("f%1.jpg").arg(i);
        items.push_back({quarantine(name, "x", tree.path(name)), tree.path(name)});
    }
    std::vector<std::pair<int, int>> asked;
    const RestoreOutcome out = restore_quarantined(items, {}, [&](int i, int total) {
        asked.emplace_back(i, total);
        // Indexes 0 and 1 go ahead and index 2 stops. The tick is therefore asked three times for
        // two restored files.
        return i < 2;
    });
    EXPECT_EQ(out.restored, (QStringList{tree.path("f0.jpg"), tree.path("f1.jpg")}));
    EXPECT_TRUE(out.skipped.isEmpty() && out.failed.isEmpty());
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}}));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(present(q(QStringLiteral("f%1.jpg").arg(i))));
    // Five entries less the two restored. The index must still name the homes of the files that
    // were not reached.
    EXPECT_EQ(_read_quarantine_index().size(), 3);
}

// A deleted file is a pair that shares a suffix: "$I" holds the record and "$R" the data. Several
// records may name one path, also under different user folders, so candidates are tried from the
// newest to the oldest until one has its data.
TEST_F(Restore, WindowsBinTheNewestRecordWinsAndOlderDataServesWhenItsFileIsGone) {
    FakeBin bin;
    bin.bin_layout = plx_platform::BinLayout::WindowsRecycleBin;
    bin.windows_bin = tree.mkdir("$Recycle.Bin");
    const QString twice = tree.path("album/twice.jpg");
    const QString gone_r = tree.path("album/gone_r.jpg");
    const QString taken = tree.write("album/taken.jpg", "new file");
    const QString never = tree.path("album/never.jpg");
    struct Rec {
        const char* user;
        const char* suffix;
        QString former;
        double mtime;
        const char* data;   // nullptr: the "$R" file is gone
    };
    // twice.jpg has two full pairs, and the one at 2'000 wins. For gone_r.jpg the newest record,
    // at 3'000, has no data, so the pair at 1'000 serves. taken.jpg has a good pair but an
    // occupied home.
    const Rec recs[] = {
        {"S-1-5-21-1", "AAA.jpg", twice, 1'000, "older"},
        {"S-1-5-21-2", "BBB.jpg", twice, 2'000, "newer"},
        {"S-1-5-21-1", "CCC.jpg", gone_r, 1'000, "older data"},
        {"S-1-5-21-2", "DDD.jpg", gone_r, 3'000, nullptr},
        {"S-1-5-21-1", "EEE.jpg", taken, 1'000, "binned"},
    };
    for (const Rec& r : recs) {
        const QString folder = QStringLiteral("$Recycle.Bin/%1/").arg(QString::fromLatin1(r.user));
        const QString info = tree.write(folder + "$I" + r.suffix, record_v2(r.former));
        // Every record built here carries the same time inside it, so the file time set on this
        // line is what puts them in order.
        ASSERT_TRUE(plx_platform::set_times(info, r.mtime, r.mtime));
        if (r.data) tree.write(folder + "$R" + r.suffix, r.data);
    }
    tree.write("$Recycle.Bin/S-1-5-21-1/$iFFF.jpg", "not a record");   // "$i" counts, the text yields no path

    // Receives the keys of asked paths that have a record, whether or not the file came back. A
    // caller can thus tell "still in the bin" from "not there".
    QSet<QString> seen;
    const QStringList back = restore_from_trash({twice, gone_r, taken, never}, &seen);
    // Compared as sets, since the order of the answer is not part of what this test fixes.
    EXPECT_EQ(QSet<QString>(back.begin(), back.end()), (QSet<QString>{twice, gone_r}));
    EXPECT_EQ(bytes_of(twice), "newer");
    EXPECT_EQ(bytes_of(gone_r), "older data");
    EXPECT_EQ(bytes_of(taken), "new file");
    // The keys are normalised paths, so a lookup must go through normpath_key as well. never.jpg
    // has no record and is missing here, while taken.jpg is present although it was not restored.
    EXPECT_EQ(seen, (QSet<QString>{plx_const::normpath_key(twice), plx_const::normpath_key(gone_r),
                                   plx_const::normpath_key(taken)}));
    // Used records go; the older copy of twice.jpg and the taken place's entry stay.
    EXPECT_FALSE(present(tree.path("$Recycle.Bin/S-1-5-21-2/$IBBB.jpg")));
    EXPECT_FALSE(present(tree.path("$Recycle.Bin/S-1-5-21-1/$ICCC.jpg")));
    // A record whose data is gone is not cleaned up either: DDD stays even though an older pair
    // answered for its path.
    for (const char* kept : {"S-1-5-21-1/$IAAA.jpg", "S-1-5-21-1/$RAAA.jpg", "S-1-5-21-1/$IEEE.jpg",
                             "S-1-5-21-1/$REEE.jpg", "S-1-5-21-2/$IDDD.jpg"})
        EXPECT_TRUE(present(tree.path(QStringLiteral("$Recycle.Bin/") + kept))) << kept;
}

// Each bin folder keeps data in files/ and records in info/, joined by name. Records may hold an
// absolute path or one relative to the top directory of their volume.
TEST_F(Restore, FreedesktopRecordsAreReadWithTheirTopDirectory) {
    FakeBin bin;
    bin.bin_layout = plx_platform::BinLayout::FreedesktopTrash;
    const QString top = tree.mkdir("mnt/usb");
    // Each pair is a bin folder and its top directory. The empty one belongs to the home bin,
    // whose record here is absolute. For the other, "DCIM/img.jpg" is joined to mnt/usb.
    bin.folders = {{tree.path("home-trash"), {}}, {tree.path("mnt/usb/.Trash-1000"), top}};
    const QString spaced = tree.path("My Photos/café.jpg");
    const QString on_usb = top + "/DCIM/img.jpg";
    tree.write("home-trash/files/café.jpg", "home");
    // Three things are tested in one record: the escapes are decoded, the carriage return before
    // the line feed is not part of the path, and the first Path line counts while the second is
    // ignored.
    tree.write("home-trash/info/café.jpg.trashinfo",
               "[Trash Info]\nPath=" + tree.path("My%20Photos/caf%C3%A9.jpg").toUtf8() +
                   "\r\nPath=/elsewhere/ignored.jpg\nDeletionDate=2026-03-14T09:26:53\n");
    tree.write("mnt/usb/.Trash-1000/files/img.jpg", "usb");
    tree.write("mnt/usb/.Trash-1000/info/img.jpg.trashinfo", "[Trash Info]\nPath=DCIM/img.jpg\n");
    tree.write("home-trash/info/no-path.trashinfo", "[Trash Info]\n");

    QSet<QString> seen;
    const QStringList back = restore_from_trash({spaced, on_usb, tree.path("never.jpg")}, &seen);
    // Neither "My Photos" nor "DCIM" was created beforehand, so the restore has to make the home
    // folders itself.
    EXPECT_EQ(back, (QStringList{spaced, on_usb}));
    EXPECT_EQ(bytes_of(spaced), "home");
    EXPECT_EQ(bytes_of(on_usb), "usb");
    EXPECT_EQ(seen.size(), 2);
    EXPECT_FALSE(present(tree.path("home-trash/info/café.jpg.trashinfo")));
    EXPECT_FALSE(present(tree.path("mnt/usb/.Trash-1000/info/img.jpg.trashinfo")));
    // A record that yields no path answers for nobody and is left alone.
    EXPECT_TRUE(present(tree.path("home-trash/info/no-path.trashinfo")));
    EXPECT_TRUE(restore_from_trash({}).isEmpty());
}

// An identity recorded when a file was binned lets it be matched without trusting its record. The
// test mixes matching, wrong, unrelated and repeated entries in one call, then passes a list of
// the wrong length.
TEST_F(Restore, KnownFilesAnswerPerAskedPathAndAStrangerGoesByItsRecord) {
    FakeBin bin;
    bin.bin_layout = plx_platform::BinLayout::FreedesktopTrash;
    bin.folders = {{tree.path("trash"), {}}};
    // Bins a file by hand, record and data, and returns the identity of the data file as it lies
    // in the bin. It must be taken after the write, since size and time come from the finished
    // file.
    auto binned = [&](const QString& former, const char* bytes) {
        const QString name = QFileInfo(former).fileName();
        tree.write("trash/info/" + name + ".trashinfo", "[Trash Info]\nPath=" + former.toUtf8() + "\n");
        const QString data = tree.write("trash/files/" + name, bytes);
        const auto st = plx_platform::entry_status(data, false);
        return BinIdentity{st->id.device, st->id.inode, st->size, st->mtime};
    };
    // Clears both the bin and the homes; otherwise files restored in the first half would occupy
    // the places asked for in the second.
    auto fresh = [&] {
        QDir(tree.path("trash")).removeRecursively();
        QDir(tree.path("album")).removeRecursively();
        tree.mkdir("album");
    };
    const QString same = tree.path("album/same.jpg");
    const QString other = tree.path("album/other.jpg");
    const QString taken = tree.path("album/taken.jpg");
    const QString never = tree.path("album/never.jpg");
    const QStringList asked{same, other, taken, never, same};

    // Aligned identities: the same file comes back by its identity (its
    // answer shared by both askings); a file that is not the one that went is
    // left to its record; a taken place keeps its file.
    fresh();
    std::vector<std::optional<BinIdentity>> known{binned(same, "same"), binned(other, "other"), binned(taken, "binned"),
                                                  BinIdentity{1, 2, 3, 4.0}, std::nullopt};
    // One different inode number is enough for the identity not to match. other.jpg must then come
    // back through its record.
    known[1]->inode += 1;
    // The repeated path gets the same identity, as identities are matched to paths by position.
    known[4] = known[0];
    // Occupies the home after the old file went to the bin, so a correct identity alone must not
    // bring it back.
    tree.write("album/taken.jpg", "new file");
    std::vector<BinPulled> pulled;
    // A path asked twice appears once in the returned list, while the per-path results still have
    // one entry for each asking.
    EXPECT_EQ(restore_from_trash(asked, nullptr, &known, &pulled), (QStringList{same, other}));
    ASSERT_EQ(pulled.size(), 5u);
    // Each pair is back, then seen. taken.jpg is seen but not back; never.jpg is neither, since
    // its made-up identity fits nothing and it has no record.
    const std::pair<bool, bool> fate[] = {{true, true}, {true, true}, {false, true}, {false, false}, {true, true}};
    // A size is reported for a file that came back by its identity: "same" has 4 bytes. other.jpg
    // also came back, but by its record, so it shows -1 like those that did not return.
    const std::int64_t sizes[] = {4, -1, -1, -1, 4};
    for (std::size_t i = 0; i < pulled.size(); ++i) {
        EXPECT_EQ(std::make_pair(pulled[i].back, pulled[i].seen), fate[i]) << i;
        EXPECT_EQ(pulled[i].size, sizes[i]) << i;
    }
    EXPECT_EQ(bytes_of(same), "same");
    EXPECT_EQ(bytes_of(other), "other");
    EXPECT_EQ(bytes_of(taken), "new file");
    EXPECT_EQ(plx_test::entries(tree.path("trash/info")), QStringList{"taken.jpg.trashinfo"});

    // Identities that do not line up with the paths are not used: the records decide.
    fresh();
    // One identity for two paths. Using it by position could pair a path with another file's
    // identity, so the whole list is set aside.
    const std::vector<std::optional<BinIdentity>> short_list{binned(same, "same")};
    binned(other, "other");
    const QStringList back = restore_from_trash({same, other}, nullptr, &short_list, &pulled);
    EXPECT_EQ(QSet<QString>(back.begin(), back.end()), (QSet<QString>{same, other}));
    // The results are replaced and not appended, so the five entries of the first call are gone.
    ASSERT_EQ(pulled.size(), 2u);
    EXPECT_TRUE(pulled[0].back && pulled[1].back);
    // This identity would have matched its file. The -1 shows that it was not used and that the
    // record led the file home.
    EXPECT_EQ(pulled[0].size, -1);
    EXPECT_EQ(plx_test::entries(tree.path("trash/info")), QStringList{});
}

// A file proven by its identity moves home through the removal system's
// step (where faults are injected), and a home folder that is gone is made
// again. A file that does not come back keeps its record in the bin.
TEST_F(Restore, KnownFilesMoveThroughTheRemovalSystemAndIntoAFolderMadeAgain) {
    FakeBin bin;
    bin.bin_layout = plx_platform::BinLayout::FreedesktopTrash;
    bin.folders = {{tree.path("trash"), {}}};
    const QString home = tree.path("album/a.jpg");
    const QString in_bin = tree.path("trash/files/a.jpg");
    const QString record = tree.path("trash/info/a.jpg.trashinfo");
    struct Case {
        const char* name;
        // The step that FaultySystem is told to fail; without a value nothing fails.
        std::optional<plx_test::Step> fail;
        bool cross_volume;
        // A file appears at the home path during the move, after any earlier look could have found
        // it free.
        bool intrude;
        bool back;
        const char* home_bytes;   // nullptr: nothing at home
    };
    // back and home_bytes go together: a failed rename leaves nothing at home, while the intruder
    // keeps its own bytes there. Crossing volumes is no failure and must end like the plain case.
    const Case cases[] = {
        {"home folder gone", std::nullopt, false, false, true, "binned"},
        {"rename fails", plx_test::Step::Rename, false, false, false, nullptr},
        {"across volumes", std::nullopt, true, false, true, "binned"},
        {"taken at the last moment", std::nullopt, false, true, false, "another file took this name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tree.path("trash")).removeRecursively();
        QDir(tree.path("album")).removeRecursively();
        tree.write("trash/info/a.jpg.trashinfo", "[Trash Info]\nPath=" + home.toUtf8() + "\n");
        tree.write("trash/files/a.jpg", "binned");
        // Read again for each case, because the file was just written anew and its inode or time
        // may differ from the last round.
        const auto st = plx_platform::entry_status(in_bin, false);
        ASSERT_TRUE(st);
        const std::vector<std::optional<BinIdentity>> known{BinIdentity{st->id.device, st->id.inode, st->size, st->mtime}};
        // The intruding file needs a folder to appear in. The other cases leave it out, so the
        // restore must create it.
        if (c.intrude) tree.mkdir("album");
        std::vector<BinPulled> pulled;
        {
            // The inner block ends the faulty system before the disk is examined, so the checks
            // below run without it.
            plx_test::FaultySystem system;
            system.fail_step = c.fail;
            system.cross_volume = c.cross_volume;
            if (c.intrude) system.intrude_at = home;
            EXPECT_EQ(restore_from_trash({home}, nullptr, &known, &pulled).size(), c.back ? 1 : 0);
            // At least one rename has to pass through this object, also across volumes. A restore
            // that moved files by another way would miss the injected faults.
            EXPECT_GE(system.calls[plx_test::Step::Rename], 1);
        }
        ASSERT_EQ(pulled.size(), 1u);
        EXPECT_EQ(pulled[0].back, c.back);
        EXPECT_TRUE(pulled[0].seen);
        // Data and record stay or go together. A file left without its record, or a record without
        // its file, could not be restored later.
        EXPECT_EQ(present(in_bin), !c.back);
        EXPECT_EQ(present(record), !c.back);
        if (!c.back) EXPECT_EQ(bytes_of(in_bin), "binned");
        if (c.home_bytes) EXPECT_EQ(bytes_of(home), c.home_bytes);
        else EXPECT_FALSE(present(home));
    }
}

// A known file is found by its own name, whatever its letters: its record
// is not read (here it names another place) and is removed once it is back.
TEST_F(Restore, KnownFilesAreFoundByTheirOwnNamesInAnyLetters) {
    FakeBin bin;
    bin.bin_layout = plx_platform::BinLayout::FreedesktopTrash;
    bin.folders = {{tree.path("trash"), {}}};
    tree.mkdir("album");
    QStringList homes;
    std::vector<std::optional<BinIdentity>> known;
    // Plain letters, an accent with a blank, and letters of another script. The names are used
    // unescaped for both the data file and its record.
    for (const QString& name : {QStringLiteral("plain.jpg"), QStringLiteral("été 1.jpg"), QStringLiteral("写真.jpg")}) {
        homes << tree.path("album/" + name);
        tree.write("trash/info/" + name + ".trashinfo", "[Trash Info]\nPath=/elsewhere/x.jpg\n");
        // Each file contains its own name, so a mix-up between the three would show in the bytes.
        const QString data = tree.write("trash/files/" + name, name.toUtf8());
        const auto st = plx_platform::entry_status(data, false);
        ASSERT_TRUE(st);
        known.emplace_back(BinIdentity{st->id.device, st->id.inode, st->size, st->mtime});
    }
    EXPECT_EQ(restore_from_trash(homes, nullptr, &known), homes);
    for (const QString& home : homes) EXPECT_EQ(bytes_of(home), QFileInfo(home).fileName().toUtf8());
    EXPECT_EQ(plx_test::entries(tree.path("trash/info")), QStringList{});
    EXPECT_EQ(plx_test::entries(tree.path("trash/files")), QStringList{});
}

// No FakeBin is set here, so sending and restoring run against the sandbox's bin and must agree on
// its layout.
TEST_F(Restore, AFileSentByTheRealBinComesBack) {
    const QString file = tree.write("album/photo one.jpg", "keep me");
    const TrashResult sent = move_to_trash(file);
    ASSERT_TRUE(sent.ok()) << sent.error().full_text().toStdString();
    // No quarantine path means that the bin took the file and the quarantine was not needed.
    EXPECT_FALSE(sent.quarantine_path);
    EXPECT_FALSE(present(file));
    const QString info = sandbox.trash() + "/info/photo one.jpg.trashinfo";
    ASSERT_TRUE(present(sandbox.trash() + "/files/photo one.jpg"));
    ASSERT_TRUE(present(info));

    QSet<QString> seen;
    EXPECT_EQ(restore_from_trash({file}, &seen), QStringList{file});
    EXPECT_EQ(bytes_of(file), "keep me");
    EXPECT_FALSE(present(info));
    EXPECT_TRUE(seen.contains(plx_const::normpath_key(file)));
    EXPECT_EQ(plx_test::entries(sandbox.trash() + "/files"), QStringList{});
}

// The bin's own records escape the path as the trash format wants: names
// with blanks, letters beyond ASCII, a "%25" or a line break each come back
// to exactly their own path. Records of writers that escape nothing (Qt's
// own move to trash did that) still lead their files home.
TEST_F(Restore, RecordsInBothFormsLeadTheirFilesHome) {
    // The two "100%25" names differ by one blank, so a decoding slip could send one file to a
    // wrong path. Each file's content is its own name.
    const QStringList names = {"a b (ü)/f g.txt", "pct/100%25 sure.jpg", "pct/100%25sure.jpg", "nl/line\nbreak.jpg"};
    QStringList files;
    for (const QString& n : names) files << tree.write(n, n.toUtf8());
    for (const QString& f : files) {
        const TrashResult sent = move_to_trash(f);
        ASSERT_TRUE(sent.ok()) << sent.error().full_text().toStdString();
        const QByteArray record = bytes_of(sandbox.trash() + "/info/" + plx_const::base_name(f) + ".trashinfo");
        // The name with a line break would add a line of its own if it were not escaped, and then
        // the third line would not be the deletion date.
        const QList<QByteArray> lines = record.split('\n');
        ASSERT_GE(lines.size(), 3) << record.toStdString();
        EXPECT_EQ(lines[0], "[Trash Info]");
        EXPECT_EQ(lines[1], "Path=" + plx_platform::detail::trash_path_escaped(QFile::encodeName(f)));
        EXPECT_TRUE(lines[2].startsWith("DeletionDate=20")) << record.toStdString();
    }
    // Records are read in the order the folder lists them.
    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    EXPECT_EQ(sorted(restore_from_trash(files)), sorted(files));
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(bytes_of(files[i]), names[i].toUtf8());

    FakeBin bin;
    bin.bin_layout = plx_platform::BinLayout::FreedesktopTrash;
    bin.folders = {{tree.path("old-trash"), {}}};
    QStringList old;
    // QFile::rename does not create missing folders, so the target has to exist first.
    QDir().mkpath(tree.path("old-trash/files"));
    // The name with the line break is left out: unescaped, it would cut the Path line in two.
    for (int i = 0; i < 3; ++i) {
        const QString name = plx_const::base_name(files[i]);
        ASSERT_TRUE(QFile::rename(files[i], tree.path("old-trash/files/") + name));
        // The path is written raw. The blank in two of these names shows that nothing was escaped.
        // "100%25sure.jpg" gives no such sign and could be read both ways, so both readings have
        // to be tried.
        tree.write("old-trash/info/" + name + ".trashinfo", "[Trash Info]\nPath=" + files[i].toUtf8() + "\nDeletionDate=2024-01-01T00:00:00\n");
        old << files[i];
    }
    EXPECT_EQ(sorted(restore_from_trash(old)), sorted(old));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bytes_of(files[i]), names[i].toUtf8());
}

// Returns the candidate paths in the order to try them. A record does not say whether it was
// escaped, so the bytes have to tell.
TEST(TrashRecordPaths, AValueOnlyTheEscapedFormCanHoldIsTriedDecodedFirst) {
    // Plain ASCII with an escape fits both kinds of writer, so the decoded path comes first and
    // the raw one second. With no escape both readings are equal and one entry is enough.
    EXPECT_EQ(detail::trash_record_paths("/a%20b/c.jpg"), (QList<QByteArray>{"/a b/c.jpg", "/a%20b/c.jpg"}));
    EXPECT_EQ(detail::trash_record_paths("/plain/c.jpg"), QList<QByteArray>{"/plain/c.jpg"});
    // A blank or a byte beyond ASCII: written unescaped, taken as it stands.
    EXPECT_EQ(detail::trash_record_paths("/a b/100%25.jpg"), QList<QByteArray>{"/a b/100%25.jpg"});
    // %41 would decode to "A", but the raw bytes before it show a writer that escapes nothing, so
    // it stays as it is.
    EXPECT_EQ(detail::trash_record_paths("/caf\xc3\xa9/%41.jpg"), QList<QByteArray>{"/caf\xc3\xa9/%41.jpg"});
}
