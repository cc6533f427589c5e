// The folder walk over temporary trees: roots, links, unreadable folders and
// files, archives, junk, empty folders, the file limit, pause and abort.

#include "pipeline/folder_walk.h"

#include "../store/archive_fixtures.h"
#include "core/budgets.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

using plx_test::TempTree;
using plx_test::Walk;
using plx_workers::ScanOptions;
using plx_workers::WalkResult;

const QByteArray TEN = "0123456789";

// Sets the global file limit for one scope. exchange() hands back the old value, which the
// destructor restores, so nested limits unwind in reverse order and later tests see the limit they
// started with.
struct FileLimit {
    explicit FileLimit(long long n) : before(plx_const::USER_MAX_FILES.exchange(n)) {}
    ~FileLimit() { plx_const::USER_MAX_FILES.store(before); }
    long long before;
};

// The four roots come down to one: the alias resolves to the outer folder, the trailing slash only
// repeats it, and the inner root lies inside it. Folding the inner root away must not lose the
// skips that were given for it.
TEST(WalkRoots, NestedDuplicateAndAliasedRootsAreWalkedOnce) {
    TempTree tree;
    const QString outer = tree.mkdir(QStringLiteral("outer"));
    tree.write(QStringLiteral("outer/a.jpg"), TEN);
    tree.write(QStringLiteral("outer/drop_kept.jpg"), TEN);
    tree.write(QStringLiteral("outer/inner/b.jpg"), TEN);
    tree.write(QStringLiteral("outer/inner/drop_me.jpg"), TEN);
    const QString inner = tree.path(QStringLiteral("outer/inner"));
    const QString alias = tree.path(QStringLiteral("alias"));
    ASSERT_TRUE(plx_test::make_symlink(outer, alias));

    // The inner root comes first and carries its own skips; the outer root
    // has none and there are no global ones.
    ScanOptions o = plx_test::walk_options({inner, outer, alias, outer + u'/'});
    // The pattern fits both drop_kept.jpg and drop_me.jpg, but only the second lies under the
    // inner root, so only that one is left out.
    o.folder_skips = {{inner, {QStringLiteral("*drop_*")}}};
    Walk walk(o);
    const WalkResult r = walk.run();
    EXPECT_EQ(r.roots, QStringList{outer});
    QStringList found = plx_test::found_under(outer, r);
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("a.jpg"), QStringLiteral("drop_kept.jpg"), QStringLiteral("inner/b.jpg")}))
        << "the inner root's skips apply under it only";
}

TEST(WalkRoots, OneFolderByTwoNamesAndLinkLoopsAreVisitedOnce) {
    TempTree tree;
    const QString a = tree.mkdir(QStringLiteral("a"));
    tree.write(QStringLiteral("a/one.jpg"), TEN);
    tree.write(QStringLiteral("b/two.jpg"), TEN);
    const QString b = tree.path(QStringLiteral("b"));
    ASSERT_TRUE(plx_test::make_symlink(a, a + "/loop"));     // back to itself
    ASSERT_TRUE(plx_test::make_symlink(a, b + "/to_a"));     // into the other root
    // a/loop already leads back to a, so this link is really created as a/to_b. The two roots now
    // reach each other, and a walk that kept no record of visited folders would go round between
    // them.
    ASSERT_TRUE(plx_test::make_symlink(b, a + "/loop/to_b")); // and back again

    ScanOptions o = plx_test::walk_options({a, b});
    o.follow_links = true;
    Walk walk(o);
    const WalkResult r = walk.run();
    QStringList names;
    // Names are taken without their folders, so a file reached a second time by another path would
    // show as a repeated name.
    for (const auto& f : r.files) names << f.path.section(u'/', -1);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("one.jpg"), QStringLiteral("two.jpg")}));
    EXPECT_EQ(r.roots, (QStringList{a, b}));

    // Without following, linked folders are pruned.
    Walk plain(plx_test::walk_options({a}));
    // Folder a holds one photo and two folder links. Following to_b would bring in two.jpg and
    // make the count two.
    EXPECT_EQ(plain.run().files.size(), 1u);
}

