// The command-line scan after its walk: the built program over generated
// folders, and the scan in this process where a worker must crash or every
// file must vanish before its analysis.

#include "app/cli_interrupt.h"
#include "app/cli_run.h"
#include "app/cli_scan.h"
#include "app/cli_streams.h"
#include "core/cpu_paths.h"
#include "pipeline/pool_hooks.h"
#include "store/archive.h"
#include "store/archive_fixtures.h"
#include "engine/grouping/ignored_pairs.h"
#include "store/sqlite.h"
#include "store/store_connection.h"
#include "support/waits.h"
#include "walk_fixtures.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

using plx_test::ProgramResult;
using plx_test::TempTree;

namespace {

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);

// A photo-like picture: smooth shapes with a seeded texture, so two seeds
// never look alike and one seed always gives the same pixels.
QImage picture(int seed, int w = 320, int h = 240) {
    QImage img(w, h, QImage::Format_RGB32);
    quint32 s = quint32(seed) * 2654435761u + 1;
    const int cx = int(s % quint32(w)), cy = int((s >> 8) % quint32(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            const int v = (d / (40 + seed * 7)) % 256;
            img.setPixel(x, y, qRgb(v, (x * (seed + 3)) % 256, (y * 5 + int(s >> 28)) % 256));
        }
    return img;
}

QString save(TempTree& tree, const QString& name, const QImage& img, const char* format, int quality = -1) {
    const QString path = tree.path(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(img.save(path, format, quality)) << path.toStdString();
    return path;
}

ProgramResult run(const QStringList& args, const QString& home) {
    return plx_test::run_program(PLOVEX, args, {QStringLiteral("PLX_HOME=") + home}, 2 * plx_test::CHILD_RUN_WAIT_MS);
}

QStringList lines_of(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

std::int64_t size_of(const QString& path) { return QFileInfo(path).size(); }

}  // namespace

TEST(CommandLineScan, ListsCopiesAndLookAlikesCountingHardLinksOnce) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QImage photo = picture(1);
    const QString png = save(tree, "lib/photo.png", photo, "PNG");
    const QString copy = tree.path("lib/copy of photo.png");
    ASSERT_TRUE(QFile::copy(png, copy));
    const QString link = tree.path("lib/link.png");
    ASSERT_EQ(::link(QFile::encodeName(copy).constData(), QFile::encodeName(link).constData()), 0);
    const QString jpg = save(tree, "lib/photo.jpg", photo, "JPG", 90);
    save(tree, "lib/other.png", picture(9), "PNG");

    const ProgramResult r = run({QStringLiteral("--scan"), tree.path("lib")}, home);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    const QStringList listing = lines_of(r.out);
    ASSERT_EQ(listing.size(), 4) << r.out.toStdString();
    EXPECT_EQ(listing.filter(QStringLiteral("[1] KEEP  ")).size(), 1);
    EXPECT_EQ(listing.filter(QStringLiteral("[1] dup   ")).size(), 3);
    EXPECT_FALSE(r.out.contains("other.png"));
    // The link and its file are one physical file: the largest of the three
    // stays, the other two are reclaimed.
    const std::int64_t physical[] = {size_of(png), size_of(copy), size_of(jpg)};
    const std::int64_t reclaim = physical[0] + physical[1] + physical[2] - *std::max_element(physical, physical + 3);
    EXPECT_TRUE(r.err.contains(("Found 1 duplicate set(s) · 3 extra copies · " + plovex::cli_size(reclaim) +
                                " reclaimable.\n")
                                   .toUtf8()))
        << r.err.toStdString();

    // The second run reuses every analysis; with --exact-only it analyses
    // again but takes every digest from the cache.
    const ProgramResult again = run({QStringLiteral("--scan"), tree.path("lib")}, home);
    EXPECT_TRUE(again.exited_with(0));
    EXPECT_TRUE(again.err.contains("  reused 5 cached / analysing 0\n")) << again.err.toStdString();
    EXPECT_EQ(again.out, r.out);
    const ProgramResult exact = run({QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--exact-only")}, home);
    EXPECT_TRUE(exact.exited_with(0));
    EXPECT_FALSE(exact.err.contains("reused"));
    EXPECT_TRUE(exact.err.contains("  reusing 3 cached checksum(s)\n")) << exact.err.toStdString();
    EXPECT_EQ(lines_of(exact.out).size(), 3);   // the re-encoded copy is no byte copy
}

// The exact road digests in vector lanes only where the processor has them
// and PLX_PLAIN_CPU is off (ctest runs this suite under it too), and the log
// says which paths it took.
TEST(CommandLineScan, TheExactRoadTakesTheVectorPathsTheProcessorAllows) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    for (int i = 0; i < 4; ++i) tree.write(QStringLiteral("lib/%1.bin").arg(i), plx_test::patterned_bytes(200'000, i / 2));
    const ProgramResult r =
        run({QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--exact-only"), QStringLiteral("--all-files")}, home);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    EXPECT_EQ(lines_of(r.out).size(), 4);
    const std::string paths = plx_const::cpu_allows(plx_const::CPU_AVX512F) ? "md5-lanes" : "plain";
    const QByteArray logged = "[cli] vector paths: " + QByteArray::fromStdString(paths) +
                              "; processor sets allowed: " + QByteArray::fromStdString(plx_const::cpu_set_names()) + "\n";
    EXPECT_TRUE(TempTree::read(home + QStringLiteral("/.plovex.log")).contains(logged)) << logged.toStdString();
    if (plx_const::plain_cpu_forced()) {
        EXPECT_EQ(paths, "plain");
        EXPECT_EQ(plx_const::cpu_set_names(), "none");
    }
}

// A rescan takes a file's signature and digest from the cache only while
// the file is the one the cache knew: same size, time, inode and device. A
// file put in place of another with the same size and time is read again.
TEST(CommandLineScan, ARescanTrustsTheCacheOnlyForTheSameFile) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QByteArray x = plx_test::patterned_bytes(300'000, 1);
    QByteArray y = x;
    y[150'000] = char(y[150'000] ^ 1);   // same size, head and tail
    tree.write("lib/a.bin", x);
    const QString b = tree.write("lib/b.bin", x);
    tree.write("lib/c.bin", y);
    const QStringList scan{QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--exact-only"),
                           QStringLiteral("--all-files")};
    const auto listed = [](const ProgramResult& r) {
        QStringList names;
        for (const QString& line : lines_of(r.out)) names << QFileInfo(line).fileName();
        names.sort();
        return names;
    };
    const ProgramResult first = run(scan, home);
    ASSERT_TRUE(first.exited_with(0)) << first.err.toStdString();
    EXPECT_EQ(listed(first), (QStringList{"a.bin", "b.bin"}));
    const ProgramResult same = run(scan, home);
    EXPECT_EQ(same.out, first.out);
    EXPECT_TRUE(same.err.contains("  reusing 3 cached checksum(s)\n")) << same.err.toStdString();

    // b becomes a copy of c under its old name, size and time.
    struct stat old {};
    ASSERT_EQ(::stat(QFile::encodeName(b).constData(), &old), 0);
    const QString fresh = tree.write("lib/.b.new", y);
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(fresh).constData(), times, 0), 0);
    ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(b).constData()), 0);
    const ProgramResult replaced = run(scan, home);
    ASSERT_TRUE(replaced.exited_with(0)) << replaced.err.toStdString();
    EXPECT_EQ(listed(replaced), (QStringList{"b.bin", "c.bin"}));
}

TEST(CommandLineScan, ALinkAndItsTargetAreOneFileNeverASet) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString real = save(tree, "lib/z_real.png", picture(12), "PNG");
    const QString copy = tree.path("lib/copy.png");
    ASSERT_TRUE(QFile::copy(real, copy));
    ASSERT_TRUE(plx_test::make_symlink(real, tree.path("lib/a_link.png")));

    // Alone with its link, the file is no duplicate of anything.
    const QStringList scan{QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--follow-links")};
    const ProgramResult alone = run(scan + QStringList{QStringLiteral("--skip-glob"), QStringLiteral("*copy*")}, home);
    ASSERT_TRUE(alone.exited_with(0)) << alone.err.toStdString();
    EXPECT_TRUE(alone.out.isEmpty()) << alone.out.toStdString();
    EXPECT_TRUE(alone.err.contains("Found 0 duplicate set(s)")) << alone.err.toStdString();

    // With a real copy, the set holds the two real files; the link is never
    // a member, and the note counts it once.
    const ProgramResult r = run(scan, home);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    QStringList listing = lines_of(r.out);
    for (QString& line : listing) line = line.mid(10);   // "[1] KEEP  " or "[1] dup   "
    listing.sort();
    EXPECT_EQ(listing, (QStringList{copy, real}));
    EXPECT_EQ(r.err.count("note: 1 path(s) through a link led to a file already found"), 1) << r.err.toStdString();
}

TEST(CommandLineScan, AFileGivenAsARootMakesTheScanIncompleteAndTheReportSaysSo) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString png = save(tree, "lib/a.png", picture(2), "PNG");
    ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
    const QString report = tree.path("out.json");
    const ProgramResult r =
        run({QStringLiteral("--scan"), tree.path("lib"), png, QStringLiteral("--report"), report}, home);
    EXPECT_TRUE(r.exited_with(6)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(("Report written: " + report + "\n").toUtf8()));
    EXPECT_TRUE(r.err.contains("warning: this scan was INCOMPLETE — 1 folder(s) or file(s) could not be read"));
    const QByteArray json = TempTree::read(report);
    EXPECT_TRUE(json.contains("\"unreadable_folders\": 1")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"scan_complete\": false"));
}

