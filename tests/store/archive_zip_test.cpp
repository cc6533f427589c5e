// ZIP archives: listing, reading, names, caps, and every way a hostile
// archive may lie.

#include "store/archive_test_support.h"
#include "store/zip_reader.h"

#include <cstring>

using namespace plx_archive;
using namespace plx_test;
using plx_const::md5_hex;

namespace {

QByteArray zeros(qsizetype n) { return QByteArray(n, '\0'); }

// Rewrites the local-header offset of the first central entry.
QByteArray with_first_offset(QByteArray zip, std::uint32_t offset) {
    // Searches for the signature of a central entry, so the member data in front of it must not
    // contain these four bytes.
    const qsizetype at = zip.indexOf(QByteArray("PK\x01\x02", 4));
    // The offset field lies 42 bytes into a central entry and is little-endian, so copying the
    // integer as it stands needs a little-endian host. `zip` is a copy, and the caller's bytes
    // stay as they were.
    std::memcpy(zip.data() + at + 42, &offset, 4);
    return zip;
}

}  // namespace

class ZipArchive : public ArchiveTest {};

// One archive covers deflate, stored, bzip2 and LZMA. The list keeps the order of the directory
// and leaves out the folder and the text file.
TEST_F(ZipArchive, ListsMemberKindsInOrderAndReadsEveryMethod) {
    const QByteArray a = patterned_bytes(70'000, 1), b = patterned_bytes(3'000, 2), c = patterned_bytes(50'000, 3),
                     d = patterned_bytes(90'000, 4);
    ZipItem dir = zip_item("sub/", {}, 0);
    const QString zip = put("a.zip", build_zip({zip_item("a.jpg", a, 8), dir, zip_item("sub/b.png", b, 0),
                                                zip_item("c.nef", c, 12), zip_item("d.mp4", d, 14),
                                                zip_item("notes.txt", "text", 8), zip_item("empty.jpg", {}, 0)}));
    const auto members = list_members(zip);
    EXPECT_EQ(names(members), QStringList({"a.jpg", "sub/b.png", "c.nef", "d.mp4", "empty.jpg"}));
    EXPECT_EQ(members[0].size, a.size());
    EXPECT_EQ(members[4].size, 0);
    EXPECT_EQ(read_member(zip, "a.jpg"), a);
    EXPECT_EQ(read_member(zip, "sub/b.png"), b);
    EXPECT_EQ(read_member(zip, "c.nef"), c);
    EXPECT_EQ(read_member(zip, "d.mp4"), d);
    // An empty zip member reads as an empty value, not as a failure; the one-pass store for
    // compressed TAR and 7z answers differently.
    EXPECT_EQ(read_member(zip, "empty.jpg"), QByteArray());
    EXPECT_FALSE(read_member(zip, "missing.jpg"));
    EXPECT_FALSE(read_member(zip, "sub/"));

    const auto st = member_stat(zip, "a.jpg");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->size, a.size());
    // The time in member_stat is that of the archive file. The entry's own time comes from
    // member_original_mtime.
    EXPECT_DOUBLE_EQ(st->mtime, plx_platform::entry_status(zip, true)->mtime);
    // A kind set passed by the caller replaces the default one and does not add to it, so no image
    // is listed here.
    const ExtSet text{".txt"};
    EXPECT_EQ(names(list_members(zip, &text)), QStringList({"notes.txt"}));
}

// Names decode one way for listing and reading: UTF-8 when flagged, else the
// format's legacy code page 437.
TEST_F(ZipArchive, EveryListedNameReadsBack) {
    // Without the UTF-8 flag 0x82 is "é" and 0x9b is "¢" in code page 437.
    ZipItem legacy{.name = "caf\x82 \x9b.jpg", .data = "legacy", .method = 0, .utf8 = false};
    ZipItem unicode = zip_item(QStringLiteral("Grüße/写真.jpg"), "unicode");
    // 0xff cannot occur in UTF-8, so this flagged name does not decode. The member is left out and
    // not listed under a makeshift name.
    ZipItem broken{.name = "bad\xff.jpg", .data = "broken", .method = 0, .utf8 = true};
    const QString zip = put("names.zip", build_zip({legacy, unicode, broken}));
    const QStringList listed = names(list_members(zip));
    EXPECT_EQ(listed, QStringList({QStringLiteral("café ¢.jpg"), QStringLiteral("Grüße/写真.jpg")}));
    EXPECT_EQ(read_member(zip, listed[0]), "legacy");
    EXPECT_EQ(read_member(zip, listed[1]), "unicode");
}

TEST_F(ZipArchive, HostileNamesNeverEnterTheIndex) {
    // The name with a NUL is built with its length of 9, since a QByteArray made from the bare
    // literal would end at "nul".
    const QByteArray hostile[] = {
        "../up.jpg",        "a/../../up.jpg",   "a\\..\\up.jpg",      "..\\up.jpg",       "/abs.jpg",
        "\\abs.jpg",        "C:drive.jpg",      "c:/drive.jpg",       "a:b.jpg",          "ctl\x01.jpg",
        "del\x7f.jpg",      "c1\xc2\x85.jpg",   "rlo\xe2\x80\xae.jpg", "lrm\xe2\x80\x8e.jpg", "iso\xe2\x81\xa6.jpg",
        QByteArray("nul\0x.jpg", 9), "trail.jpg/",  "trail.jpg\\",       "",
    };
    std::vector<ZipItem> items{zip_item("ok.jpg", "fine")};
    for (const QByteArray& name : hostile) items.push_back(ZipItem{.name = name, .data = "evil", .method = 0});
    items.push_back(ZipItem{.name = "../notes.txt", .data = "evil", .method = 0});   // not a kind a scan reads
    const QString zip = put("hostile.zip", build_zip(items));
    // Of the 19 names above 16 are counted. The two that end in a slash or backslash and the empty
    // one are not, and neither is "../notes.txt", whose kind is not listed.
    ListingNotes notes;
    EXPECT_EQ(names(list_members(zip, nullptr, nullptr, nullptr, &notes)), QStringList({"ok.jpg"}));
    // The photos left out are counted and told at warning level, once per index.
    EXPECT_EQ(notes.unsafe_names, 16);
    EXPECT_EQ(log.count_containing("WARNING [archive] " + zip + ": 16 member(s) left out — their names"), 1);
    // The second listing is answered from the cached index, so the warning must not appear again.
    EXPECT_EQ(list_members(zip).size(), 1u);
    EXPECT_EQ(log.count_containing(": 16 member(s) left out"), 1);
    // A name that was left out must not be reachable by asking for it either. The failure text is
    // in hex because some names hold control bytes.
    for (const QByteArray& name : hostile) {
        const QString text = QString::fromUtf8(name);
        EXPECT_FALSE(read_member(zip, text)) << name.toHex().constData();
        EXPECT_FALSE(member_stat(zip, text)) << name.toHex().constData();
    }
    // Nothing was ever written beside the archive.
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"hostile.zip"}));
}

