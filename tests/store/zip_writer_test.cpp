// The verified ZIP writer: what it publishes reads back byte-identical, and
// whatever fails (a folder as a source, a full disk mid-write, a damaged
// byte before the read-back, a time the format cannot hold, a foreign
// ".part") leaves no archive and no ".part" of its own, and never replaces a
// file that took the target's name meanwhile.

#include "store/zip_package.h"
#include "store/zip_writer.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/time.h>

using namespace plx_archive;
using plx_test::patterned_bytes;
using plx_test::TempTree;

namespace {

bool exists(const QString& p) { return QFileInfo::exists(p); }

// Sets access and modification time alike, in whole seconds since the fraction is cut off by
// `time_t`. A failed ASSERT returns from this helper only, so the calling test goes on with the
// failure recorded.
void set_mtime(const QString& path, double seconds) {
    struct timeval tv[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), tv), 0);
}

// Damages one byte in place and keeps the length, so only a check of the content can notice. The
// byte sits a third of the way in: 300 bytes gives index 100. The file must not be empty, since
// index 0 would then be out of range.
void flip_middle_byte(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray all = f.readAll();
    const qsizetype at = all.size() / 3;
    // XOR with a nonzero mask changes the byte whatever its value was.
    all[at] = char(all[at] ^ 0x5a);
    // `readAll` leaves the position at the end; without the seek the write would append a second
    // copy instead of overwriting.
    f.seek(0);
    f.write(all);
}

}  // namespace

TEST(ZipWriter, ArchiveReadsBackByteIdenticalAndLeavesOutMissingFiles) {
    TempTree tree;
    const QByteArray big = patterned_bytes(ZIP_WRITE_CHUNK + ZIP_WRITE_CHUNK / 3);   // more than one piece
    // `tree.path` only names a file while `tree.write` creates one, so source 1 is the missing
    // one. Entries close up behind it: 0003_big.raw is source 3 but entry 2 of the archive.
    const std::vector<ZipSource> sources = {
        {"0000_Ünïcödé 写真.jpg", tree.write("a/Ünïcödé 写真.jpg", "small")},
        {"0001_gone.jpg", tree.path("a/gone.jpg")},
        {"0002_empty.bin", tree.write("a/empty.bin", {})},
        {"0003_big.raw", tree.write("b/big.raw", big)},
    };
    const QString target = tree.path("out/backup.zip");
    QDir().mkpath(tree.path("out"));
    const ZipWriteReport r = write_verified_zip(target, sources);
    ASSERT_TRUE(r.ok) << r.why.toStdString();
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.entries, 3u);
    // Holds indexes into `sources`, not into the archive.
    EXPECT_EQ(r.left_out, std::vector<std::size_t>{1});
    EXPECT_FALSE(exists(target + ".part"));

    auto zip = ZipPackage::open(target, 100);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->names(), (QStringList{"0000_Ünïcödé 写真.jpg", "0002_empty.bin", "0003_big.raw"}));
    EXPECT_EQ(zip->read(0, 1 << 30).bytes, "small");
    EXPECT_EQ(zip->read(1, 1 << 30).bytes, QByteArray());
    EXPECT_EQ(zip->read(2, 1 << 30).bytes, big);
}