TEST(CommandLineScan, ADamagedOrForeignCacheFileIsHandledByTheStoresRulesAndNeverStopsTheRun) {
    TempTree tree;
    const QString png = save(tree, "lib/a.png", picture(3), "PNG");
    ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
    // Damaged: kept aside, a fresh store made. Another program's plain
    // database: readable by anyone, so it is removed rather than kept. A
    // store whose key file is damaged cannot be read under the new key.
    const QString damaged = tree.mkdir("damaged");
    tree.write(QStringLiteral("damaged/.plovex_cache.db"), QByteArray(4096, 'x'));
    const QString foreign = tree.mkdir("foreign");
    plx_store::Connection::open(foreign + QStringLiteral("/.plovex_cache.db"))
        .execute_script("CREATE TABLE other (x); INSERT INTO other VALUES (42)");
    const QString keyless = tree.mkdir("keyless");
    ASSERT_TRUE(run({QStringLiteral("--scan"), tree.path("lib")}, keyless).exited_with(0));
    tree.write(QStringLiteral("keyless/.plovex_cache.db.key"), "PLX0 not a key");
    const struct {
        QString home;
        bool kept_aside;
    } cases[] = {{damaged, true}, {foreign, false}, {keyless, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home.toStdString());
        const ProgramResult r = run({QStringLiteral("--scan"), tree.path("lib")}, c.home);
        EXPECT_TRUE(r.exited_with(0)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("note: the hash cache")) << r.err.toStdString();
        EXPECT_EQ(lines_of(r.out).size(), 2);
        const QString db = c.home + QStringLiteral("/.plovex_cache.db");
        EXPECT_EQ(QFileInfo::exists(db + QStringLiteral(".corrupt")), c.kept_aside);
        // What was done to the store is told once, not only logged.
        const QByteArray told = c.kept_aside ? "note: a hash cache that could not be read (" : "note: an unreadable hash cache at ";
        EXPECT_EQ(r.err.count(told), 1) << r.err.toStdString();
        if (c.kept_aside) {
            EXPECT_TRUE(r.err.contains(") was kept aside as " + db.toUtf8() + ".corrupt — a fresh one"));
        }
        const ProgramResult again = run({QStringLiteral("--scan"), tree.path("lib")}, c.home);
        EXPECT_TRUE(again.err.contains("  reused 2 cached / analysing 0\n")) << again.err.toStdString();
        EXPECT_FALSE(again.err.contains(told));
    }
}