TEST_F(ZipArchive, OnlyTheFirstEntriesUpToTheCapAreExamined) {
    std::vector<ZipItem> items;
    // The numbers are padded to five digits and run to m20004. The cap is 20'000, so the last
    // member taken is number 19999.
    for (int i = 0; i < MAX_MEMBERS + 5; ++i)
        items.push_back(ZipItem{.name = QByteArray("m") + QByteArray::number(i).rightJustified(5, '0') + ".jpg",
                                .data = "x",
                                .method = 0});
    const QString zip = put("many.zip", build_zip(items));
    ListingNotes notes;
    const auto members = list_members(zip, nullptr, nullptr, nullptr, &notes);
    ASSERT_EQ(members.size(), std::size_t(MAX_MEMBERS));
    EXPECT_EQ(members.back().name, "m19999.jpg");
    // The rest of the archive is not scanned: a warning, and the caller told.
    EXPECT_TRUE(notes.member_cap);
    EXPECT_EQ(log.count_containing("WARNING [archive] " + zip + ": stopped at the 20000-member cap"), 1);
}

TEST_F(ZipArchive, CapsOnDeclaredSizesAndRatios) {
    // 1'000'000 declared bytes over 4'000 stored ones make the 250:1 in the log line.
    ZipItem bomb{.name = "bomb.jpg", .data = zeros(4'000), .method = 0, .declared = 1'000'000, .stored = 4'000};
    // Both sizes are one byte over the member cap, which keeps the ratio at 1:1, so only the size
    // can be the reason to leave it out.
    ZipItem huge{.name = "huge.jpg", .data = "x", .method = 0, .declared = std::uint64_t(MAX_MEMBER_BYTES) + 1,
                 .stored = std::uint64_t(MAX_MEMBER_BYTES) + 1};
    const QString zip = put("ratio.zip", build_zip({zip_item("n1.jpg", "a"), bomb, huge, zip_item("n2.jpg", "b")}));
    // "n2.jpg" comes after both refused members and is still listed: these caps cost one member,
    // not the rest of the archive.
    EXPECT_EQ(names(list_members(zip)), QStringList({"n1.jpg", "n2.jpg"}));
    EXPECT_TRUE(log.has("ratio.zip: bomb.jpg declares a 250:1 ratio — refusing it"));
    EXPECT_FALSE(read_member(zip, "huge.jpg"));

    // Declared sizes add up to the total cap; the member that passes it and
    // all after it are left out.
    std::vector<ZipItem> big;
    // Eight members of 60 MiB make 480 MiB and the ninth would bring 540 MiB, over the cap of 512
    // MiB (537 MB). Each holds one byte of data, so the claimed sizes alone decide.
    for (int i = 0; i < 9; ++i)
        big.push_back(ZipItem{.name = "v" + QByteArray::number(i) + ".mp4", .data = "x", .method = 0,
                              .declared = 60ull << 20, .stored = 60ull << 20});
    const QString total = put("total.zip", build_zip(big));
    EXPECT_EQ(list_members(total).size(), 8u);
    EXPECT_TRUE(log.has("total.zip: stopped at the 537 MB total cap"));
}

// However a member lies about its size, a read never holds more than the cap
// + 1 bytes of it and gives nothing.
TEST_F(ZipArchive, LyingMembersAreRefusedWithinTheirCap) {
    // The zeros deflate well and the directory claims only 1000 bytes, so nothing looks wrong
    // until the data is expanded past the cap.
    ZipItem grows = zip_item("grows.jpg", zeros(MAX_MEMBER_BYTES + (1 << 20)));
    grows.declared = 1000;
    // 2000 real bytes against 10 declared: this stays far below the cap, so it is the size
    // comparison that refuses it.
    ZipItem shrinks = zip_item("shrinks.jpg", patterned_bytes(2000, 5));
    shrinks.declared = 10;
    // The claimed compressed size of 1 GiB runs past the end of the file.
    ZipItem outside{.name = "outside.jpg", .data = "abc", .method = 0, .stored = 1u << 30};
    ZipItem bad_crc = zip_item("crc.jpg", "payload", 0);
    const QByteArray bytes = build_zip({grows, shrinks, outside, bad_crc});
    QByteArray corrupted = bytes;
    // The member is stored, so its text stands readable in the archive. The replacement has the
    // same length and keeps all offsets valid, while the recorded CRC still belongs to "payload".
    corrupted.replace("payload", "pAyload");
    const QString zip = put("lies.zip", corrupted);

    EXPECT_FALSE(read_member(zip, "grows.jpg"));
    EXPECT_TRUE(log.has("lies.zip: grows.jpg expanded past the 67 MB cap — refused (its header under-declared the size)"));
    // The one byte beyond the cap is what proves that the member is too large; no more than that
    // is produced.
    EXPECT_EQ(plx_archive::detail::largest_read_for_tests(), MAX_MEMBER_BYTES + 1);
    EXPECT_FALSE(read_member(zip, "shrinks.jpg"));
    EXPECT_TRUE(log.has("lies.zip: member shrinks.jpg unreadable (the data does not have its declared size)"));
    EXPECT_FALSE(read_member(zip, "outside.jpg"));
    EXPECT_TRUE(log.has("member outside.jpg unreadable (truncated archive"));
    EXPECT_FALSE(read_member(zip, "crc.jpg"));
    EXPECT_TRUE(log.has("member crc.jpg unreadable (bad CRC-32)"));
    EXPECT_LE(plx_archive::detail::largest_read_for_tests(), MAX_MEMBER_BYTES + 1);
}

TEST_F(ZipArchive, PasswordProtectedMembersAreReportedLocked) {
    // The data is not really encrypted; the flag bit alone makes the member count as locked.
    ZipItem secret_jpg{.name = "secret.jpg", .data = "s", .method = 0, .extra_flags = 1};
    ZipItem secret_txt{.name = "secret.txt", .data = "s", .method = 0, .extra_flags = 1};
    const QString zip = put("locked.zip", build_zip({zip_item("open.jpg", "o"), secret_jpg, secret_txt}));
    QStringList unreadable, locked;
    EXPECT_EQ(names(list_members(zip, nullptr, &unreadable, &locked)), QStringList({"open.jpg"}));
    // The archive is reported as locked, not as unreadable, because its other member can be used.
    EXPECT_EQ(locked, QStringList({zip}));
    EXPECT_TRUE(unreadable.isEmpty());
    // Two members are locked, but the text file is not of a listed kind and is not counted.
    EXPECT_TRUE(log.has("locked.zip: 1 password-protected member(s) cannot be read — reported as locked"));
    EXPECT_FALSE(read_member(zip, "secret.jpg"));
}

TEST_F(ZipArchive, Zip64DirectoryAndSizes) {
    ZipItem a = zip_item("a.jpg", patterned_bytes(5000, 9));
    // Small sizes go through the ZIP64 extra field here, so it must be followed even where 32 bits
    // would do.
    a.zip64_sizes = true;
    // 5 GiB is 5'368'709'120, more than 32 bits can hold, so the size can only come from the extra
    // field.
    ZipItem big{.name = "big.mov", .data = "x", .method = 0, .declared = 5ull << 30, .stored = 1,
                .zip64_sizes = true};
    const QString zip = put("z64.zip", build_zip({a, big}, {.zip64_end = true}));
    EXPECT_EQ(names(list_members(zip)), QStringList({"a.jpg"}));   // big.mov is over the member cap
    EXPECT_EQ(read_member(zip, "a.jpg"), a.data);
    // The cap keeps "big.mov" out of the listing, but member_stat still knows it and gives its
    // full size.
    ASSERT_TRUE(member_stat(zip, "big.mov"));
    EXPECT_EQ(member_stat(zip, "big.mov")->size, std::int64_t(5ull << 30));
}

TEST_F(ZipArchive, BrokenDirectoriesFailCleanly) {
    const QByteArray good = build_zip({zip_item("a.jpg", "aaa"), zip_item("b.jpg", "bbb")});
    QByteArray bad_record = build_zip({zip_item("a.jpg", "aaa")}, {.zip64_end = true});
    // Changes the signature of the ZIP64 end record only. The locator still points to that place,
    // where no such record is found any more.
    bad_record.replace("PK\x06\x06", "PK\x06\x05");
    QByteArray bad_magic = good;
    // replace() changes every match, so both central entries lose their signature.
    bad_magic.replace("PK\x01\x02", "PK\x01\x03");
    // The end record is 22 bytes long without a comment, so cutting 10 bytes breaks it. The false
    // offset of 1 GiB and size of 1 MiB point far outside archives this small.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", {}},
        {"not_a_zip", patterned_bytes(3000, 4)},
        {"truncated", good.left(good.size() - 10)},
        {"cd_offset_outside", build_zip({zip_item("a.jpg", "aaa")}, {.cd_offset = 1u << 30})},
        {"cd_size_outside", build_zip({zip_item("a.jpg", "aaa")}, {.cd_size = 1u << 20})},
        {"zip64_record_missing", bad_record},
        {"bad_central_magic", bad_magic},
    };
    for (const auto& [name, bytes] : cases) {
        const QString zip = put(QString::fromLatin1(name) + ".zip", bytes);
        QStringList unreadable;
        EXPECT_TRUE(list_members(zip, nullptr, &unreadable).empty()) << name;
        EXPECT_EQ(unreadable, QStringList({zip})) << name;
        EXPECT_FALSE(read_member(zip, "a.jpg")) << name;
    }
    EXPECT_TRUE(log.has("not_a_zip.zip is not readable (not a zip file) — treated as an ordinary opaque file"));

    // A count that lies is only a claim: the directory itself decides.
    const QString counted = put("count.zip", build_zip({zip_item("a.jpg", "aaa"), zip_item("b.jpg", "bbb")},
                                                       {.count = 0xFFFF}));
    // The claim was 65535 entries; the two that are really in the directory are what counts.
    EXPECT_EQ(names(list_members(counted)), QStringList({"a.jpg", "b.jpg"}));
    // An entry whose data lies outside the file lists, but cannot be read.
    const QString outside = put("offset.zip", with_first_offset(good, 0x7FFFFFF0u));
    // Only the first entry's offset was changed, so "b.jpg" can still be read although "a.jpg"
    // cannot.
    EXPECT_EQ(list_members(outside).size(), 2u);
    EXPECT_FALSE(read_member(outside, "a.jpg"));
    EXPECT_EQ(read_member(outside, "b.jpg"), "bbb");
}

