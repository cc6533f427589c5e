/*
 * Checks the small file that a run leaves while it is open, by which the next start can tell
 * whether the last one ended properly. The tests put different things at the mark's path, from
 * well-formed text to a folder, a pipe and a link, and then ask the helpers what they make of it.
 * The mark holds a process id and a time, and the answer hangs on whether that process still runs.
 * All tests share the one path, so each that touches it removes it at the end.
 */
#include "core/data_home.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"
#include "ui/log_capture.h"
#include "ui/services/running_mark.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using namespace plx_ui;

namespace {

const QString& mark() { return plx_const::RUNNING_MARK_PATH(); }

// Returns void because ASSERT_TRUE may leave the function early. The file is closed as it goes out
// of scope, so a reader called next finds the bytes on disk.
void write_mark(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(mark()).path());
    QFile f(mark());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The id of a process that has ended (and was reaped).
long long ended_pid() {
    // The child leaves through _exit, which skips exit handlers and does not flush buffers copied
    // from the test program. Waiting for it matters, since an ended child that was not collected
    // still holds its id and would look alive.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Cleans up in a destructor, so the mark also goes when an ASSERT ends the test early.
struct RemoveMark {
    ~RemoveMark() { QFile::remove(mark()); }
};

}  // namespace

TEST(RunningMark, WhatALeftoverMarkSays) {
    RemoveMark cleanup;
    const QByteArray own = QByteArray::number(QCoreApplication::applicationPid());
    struct Row {
        const char* name;
        QByteArray bytes;
        bool unclean;
    };
    // Anything that is not a usable id counts as an unclean end. The last row has twenty digits,
    // more than 64 bits can hold, so it cannot be read as a number. 0 and negative values do not
    // name a single process.
    const Row rows[] = {
        // An id that belongs to a running process (perhaps reused) reads as a clean exit.
        {"running_process", own + "\n2026-03-01 14:05\n", false},
        {"spaces_around_the_id", "  " + own + " \r\n2026-03-01 14:05\r\n", false},
        {"ended_process", QByteArray::number(ended_pid()) + "\n2026-03-01 14:05\n", true},
        {"empty_file", "", true},
        {"text_first_line", "plovex\n", true},
        {"zero", "0\n", true},
        {"negative", "-5\n", true},
        {"beyond_any_id", "99999999999999999999\n", true},
    };
    for (const Row& r : rows) {
        write_mark(r.bytes);
        // The first call asks whether the file is there at all, the second whether it points to a
        // run that broke off. A mark of a live process answers yes and then no.
        EXPECT_TRUE(_session_mark_exists()) << r.name;
        EXPECT_EQ(_session_mark_present(), r.unclean) << r.name;
    }
    QFile::remove(mark());
    EXPECT_FALSE(_session_mark_exists());
    EXPECT_FALSE(_session_mark_present());
}

TEST(RunningMark, WrittenByThisRunAndClearedByACleanEnd) {
    RemoveMark cleanup;
    _mark_session_open();
    QFile f(mark());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Splitting after the final line end gives an empty third part, so 3 means two complete lines.
    ASSERT_EQ(lines.size(), 3);   // two lines, each with its line end
    EXPECT_EQ(lines[0].toLongLong(), QCoreApplication::applicationPid());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$").match(QString::fromUtf8(lines[1])).hasMatch());
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_FALSE(_session_mark_present());   // this process runs
    _clear_session_mark();
    EXPECT_FALSE(_session_mark_exists());
    _clear_session_mark();   // nothing there is fine
}

TEST(RunningMark, AMarkThatCannotBeWrittenOnlyLeavesADebugLine) {
    RemoveMark cleanup;
    // A folder can be neither opened for writing nor deleted as a file, so both calls fail. They
    // must carry on without stopping the program.
    QDir().mkpath(mark());   // a folder where the file would go
    plx_test::LogCapture log;
    _mark_session_open();
    _clear_session_mark();
    const QStringList lines = log->at(plx_log::Level::Debug);
    // Has to stop the test here if it fails, because the next lines index into the list.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("could not write the session mark"));
    EXPECT_TRUE(lines[1].startsWith("could not clear the session mark"));
    // The cleanup object removes files, not folders, so the folder goes by hand.
    QDir().rmdir(mark());
}

TEST(RunningMark, AProcessOfAnotherUserCountsAsGone) {
    // Makes a fake probe from a fixed answer. The static variable lets the inner lambda do without
    // a capture, which it needs to become a plain function pointer. All probes share that
    // variable, so each must be used before the next is made.
    const auto probe_says = [](int answer) {
        static int said;
        said = answer;
        return +[](long long) { return said; };
    };
    EXPECT_TRUE(detail::pid_alive_by(42, probe_says(0)));
    // EPERM means that a process exists but may not be signalled. An earlier run of the same user
    // would not answer so, and the id must have passed to someone else.
    EXPECT_FALSE(detail::pid_alive_by(42, probe_says(EPERM)));
    EXPECT_FALSE(detail::pid_alive_by(42, probe_says(ESRCH)));
    // The probe says alive, yet 0 is refused: the range check comes before the answer.
    EXPECT_FALSE(detail::pid_alive_by(0, probe_says(0)));
    EXPECT_TRUE(_pid_alive(QCoreApplication::applicationPid()));
    EXPECT_FALSE(_pid_alive(ended_pid()));
}

TEST(RunningMark, APipeOrALinkAtTheMarksNameNeitherBlocksNorIsWrittenThrough) {
    RemoveMark cleanup;
    QDir().mkpath(QFileInfo(mark()).path());
    {
        // Opening a pipe normally waits for the other end. The helper tells whether the call
        // returned while the pipe was still held.
        plx_test::HeldFifo fifo(mark());
        ASSERT_TRUE(fifo.ok());
        bool present = false;
        EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] { present = _session_mark_present(); }));
        EXPECT_TRUE(present) << "a mark that cannot be read counts as left by a run that ended";
    }
    // A link cannot be created over an existing name.
    QFile::remove(mark());
    plx_test::TempTree tree;
    const QString precious = tree.write("precious.txt", "the user's own words");
    ASSERT_TRUE(QFile::link(precious, mark()));
    // Opening the name for writing would follow the link and empty the user's file. The mark has
    // to replace the link itself.
    _mark_session_open();
    EXPECT_EQ(plx_test::TempTree::read(precious), QByteArray("the user's own words"));
    EXPECT_FALSE(QFileInfo(mark()).isSymLink());
    EXPECT_FALSE(_session_mark_present());
}