// A disk that fills during the scan: the rows of the run are not saved. The
// store's own trigger stands in for the full disk, so the real program meets
// it where a full disk would stop it.
TEST(CommandLineScan, CacheWritesThatFailDuringTheScanAreTold) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    save(tree, "lib/a.png", picture(16), "PNG");
    const QStringList scan{QStringLiteral("--scan"), tree.path("lib")};
    ASSERT_TRUE(run(scan, home).exited_with(0));
    plx_cache::cache_connect(home + QStringLiteral("/.plovex_cache.db"))
        .execute_script("CREATE TRIGGER full BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'database or disk is "
                        "full'); END");
    save(tree, "lib/b.png", picture(17), "PNG");
    const ProgramResult r = run(scan, home);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    EXPECT_EQ(r.err.count("warning: part of this run's work could not be saved in the hash cache (database or disk is "
                          "full) — the next run analyses those files again\n"),
              1)
        << r.err.toStdString();
    EXPECT_TRUE(TempTree::read(home + QStringLiteral("/.plovex.log"))
                    .contains("WARNING  HashCache degraded (set): database or disk is full"));
}

// A row that reads back no more (a value damaged in place) is a miss; the
// analysis that follows rewrites it whole, so the run after reuses it.
TEST(CommandLineScan, ACacheRowThatNoLongerReadsBackIsRewrittenWhole) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString a = save(tree, "lib/a.png", picture(13), "PNG");
    save(tree, "lib/b.png", picture(14), "PNG");
    const QStringList scan{QStringLiteral("--scan"), tree.path("lib")};
    ASSERT_TRUE(run(scan, home).exited_with(0));
    {
        plx_store::Connection db = plx_cache::cache_connect(home + QStringLiteral("/.plovex_cache.db"));
        plx_store::Statement st = db.prepare("UPDATE files SET vcolor = 'not a list' WHERE path = ?1");
        st.bind(1, a);
        st.step();
        ASSERT_EQ(db.changes(), 1);
    }
    const ProgramResult damaged = run(scan, home);
    EXPECT_TRUE(damaged.err.contains("  reused 1 cached / analysing 1\n")) << damaged.err.toStdString();
    const ProgramResult healed = run(scan, home);
    EXPECT_TRUE(healed.err.contains("  reused 2 cached / analysing 0\n")) << healed.err.toStdString();
}