// A link and its target are one file: never two entries, whose "copy" would
// be the only real one. Hard links stay separate names of their own.
TEST(WalkRoots, ALinkToAFileFoundIsThatFileUnderItsRealPath) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    const QString real = tree.write(QStringLiteral("root/sub/z_real.jpg"), TEN);
    const QString zip = tree.write(QStringLiteral("root/sub/pics.zip"),
                                   plx_test::build_zip({plx_test::zip_item(QStringLiteral("m.jpg"), TEN)}));
    ASSERT_TRUE(plx_test::make_symlink(real, root + QStringLiteral("/a_link.jpg")));   // met before its target
    ASSERT_TRUE(plx_test::make_symlink(zip, root + QStringLiteral("/a_link.zip")));
    // link() makes a second name for the same inode, not a pointer to a path, so hard.jpg has a
    // real path of its own and is listed beside z_real.jpg.
    ASSERT_EQ(::link(QFile::encodeName(real).constData(), QFile::encodeName(root + QStringLiteral("/hard.jpg")).constData()),
              0);
    plx_test::LogCapture log;
    ScanOptions o = plx_test::walk_options({root});
    o.follow_links = true;
    o.scan_archives = true;
    Walk walk(o);
    const WalkResult r = walk.run();
    QStringList found = plx_test::found_under(root, r);
    found.sort();
    // The photo is listed under its real path although its link was met first. The archive is
    // opened once and its member carries the path by which the archive was reached, here the
    // link's.
    EXPECT_EQ(found, (QStringList{QStringLiteral("a_link.zip>m.jpg"), QStringLiteral("hard.jpg"),
                                  QStringLiteral("sub/z_real.jpg")}));
    // One for the photo and one for the archive; the hard link does not count.
    EXPECT_EQ(r.link_aliases, 2);
    EXPECT_EQ(log.count_containing(QStringLiteral("INFO [scan] 2 path(s) through a link led to a file already found")), 1);
}

TEST(WalkFailures, UnreadableFoldersAndFilesAreCountedByReason) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    tree.write(QStringLiteral("root/ok.jpg"), TEN);
    tree.write(QStringLiteral("root/denied.jpg"), TEN);
    tree.write(QStringLiteral("root/vanished.jpg"), TEN);
    tree.write(QStringLiteral("root/io.jpg"), TEN);
    tree.write(QStringLiteral("root/closed/hidden.jpg"), TEN);
    // Errors are injected by full path and errno while the files on disk stay readable, so the
    // outcome does not depend on the rights of the user who runs the test.
    plx_test::FakeFolderAccess fs;
    fs.list_errors[root + "/closed"] = EACCES;
    fs.status_errors[root + "/denied.jpg"] = EACCES;
    fs.status_errors[root + "/vanished.jpg"] = ENOENT;
    fs.status_errors[root + "/io.jpg"] = EIO;
    const QString missing = tree.path(QStringLiteral("missing_root"));

    plx_test::LogCapture log;
    Walk walk(plx_test::walk_options({root, missing}));
    const WalkResult r = walk.run();
    EXPECT_EQ(plx_test::found_under(root, r), QStringList{QStringLiteral("ok.jpg")});
    // The two are the closed folder and the root that does not exist; a missing root is counted
    // like an unreadable folder.
    EXPECT_EQ(r.walk_errors, 2);
    EXPECT_EQ(walk.failures.count(QStringLiteral("folder")), 2);
    // EACCES becomes "locked", EIO "broken" and ENOENT "gone". The comparison covers the order as
    // well, and the summary holds files only: the two folder failures are absent from it.
    const std::vector<std::pair<QString, std::int64_t>> files = {
        {QStringLiteral("locked"), 1}, {QStringLiteral("broken"), 1}, {QStringLiteral("gone"), 1}};
    EXPECT_EQ(walk.failures.unread_summary().pairs, files);
    EXPECT_EQ(log.count_containing(QStringLiteral("[scan] could not read %1/closed").arg(root)), 1);
    // One line for the closed folder and one for the missing root.
    EXPECT_EQ(log.count_containing(QStringLiteral("that subtree was NOT scanned")), 2);
    ASSERT_FALSE(walk.sink.statuses.isEmpty());
    // The warning has to be the last status sent, since a later one would take its place as the
    // closing message.
    EXPECT_EQ(walk.sink.statuses.back(), QStringLiteral("⚠ 2 folders could not be read and were NOT scanned — "
                                                        "duplicates inside them are missing (see the log)"));
}

