// The window road: one running copy per user (tested on the built program,
// two processes at a time), the start-up clean-ups, and the steps that must
// never stop start-up.

#include "app/single_instance.h"
#include "app/start_up_cleanups.h"
#include "app/window_road.h"
#include "core/data_home.h"
#include "support/child_process.h"
#include "support/log_lines.h"
#include "support/temp_tree.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

using plx_test::TempTree;

namespace {

// The path is a macro the build has to define. The tests in the last part start this program as a
// real process and judge it by its exit status, its output and the files it leaves.
const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);

// ---- Pieces judged without a window --------------------------------------------------

TEST(WindowRoad, ADisplayIsNeededOnlyByThePlatformsThatDrawOnOne) {
    struct Row { const char* platform; const char* display; const char* wayland; bool can_open; };
    // With no platform named, either display variable is enough. A named one needs its own: xcb is
    // refused with just wayland-0 set, wayland with just :0. In a list one usable entry suffices,
    // so "wayland;xcb" opens on :0, and what follows a colon, as in "xcb:foo=1", does not change
    // which display is needed.
    const Row rows[] = {
        {"", "", "", false},                  {"", ":0", "", true},
        {"", "", "wayland-0", true},          {"xcb", "", "wayland-0", false},
        {"xcb", ":1", "", true},              {"wayland", ":0", "", false},
        {"wayland-egl", "", "w", true},       {"offscreen", "", "", true},
        {"minimal", "", "", true},            {"wayland;xcb", ":0", "", true},
        {"xcb:foo=1", "", "", false},
    };
    // An empty answer from missing_display means that nothing is missing, so it is compared with
    // can_open directly.
    for (const Row& r : rows)
        EXPECT_EQ(plovex::missing_display(QString::fromLatin1(r.platform), QString::fromLatin1(r.display),
                                          QString::fromLatin1(r.wayland))
                      .isEmpty(),
                  r.can_open)
            << r.platform << " / " << r.display << " / " << r.wayland;
}

// The files are added one at a time, from the least wanted to the most wanted, and the same call
// is repeated after each. An empty path is the answer while no folder holds an app.png.
TEST(WindowRoad, TheIconIsTheFirstAppPngOfTheFolders) {
    TempTree tree;
    const QString data = tree.mkdir("data"), program = tree.mkdir("program");
    EXPECT_EQ(plovex::window_icon_path({data, program}), QString());
    tree.write("program/app.ico", "not for this system");
    EXPECT_EQ(plovex::window_icon_path({data, program}), QString());
    const QString beside = tree.write("program/app.png", "png");
    EXPECT_EQ(plovex::window_icon_path({data, program}), beside);
    // The program folder's icon is still there; this one wins because its folder comes first in
    // the list.
    const QString in_data = tree.write("data/app.png", "png");
    EXPECT_EQ(plovex::window_icon_path({data, program}), in_data);
}

TEST(WindowRoad, TheLockFallsBackToTheRuntimeFolderWhenTheHomeCannotHoldIt) {
    plx_test::LogLines log;
    // The argument is the probe that tells whether the home can hold the lock. When it says yes,
    // the home is used and nothing is logged.
    EXPECT_EQ(plovex::lock_folder([] { return true; }), plx_const::HOME_DIR());
    EXPECT_TRUE(log.with(QStringLiteral("single-instance lock falls back")).isEmpty());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    EXPECT_EQ(plovex::lock_folder([] { return false; }), runtime);
    // A probe that throws counts as one that says no. Each of the two failing calls logs one line,
    // which makes the 2 expected below.
    EXPECT_EQ(plovex::lock_folder([]() -> bool { throw std::runtime_error("probe failed"); }), runtime);
    EXPECT_EQ(log.with(QStringLiteral("single-instance lock falls back to %1 — ").arg(runtime)).size(), 2);
    // The user's id is part of the name, so two users whose locks land in one folder do not share
    // a lock: id 1000 gives plovex.1000.lock.
    EXPECT_EQ(plovex::lock_file_name(), QStringLiteral("plovex.%1.lock").arg(::getuid()));
}