// Pairs the user declared not duplicates that cannot be read are not
// applied: said on stderr, not only in the log.
TEST(CommandLineScan, AnIgnoredPairsStoreThatCannotBeReadIsToldAndItsPairsAreNotApplied) {
    TempTree tree;
    // This process's own data home, so that it can store the pair.
    const QString home = qEnvironmentVariable("PLX_HOME");
    const QString a = save(tree, "lib/a.png", picture(15), "PNG");
    const QString b = tree.path("lib/b.png");
    ASSERT_TRUE(QFile::copy(a, b));
    ASSERT_EQ(plx_grouping::_ignore_pairs_add({a, b}), 1);
    const QStringList scan{QStringLiteral("--scan"), tree.path("lib")};
    const ProgramResult applied = run(scan, home);
    ASSERT_TRUE(applied.exited_with(0)) << applied.err.toStdString();
    EXPECT_TRUE(applied.out.isEmpty()) << applied.out.toStdString();

    tree.write(QStringLiteral("wrong.key"), QByteArray("PLX0") + QByteArray(32, '\x5a'));
    const QString key = home + QStringLiteral("/.plovex_ignored.db.key");
    ASSERT_TRUE(QFile::remove(key) && QFile::copy(tree.path("wrong.key"), key));
    const ProgramResult r = run(scan, home);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    EXPECT_EQ(lines_of(r.out).size(), 2);
    EXPECT_EQ(r.err.count("warning: the pairs you declared not duplicates could not be read ("), 1) << r.err.toStdString();
    EXPECT_TRUE(TempTree::read(home + QStringLiteral("/.plovex.log")).contains("WARNING  [ignore] the ignored-pairs store at "));
}

// Another program holding the store's write lock: SQLite's lock bytes,
// taken by this process so the scanning process finds the file busy.
class StoreLock {
public:
    explicit StoreLock(const QString& path) : fd_(::open(QFile::encodeName(path).constData(), O_RDWR)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000000;   // the pending, reserved and shared bytes
        lock.l_len = 512;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &lock) == 0;
    }
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// args: the folder, the data home. The command line whose stores wait only
// a moment for another process's lock, not their whole patience.
PLX_CHILD_BODY(cli_scan_with_short_store_patience) {
    qputenv("PLX_HOME", args.value(1).toUtf8());
    plx_store::cap_busy_timeouts_for_tests(100);
    return plovex::run_cli({QStringLiteral("--scan"), args.value(0)}, plovex::scan_for_cli);
}