// Each case changes one thing about an otherwise good pair of sources, through a bad extra source
// or a hook, and must then meet the same set of expectations.
TEST(ZipWriter, EveryFailureLeavesNoArchiveAndNoPart) {
    struct Case {
        const char* name;
        std::function<void(TempTree&, std::vector<ZipSource>&, ZipWriteOptions&)> arrange;
    };
    const Case cases[] = {
        {"unreadable source (a folder)",
         [](TempTree& t, std::vector<ZipSource>& s, ZipWriteOptions&) { s.push_back({"0002_dir", t.mkdir("a/dir")}); }},
        {"disk full mid-write",
         [](TempTree&, std::vector<ZipSource>&, ZipWriteOptions& o) {
             // A returned error makes the write fail with that code, and `nullopt` lets it go
             // ahead. The threshold lets early calls through, so the failure comes once output has
             // begun.
             o.hooks.before_write = [](std::int64_t written, std::int64_t) -> std::optional<plx_platform::OsError> {
                 if (written > 4096) return plx_platform::OsError{ENOSPC, 0};
                 return std::nullopt;
             };
         }},
        {"quota exceeded at the first write",
         [](TempTree&, std::vector<ZipSource>&, ZipWriteOptions& o) {
             o.hooks.before_write = [](std::int64_t, std::int64_t) -> std::optional<plx_platform::OsError> {
                 return plx_platform::OsError{EDQUOT, 0};
             };
         }},
        {"a byte damaged before the read-back",
         [](TempTree&, std::vector<ZipSource>&, ZipWriteOptions& o) { o.hooks.before_verify = flip_middle_byte; }},
        {"a time before 1980",
         [](TempTree& t, std::vector<ZipSource>& s, ZipWriteOptions&) {
             const QString old = t.write("a/old.jpg", "1975");
             // Has to follow the write, which would set the time to now. ZIP times start in 1980,
             // about 315532800, so 170000000 is too early.
             set_mtime(old, 170000000.0);   // 1975
             s.push_back({"0002_old.jpg", old});
         }},
    };
    for (const Case& c : cases) {
        // A fresh tree per case keeps one case's leftovers from deciding the next.
        TempTree tree;
        std::vector<ZipSource> sources = {{"0000_a.jpg", tree.write("a/a.jpg", patterned_bytes(300'000))},
                                          {"0001_b.jpg", tree.write("a/b.jpg", patterned_bytes(200'000, 7))}};
        ZipWriteOptions options;
        c.arrange(tree, sources, options);
        const QString target = tree.path("backup.zip");
        const ZipWriteReport r = write_verified_zip(target, sources, options);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.why.isEmpty()) << c.name;
        EXPECT_FALSE(exists(target)) << c.name;
        EXPECT_FALSE(exists(target + ".part")) << c.name;
        // The sources must survive a failed run too; the pattern is generated again for the
        // comparison.
        EXPECT_EQ(tree.read(tree.path("a/a.jpg")), patterned_bytes(300'000)) << c.name;
    }
}

TEST(ZipWriter, FullDiskNamesTheSystemError) {
    TempTree tree;
    ZipWriteOptions options;
    options.hooks.before_write = [](std::int64_t, std::int64_t) -> std::optional<plx_platform::OsError> {
        return plx_platform::OsError{ENOSPC, 0};
    };
    const ZipWriteReport r = write_verified_zip(tree.path("b.zip"), {{"0000_a", tree.write("a", "x")}}, options);
    // Stops the test here if no error was reported, as the next line dereferences it.
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, ENOSPC);
}

TEST(ZipWriter, NeverReplacesAFileThatTookTheName) {
    TempTree tree;
    const std::vector<ZipSource> sources = {{"0000_a.jpg", tree.write("a.jpg", "photo")}};
    const QString target = tree.path("backup.zip");
    // Ignores the path it is handed and always takes the target's name. Run from `before_verify`,
    // it does so after the writer has started, when a check made at the outset would be out of
    // date.
    auto intrude = [&](const QString&) { tree.write("backup.zip", "someone else's"); };

    ZipWriteOptions no_next;
    no_next.hooks.before_verify = intrude;
    EXPECT_FALSE(write_verified_zip(target, sources, no_next).ok);
    EXPECT_EQ(tree.read(target), "someone else's");
    EXPECT_FALSE(exists(target + ".part"));

    // Frees the name again, so that the second run also meets the intruder midway and not from the
    // start.
    QFile::remove(target);
    ZipWriteOptions with_next;
    with_next.hooks.before_verify = intrude;
    with_next.next_target = [&](const QString&) { return tree.path("backup_1.zip"); };
    const ZipWriteReport r = write_verified_zip(target, sources, with_next);
    ASSERT_TRUE(r.ok) << r.why.toStdString();
    // The report gives the name really used, not the one asked for.
    EXPECT_EQ(r.target, tree.path("backup_1.zip"));
    EXPECT_EQ(tree.read(target), "someone else's");

    // A ".part" that is not ours is left exactly as it was.
    QFile::remove(target);
    tree.write("backup.zip.part", "foreign");
    // No hooks are set and the target is free, so the foreign ".part" alone causes the refusal.
    EXPECT_FALSE(write_verified_zip(target, sources).ok);
    EXPECT_EQ(tree.read(target + ".part"), "foreign");
    EXPECT_FALSE(exists(target));
}

// The format's years run from 1980 to 2107, so one time is tried on either side and one within.
TEST(ZipWriter, TimesTheFormatCanHold) {
    EXPECT_FALSE(zip_can_hold_time(170000000.0));     // 1975
    EXPECT_TRUE(zip_can_hold_time(1700000000.0));     // 2023
    EXPECT_FALSE(zip_can_hold_time(4400000000.0));    // 2109
    // Every ordered comparison with NaN is false, so a check that only rejects "too small" or "too
    // large" would let it pass.
    EXPECT_FALSE(zip_can_hold_time(std::nan("")));
}