// The reader itself, on every prefix and on damaged bytes: a value or a
// reason, never a read outside the data (the sanitizer builds run this).
TEST_F(ZipArchive, EveryTruncationAndFlipFailsCleanly) {
    // With bzip2 and ZIP64 sizes here and deflate, stored and LZMA beside it, the damage below
    // reaches each decoder and both size layouts.
    ZipItem z64 = zip_item("c.jpg", patterned_bytes(3000, 3), 12);
    z64.zip64_sizes = true;
    const QByteArray zip = build_zip({zip_item("a.jpg", patterned_bytes(2000, 1)), zip_item("b.png", "bbbb", 0), z64,
                                      zip_item("d.mp4", patterned_bytes(1500, 2), 14)},
                                     {.zip64_end = true});
    // Reads the directory with a limit of 100 entries, then each entry with a cap of 65536 bytes.
    // A damaged directory gives no ZipDirectory and ends the round there; `produced` may pass the
    // cap by one byte at most.
    auto exercise = [](const QByteArray& bytes) {
        plx_archive::detail::MemorySource source(bytes);
        const auto dir = plx_archive::detail::read_zip_directory(source, 100);
        if (const auto* d = std::get_if<plx_archive::detail::ZipDirectory>(&dir))
            for (const auto& e : d->entries) {
                const auto data = plx_archive::detail::read_zip_entry(source, e, 1 << 16);
                EXPECT_LE(data.produced, (1 << 16) + 1);
            }
    };
    for (qsizetype cut = 0; cut < zip.size(); cut += 3) exercise(zip.left(cut));
    // Every byte of the directory and end records; the compressed data every
    // 11th byte (each flip there costs a decompressor start).
    const qsizetype directory = zip.indexOf(QByteArray("PK\x01\x02", 4));
    for (qsizetype at = 0; at < zip.size(); at += at < directory ? 11 : 1) {
        QByteArray flipped = zip;
        // XOR with a value other than zero changes the byte whatever it was, so no round runs on
        // intact data.
        flipped[at] = char(flipped[at] ^ 0xA5);
        exercise(flipped);
    }
    exercise(zip);
    plx_archive::detail::MemorySource whole(zip);
    // std::get throws if the intact archive gave no directory, so the checks below always have one
    // to work on.
    const auto dir = std::get<plx_archive::detail::ZipDirectory>(plx_archive::detail::read_zip_directory(whole, 100));
    ASSERT_EQ(dir.entries.size(), 4u);
    for (const auto& e : dir.entries)
        EXPECT_EQ(plx_archive::detail::read_zip_entry(whole, e, 1 << 20).status, plx_archive::detail::EntryData::Status::Ok) << e.name.toStdString();
}