TEST(WalkArchives, RootsAndArchivesInFolders) {
    TempTree tree;
    // Four members, of which two may come through: the empty photo is left out, and the song stays
    // out in each row below, even with all types on.
    const QByteArray zip = plx_test::build_zip({plx_test::zip_item(QStringLiteral("m1.jpg"), TEN),
                                                plx_test::zip_item(QStringLiteral("sub/m2.png"), TEN),
                                                plx_test::zip_item(QStringLiteral("empty.jpg"), {}),
                                                plx_test::zip_item(QStringLiteral("song.mp3"), TEN)});
    const QString root = tree.mkdir(QStringLiteral("root"));
    const QString inside = tree.write(QStringLiteral("root/pack.zip"), zip);
    // A time far from that of the test run, so a member that took its time from anywhere else
    // would differ.
    plx_test::set_mtime(inside, 1.6e9);
    const QString apart = tree.write(QStringLiteral("apart.zip"), zip);
    // The ending makes this a candidate and the content cannot be opened as an archive, so it
    // counts as broken once archives inside folders are scanned.
    tree.write(QStringLiteral("root/broken.zip"), "PK not an archive");

    // One scan setup with its outcome. Expected paths name a member as archive, then ">", then its
    // path inside; broken is the number of archives that failed to open.
    struct Row {
        const char* label;
        bool scan_archives, all_types;
        QStringList roots;
        QStringList expected;   // relative to the tree
        std::int64_t broken;
    };
    const QString t = tree.root();
    // With archives off, an archive given as a root is still opened, while pack.zip and broken.zip
    // inside the folder are not touched. In the second row pack.zip is both inside a root and a
    // root itself, yet its members come once. In the third the archives are also listed as files,
    // and the broken one is both listed and counted.
    const Row rows[] = {
        {"archives_off", false, false, {root, apart}, {"apart.zip>m1.jpg", "apart.zip>sub/m2.png"}, 0},
        {"archives_on",
         true,
         false,
         {root, inside, apart},
         {"root/pack.zip>m1.jpg", "root/pack.zip>sub/m2.png", "apart.zip>m1.jpg", "apart.zip>sub/m2.png"},
         1},
        {"archive_itself_of_unknown_kind",
         true,
         true,
         {root},
         {"root/pack.zip>m1.jpg", "root/pack.zip>sub/m2.png", "root/pack.zip", "root/broken.zip"},
         1},
    };
    for (const Row& row : rows) {
        ScanOptions o = plx_test::walk_options(row.roots);
        o.scan_archives = row.scan_archives;
        o.scan_all_types = row.all_types;
        Walk walk(o);
        const WalkResult r = walk.run();
        QStringList found = plx_test::found_under(t, r);
        QStringList expected = row.expected;
        // Both lists are sorted because the rows settle which files are found, not in what order.
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected) << row.label;
        EXPECT_EQ(walk.failures.count(QStringLiteral("broken")), row.broken) << row.label;
        for (const auto& f : r.files) {
            // The member test is needed as well as the path: with all types on, pack.zip itself is
            // in the list and its path also starts with inside.
            if (f.member && f.path.startsWith(inside)) {
                EXPECT_EQ(f.mtime, 1.6e9) << "a member takes its archive's time";
            }
        }
    }

    // The closing line counts the members.
    Walk walk(plx_test::walk_options({apart}));
    // The result is dropped on purpose; only the statuses matter here. apart.zip has four members
    // but two usable photos, and the line gives the two.
    walk.run();
    EXPECT_TRUE(walk.sink.statuses.contains(QStringLiteral("Found 2 photos inside archives")));
}

TEST(WalkArchives, EncryptedMembersMarkTheArchiveLocked) {
    TempTree tree;
    plx_test::ZipItem secret = plx_test::zip_item(QStringLiteral("secret.jpg"), TEN, 0);
    // Bit 0 of a ZIP entry's general purpose flags marks it as encrypted. Only the flag is set;
    // the bytes themselves are plain.
    secret.extra_flags = 1;
    const QString zip = tree.write(QStringLiteral("locked.zip"),
                                   plx_test::build_zip({plx_test::zip_item(QStringLiteral("open.jpg"), TEN), secret}));
    Walk walk(plx_test::walk_options({zip}));
    const WalkResult r = walk.run();
    // One locked member is enough to mark the archive, even though open.jpg beside it can be read.
    EXPECT_EQ(walk.failures.count(QStringLiteral("locked")), 1);
    EXPECT_FALSE(r.files.empty()) << "what could be listed is still scanned";
}

