// The data home and the stores in it are the user's alone: the built program
// run under a permissive umask, over a home others can write to, beside side
// files planted as links or owned by someone else, and (as root) as a second
// user over a home that is not theirs.

#include "support/child_process.h"
#include "support/second_user.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using plx_test::ProgramResult;
using plx_test::TempTree;

namespace {

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);
constexpr uid_t NOBODY = plx_test::SECOND_USER;

// lstat describes a link itself, not its target. The mask keeps the sticky, setuid and setgid bits
// beside the permissions, so 01777 can be told from 0777. A path that cannot be examined gives 0,
// which also passes a test for absent bits, so look only at names known to exist.
unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// The store names start with a dot, so without the Hidden flag a home full of files would look
// empty. System adds what Qt counts as neither file nor folder, such as broken links.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A folder of one photo and its copy.
QString photos(TempTree& tree) {
    QImage img(64, 48, QImage::Format_RGB32);
    // The channels stay within a byte: x * 4 reaches 252, y * 5 reaches 235, and the product is
    // taken modulo 256.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    const QString a = tree.path("lib/a.png");
    QDir().mkpath(tree.path("lib"));
    // A failed ASSERT returns without a value, which does not compile in a function that returns a
    // string, so these are EXPECTs.
    EXPECT_TRUE(img.save(a, "PNG"));
    EXPECT_TRUE(QFile::copy(a, tree.path("lib/b.png")));
    return tree.path("lib");
}

// plovex (or `program`) under `umask`, with `home` as its data home,
// `prefix` (setpriv and its arguments, say) in front.
ProgramResult scan(const QString& lib, const QString& home, const char* umask = "022",
                   const QStringList& prefix = {}, const QString& program = PLOVEX) {
    // A process inherits its umask, so a shell sets it and then becomes the program through exec,
    // and the exit code is the program's own. The quoted "$@" keeps a path with blanks in one
    // piece.
    const QString shell = QStringLiteral("umask %1; exec \"$@\"").arg(QLatin1StringView(umask));
    // The extra "sh" after the script fills $0. Without it the first word of the command would be
    // swallowed there and be missing from "$@".
    return plx_test::run_program(QStringLiteral("/bin/sh"),
                                 QStringList{QStringLiteral("-c"), shell, QStringLiteral("sh")} + prefix +
                                     QStringList{program, QStringLiteral("--scan"), lib},
                                 {QStringLiteral("PLX_HOME=") + home, QStringLiteral("XDG_RUNTIME_DIR")}, 120000);
}

// It stops at the open bracket, so a test can look for the bare note or append the folder it
// expects.
const QByteArray NOT_USED = "note: Quobrix cannot write to its own data folder (";

// Line ends are counted, so a last line without one would not be.
int lines_of_listing(const QByteArray& out) { return int(out.count('\n')); }

}  // namespace

TEST(PrivateFiles, UnderAnOpenUmaskTheHomeAndEveryFileInItAreOwnerOnly) {
    TempTree tree;
    const QString lib = photos(tree);
    // Neither this folder nor its parent exists yet: the program has to make both, and the mode
    // checked below is the one it chose.
    const QString home = tree.path("new/home");
    // A umask of 000 takes nothing away from the mode a program asks for, so owner-only files can
    // only come from the program itself.
    const ProgramResult r = scan(lib, home, "000");
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(NOT_USED));
    EXPECT_EQ(mode_of(home), 0700u);
    const QStringList files = entries(home);
    for (const char* name : {".plovex.log", ".plovex_debug.log", ".plovex_cache.db", ".plovex_ignored.db"})
        EXPECT_TRUE(files.contains(QLatin1StringView(name))) << name;
    // This covers whatever else the run left there, not just the four names above. 0600 & 077 is
    // 0, while 0644 & 077 is 044 and fails.
    for (const QString& name : files) EXPECT_EQ(mode_of(home + u'/' + name) & 077, 0u) << name.toStdString();
}

TEST(PrivateFiles, AHomeOthersCanWriteToIsTightenedOrNotUsed) {
    TempTree tree;
    const QString lib = photos(tree);

    // The user's own: tightened, logged, used.
    const QString open = tree.mkdir("open");
    // The mode is set explicitly, because the one a new folder gets depends on the umask of the
    // test run.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const ProgramResult opened = scan(lib, open);
    ASSERT_TRUE(opened.exited_with(0)) << opened.err.toStdString();
    EXPECT_FALSE(opened.err.contains(NOT_USED));
    // Only the write bits of group and others go: 0777 without 022 is 0755. An existing home is
    // not narrowed to the 0700 that a newly made one gets.
    EXPECT_EQ(mode_of(open), 0755u);
    EXPECT_TRUE(TempTree::read(open + QStringLiteral("/.plovex.log"))
                    .contains("WARNING  [home] " + open.toUtf8() + " could be written by other users (mode 777) — "
                                                                   "tightened to 755\n"));

    // A shared folder (sticky, as /tmp is) is never tightened: not used, and
    // the note says why. Nothing is written there.
    const QString shared = tree.mkdir("shared");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const ProgramResult refused = scan(lib, shared);
    ASSERT_TRUE(refused.exited_with(0)) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.startsWith(NOT_USED + shared.toUtf8() +
                                       ") — no log and no cache will be kept, so every run re-reads the whole library\n"
                                       "note: the data folder is not used because other users can write to it\n"))
        << refused.err.toStdString();
    // The scan itself does its full work without a home, and the listing has the same two lines as
    // a run that can keep a cache.
    EXPECT_EQ(lines_of_listing(refused.out), 2);
    EXPECT_EQ(mode_of(shared), 01777u);
    EXPECT_EQ(entries(shared), QStringList());
}