TEST(CommandLineScan, ACacheThatCannotBeOpenedOrIsLockedIsNotedLeftAloneAndNeverStopsTheRun) {
    TempTree tree;
    const QString png = save(tree, "lib/a.png", picture(7), "PNG");
    ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
    const QStringList scan{QStringLiteral("--scan"), tree.path("lib")};
    const auto note = [](const QString& path) {
        return QStringLiteral("\nnote: the hash cache could not be opened (%1: OperationalError) — this run reuses "
                              "nothing and keeps nothing; the next one starts from scratch too\n")
            .arg(path)
            .toUtf8();
    };

    // A folder where the store should be.
    const QString home = tree.mkdir("home");
    const QString in_folder = tree.write("home/.plovex_cache.db/kept", "mine");
    const ProgramResult folder = run(scan, home);
    EXPECT_TRUE(folder.exited_with(0)) << folder.err.toStdString();
    EXPECT_TRUE(folder.err.contains(note(home + QStringLiteral("/.plovex_cache.db")))) << folder.err.toStdString();
    EXPECT_EQ(lines_of(folder.out).size(), 2);
    EXPECT_EQ(TempTree::read(in_folder), "mine");

    // A store another process holds locked past the store's patience: the
    // run goes on without it, and the store, untouched, serves the next run.
    const QString other = tree.mkdir("other");
    const QString db = other + QStringLiteral("/.plovex_cache.db");
    ASSERT_TRUE(run(scan, other).exited_with(0));
    EXPECT_EQ(QFileInfo(db).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const QByteArray before = TempTree::read(db);
    {
        const StoreLock lock(db);
        ASSERT_TRUE(lock.held());
        const plx_test::ChildResult locked =
            plx_test::run_child("cli_scan_with_short_store_patience", {tree.path("lib"), other});
        EXPECT_TRUE(locked.exited_with(0)) << locked.output.toStdString();
        EXPECT_TRUE(locked.output.contains(note(db))) << locked.output.toStdString();
        EXPECT_FALSE(locked.output.contains("reused"));
        EXPECT_EQ(lines_of(locked.output).filter(QRegularExpression(QStringLiteral("^\\[1\\] (KEEP|dup )  "))).size(), 2)
            << locked.output.toStdString();
    }
    EXPECT_EQ(TempTree::read(db), before);
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral(".corrupt")));
    const ProgramResult after = run(scan, other);
    EXPECT_TRUE(after.err.contains("  reused 2 cached / analysing 0\n")) << after.err.toStdString();
}