// ---- Clean-ups ---------------------------------------------------------------------------

void set_mtime(const QString& path, double epoch_s) {
    // Fractions of a second are cut off. The pair sets the access time and the modification time
    // alike.
    const timespec t{time_t(epoch_s), 0};
    const timespec both[2] = {t, t};
    // Not following links lets the sweep test age a link apart from the folder it points at. A
    // failed assertion leaves just this helper; the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), both, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

TEST(StartupCleanups, TheSweepDeletesOnlyOldSpoolFoldersAndCutOffBackups) {
    TempTree tree;
    // The sweep is handed this fixed time instead of reading the clock, so the ages are exact. The
    // entries put the limit between 23 hours, which stays, and 25 hours, which goes.
    const double now = 2'000'000'000.0;
    const double hours = 3600.0;
    const QString spool = tree.mkdir("spool"), backups = tree.mkdir("backups");
    const QString outside = tree.mkdir("outside");
    const QString keep_me = tree.write("outside/precious.jpg", "x");
    struct Entry { QString path; double age_h; bool deleted; };
    std::vector<Entry> entries;
    // The folder gets a file inside, so deleting it has to take its content along. The age is only
    // noted here: writing into a folder renews its modification time, so the times are set once
    // everything is in place.
    const auto folder = [&](const char* name, double age_h, bool deleted) {
        const QString p = tree.mkdir(QStringLiteral("spool/") + QString::fromLatin1(name));
        tree.write(QStringLiteral("spool/%1/part.bin").arg(QString::fromLatin1(name)), "spool");
        entries.push_back({p, age_h, deleted});
        return p;
    };
    const auto file = [&](const QString& rel, double age_h, bool deleted) {
        entries.push_back({tree.write(rel, "x"), age_h, deleted});
    };
    // Age and name must both fit. other_old is 100 hours old and stays for its name;
    // plx_cluster_recent has the right name and stays for its age.
    folder("plx_cluster_old", 25, true);
    folder("plx_stream_old", 30, true);
    folder("plx_cluster_recent", 23, false);
    folder("other_old", 100, false);
    file(QStringLiteral("spool/plx_cluster_file"), 100, false);   // a regular file with the prefix
    file(QStringLiteral("backups/plx_backup_1.zip.part"), 25, true);
    file(QStringLiteral("backups/plx_backup_2.zip.part"), 23, false);
    // A finished backup has no .part ending and stays at any age, as does a .part file without the
    // backup prefix.
    file(QStringLiteral("backups/plx_backup_3.zip"), 100, false);
    file(QStringLiteral("backups/other.part"), 100, false);
    // Another user's folder with a spool's name is not ours to delete.
    if (::geteuid() == 0) {
        const QString theirs = folder("plx_cluster_theirs", 100, false);
        // Giving a folder to another user takes root's rights, so this case is left out for anyone
        // else.
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    }
    // A link named like a spool, pointing at an old folder that is not ours.
    const QString link = QDir(spool).filePath(QStringLiteral("plx_cluster_link"));
    ASSERT_TRUE(QFile::link(outside, link));
    // Both the link and its target are made old enough to go, so their survival cannot be put down
    // to their age.
    set_mtime(outside, now - 100 * hours);
    set_mtime(link, now - 100 * hours);
    for (const Entry& e : entries) set_mtime(e.path, now - e.age_h * hours);

    plx_test::LogLines log;
    plovex::sweep_stale_spools_in({spool}, backups, now);
    // One comparison serves both directions: entries marked deleted must be gone, the others must
    // still exist.
    for (const Entry& e : entries) EXPECT_EQ(QFileInfo::exists(e.path), !e.deleted) << e.path.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(keep_me));
    EXPECT_TRUE(log.with(QStringLiteral("sweep failed")).isEmpty());

    // No backup folder yet: that half ends quietly; a spool root that cannot be listed: a warning.
    plovex::sweep_stale_spools_in({spool}, tree.path("no-backups"), now);
    EXPECT_TRUE(log.with(QStringLiteral("sweep failed")).isEmpty());
    plovex::sweep_stale_spools_in({tree.path("no-spool")}, backups, now);
    // The log has been collecting since before the first sweep, so the count of one also shows
    // that the two earlier calls added no such warning.
    EXPECT_EQ(log.with(QStringLiteral("stale-spool sweep failed")).size(), 1);
}