// Archives over 2 GiB are never opened; one of exactly 2 GiB is.
TEST_F(ZipArchive, ArchiveSizeCapIsInclusive) {
    for (const std::int64_t extra : {0, 1}) {
        const std::int64_t target = MAX_ARCHIVE_BYTES + extra;
        // Built only to learn its length. The base offset changes the values of the offset fields
        // but not the size, so hole and archive add up to exactly `target`.
        const QByteArray probe = build_zip({zip_item("a.jpg", "at the end")});
        const std::int64_t base = target - probe.size();
        // The offsets inside count the hole in front, so the member is found at its true place
        // near 2 GiB.
        const QByteArray zip = build_zip({zip_item("a.jpg", "at the end")}, {.base_offset = base});
        const QString path = tree.path(QStringLiteral("sparse%1.zip").arg(extra));
        ASSERT_TRUE(write_sparse(path, base, zip));
        ASSERT_EQ(QFileInfo(path).size(), target);
        ListingNotes notes;
        const auto members = list_members(path, nullptr, nullptr, nullptr, &notes);
        EXPECT_EQ(notes.over_size_cap, extra == 1);   // the caller treats it as an ordinary file
        if (extra == 0) {
            EXPECT_EQ(names(members), QStringList({"a.jpg"}));
            EXPECT_EQ(read_member(path, "a.jpg"), "at the end");
        } else {
            EXPECT_TRUE(members.empty());
            EXPECT_FALSE(read_member(path, "a.jpg"));
            EXPECT_FALSE(member_stat(path, "a.jpg"));
            // The file is one byte too large, 2'147'483'649 against 2'147'483'648, and both
            // figures round to 2.1 GB.
            EXPECT_TRUE(log.has("sparse1.zip skipped — 2.1 GB is over the 2.1 GB cap"));
        }
    }
}