TEST(CommandLineScan, LabelledSetsAreListedWithOneKeeperAndCountedAsNotRemovable) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString png = save(tree, "lib/a.png", picture(8), "PNG");
    ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
    // Three texts that say nearly the same: the same words, one or two added.
    QStringList words;
    for (int i = 0; i < 160; ++i) words << QStringLiteral("word%1").arg(i * 37 % 101) << QStringLiteral("line%1").arg(i);
    const QString text = words.join(u' ');
    const QString first = tree.write("lib/notes.txt", text.toUtf8());
    const QString second = tree.write("lib/notes again.txt", (text + QStringLiteral(" again")).toUtf8());
    const QString longest = tree.write("lib/notes longer.txt", (text + QStringLiteral(" appended here")).toUtf8());

    const ProgramResult r = run({QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--documents")}, home);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    const QStringList listing = lines_of(r.out);
    ASSERT_EQ(listing.size(), 5) << r.out.toStdString();
    // The image copies come first, the pass's set after them; the document
    // set's keeper is its largest file.
    EXPECT_EQ(listing.filter(QRegularExpression(QStringLiteral("^\\[1\\] (KEEP|dup )  .*\\.png$"))).size(), 2);
    EXPECT_EQ(listing.mid(2).filter(QStringLiteral("[2] KEEP  ")), QStringList{QStringLiteral("[2] KEEP  ") + longest});
    EXPECT_EQ(listing.mid(2).filter(QStringLiteral("[2] dup   ")).size(), 2);
    EXPECT_TRUE(r.out.contains(first.toUtf8()) && r.out.contains(second.toUtf8()));
    EXPECT_TRUE(r.err.contains(("Found 2 duplicate set(s) (1 removable) · 3 extra copies · " +
                                plovex::cli_size(size_of(png)) + " reclaimable.\n")
                                   .toUtf8()))
        << r.err.toStdString();
}

TEST(CommandLineScan, ControlCharactersInNamesAreEscapedInTheListingOnly) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString png = save(tree, "lib/plain.png", picture(11), "PNG");
    const QStringList odd = {QStringLiteral("new\nline.png"), QStringLiteral("tab\there.png"),
                             QStringLiteral("\x1b[31mred\x1b[0m.png")};
    for (const QString& name : odd) ASSERT_TRUE(QFile::copy(png, tree.path(QStringLiteral("lib/") + name)));

    const ProgramResult r = run({QStringLiteral("--scan"), tree.path("lib")}, home);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    const QStringList listing = lines_of(r.out);
    EXPECT_EQ(listing.size(), 4) << r.out.toStdString();   // one line per file
    EXPECT_FALSE(r.out.contains('\x1b') || r.out.contains('\t'));
    for (const char* shown : {"/new\\nline.png", "/tab\\there.png", "/\\x1b[31mred\\x1b[0m.png"})
        EXPECT_EQ(listing.filter(QString::fromLatin1(shown)).size(), 1) << shown << "\n" << r.out.toStdString();

    // The reports carry the names exactly.
    const QString csv = tree.path("out.csv");
    ASSERT_TRUE(run({QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--report"), csv}, home).exited_with(0));
    const QByteArray text = TempTree::read(csv);
    for (const QString& name : odd) EXPECT_TRUE(text.contains(name.toUtf8())) << text.toStdString();
}

TEST(CommandLineScan, ArchivesThatCannotBeOpenedAreMatchedByBytesAndACappedOneLeavesTheScanIncomplete) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QByteArray junk = plx_test::patterned_bytes(5000, 3);
    const QString a = tree.write("lib/a.zip", junk);
    const QString b = tree.write("lib/sub/b.zip", junk);
    tree.write("lib/c.tar.gz", plx_test::patterned_bytes(5000, 4));
    const QStringList scan{QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--archives")};

    const ProgramResult r = run(scan, home);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    EXPECT_EQ(lines_of(r.out), (QStringList{QStringLiteral("[1] KEEP  ") + a, QStringLiteral("[1] dup   ") + b}));
    EXPECT_EQ(r.err.count("note: 3 archive(s) could not be opened as archives — each is matched by its bytes like "
                          "any other file\n"),
              1)
        << r.err.toStdString();

    // Entries past the member cap are never looked at: the scan says so and
    // is incomplete, in the report's scope too.
    std::vector<plx_test::ZipItem> many;
    for (int i = 0; i <= plx_archive::MAX_MEMBERS; ++i)
        many.push_back(plx_test::zip_item(QString::number(i) + QStringLiteral(".txt"), "x", 0));
    tree.write("lib/many.zip", plx_test::build_zip(many));
    const QString report = tree.path("out.json");
    const ProgramResult capped = run(scan + QStringList{QStringLiteral("--report"), report}, home);
    EXPECT_TRUE(capped.exited_with(6)) << capped.err.toStdString();
    EXPECT_TRUE(capped.err.contains("warning: 1 archive(s) hold more than 20,000 entries")) << capped.err.toStdString();
    const QByteArray json = TempTree::read(report);
    EXPECT_TRUE(json.contains("\"unread_files\": 1,\n    \"unread_reasons\": {\n      \"capped\": 1\n    },"))
        << json.toStdString();
    EXPECT_TRUE(json.contains("\"scan_complete\": false"));
    const QString log = QString::fromUtf8(TempTree::read(home + QStringLiteral("/.plovex.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING  [archive] ") + tree.path("lib/many.zip") +
                             QStringLiteral(": stopped at the 20000-member cap")))
        << log.toStdString();
}

TEST(CommandLineScan, SharesRoundHalvesToEven) {
    const struct {
        std::int64_t part, whole;
        long long share;
    } cases[] = {{1, 8, 12}, {3, 8, 38}, {1, 3, 33}, {2, 3, 67}, {1, 200, 0}, {3, 200, 2}, {5, 5, 100}};
    for (const auto& c : cases) EXPECT_EQ(plovex::_share_percent(c.part, c.whole), c.share) << c.part << '/' << c.whole;
}

// In this process, so the pool's workers are this test executable with its
// hooks: a file named for the crash hook kills every worker that takes it.
namespace {

struct Captured {
    int status = -1;
    std::string out, err;
};

Captured scan_here(const plovex::CliOptions& o, const std::function<void(plovex::CliWalk&)>& after_walk = {}) {
    plovex::CliWalk walk;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Captured c;
    c.status = plovex::walk_for_cli(o, walk, false);
    if (c.status == 0) {
        if (after_walk) after_walk(walk);
        c.status = plovex::scan_after_walk(o, walk);
    }
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

}  // namespace

TEST(CommandLineScanHere, AWorkerThatDiesCostsOnlyItsFileCountedOnce) {
    // The file that kills its worker first in the list and last: it is
    // retried once in a fresh worker, kills that one too and is given up;
    // the pool goes on with the rest.
    for (const char* crash_name : {"0 %1.png", "z %1.png"}) {
        TempTree tree;
        const QString png = save(tree, "lib/a.png", picture(4), "PNG");
        for (const char* copy : {"lib/b.png", "lib/c.png", "lib/d.png"}) ASSERT_TRUE(QFile::copy(png, tree.path(copy)));
        ASSERT_TRUE(QFile::copy(
            png, tree.path(QStringLiteral("lib/") + QString::fromLatin1(crash_name).arg(QLatin1StringView(plx_test::HOOK_CRASH)))));
        plovex::CliOptions o;
        o.scan = {tree.path("lib")};
        const Captured c = scan_here(o);
        EXPECT_EQ(c.status, 6) << c.err;
        EXPECT_NE(c.err.find("warning: 1 of 5 file(s) (20%) could not be read or decoded — this result is INCOMPLETE"),
                  std::string::npos)
            << crash_name << "\n" << c.err;
        EXPECT_EQ(lines_of(QByteArray::fromStdString(c.out)).size(), 4) << c.out;
        EXPECT_NE(c.out.find("[1] KEEP  "), std::string::npos);
        EXPECT_EQ(c.out.find(plx_test::HOOK_CRASH), std::string::npos);
        EXPECT_NE(c.err.find("note: 2 worker process(es) stopped during the analysis and were replaced — 1 file(s) "
                             "retried in a fresh worker\n"),
                  std::string::npos)
            << c.err;
    }
}

// A file rewritten while it is analysed, and again on the second look, is
// unread with its reason: the scan is incomplete and the report says why.
TEST(CommandLineScanHere, AFileThatKeepsChangingWhileReadIsUnreadWithItsReason) {
    TempTree tree;
    const QString png = save(tree, "lib/a.png", picture(7), "PNG");
    ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
    ASSERT_TRUE(QFile::copy(png, tree.path(QStringLiteral("lib/c %1.png").arg(QLatin1StringView(plx_test::HOOK_CHANGING)))));
    plovex::CliOptions o;
    o.scan = {tree.path("lib")};
    o.report = tree.path("out.json");
    const Captured c = scan_here(o);
    EXPECT_EQ(c.status, 6) << c.err;
    EXPECT_NE(c.err.find("note: 1 file(s) could not be read — 1 changed during the scan\n"), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find("could not be read or decoded"), std::string::npos) << c.err;
    const QByteArray json = TempTree::read(*o.report);
    EXPECT_TRUE(json.contains("\"unread_files\": 1,\n    \"unread_reasons\": {\n      \"changed during the scan\": 1\n    },"))
        << json.toStdString();
    EXPECT_EQ(json.count("\"group\": 1,"), 2);
    EXPECT_FALSE(json.contains(plx_test::HOOK_CHANGING));
}

// With --exact-only no file is analysed before its size is shared: files
// gone before their analysis count the same on both roads.
TEST(CommandLineScanHere, EveryAnalysisFailingIsRefusedWithoutListingOrReport) {
    for (const bool exact_only : {false, true}) {
        TempTree tree;
        const QString png = save(tree, "lib/a.png", picture(5), "PNG");
        ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
        plovex::CliOptions o;
        o.scan = {tree.path("lib")};
        o.report = tree.path("out.csv");
        o.exact_only = exact_only;
        const Captured c = scan_here(o, [](plovex::CliWalk& walk) {
            for (const plovex::WalkedFile& f : walk.files) QFile::remove(f.path);
        });
        EXPECT_EQ(c.status, 5) << c.err;
        EXPECT_TRUE(c.out.empty());
        EXPECT_NE(c.err.find("warning: 2 of 2 file(s) (100%) could not be read or decoded"), std::string::npos)
            << c.err;
        EXPECT_NE(
            c.err.find("error: not one file could be read — refusing to report an empty result as a clean library"),
            std::string::npos);
        EXPECT_FALSE(QFileInfo::exists(*o.report));
    }
}

TEST(CommandLineScanHere, UnreadAndFailedFilesMakeItIncompleteAndTheReportTellsTheScope) {
    for (const bool exact_only : {false, true}) {
        TempTree tree;
        const QString png = save(tree, "lib/a.png", picture(10), "PNG");
        ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
        ASSERT_TRUE(QFile::copy(png, tree.path("lib/locked.png")));
        ASSERT_TRUE(QFile::copy(png, tree.path("lib/vanishing.png")));
        plx_test::FakeFolderAccess access;
        access.status_errors.insert(tree.path("lib/locked.png"), EACCES);
        plovex::CliOptions o;
        o.scan = {tree.path("lib")};
        o.report = tree.path("out.json");
        o.exact_only = exact_only;
        const Captured c = scan_here(o, [&](plovex::CliWalk&) { QFile::remove(tree.path("lib/vanishing.png")); });
        EXPECT_EQ(c.status, 6) << c.err;
        EXPECT_TRUE(c.out.empty());
        EXPECT_NE(c.err.find("warning: 1 of 3 file(s) (33%) could not be read or decoded"), std::string::npos)
            << c.err;
        EXPECT_NE(c.err.find("warning: this scan was INCOMPLETE — 2 folder(s) or file(s) could not be read"),
                  std::string::npos);
        const QByteArray json = TempTree::read(*o.report);
        EXPECT_TRUE(json.contains("\"unread_files\": 1,\n    \"unread_reasons\": {\n      \"locked\": 1\n    },"))
            << json.toStdString();
        EXPECT_TRUE(json.contains("\"analyze_failed\": 1,\n    \"scan_complete\": false"));
        EXPECT_EQ(json.count("\"group\": 1,"), 2);
        EXPECT_EQ(json.count("\"width\": 320,"), 2) << exact_only;
    }
}

// With --exact-only a file whose size no other shares is never analysed (the
// one here would end its worker), while the members of sets are, for the
// dimensions of the report; a member whose analysis fails leaves its set.
TEST(CommandLineScanHere, ExactOnlyAnalysesTheMembersOfSetsAlone) {
    TempTree tree;
    const QString png = save(tree, "lib/a.png", picture(4), "PNG");
    ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
    ASSERT_TRUE(QFile::copy(png, tree.path(QStringLiteral("lib/c %1.png").arg(QLatin1StringView(plx_test::HOOK_CRASH)))));
    save(tree, QStringLiteral("lib/alone %1.png").arg(QLatin1StringView(plx_test::HOOK_CRASH)), picture(11, 300, 200),
         "PNG");
    plovex::CliOptions o;
    o.scan = {tree.path("lib")};
    o.report = tree.path("out.json");
    o.exact_only = true;
    const Captured c = scan_here(o);
    EXPECT_EQ(c.status, 6) << c.err;
    EXPECT_NE(c.err.find("warning: 1 of 4 file(s) (25%) could not be read or decoded"), std::string::npos) << c.err;
    const QByteArray json = TempTree::read(*o.report);
    EXPECT_EQ(json.count("\"group\": 1,"), 2) << json.toStdString();
    EXPECT_EQ(json.count("\"width\": 320,"), 2);
    EXPECT_FALSE(json.contains(plx_test::HOOK_CRASH));
}

// args: the folder, the report, the file that takes this process's id, the
// data home.
PLX_CHILD_BODY(cli_scan_interrupted_in_analysis) {
    qputenv("PLX_HOME", args.value(3).toUtf8());
    QFile ready(args.value(2));
    if (!ready.open(QIODevice::WriteOnly)) return 90;
    ready.write(QByteArray::number(::getpid()));
    ready.close();
    return plovex::run_cli({QStringLiteral("--scan"), args.value(0), QStringLiteral("--report"), args.value(1)},
                           plovex::scan_for_cli);
}

TEST(CommandLineScanHere, CtrlCInTheAnalysisLeavesNoWorkerAndNoReport) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QString out = tree.mkdir("out");
    const QString png = save(tree, "lib/a.png", picture(6), "PNG");
    ASSERT_TRUE(QFile::copy(png, tree.path("lib/b.png")));
    const QString hanging = tree.path(QStringLiteral("lib/c %1.png").arg(QLatin1StringView(plx_test::HOOK_HANG)));
    ASSERT_TRUE(QFile::copy(png, hanging));
    const QString ready = tree.path("ready");

    auto child = std::async(std::launch::async, [&] {
        return plx_test::run_child("cli_scan_interrupted_in_analysis",
                                   {tree.path("lib"), out + QStringLiteral("/dups.csv"), ready, home});
    });
    // The worker that took the hanging file says so beside it.
    QStringList marks;
    const QString mark_prefix = QFileInfo(hanging).fileName() + QLatin1String(plx_test::HANG_MARK);
    for (auto until = std::chrono::steady_clock::now() + plx_test::CHILD_RUN_WAIT_MS * 1ms; marks.isEmpty() && std::chrono::steady_clock::now() < until;) {
        marks = QDir(tree.path("lib")).entryList({mark_prefix + u'*'}, QDir::Files | QDir::Hidden);
        if (marks.isEmpty()) std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(marks.isEmpty()) << child.get().output.toStdString();
    const qint64 worker = marks.first().mid(mark_prefix.size()).toLongLong();
    ASSERT_EQ(::kill(pid_t(TempTree::read(ready).toLongLong()), SIGINT), 0);

    const plx_test::ChildResult r = child.get();
    EXPECT_TRUE(r.exited_with(130)) << r.exit_code << "\n" << r.output.toStdString();
    EXPECT_TRUE(r.output.endsWith("interrupted — nothing was written\n")) << r.output.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    bool gone = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !gone && std::chrono::steady_clock::now() < until;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(worker));
        if (!stat.open(QIODevice::ReadOnly)) {
            gone = true;
        } else {
            const QByteArray line = stat.readAll();
            const qsizetype state = line.lastIndexOf(')') + 2;
            gone = state < line.size() && (line[state] == 'Z' || line[state] == 'X');
        }
        if (!gone) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(gone);
}