TEST(StartupCleanups, AFailingJobEndsOnlyItsOwnThread) {
    plx_test::LogLines log;
    std::promise<void> first, third;
    // The throwing job stands between two that report back. Both promises being kept shows that
    // its exception stopped neither the job before it nor the one after it.
    plovex::start_daemon_jobs({
        {"plx-test-one", [&] { first.set_value(); }},
        {"plx-test-two", [] { throw std::runtime_error("the prune broke"); }},
        {"plx-test-three", [&] { third.set_value(); }},
    });
    // Blocks until the job has run; a job that never started would hang the test here. The
    // promises are captured by reference, so they have to outlive the jobs.
    first.get_future().get();
    third.get_future().get();
    // The failing thread reports before it ends; wait for its count to drop.
    while (plovex::cleanups_running() > 0) std::this_thread::yield();
    EXPECT_EQ(log.with(QStringLiteral("UNHANDLED EXCEPTION in thread plx-test-two")).size(), 1) << log.lines().join(u'\n').toStdString();
}

TEST(StartupCleanups, DamagedStoresAreWarnedAboutAndNothingIsRaised) {
    // These paths belong to the data home of the test process itself, not to a Home of its own, so
    // leftovers are cleared before the first call.
    QFile::remove(plx_const::CACHE_DB_PATH());
    QFile::remove(plx_const::IGNORE_DB_PATH());
    plx_test::LogLines log;
    plovex::_prune_stale_cache_rows();   // neither store exists: nothing to do
    EXPECT_TRUE(log.with(QStringLiteral("failed")).isEmpty());
    for (const QString& path : {plx_const::CACHE_DB_PATH(), plx_const::IGNORE_DB_PATH()}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A block of one repeated letter is no SQLite database, so each store exists and can be
        // opened as a file but not read as a store.
        f.write(QByteArray(4096, 'z'));
    }
    EXPECT_NO_THROW(plovex::_prune_stale_cache_rows());
    EXPECT_FALSE(log.with(QStringLiteral("prune failed")).isEmpty()) << log.lines().join(u'\n').toStdString();
    // Other tests in this process use the same data home and must not find the damaged stores.
    QFile::remove(plx_const::CACHE_DB_PATH());
    QFile::remove(plx_const::IGNORE_DB_PATH());
}

// ---- The built program ---------------------------------------------------------------------

struct Home {
    // Has to stay the first member: home and tmp are folders made inside it, and members are
    // initialised in the order of their declaration.
    TempTree tree;
    QString home = tree.mkdir("home");
    QString tmp = tree.mkdir("tmp");
    // The name comes from the program's own function. It holds the user's id, which a child
    // process shares with the test, so both arrive at the same path.
    QString lock_path() const { return QDir(home).filePath(plovex::lock_file_name()); }
    QString log() const { return QString::fromUtf8(TempTree::read(home + QStringLiteral("/.plovex.log"))); }
    QString debug_log() const {
        return QString::fromUtf8(TempTree::read(home + QStringLiteral("/.plovex_debug.log")));
    }
    // Entries have the form NAME=value, and PLX_HOME has to stay first: the test with the unusable
    // home replaces it by its position, env[0]. The offscreen platform lets windows be built
    // without a display, and the last fixed entry has message boxes reported on standard output,
    // where the tests read them.
    QStringList env(const QStringList& more = {}) const {
        return QStringList{QStringLiteral("PLX_HOME=") + home, QStringLiteral("TMPDIR=") + tmp,
                           QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("PLX_TEST_PRINT_BOXES=1")} +
               more;
    }
    // The folders of the raise mark a second launch left, or nullopt.
    std::optional<QStringList> raise_mark() const {
        QFile f(home + QStringLiteral("/.plovex_running.raise"));
        // A mark that is absent or cannot be opened gives nullopt. Otherwise the parser decides,
        // with the present time in whole seconds at hand.
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return plx_const::detail::parse_raise_mark(f.readAll(), double(QDateTime::currentSecsSinceEpoch()));
    }
};

