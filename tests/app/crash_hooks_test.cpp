// What a failure nobody handles leaves behind, watched on whole processes:
// the status, the log lines and the emergency record.

#include "app/crash_hooks.h"
#include "app/qt_messages.h"
#include "core/log_reading.h"
#include "core/crash_report.h"
#include "core/data_home.h"
#include "core/log.h"
#include "core/log_file.h"
#include "platform/thread_name.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

#include <QFile>
#include <QMessageLogContext>

#include <gtest/gtest.h>

#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using plx_test::TempTree;

namespace {

// The line feed in front sets a record off from whatever the file held before, so a record starts
// with an empty line and the rule takes 62 bytes.
const QByteArray RULE = "\n" + QByteArray(60, '=') + "\n";

// The child's data home is the folder the test gives it; nothing has read
// PLX_HOME in the child before its body runs.
void enter_home(const QStringList& args, bool with_logging) {
    // Must stay the first step, because the hooks and the log files find their folder through this
    // variable.
    qputenv("PLX_HOME", args.value(0).toLocal8Bit());
    plovex::install_crash_hooks();
    // Left out, a failure has no log file to go to and takes the way of the emergency record. The
    // test runs most bodies both ways.
    if (with_logging) plx_log::setup_file_logging();
}

// Waits for the thread before it returns, so whatever the caller does next comes after the body
// has ended or failed.
void start_thread_named(const char* name, const std::function<void()>& body) {
    std::thread([name, body] {
        // Set before the body runs, since the report of a failure names the thread it happened in.
        plx_platform::set_current_thread_name(QString::fromLatin1(name));
        body();
    }).join();
}

}  // namespace

PLX_CHILD_BODY(main_fails) {
    // The second argument is "log" or empty. value() gives an empty string where there is none, so
    // no length has to be checked.
    enter_home(args, args.value(1) == QLatin1String("log"));
    PLX_INFO("[test] before the failure");
    // The exception leaves the lambda and is handled inside run_guarded_entry, which turns it into
    // the status 1 the test expects.
    return plovex::run_guarded_entry([]() -> int { throw std::runtime_error("the main steps broke"); });
}

PLX_CHILD_BODY(guarded_thread_fails) {
    enter_home(args, args.value(1) == QLatin1String("log"));
    // The guard catches the exception inside the thread, so it never leaves the thread's function
    // and the process lives on.
    start_thread_named("plx-doomed", [] { plx_log::guard_thread([] { throw std::logic_error("the thread broke"); }); });
    PLX_INFO("[test] the main thread goes on");
    // The same words go to the log and to the output, so the test can see that the process went on
    // even when there are no log files.
    std::puts("the main thread goes on");
    return 0;
}

PLX_CHILD_BODY(unguarded_thread_fails) {
    enter_home(args, args.value(1) == QLatin1String("log"));
    // An exception that leaves a thread's function makes C++ call std::terminate, so this body
    // ends through the installed hooks and its return of 0 is not reached.
    start_thread_named("plx-unguarded", [] { throw std::out_of_range("nobody guarded this thread"); });
    return 0;
}

PLX_CHILD_BODY(terminate_without_failure) {
    enter_home(args, args.value(1) == QLatin1String("log"));
    // No exception is in flight here, so the report has no type or text to show and must say that
    // instead.
    std::terminate();
}