TEST(WalkJunk, JunkKindsAndEmptyFolders) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    // This folder holds nothing but junk, yet it is not reported as empty; the file in it is
    // reported instead.
    tree.write(QStringLiteral("root/only_ini/desktop.ini"), "x");
    tree.mkdir(QStringLiteral("root/empty"));
    // Only the innermost folder counts as empty. holder contains a folder, so it must not appear
    // in the list.
    tree.mkdir(QStringLiteral("root/holder/empty_inside"));
    tree.mkdir(QStringLiteral("root/node_modules"));   // pruned before it is entered
    const QString bare = tree.mkdir(QStringLiteral("bare_root"));

    ScanOptions o = plx_test::walk_options({root, bare});
    o.find_empty_dirs = true;
    o.find_system_junk = true;
    Walk walk(o);
    const WalkResult r = walk.run();
    QStringList empty = r.empty_dirs;
    empty.sort();
    // A root can be reported as empty too, as bare is. node_modules has no entry although nothing
    // is in it, because a pruned folder is never examined.
    EXPECT_EQ(empty, (QStringList{bare, root + "/empty", root + "/holder/empty_inside"}));
    ASSERT_EQ(r.junk_files.size(), 1u);
    EXPECT_EQ(r.junk_files[0].path, root + "/only_ini/desktop.ini");
    EXPECT_EQ(r.junk_files[0].kind, QStringLiteral("junk"));
    EXPECT_EQ(r.junk_files[0].size, 1);
    EXPECT_TRUE(r.junk_files[0].mtime.has_value());
    // desktop.ini goes to the junk list alone and does not turn up among the files to scan.
    EXPECT_TRUE(r.files.empty());
}

TEST(WalkLimit, TheLimitCountsMembersAndStopsEveryRoot) {
    TempTree tree;
    const QString zip = tree.write(
        QStringLiteral("z.zip"), plx_test::build_zip({plx_test::zip_item(QStringLiteral("1.jpg"), TEN),
                                                     plx_test::zip_item(QStringLiteral("2.jpg"), TEN)}));
    for (int i = 0; i < 4; ++i) tree.write(QStringLiteral("second/f%1.jpg").arg(i), TEN);
    // The trailing underscore gives this name the same length as "second", so the order between
    // the two depends on the order given and not on length.
    for (int i = 0; i < 4; ++i) tree.write(QStringLiteral("third_/f%1.jpg").arg(i), TEN);
    // Roots are walked shortest key first, equal lengths in the order given:
    // the archive, "second", then "third_".
    const QString second = tree.path(QStringLiteral("second"));
    const QStringList roots{second, tree.path(QStringLiteral("third_")), zip};

    FileLimit limit(5);
    Walk walk(plx_test::walk_options(roots));
    const WalkResult r = walk.run();
    // The archive gives two members and "second" three of its four files, which makes five. The
    // walk stops there, in the middle of a folder.
    EXPECT_EQ(r.files.size(), 5u);
    EXPECT_TRUE(r.limit_reached);
    // Only roots the walk got to are listed, so "third_" is missing.
    EXPECT_EQ(r.roots, (QStringList{zip, second}));
    // The message comes once, although a further root was still waiting when the limit was hit.
    EXPECT_EQ(walk.sink.statuses.count(QStringLiteral("Reached the 5-file scan limit (Settings ▸ Performance)")), 1);

    // Stacked on the limit of five, which returns when this one ends. With one file allowed, the
    // walk must stop between the two members of the archive.
    FileLimit by_members(1);
    Walk members(plx_test::walk_options(roots));
    EXPECT_EQ(members.run().files.size(), 1u);
    EXPECT_EQ(members.sink.statuses.count(QStringLiteral("Reached the 1-file scan limit (Settings ▸ Performance)")), 1);
}