TEST(PrivateFiles, StoreSideFilesThatAreLinksOrAnotherUsersAreRefused) {
    TempTree tree;
    const QString lib = photos(tree);
    const QString target = tree.write("elsewhere/precious.txt", "the owner's own file");
    struct Case {
        const char* side;
        bool link;
    };
    // SQLite finds these files by adding a suffix to the database name, so whoever plants one
    // decides what gets opened beside the store.
    std::vector<Case> cases{{".plovex_cache.db-wal", true}, {".plovex_ignored.db-shm", true}};
    // Only root may give a file to another user, so the case of foreign ownership is left out of
    // an ordinary run.
    if (::geteuid() == 0) cases.push_back({".plovex_cache.db-journal", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const QString home = tree.mkdir(QStringLiteral("home-%1").arg(QLatin1StringView(c.side)));
        // The home itself is above reproach at 0700, so a refusal can only be due to the file
        // planted in it.
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
        const QString side = home + u'/' + QLatin1StringView(c.side);
        if (c.link) {
            ASSERT_TRUE(plx_test::make_symlink(target, side));
        } else {
            // TempTree::write takes a path relative to the tree, so the root and the slash after
            // it are cut off: with a root of 6 characters, mid(7) starts at "home-".
            tree.write(side.mid(tree.root().size() + 1), QByteArray());
            ASSERT_EQ(::chown(QFile::encodeName(side).constData(), NOBODY, NOBODY), 0);
        }
        const ProgramResult r = scan(lib, home);
        EXPECT_TRUE(r.exited_with(0)) << r.err.toStdString();
        EXPECT_EQ(lines_of_listing(r.out), 2);
        // Only the cache has its note checked. For the other store the test asks for a normal run
        // and an unharmed link target.
        if (QByteArray(c.side).startsWith(".plovex_cache"))
            EXPECT_TRUE(r.err.contains("note: the hash cache could not be opened (" + home.toUtf8() +
                                       "/.plovex_cache.db: OperationalError)"))
                << r.err.toStdString();
        // Anything written through the link would have changed this text.
        EXPECT_EQ(TempTree::read(target), "the owner's own file");
        EXPECT_EQ(QFileInfo(side).isSymLink(), c.link);
        if (!c.link) EXPECT_EQ(QFileInfo(side).size(), 0) << "untouched";
    }
}

TEST(PrivateFiles, ASecondUserLeavesAHomeThatIsNotTheirsAlone) {
    // An empty reason means that a second user can be had. Otherwise the test is skipped with the
    // reason, not failed.
    if (const QString why = plx_test::second_user_unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    TempTree tree;
    const QString lib = photos(tree);
    // The second user must reach the tree.
    const plx_test::PassableToOthers passable(tree.root());
    const QString home = tree.mkdir("roots-home");
    // Since the mode would let the second user write here, the refusal has to come from the
    // ownership and not from a failed write.
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0777), 0);   // writable, but not theirs
    ::chmod(QFile::encodeName(lib).constData(), 0755);
    // Their own copy of the program: they may not reach the build folder.
    QString why;
    // An empty result means the copy could not be set up, and `why` then holds the reason for the
    // skip.
    const QString program =
        plx_test::program_for_second_user(PLOVEX, {QStringLiteral("plovex-decoders.so")}, tree.path("bin"), why);
    if (program.isEmpty()) GTEST_SKIP() << why.toStdString();

    // The prefix stands in front of the program inside the shell's command, so the shell still
    // runs as the test's own user and the switch happens at the exec.
    const ProgramResult r = scan(lib, home, "022", plx_test::as_second_user(), program);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(NOT_USED + home.toUtf8()));
    EXPECT_TRUE(r.err.contains("note: the data folder is not used because it belongs to another user\n"))
        << r.err.toStdString();
    EXPECT_EQ(lines_of_listing(r.out), 2);
    EXPECT_EQ(entries(home), QStringList());
    EXPECT_EQ(mode_of(home), 0777u);
}