TEST(CrashHooks, WhatAnUnhandledFailureLeaves) {
    // One run of a child process. Exactly one of logged and emergency is set in each row, since a
    // failure goes either to the log or to the emergency record, not to both.
    struct Row {
        const char* body;
        bool with_logging;
        int status;
        const char* logged;      // the critical line in both log files; nullptr: no log files
        const char* emergency;   // the emergency header; nullptr: no record
        const char* report;      // in the report (the emergency record's or the logged one)
    };
    // Status 0 belongs to the guarded thread alone, with and without logging; the other failures
    // end their process with 1.
    const Row rows[] = {
        {"main_fails", false, 1, nullptr, "UNHANDLED EXCEPTION (before file logging was set up)",
         "std::runtime_error: the main steps broke"},
        {"main_fails", true, 1, "CRITICAL  UNHANDLED EXCEPTION", nullptr, "std::runtime_error: the main steps broke"},
        {"guarded_thread_fails", false, 0, nullptr,
         "UNHANDLED EXCEPTION in thread plx-doomed (before file logging was set up)",
         "std::logic_error: the thread broke"},
        {"guarded_thread_fails", true, 0, "CRITICAL  UNHANDLED EXCEPTION in thread plx-doomed", nullptr,
         "std::logic_error: the thread broke"},
        {"unguarded_thread_fails", true, 1, "CRITICAL  UNHANDLED EXCEPTION in thread plx-unguarded", nullptr,
         "std::out_of_range: nobody guarded this thread"},
        {"terminate_without_failure", false, 1, nullptr, "UNHANDLED EXCEPTION (before file logging was set up)",
         "std::terminate was called without a failure being handled"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.body) + (row.with_logging ? " with logging" : " before logging"));
        TempTree tree;
        const QString home = tree.mkdir("home");
        // A process of its own is needed because some bodies end in std::terminate, and because
        // the hooks and log files set up there must not reach the other tests.
        const plx_test::ChildResult r =
            plx_test::run_child(row.body, {home, row.with_logging ? QStringLiteral("log") : QString()});
        // Ended by itself with the status, never by an abort's signal.
        EXPECT_TRUE(r.exited_with(row.status)) << r.exit_code << "\n" << r.output.toStdString();
        // Holds for every row: the report goes to the child's output whether or not it is also
        // logged.
        EXPECT_TRUE(r.output.contains(row.report)) << r.output.toStdString();

        const QByteArray app_log = TempTree::read(home + QStringLiteral("/.plovex.log"));
        const QByteArray debug_log = TempTree::read(home + QStringLiteral("/.plovex_debug.log"));
        if (row.logged) {
            // The header is looked for in the first file and the full report in the second.
            EXPECT_TRUE(app_log.contains(row.logged)) << app_log.toStdString();
            EXPECT_TRUE(debug_log.contains(row.report)) << debug_log.toStdString();
            EXPECT_FALSE(debug_log.contains("before file logging was set up"));
            if (row.status == 0) EXPECT_TRUE(app_log.contains("the main thread goes on"));
        } else {
            // Only the first file must be missing. The debug log may exist without logging, as the
            // emergency record is written there.
            EXPECT_FALSE(QFile::exists(home + QStringLiteral("/.plovex.log")));
        }
        if (row.emergency) {
            // One record: the rule, the local time, two blanks, the header, the report.
            EXPECT_TRUE(debug_log.startsWith(RULE)) << debug_log.toStdString();
            // Together with the next check this proves a single record, so a failure that passes
            // through more than one hook is not written twice.
            EXPECT_EQ(debug_log.count(RULE), 1);
            EXPECT_EQ(debug_log.count(row.emergency), 1) << debug_log.toStdString();
            // What follows the rule up to the line's end: the time and the header, without the
            // report below them.
            const QByteArray stamp_and_header = debug_log.mid(RULE.size()).split('\n').front();
            // The time in the form "2026-03-01 14:05:09" is 19 characters long, so position 19 is
            // where the two blanks begin. The time itself is not compared, as it differs from run
            // to run.
            EXPECT_EQ(stamp_and_header.mid(19), QByteArray("  ") + row.emergency);
            EXPECT_TRUE(debug_log.contains(row.report));
            EXPECT_TRUE(debug_log.endsWith('\n'));
        }
        if (row.status == 0) EXPECT_TRUE(r.output.contains("the main thread goes on"));
    }
}