// A first copy that runs until its standard input is closed.
class FirstCopy {
public:
    // Only starts the program; the lock may not be held yet when this returns, so call
    // wait_until_shown before counting on it.
    explicit FirstCopy(const Home& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Split at the first '=' alone: the second section call takes all that follows, so a value
        // may contain '=' itself.
        for (const QString& e : home.env({QStringLiteral("PLX_TEST_CLOSE_ON_EOF=1")}))
            env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
        process_.setProcessEnvironment(env);
        process_.start(PLOVEX, {});
    }
    // True once the window is shown (the lock is held by then).
    bool wait_until_shown() {
        // The output can arrive in pieces, so it is gathered and searched as a whole. The time
        // limit holds for each wait, not for the sum of them; running into it, or the program
        // ending early, gives false.
        while (!seen_.contains("test hook: window shown")) {
            if (!process_.waitForReadyRead(plx_test::CHILD_RUN_WAIT_MS)) return false;
            seen_ += process_.readAllStandardOutput();
        }
        return true;
    }
    qint64 pid() const { return process_.processId(); }
    // Closes the window through its standard input; its exit status.
    int close() {
        // The end of its input is the signal to close. A run that does not end in time and one
        // that crashed both give -1, which no test here expects as a status.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(plx_test::CHILD_RUN_WAIT_MS)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // Reached with the program still running when an assertion left the test early. FirstCopy is
    // declared after Home, so it is destroyed first, and the wait has the process gone before its
    // folders are removed.
    ~FirstCopy() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
    QByteArray seen_;
};

TEST(SecondLaunch, HandsItsFoldersToTheRunningCopyAndEndsWithZero) {
    Home home;
    FirstCopy first(home);
    ASSERT_TRUE(first.wait_until_shown());
    EXPECT_TRUE(QFile::exists(home.lock_path()));

    // One name has a blank, the other blanks and quotes. The log must still speak of 2 folders,
    // which it would not if a name were split at its blanks.
    const QString a = home.tree.mkdir("Photos 2024"), b = home.tree.mkdir("Other 'quoted' folder");
    const plx_test::ProgramResult second = plx_test::run_program(PLOVEX, {a, b}, home.env());
    EXPECT_TRUE(second.exited_with(0)) << second.err.toStdString();
    EXPECT_EQ(second.out, QByteArray());   // no box
    // The running copy takes the two folders and the mark with them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(plx_test::CHILD_RUN_WAIT_MS);
    // The running copy picks up the mark in its own time, after the second launch has ended, so
    // the log is read again every 50 ms until the line appears or the deadline passes. The check
    // after the loop then decides and shows the log.
    while (!home.log().contains(QStringLiteral("[launch] a second launch handed over 2 folder(s)")) &&
           std::chrono::steady_clock::now() < deadline)
        QThread::msleep(50);
    EXPECT_TRUE(home.log().contains(QStringLiteral("[launch] a second launch handed over 2 folder(s)")))
        << home.log().toStdString();
    EXPECT_EQ(home.raise_mark(), std::nullopt);
    // Both processes have the same data home and so write to one log. This line comes from the
    // second launch and has to name the first one's process.
    EXPECT_TRUE(home.log().contains(QStringLiteral("[launch] handed over to the running copy (pid %1)").arg(first.pid())))
        << home.log().toStdString();
    // The second launch started nothing of its own.
    EXPECT_EQ(home.log().count(QStringLiteral("MainWindow init")), 1);

    // A proper close also removes the lock file, unlike a kill, which would leave it behind.
    EXPECT_EQ(first.close(), 0);
    EXPECT_FALSE(QFile::exists(home.lock_path()));
}

// The lock file as Qt writes it, naming a process that has ended.
void write_lock_of_dead_process(const QString& path) {
    QProcess gone;
    // A short-lived real process supplies a number that was in use a moment ago and belongs to a
    // process that has ended.
    gone.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 dead = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    // Qt writes the file itself, so its layout need not be copied here. The text has to be read
    // before unlock, which deletes the file.
    QLockFile model(path);
    ASSERT_TRUE(model.tryLock(0));
    QList<QByteArray> lines = TempTree::read(path).split('\n');
    model.unlock();
    ASSERT_GE(lines.size(), 2);
    // The first line is the holder's process number. The other lines stay as Qt wrote them, so the
    // lock differs from a live one of this machine in nothing but its holder.
    lines[0] = QByteArray::number(dead);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n'));
}

TEST(SecondLaunch, ALockHeldOrBrokenElsewhereEndsStartUpWithItsStatus) {
    enum class Holder { live_process, live_process_old_lock, live_process_mark_blocked, directory_in_its_place, dead_process };
    struct Row {
        const char* name;
        Holder holder;
        int status;
        const char* box;   // the start of the box's report on stdout; empty: none
    };
    // A live holder ends the launch with 0 and no box, unless the folders cannot be handed over. A
    // lock that cannot be made ends it with 3. In the last case the launch takes the dead
    // process's lock and opens its window.
    const Row rows[] = {
        {"live", Holder::live_process, 0, ""},
        // Older than the stale time, but its holder runs: never taken from it.
        {"live_old_lock", Holder::live_process_old_lock, 0, ""},
        {"live_mark_blocked", Holder::live_process_mark_blocked, 0,
         "test hook: box Already running | Quobrix is already open (process %pid)."},
        {"unusable_lock", Holder::directory_in_its_place, 3,
         "test hook: box Quobrix could not start | Quobrix could not create its single-instance lock file:||%lock||"},
        {"stale", Holder::dead_process, 0, "test hook: running mark "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Home home;
        // Stays empty in the two cases without a live holder. Declared after home, so the lock is
        // let go before its folder is removed.
        std::optional<QLockFile> held;
        switch (row.holder) {
        case Holder::live_process_mark_blocked:
            // A folder in the raise mark's place: the hand-over cannot be written.
            home.tree.write("home/.plovex_running.raise/keep", "x");
            [[fallthrough]];
        case Holder::live_process:
        case Holder::live_process_old_lock:
            // The test process itself is the live holder, which is why %pid is later replaced by
            // its own number. The lock is backdated by 60 seconds in one case, past the 30 seconds
            // after which Qt by default looks at a lock as possibly stale.
            held.emplace(home.lock_path());
            ASSERT_TRUE(held->tryLock(0));
            if (row.holder == Holder::live_process_old_lock)
                set_mtime(home.lock_path(), double(QDateTime::currentSecsSinceEpoch()) - 60);
            break;
        case Holder::directory_in_its_place: home.tree.mkdir(QStringLiteral("home/") + plovex::lock_file_name()); break;
        case Holder::dead_process: write_lock_of_dead_process(home.lock_path()); break;
        }
        const QString folder = home.tree.mkdir("Pictures");
        // In the case of the dead process a window does open; the added variable makes it close
        // again, so the run ends by itself.
        const plx_test::ProgramResult r = plx_test::run_program(
            PLOVEX, {folder}, home.env({QStringLiteral("PLX_TEST_CLOSE_AT_START=1")}));
        EXPECT_TRUE(r.exited_with(row.status)) << r.exit_code << r.err.toStdString();
        const QString expected_box = QString::fromLatin1(row.box)
                                         .replace(QLatin1String("%pid"), QString::number(QCoreApplication::applicationPid()))
                                         .replace(QLatin1String("%lock"), home.lock_path());
        // No expected box means no output at all. Otherwise only the beginning is compared, as the
        // rest of the line can differ from run to run.
        if (expected_box.isEmpty()) EXPECT_EQ(r.out, QByteArray());
        else EXPECT_TRUE(QString::fromUtf8(r.out).startsWith(expected_box)) << r.out.toStdString();
        const bool ran = row.holder == Holder::dead_process;
        EXPECT_EQ(home.log().contains(QStringLiteral("MainWindow init")), ran) << home.log().toStdString();
        // Nothing in the test process reads the mark, so it is still there with the folder just
        // given. In the blocked case a folder stands in its place.
        if (row.holder == Holder::live_process || row.holder == Holder::live_process_old_lock)
            EXPECT_EQ(home.raise_mark(), std::optional<QStringList>(QStringList{folder}));
        if (row.holder == Holder::directory_in_its_place) {
            // The process number is 0 because a folder in the lock's place names no holder.
            EXPECT_TRUE(home.log().contains(QStringLiteral("  ERROR  could not acquire the single-instance lock '%1': "
                                                           "error=LockFailedError lockinfo=(pid=0, ")
                                                .arg(home.lock_path())))
                << home.log().toStdString();
            EXPECT_TRUE(QFileInfo(home.lock_path()).isDir());   // left as it was
        }
        // The live holder's lock is never taken from it.
        if (held) EXPECT_TRUE(QString::fromUtf8(TempTree::read(home.lock_path()))
                                  .startsWith(QString::number(QCoreApplication::applicationPid()) + u'\n'));
    }
}

// A box that sends the user to the debug log names it only when this run
// writes it: with a data home that can never be made there is none.
TEST(WindowStart, TheBoxesNameOnlyALogThatIsWritten) {
    // The box text here is the end of the output, where the log's path would stand, not its start
    // as in the test before.
    struct Row {
        const char* name;
        bool usable_home;
        bool lock_refused;   // else the window refuses to build
        int status;
        const char* box;     // %log: the debug log's path
    };
    const Row rows[] = {
        {"lock_with_log", true, true, 3, "|Details were written to:|%log\n"},
        {"lock_without_log", false, true, 3, "Deleting it should fix this.\n"},
        {"window_with_log", true, false, 1, "could not open its main window.||Details were written to:|%log\n"},
        {"window_without_log", false, false, 1, "test hook: box Quobrix could not start | Quobrix could not open its main window.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Home home;
        const QString runtime = home.tree.mkdir("runtime");
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        // The unusable home lies below a plain file, so no user can create it. The lock then goes
        // to the runtime folder, and the folder that blocks it has to be put there instead of in
        // the home.
        const QString data_home = row.usable_home ? home.home : home.tree.write("a file") + QStringLiteral("/home");
        // A folder in the lock's place, where the lock goes.
        if (row.lock_refused) QDir().mkpath(QDir(row.usable_home ? home.home : runtime).filePath(plovex::lock_file_name()));
        // The environment is spelled out because Home::env has no runtime folder and always names
        // the usable home. Where the lock is refused the window should not be reached; if it were,
        // the close-at-start variable would end the run instead of leaving it open.
        const plx_test::ProgramResult r = plx_test::run_program(
            PLOVEX, {},
            {QStringLiteral("PLX_HOME=") + data_home, QStringLiteral("TMPDIR=") + home.tmp,
             QStringLiteral("XDG_RUNTIME_DIR=") + runtime, QStringLiteral("QT_QPA_PLATFORM=offscreen"),
             QStringLiteral("PLX_TEST_PRINT_BOXES=1"),
             row.lock_refused ? QStringLiteral("PLX_TEST_CLOSE_AT_START=1") : QStringLiteral("PLX_TEST_FAIL_WINDOW=1")});
        EXPECT_TRUE(r.exited_with(row.status)) << r.exit_code << r.err.toStdString();
        const QString log = data_home + QStringLiteral("/.plovex_debug.log");
        EXPECT_TRUE(QString::fromUtf8(r.out).endsWith(QString::fromLatin1(row.box).replace(QLatin1String("%log"), log)))
            << r.out.toStdString();
        // The file and the mention of it go together: it exists exactly in the rows whose box
        // names it.
        EXPECT_EQ(QFileInfo::exists(log), row.usable_home);
        if (!row.usable_home) EXPECT_FALSE(r.out.contains(".plovex_debug.log")) << r.out.toStdString();
    }
}

TEST(WindowStart, AWindowThatCannotBeBuiltEndsWithStatusOneAfterItsBox) {
    Home home;
    const plx_test::ProgramResult r =
        plx_test::run_program(PLOVEX, {}, home.env({QStringLiteral("PLX_TEST_FAIL_WINDOW=1")}));
    EXPECT_TRUE(r.exited_with(1)) << r.exit_code;
    // The whole output is compared, so a second box or any other line would fail the test.
    EXPECT_EQ(QString::fromUtf8(r.out),
              QStringLiteral("test hook: box Quobrix could not start | Quobrix could not open its main window.||"
                             "Details were written to:|%1/.plovex_debug.log\n")
                  .arg(home.home));
    const QString log = home.log();
    EXPECT_TRUE(log.contains(QStringLiteral("  CRITICAL  MainWindow failed to build"))) << log.toStdString();
    // The text of the exception reaches the log too, not just the fact that the build failed. The
    // init line is absent because the window was never finished.
    EXPECT_TRUE(log.contains(QStringLiteral("test hook: the window refuses to build")));
    EXPECT_FALSE(log.contains(QStringLiteral("MainWindow init")));
}

TEST(WindowStart, DamagedSettingsAMissingIconAndAnUnwritableHomeLeaveStartUpGoing) {
    {
        Home home;
        // The text breaks off after a key, so it is not valid JSON. Start-up has to put the file
        // aside and still show its window; the running-mark line on the output is the sign that it
        // got that far.
        home.tree.write("home/.plovex_config.json", "{\"theme\": \"light\", \"language\": ");
        const plx_test::ProgramResult r =
            plx_test::run_program(PLOVEX, {}, home.env({QStringLiteral("PLX_TEST_CLOSE_AT_START=1")}));
        EXPECT_TRUE(r.exited_with(0)) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("test hook: running mark ")) << r.out.toStdString();
        EXPECT_TRUE(QFile::exists(plx_const::damaged_copy_paths(home.home + QStringLiteral("/.plovex_config.json"))->first))
            << "the damaged settings are set aside";
        EXPECT_TRUE(home.debug_log().contains(QStringLiteral("no app.png beside the program")));
    }
    {
        Home home;
        // A data home below a plain file can never be made, whoever runs the test.
        const QString unusable = home.tree.write("a file") + QStringLiteral("/home");
        QStringList env = home.env({QStringLiteral("PLX_TEST_CLOSE_AT_START=1")});
        // Replaces the PLX_HOME entry that Home::env puts first; the other settings stay.
        env[0] = QStringLiteral("PLX_HOME=") + unusable;
        const plx_test::ProgramResult r = plx_test::run_program(PLOVEX, {}, env);
        EXPECT_TRUE(r.exited_with(0)) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("test hook: running mark ")) << r.out.toStdString();
    }
}

TEST(WindowClose, AScanRunningIsStoppedAndTheProgramEndsCleanWithZero) {
    Home home;
    // Enough pictures that the scan still reads them when the window closes.
    const QString photos = home.tree.mkdir("photos");
    // Each picture gets its own colour and a few scattered pixels, so the files differ. Picture 7,
    // for example, is filled with (3, 125, 91), from 259, 637 and 91 modulo 256.
    for (int i = 0; i < 240; ++i) {
        QImage img(160, 120, QImage::Format_RGB32);
        img.fill(qRgb((i * 37) % 256, (i * 91) % 256, (i * 13) % 256));
        for (int y = 0; y < 120; y += 7) img.setPixel((i * 5 + y) % 160, y, qRgb(255 - y, y, i % 256));
        ASSERT_TRUE(img.save(QStringLiteral("%1/p%2.jpg").arg(photos).arg(i), "JPEG", 90));
    }
    home.tree.write("home/.plovex_config.json",
                    QStringLiteral(R"({"folders": ["%1"], "seen_intro": true})").arg(photos).toUtf8());
    const QString config = home.home + QStringLiteral("/.plovex_config.json");
    // Kept so that the rewriting of the settings at the close shows as a difference.
    const QByteArray before = TempTree::read(config);

    const plx_test::ProgramResult r =
        plx_test::run_program(PLOVEX, {}, home.env({QStringLiteral("PLX_TEST_SCAN_THEN_CLOSE=1")}));
    EXPECT_TRUE(r.exited_with(0)) << r.err.toStdString();
    const QString said = QString::fromUtf8(r.out);
    // Without a scan under way at the close, the checks below would prove nothing, so the test
    // stops here.
    ASSERT_TRUE(said.contains(QStringLiteral("test hook: scanning yes"))) << said.toStdString();
    // The settings were written by the close, the running mark is gone (so
    // the next start offers no crash recovery), and no pool process is left.
    EXPECT_NE(TempTree::read(config), before);
    EXPECT_FALSE(QFile::exists(home.home + QStringLiteral("/.plovex_running")));
    // Takes what follows " pool " up to the end of that line as process numbers parted by commas:
    // "pool 812,813" gives 812 and 813. With no numbers the loop has nothing to check.
    const QString pool = said.section(QStringLiteral(" pool "), 1).section(u'\n', 0, 0).trimmed();
    for (const QString& pid : pool.split(u',', Qt::SkipEmptyParts)) {
        bool alive = true;
        // Up to 50 looks, 20 ms apart, give each process about a second to disappear.
        for (int i = 0; i < 50 && alive; ++i) {
            // A zombie that no one reaps in a container counts as ended.
            const QByteArray stat = TempTree::read(QStringLiteral("/proc/%1/stat").arg(pid));
            // The state letter follows the program's name, which stands in parentheses and may
            // contain one itself, so the last ')' is searched for; two places on is the letter. In
            // "812 (x) Z 1" that is Z. An empty read means the process is gone.
            alive = !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
            if (alive) ::usleep(20'000);
        }
        EXPECT_FALSE(alive) << "pool process " << pid.toStdString();
    }
}

TEST(WindowStart, WithoutADisplayItSaysSoInOneLineAndEnds) {
    Home home;
    // Home::env is not used because it sets the offscreen platform, which needs no display. The
    // last three entries are bare names without '=' or a value.
    const plx_test::ProgramResult r = plx_test::run_program(
        PLOVEX, {},
        {QStringLiteral("PLX_HOME=") + home.home, QStringLiteral("TMPDIR=") + home.tmp,
         QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")});
    EXPECT_TRUE(r.exited_with(1)) << r.exit_code;
    EXPECT_TRUE(r.err.startsWith("error: no display to open the window on")) << r.err.toStdString();
    // One line break in all: the message is a single line, with no warnings around it. The run
    // leaves no lock file either.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(home.lock_path()));
}

}  // namespace