TEST_F(ZipArchive, OriginalTimeIsTheEntrysLocalTime) {
    ZipItem when = zip_item("when.jpg", "w");
    ZipItem none = zip_item("none.jpg", "n");
    // The earliest date the DOS format can express, with a zero time below, is taken as "no time
    // recorded".
    none.dos_date = (0 << 9) | (1 << 5) | 1;   // 1980-01-01
    none.dos_time = 0;
    ZipItem zero = zip_item("zero.jpg", "z");
    // A zero date has month 0 and day 0, which is no calendar date.
    zero.dos_date = 0;
    zero.dos_time = 0;
    const QString zip = put("times.zip", build_zip({when, none, zero}));
    // Builds the fixture's default time, 2024-06-15 14:30:10. Months count from 0, so June is 5;
    // the DOS field holds 5 for the seconds because it counts in steps of two.
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 14;
    tm.tm_min = 30;
    tm.tm_sec = 10;
    // Leaves it to mktime to find out whether summer time applies, so the expected value follows
    // the time zone of the machine.
    tm.tm_isdst = -1;
    EXPECT_EQ(member_original_mtime(zip, "when.jpg"), double(std::mktime(&tm)));
    EXPECT_FALSE(member_original_mtime(zip, "none.jpg"));
    EXPECT_FALSE(member_original_mtime(zip, "zero.jpg"));
    EXPECT_FALSE(member_original_mtime(zip, "absent.jpg"));
}