TEST(CrashHooks, TheEmergencyRecordsForm) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 126 and 2 stand for March 2026.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    // Leaves it to mktime to find out whether summer time applies. The record shows local time, so
    // the hour comes back as 14 in any time zone.
    t.tm_isdst = -1;
    const QByteArray record = plx_log::emergency_record(QString::fromLatin1(plx_log::UNHANDLED_BEFORE_LOGGING),
                                                        QStringLiteral("std::runtime_error: x\n  #0 f"), std::mktime(&t));
    // The report is given without a line feed at its end, and the record adds one, so that the
    // next record starts on a line of its own.
    EXPECT_EQ(record, RULE + "2026-03-01 14:05:09  UNHANDLED EXCEPTION (before file logging was set up)\n"
                             "std::runtime_error: x\n  #0 f\n");
    // A thread without a name is shown as "?", so the header keeps its form.
    EXPECT_EQ(plx_log::thread_unhandled_header({}),
              QStringLiteral("UNHANDLED EXCEPTION in thread ? (before file logging was set up)"));
}

// ---- In this process: records caught by a handler of the test's own ----------

namespace {

class Capture final : public plx_log::Handler {
public:
    // The lowest level the tests expect, so that messages lowered to Debug are caught too and can
    // be compared.
    plx_log::Level level() const override { return plx_log::Level::Debug; }
    void publish(const plx_log::Record& r) override {
        // A handler can be called from any thread that logs, so the vector must not grow
        // unguarded. The tests read it only after their own calls have returned.
        std::lock_guard guard(lock);
        records.push_back(r);
    }
    std::mutex lock;
    std::vector<plx_log::Record> records;
};

class CaptureFixture : public ::testing::Test {
protected:
    void SetUp() override { plx_log::LOG().add_handler(capture); }
    // The logger belongs to the whole process; left in place, the handler would go on collecting
    // records from later tests.
    void TearDown() override { plx_log::LOG().remove_handler(capture); }
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
};

using QtRouting = CaptureFixture;
using Unraisable = CaptureFixture;

}  // namespace

TEST_F(QtRouting, LevelsLocationsAndFontNoise) {
    using plx_log::Level;
    struct Row {
        QtMsgType type;
        const char* message;
        const char* file;
        int line;
        Level level;
        const char* text;
    };
    // Qt's critical becomes Error, and only its fatal becomes Critical. The font messages drop to
    // Debug when they come as warning or info, but the same words as critical or fatal keep their
    // level, so a real failure is never hidden.
    const Row rows[] = {
        {QtDebugMsg, "plain debug", nullptr, 0, Level::Debug, "Qt [Qt] plain debug"},
        {QtInfoMsg, "plain info", nullptr, 0, Level::Info, "Qt [Qt] plain info"},
        {QtWarningMsg, "plain warning", "qwidget.cpp", 812, Level::Warning, "Qt [qwidget.cpp:812] plain warning"},
        {QtCriticalMsg, "plain critical", nullptr, 0, Level::Error, "Qt [Qt] plain critical"},
        {QtFatalMsg, "plain fatal", nullptr, 0, Level::Critical, "Qt [Qt] plain fatal"},
        // A type of a later Qt; 7 is the largest value the enum can hold.
        {QtMsgType(7), "of a later Qt", nullptr, 0, Level::Warning, "Qt [Qt] of a later Qt"},
        {QtWarningMsg, "Font: OpenType support missing for \"X\"", nullptr, 0, Level::Debug,
         "Qt [Qt] Font: OpenType support missing for \"X\""},
        {QtInfoMsg, "QFont::setPointSize: Point size <= 0 (0)", nullptr, 0, Level::Debug,
         "Qt [Qt] QFont::setPointSize: Point size <= 0 (0)"},
        {QtCriticalMsg, "Point size <= 0 (-1)", nullptr, 0, Level::Error, "Qt [Qt] Point size <= 0 (-1)"},
        {QtFatalMsg, "OpenType support missing", nullptr, 0, Level::Critical, "Qt [Qt] OpenType support missing"},
    };
    for (const Row& row : rows) {
        // Without a file the place reads "[Qt]"; with qwidget.cpp and 812 it reads
        // "[qwidget.cpp:812]".
        const QMessageLogContext context(row.file, row.line, nullptr, nullptr);
        plovex::qt_message_handler(row.type, context, QString::fromUtf8(row.message));
    }
    // An ASSERT, because the loop below indexes the records by row and must not run with fewer of
    // them.
    ASSERT_EQ(capture->records.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(capture->records[i].level, rows[i].level) << rows[i].message;
        EXPECT_EQ(capture->records[i].message, QString::fromUtf8(rows[i].text));
    }

    // Installed, it receives what Qt itself emits.
    plovex::install_qt_message_handler();
    qWarning("routed through the handler");
    // A null pointer gives Qt its default handler back, so the messages of later tests are not
    // routed here.
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(capture->records.size(), std::size(rows) + 1);
    // Only the end is compared: what stands in the brackets depends on whether the build records
    // file and line.
    EXPECT_TRUE(capture->records.back().message.endsWith(QStringLiteral("] routed through the handler")));
}