TEST(WalkProgress, WalkedEveryHundredAndFiftyFilesAndHardLinks) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    for (int i = 0; i < 320; ++i) tree.write(QStringLiteral("root/f%1.jpg").arg(i), TEN);
    Walk walk(plx_test::walk_options({root}));
    WalkResult r = walk.run();
    // Progress is reported at each multiple of 150 and once more with the final total. 320 is not
    // such a multiple, so the closing report can be told from the regular ones.
    EXPECT_EQ(walk.sink.walked_counts, (std::vector<std::int64_t>{150, 300, 320}));
    EXPECT_TRUE(walk.sink.statuses.contains(QStringLiteral("Scanning folders… found 300 files")));
    EXPECT_FALSE(r.hard_links);
    for (const auto& f : r.files) {
        EXPECT_NE(f.inode, 0u);
        EXPECT_FALSE(f.member);
    }

    // f0.jpg now has two names and a link count of two, which is what the second walk must notice;
    // in the first walk no file had a second name.
    ASSERT_EQ(::link(QFile::encodeName(root + "/f0.jpg").constData(), QFile::encodeName(root + "/again.jpg").constData()), 0);
    Walk linked(plx_test::walk_options({root}));
    EXPECT_TRUE(linked.run().hard_links);
}

TEST(WalkControl, AbortAtANameEndsTheWalkAsCancelled) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    for (int i = 0; i < 5; ++i) tree.write(QStringLiteral("root/f%1.jpg").arg(i), TEN);
    tree.write(QStringLiteral("root/sub/g.jpg"), TEN);

    // The first pass leaves a subfolder still to visit after the abort. The second removes it, so
    // nothing remains and the walk could be mistaken for a finished one.
    for (const bool has_subfolder : {true, false}) {
        if (!has_subfolder) QDir(root + "/sub").removeRecursively();
        Walk walk(plx_test::walk_options({root}));
        // The flag goes up as the folder is entered, before a name in it is handled, so the first
        // name already runs into it.
        walk.sink.on_folder = [&](int) { walk.flags.abort = true; };
        // Returning true tells the walk to stop, false to go on.
        walk.sink.on_wait = [&] { return walk.flags.abort.load(); };
        const WalkResult r = walk.run();
        EXPECT_TRUE(r.aborted) << "also when the aborted folder was the last one";
        EXPECT_EQ(walk.sink.waits, 1) << "the folder's other names are skipped";
        EXPECT_EQ(walk.sink.root_checks, 1);
        EXPECT_TRUE(r.files.empty());
        EXPECT_TRUE(walk.sink.walked_counts.empty()) << "no closing lines after an abort";
    }
}

TEST(WalkControl, PauseAtNamesWaitsAndGoesOn) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    for (int i = 0; i < 3; ++i) tree.write(QStringLiteral("root/f%1.jpg").arg(i), TEN);
    Walk walk(plx_test::walk_options({root}));
    walk.sink.on_folder = [&](int) { walk.flags.paused = true; };
    walk.sink.on_wait = [&] {
        // Clearing the flag inside the first wait lets the remaining names pass without another,
        // hence the single wait for three files.
        walk.flags.paused = false;   // as a resume arriving during the wait
        return false;
    };
    EXPECT_EQ(walk.run().files.size(), 3u);
    EXPECT_EQ(walk.sink.waits, 1);
}

TEST(WalkControl, PauseAtAFolderHoldsTheWalkUntilResumed) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    tree.write(QStringLiteral("root/f.jpg"), TEN);
    // Atomic because the hook raises it on the walking thread while the test reads it here.
    std::atomic<int> entered{0};

    Walk walk(plx_test::walk_options({root}));
    walk.sink.on_folder = [&](int) { ++entered; };
    // Set before the thread starts; otherwise the walk might enter the root before it sees the
    // pause.
    walk.flags.paused = true;
    // The async policy forces a real thread. A deferred call would not start until get(), and
    // wait_for would report that instead of a timeout.
    auto running = std::async(std::launch::async, [&] { return walk.run(); });
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    EXPECT_EQ(entered.load(), 0) << "no folder is entered while paused";
    walk.flags.paused = false;
    EXPECT_EQ(running.get().files.size(), 1u);

    // An abort while paused leaves the nap and the walk.
    Walk stopped(plx_test::walk_options({root}));
    stopped.flags.paused = true;
    auto aborted = std::async(std::launch::async, [&] { return stopped.run(); });
    // paused stays set, so the abort alone has to end the nap. It may arrive before the walk has
    // begun or during the nap, and the result is the same in both cases.
    stopped.flags.abort = true;
    EXPECT_TRUE(aborted.get().aborted);
    EXPECT_EQ(stopped.sink.root_checks, 0);
}

}  // namespace