// On the command line Qt's words (an image plug-in's, say) are the debug
// log's, with the file being read; only a fatal one rises.
TEST_F(QtRouting, TheCommandLineKeepsLibraryWordsInTheDebugLogWithTheFile) {
    using plx_log::Level;
    const QMessageLogContext context(nullptr, 0, nullptr, nullptr);
    {
        // Marks the file being read for as long as the object lives, which is how the messages in
        // this block get the path without being given it.
        const plx_log::ReadingFile reading(QStringLiteral("/photos/a.png"));
        plovex::cli_message_handler(QtWarningMsg, context, QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile"));
        plovex::cli_message_handler(QtFatalMsg, context, QStringLiteral("out of luck"));
    }
    // Outside the block, so no file is added. Critical is the highest type that still goes to
    // Debug here, where the other handler would make it an Error.
    plovex::cli_message_handler(QtCriticalMsg, context, QStringLiteral("no file at hand"));
    ASSERT_EQ(capture->records.size(), 3u);
    EXPECT_EQ(capture->records[0].level, Level::Debug);
    EXPECT_EQ(capture->records[0].message,
              QStringLiteral("Qt [Qt] libpng warning: iCCP: known incorrect sRGB profile (reading /photos/a.png)"));
    EXPECT_EQ(capture->records[1].level, Level::Critical);
    EXPECT_EQ(capture->records[2].level, Level::Debug);
    EXPECT_EQ(capture->records[2].message, QStringLiteral("Qt [Qt] no file at hand"));
}

TEST_F(Unraisable, LogsCriticalWithTheFailureAndNoEmergencyRecord) {
    // Without log files an unhandled failure would leave an emergency record, so this must hold
    // for the last check of the test to mean anything.
    ASSERT_FALSE(plx_log::file_logging_attached());
    // The counter belongs to the process and other tests may have raised it, so only the
    // difference is checked.
    const int seen = plx_const::UNHANDLED_SEEN();
    for (const QString& object : {QStringLiteral("ThumbnailJob(0x5581)"), QString()}) {
        try {
            throw std::runtime_error("failed in a destructor");
        } catch (...) {
            // The exception is not passed on, so the call has to stand inside the catch block,
            // where the failure is still the current one.
            plx_log::report_unraisable(object);
        }
    }
    ASSERT_EQ(capture->records.size(), 2u);
    EXPECT_EQ(capture->records[0].level, plx_log::Level::Critical);
    EXPECT_EQ(capture->records[0].message, QStringLiteral("UNRAISABLE in ThumbnailJob(0x5581)"));
    EXPECT_TRUE(capture->records[0].exception.contains(QStringLiteral("std::runtime_error: failed in a destructor")));
    EXPECT_EQ(capture->records[1].message, QStringLiteral("UNRAISABLE in <no object>"));
    // Each report counts as one unhandled failure, also the one without an object.
    EXPECT_EQ(plx_const::UNHANDLED_SEEN(), seen + 2);
    EXPECT_FALSE(QFile::exists(plx_const::DEBUG_LOG_PATH()));
}
