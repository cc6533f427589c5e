/*
 * Exercises the logger from the text of a single line up to what survives the end of a process.
 * Records are either published straight to a rotating file handler or sent through the PLX_ macros
 * to the handlers attached to the one logger, and file output is then written by a separate
 * thread. Tests therefore flush or close before reading a file, and some hold that thread to fill
 * the queue or to imitate a stuck disk. Cases about process exit run in a child process, whose
 * files the parent reads afterwards. Handlers and the writer hold are shared by the whole process,
 * so tests have to undo them.
 */
#include "core/data_home.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/log_identity.h"
#include "core/log_trouble.h"
#include "core/log_writer.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace plx_log;
using plx_test::TempTree;

namespace plx_test {
// Counts how often a log argument is turned into text (found by lookup).
struct Costly {
    // A pointer, so that copies of the argument made on the way still add to the test's one
    // counter.
    int* conversions;
};
// Has to stay in the same namespace as Costly, since argument-dependent lookup is how the logging
// code finds it.
inline QString to_log_text(const Costly& c) {
    ++*c.conversions;
    return QStringLiteral("costly");
}
}  // namespace plx_test

namespace {

// Local 2026-03-01 14:05:09.123, whatever the time zone.
std::chrono::system_clock::time_point make_sample_time() {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 126 and 2 stand for March 2026.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    // A negative value lets mktime work out whether daylight saving time applies, so the local
    // hour stays 14 in any zone.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(123);
}
std::chrono::system_clock::time_point sample_time() {
    // A function-local static is initialised once even when several threads arrive together, which
    // the test with eight publishing threads needs.
    static const auto at = make_sample_time();   // mktime is not for many threads at once
    return at;
}

// The default function and line show up in debug lines as [setup_file_logging:21], and the
// expected texts and the WHOLE_LINE pattern below depend on them.
Record record(QString message, Level level = Level::Info, const char* function = "setup_file_logging",
              int line = 21) {
    return Record{level, sample_time(), function, line, std::move(message), {}};
}

// Removes every handler the test attached to the one logger.
class LogFixture : public ::testing::Test {
protected:
    // The logger outlives a single test, so a handler left behind would receive the records of the
    // next one and break its counts.
    void TearDown() override {
        for (const auto& h : LOG().handlers()) LOG().remove_handler(h);
    }
};

// Lines reach the files on the writer thread: a test reads what was logged
// before it after a flush.
QByteArray read_all(const QString& path) {
    plx_log::flush();
    return TempTree::read(path);
}

// ---- line formats --------------------------------------------------------------

TEST(LogLine, ApplicationAndDebugFormats) {
    EXPECT_EQ(format_line(record("hello"), LineFormat::App), QByteArray("2026-03-01 14:05:09,123  INFO  hello\n"));
    // The debug format puts a dot before the milliseconds and pads the level to eight characters,
    // the length of CRITICAL, so the bracketed origin starts in the same column at both levels.
    EXPECT_EQ(format_line(record("hello"), LineFormat::Debug),
              QByteArray("2026-03-01 14:05:09.123  INFO      [setup_file_logging:21]  hello\n"));
    EXPECT_EQ(format_line(record("x", Level::Critical, "run", 7), LineFormat::Debug),
              QByteArray("2026-03-01 14:05:09.123  CRITICAL  [run:7]  x\n"));
}

TEST(LogLine, LoneSurrogatesAreEscapedAndPairsEncoded) {
    QString name = QStringLiteral("photo_");
    name += QChar(0xDC80);                     // from an undecodable file name
    name += QStringLiteral("_é_");
    name += QString::fromUcs4(U"\U0001F600");   // a proper pair
    name += QChar(0xD800);                     // a high half at the very end
    EXPECT_EQ(encode_escaped(name), QByteArray("photo_\\udc80_\xC3\xA9_\xF0\x9F\x98\x80\\ud800"));
    EXPECT_TRUE(format_line(record(name), LineFormat::App).endsWith("\\ud800\n"));
}

TEST(LogLine, ExceptionFollowsOnTheNextLines) {
    Record r = record("saving failed", Level::Error);
    r.exception = QStringLiteral("std::runtime_error: disk gone\nStack…");
    // The record ends in exactly one newline although the exception text has none of its own, and
    // the non-ASCII ellipsis in that text is encoded like the message.
    EXPECT_EQ(format_line(r, LineFormat::App),
              QByteArray("2026-03-01 14:05:09,123  ERROR  saving failed\nstd::runtime_error: disk gone\nStack\xE2\x80\xA6\n"));
}

// ---- rotation ------------------------------------------------------------------

// Fails every rename while `failing` is set, and counts the attempts.
class FlakyFileSystem : public RolloverFileSystem {
public:
    bool failing = true;
    int renames = 0;
    bool rename(const QString& from, const QString& to) override {
        ++renames;
        return failing ? false : RolloverFileSystem::rename(from, to);
    }
};

QStringList lines_of(const QString& path) {
    // The text ends in a newline, so a plain split would give an extra empty entry; skipping empty
    // parts makes the list size equal the number of lines.
    QStringList out = QString::fromUtf8(read_all(path)).split(u'\n', Qt::SkipEmptyParts);
    return out;
}

TEST(Rotation, RollsAtTheLimitKeepingItsBackups) {
    TempTree tree;
    const QString path = tree.path(QStringLiteral("logs/app.log"));
    QDir().mkpath(tree.path("logs"));
    // The limit is 200 bytes with two backups. A line here takes 42 bytes, so a file below the
    // limit holds at most four of the forty records, and the three files together at most twelve.
    auto handler = RotatingFileHandler::open({path, Level::Debug, LineFormat::App, 200, 2, {}, nullptr, nullptr});
    ASSERT_TRUE(handler);
    for (int i = 0; i < 40; ++i) handler->publish(record(QStringLiteral("record %1").arg(i, 3, 10, QChar(u'0'))));
    handler->close();
    for (const QString& p : {path, path + ".1", path + ".2"}) {
        ASSERT_TRUE(QFileInfo::exists(p)) << p.toStdString();
        // The size is below the limit because the handler rolls before a record that would not
        // fit, not after it.
        EXPECT_LT(QFileInfo(p).size(), 200) << p.toStdString();
        EXPECT_EQ(QFileInfo(p).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(path + ".3"));
    // The newest records in the log, older ones in .1, then .2, with no gap.
    const QStringList all = lines_of(path + ".2") + lines_of(path + ".1") + lines_of(path);
    ASSERT_FALSE(all.isEmpty());
    EXPECT_TRUE(all.back().endsWith(QStringLiteral("record 039")));
    // Numbers are padded to three digits, so the last three characters are the record number.
    // Counting up from the oldest one left shows both a gap and a wrong order between the files.
    const int first = all.front().right(3).toInt();
    for (int i = 0; i < all.size(); ++i) EXPECT_TRUE(all[i].endsWith(QStringLiteral("record %1").arg(first + i, 3, 10, QChar(u'0'))));
}

TEST(Rotation, OversizedRecordIntoAnEmptyFileIsWrittenWithoutRolling) {
    TempTree tree;
    const QString path = tree.path(QStringLiteral("a.log"));
    auto handler = RotatingFileHandler::open({path, Level::Debug, LineFormat::App, 50, 2, {}, nullptr, nullptr});
    ASSERT_TRUE(handler);
    // The line is 332 bytes against a limit of 50, so it would not fit after a rollover either;
    // rolling an empty file would only use up a backup.
    handler->publish(record(QString(300, u'x')));
    handler->close();
    EXPECT_FALSE(QFileInfo::exists(path + ".1"));
    EXPECT_GT(QFileInfo(path).size(), 300);
}

TEST(Rotation, FailedRolloverKeepsWritingAndBacksOff) {
    TempTree tree;
    const QString path = tree.path(QStringLiteral("app.log"));
    auto fs = std::make_shared<FlakyFileSystem>();
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The clock is a lambda that reads now by reference, so the test can let the pause run out
    // without waiting. It must flush before changing now or the failing flag, as the writer may
    // still be working on earlier records.
    auto handler = RotatingFileHandler::open(
        {path, Level::Debug, LineFormat::App, 300, 2, {}, fs, [&] { return now; }});
    ASSERT_TRUE(handler);
    for (int i = 0; i < 30; ++i) handler->publish(record(QStringLiteral("r%1").arg(i)));
    plx_log::flush();
    // The thirty lines come to about 1000 bytes, so most of them find the file past its limit of
    // 300. A single rename shows that the later ones did not try again.
    EXPECT_EQ(fs->renames, 1);   // one attempt, then the pause
    EXPECT_EQ(handler->no_rollover_until(), now + ROLLOVER_BACKOFF);
    EXPECT_GT(QFileInfo(path).size(), 300);
    EXPECT_EQ(lines_of(path).size(), 30);   // nothing lost

    now += std::chrono::seconds(29);
    handler->publish(record(QStringLiteral("still paused")));
    plx_log::flush();
    EXPECT_EQ(fs->renames, 1);
    // Now 31 seconds after the failure: the first step of 29 seconds was still inside the pause,
    // this one is past it.
    now += std::chrono::seconds(2);
    fs->failing = false;
    handler->publish(record(QStringLiteral("after the pause")));
    handler->close();
    // The backup holds the thirty records and the one written during the pause. The record that
    // set off the rollover is alone in the new file.
    EXPECT_EQ(lines_of(path + ".1").size(), 31);
    EXPECT_TRUE(lines_of(path).back().endsWith(QStringLiteral("after the pause")));
    EXPECT_EQ(lines_of(path).size(), 1);
}

TEST(Rotation, ManyThreadsLoseAndInterleaveNothing) {
    TempTree tree;
    const QString path = tree.path(QStringLiteral("debug.log"));
    // The 16000 lines of nearly 90 bytes come to about 1.4 MB, or some 22 files of 64 KiB. Sixty
    // backups are more than enough, so rotation drops no record and a missing line means a lost
    // one.
    auto handler = RotatingFileHandler::open({path, Level::Debug, LineFormat::Debug, 64 * 1024, 60, {}, nullptr, nullptr});
    ASSERT_TRUE(handler);
    constexpr int THREADS = 8, EACH = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i)
                handler->publish(record(QStringLiteral("t%1 n%2 %3").arg(t).arg(i).arg(QString(20, QChar(u'a' + t)))));
        });
    for (auto& th : threads) th.join();
    handler->close();
    // Anchored at both ends, so two records mixed into one line, or a line cut in half by a
    // rollover, fail to match.
    static const QRegularExpression WHOLE_LINE(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  INFO      \\[setup_file_logging:21\\]  t(\\d) n(\\d+) ([a-h]+)$"));
    QSet<QString> seen;
    int files = 0;
    for (int i = 0; i <= 60; ++i) {
        const QString p = i == 0 ? path : path + u'.' + QString::number(i);
        if (!QFileInfo::exists(p)) continue;
        ++files;
        EXPECT_LE(QFileInfo(p).size(), 64 * 1024);
        for (const QString& line : lines_of(p)) {
            const auto m = WHOLE_LINE.match(line);
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            // The filler letter follows from the thread number, for example t3 goes with twenty
            // times d, so text from another thread's record is noticed even where the line still
            // has the right shape.
            EXPECT_EQ(m.captured(3), QString(20, QChar(u'a' + m.captured(1).toInt()))) << line.toStdString();
            seen.insert(m.captured(0));
        }
    }
    EXPECT_GT(files, 10);
    EXPECT_EQ(seen.size(), THREADS * EACH);
}

// ---- attaching the files -------------------------------------------------------

TEST_F(LogFixture, SetupTwiceAttachesEachFileOnce) {
    TempTree tree;
    const QString app = tree.path(QStringLiteral("home/.plovex.log"));
    const QString debug = tree.path(QStringLiteral("home/.plovex_debug.log"));
    EXPECT_FALSE(file_logging_attached());
    // The first value of the pair stands for the application log, the second for the debug log.
    EXPECT_EQ(setup_file_logging(app, debug), std::make_pair(true, true));
    EXPECT_EQ(setup_file_logging(app, debug), std::make_pair(true, true));
    // The second call with the same paths still reports success but must not add handlers, or each
    // record would be written twice.
    EXPECT_EQ(LOG().handlers().size(), 2u);
    EXPECT_TRUE(file_logging_attached());

    PLX_DEBUG("[test] detail %1", 5);
    PLX_INFO("[test] summary %1", QStringLiteral("done"));
    const QStringList app_lines = lines_of(app), debug_lines = lines_of(debug);
    ASSERT_EQ(app_lines.size(), 1);
    EXPECT_TRUE(app_lines[0].endsWith(QStringLiteral("  INFO  [test] summary done")));
    ASSERT_EQ(debug_lines.size(), 2);
    // TestBody is the method that GoogleTest generates for a test, so it is the function name the
    // macro records here.
    EXPECT_TRUE(debug_lines[0].contains(QStringLiteral("  DEBUG     [TestBody:")));
    EXPECT_TRUE(debug_lines[0].endsWith(QStringLiteral("]  [test] detail 5")));
    for (const QString& p : {app, debug})
        EXPECT_EQ(QFileInfo(p).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    // Another data home: the old handlers go, the new ones come.
    const QString app2 = tree.path(QStringLiteral("other/.plovex.log"));
    EXPECT_EQ(setup_file_logging(app2, tree.path(QStringLiteral("other/.plovex_debug.log"))), std::make_pair(true, true));
    EXPECT_EQ(LOG().handlers().size(), 2u);
    PLX_INFO("moved");
    // The count is still one: the record logged after the move went to the new file alone.
    EXPECT_EQ(lines_of(app).size(), 1);
    EXPECT_EQ(lines_of(app2).size(), 1);
}

TEST_F(LogFixture, DataHomeFilesByDefault) {
    EXPECT_EQ(setup_file_logging(), std::make_pair(true, true));
    PLX_INFO("[test] into the data home");
    // Just the last line is compared, so lines already in the data home from earlier logging do no
    // harm.
    EXPECT_TRUE(lines_of(plx_const::APP_LOG_PATH()).back().endsWith(QStringLiteral("[test] into the data home")));
    EXPECT_TRUE(QFileInfo::exists(plx_const::DEBUG_LOG_PATH()));
    EXPECT_TRUE(plx_const::APP_LOG_PATH().startsWith(QString::fromLocal8Bit(qgetenv("PLX_HOME"))));
}

TEST_F(LogFixture, UnopenableFilesAreReportedNotRaised) {
    TempTree tree;
    // A regular file used as a folder: no path below it can be opened, whatever the user's
    // permissions are.
    const QString blocker = tree.write(QStringLiteral("not_a_folder"), "x");
    const QString app = tree.path(QStringLiteral("home/.plovex.log"));
    EXPECT_EQ(setup_file_logging(blocker + "/a.log", blocker + "/d.log"), std::make_pair(false, false));
    EXPECT_FALSE(file_logging_attached());
    // With one file open there is somewhere to report the other. The application log gets a single
    // warning with the path, and the earlier call, where both failed, leaves no line in it.
    EXPECT_EQ(setup_file_logging(app, blocker + "/d.log"), std::make_pair(true, false));
    const QStringList lines = lines_of(app);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("WARNING  could not open the debug log at ") + blocker +
                                  QStringLiteral("/d.log — detailed diagnostics are unavailable this session")));
}

TEST_F(LogFixture, ExceptionIsLoggedWithItsDescription) {
    TempTree tree;
    const QString debug = tree.path(QStringLiteral(".plovex_debug.log"));
    setup_file_logging(tree.path(QStringLiteral(".plovex.log")), debug);
    try {
        try {
            throw std::invalid_argument("bad header");
        } catch (...) {
            // Wraps the exception being handled inside the new one, so the log has to follow the
            // chain to reach the bad header message.
            std::throw_with_nested(std::runtime_error("cannot open store"));
        }
    } catch (const std::exception&) {
        // The macro is given no exception object, so it has to run inside the catch block, while
        // the exception is still the current one.
        PLX_EXCEPTION("[cache] opening %1 failed", QStringLiteral("x.db"));
    }
    const QString text = QString::fromUtf8(read_all(debug));
    EXPECT_TRUE(text.contains(QStringLiteral("ERROR     [TestBody:")));
    EXPECT_TRUE(text.contains(QStringLiteral("[cache] opening x.db failed\n")));
    // Checked without a type name, because throw_with_nested throws an unspecified type derived
    // from runtime_error.
    EXPECT_TRUE(text.contains(QStringLiteral(": cannot open store\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("std::invalid_argument: bad header")));
    EXPECT_TRUE(text.contains(QStringLiteral("Stack of the handler")));
}

TEST_F(LogFixture, LevelsNoHandlerWantsCostNoFormatting) {
    int conversions = 0;
    PLX_DEBUG("[test] %1", plx_test::Costly{&conversions});   // silent: nothing attached
    EXPECT_EQ(conversions, 0);
    TempTree tree;
    // The one handler asks for Warning and above, so the level check can turn the Info record away
    // before its argument is converted.
    attach_log_file(LOG(), {tree.path("w.log"), Level::Warning, LineFormat::App, 0, 0, {}, nullptr, nullptr});
    PLX_INFO("[test] %1", plx_test::Costly{&conversions});
    EXPECT_EQ(conversions, 0);
    PLX_WARNING("[test] %1", plx_test::Costly{&conversions});
    EXPECT_EQ(conversions, 1);
}

TEST_F(LogFixture, BothFilesRollAtTheirSizesWithTheirBackups) {
    TempTree tree;
    const QString app = tree.path(QStringLiteral(".plovex.log"));
    const QString debug = tree.path(QStringLiteral(".plovex_debug.log"));
    ASSERT_EQ(setup_file_logging(app, debug), std::make_pair(true, true));
    const QString filler(1000, u'z');
    for (int i = 0; i < 9000; ++i) PLX_INFO("[test] %1 %2", i, filler);   // about 9 MB into each
    plx_log::flush();
    struct Case { QString path; qint64 limit; int backups; };
    // The limits are 512 KiB and 2 MiB. The debug log and its three backups hold at most 8 MiB,
    // less than the roughly 9 MB logged, so the backups in both sets have all been filled by a
    // rollover.
    for (const Case& c : {Case{app, 524288, 2}, Case{debug, 2097152, 3}}) {
        for (int i = 1; i <= c.backups; ++i) {
            const QString backup = c.path + u'.' + QString::number(i);
            ASSERT_TRUE(QFileInfo::exists(backup)) << backup.toStdString();
            EXPECT_LE(QFileInfo(backup).size(), c.limit);
            // A line is a little over 1000 bytes, so a file that rolled because the next record
            // did not fit is less than 1100 bytes short of its limit.
            EXPECT_GT(QFileInfo(backup).size(), c.limit - 1100);   // filled up to the record that did not fit
        }
        EXPECT_FALSE(QFileInfo::exists(c.path + u'.' + QString::number(c.backups + 1)));
        EXPECT_TRUE(lines_of(c.path).back().endsWith(QStringLiteral("[test] 8999 ") + filler));
    }
}

// ---- the writer thread ---------------------------------------------------------

struct CountingHandler : Handler {
    Level level() const override { return Level::Debug; }
    void publish(const Record&) override { ++count; }
    std::atomic<long> count{0};
};

// Records go out while the handler list changes under them: every record
// reaches the handler that stayed, and nothing races (the TSan build checks).
TEST_F(LogFixture, HandlersChangeWhileThreadsLog) {
    const auto steady = std::make_shared<CountingHandler>();
    LOG().add_handler(steady);
    std::atomic_bool stop{false};
    std::atomic<long> logged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!stop.load()) {
                PLX_DEBUG("[test] %1", 1);
                // Counted after the macro returns, and stop is checked only between records, so
                // after the joins the total covers all the records sent.
                ++logged;
            }
        });
    for (int i = 0; i < 200; ++i) {
        // A new handler in each round, added and removed while the four threads are logging, so
        // the list changes under them 400 times.
        const auto passing = std::make_shared<CountingHandler>();
        LOG().add_handler(passing);
        LOG().remove_handler(passing);
    }
    stop = true;
    for (auto& t : threads) t.join();
    // Compared straight after the joins without a flush: the test relies on publish having been
    // called by the time the macro returns.
    EXPECT_EQ(steady->count.load(), logged.load());
}

// Releases the writer even when an assertion leaves the test early.
struct WriterHold {
    // The hold applies to the whole process, so flush() must not be called while one is alive: it
    // would wait for a writer that is not allowed to work.
    WriterHold() { detail::hold_writer_for_tests(true); }
    ~WriterHold() { detail::hold_writer_for_tests(false); }
};

TEST_F(LogFixture, AFullQueueMakesTheLoggerWaitAndLosesNothing) {
    TempTree tree;
    const QString debug = tree.path(QStringLiteral(".plovex_debug.log"));
    ASSERT_EQ(setup_file_logging(tree.path(QStringLiteral(".plovex.log")), debug), std::make_pair(true, true));
    const QString filler(200, u'q');
    constexpr int LINES = 3000;   // about 750 kB: three times what one thread's part of the queue holds
    std::atomic<int> logged{0};
    // Declared outside the block so that it can be joined after the hold has ended. Joining inside
    // would hang, because the producer waits for room that only the writer can make.
    std::thread producer;
    flush();   // an empty queue to start from
    {
        WriterHold hold;
        producer = std::thread([&] {
            for (int i = 0; i < LINES; ++i) {
                PLX_DEBUG("[test] %1 %2", i, filler);
                ++logged;
            }
        });
        while (detail::queued_bytes_for_tests() + 400 < detail::SHARD_BYTES) std::this_thread::yield();
        // The loop above stops when less than 400 bytes of room are left rather than none, because
        // a line of some 260 bytes may not fit into the remainder and the queue then never reaches
        // its exact limit.
        EXPECT_LT(logged.load(), LINES);   // waiting for room, not dropping
        EXPECT_LE(detail::queued_bytes_for_tests(), detail::SHARD_BYTES);
    }
    producer.join();
    QSet<int> seen;
    for (const QString& p : {debug + QStringLiteral(".1"), debug})
        for (const QString& line : lines_of(p)) seen.insert(line.section(u' ', -2, -2).toInt());
    EXPECT_EQ(seen.size(), LINES);
}

// The emergency writer cannot count on the writer thread (it may be the one
// in trouble, or stuck on a hung disk): it writes the queue itself.
TEST_F(LogFixture, EmergencyFlushWritesPastAStuckWriter) {
    TempTree tree;
    const QString debug = tree.path(QStringLiteral(".plovex_debug.log"));
    ASSERT_EQ(setup_file_logging(tree.path(QStringLiteral(".plovex.log")), debug), std::make_pair(true, true));
    // Declared after the tree, so it is destroyed first and the writer is released before the
    // temporary files go.
    WriterHold hold;
    for (int i = 0; i < 50; ++i) PLX_DEBUG("[test] before the failure %1", i);
    // True must mean that the queue has been written out, since the file is read directly on the
    // next line.
    EXPECT_TRUE(flush_for_emergency(std::chrono::milliseconds(20)));
    const QString text = QString::fromUtf8(TempTree::read(debug));   // no flush: the writer is held
    EXPECT_EQ(text.count(QStringLiteral("[test] before the failure")), 50);
    // The newline after 49 shows that the last record was written whole.
    EXPECT_TRUE(text.contains(QStringLiteral("before the failure 49\n")));
}

// ---- nothing is lost when the process ends ---------------------------------------

constexpr int CHILD_THREADS = 8, CHILD_EACH = 4000;
constexpr int CHILD_TAIL = 1000;   // fits in one thread's part of the queue

PLX_CHILD_BODY(log_from_threads_then_return) {
    // 90 is returned when the setup fails, so the parent can tell that from a crash or from lost
    // lines.
    if (setup_file_logging(args.value(0), args.value(1)) != std::make_pair(true, true)) return 90;
    std::vector<std::thread> threads;
    for (int t = 0; t < CHILD_THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < CHILD_EACH; ++i) PLX_DEBUG("[test] t%1 n%2", t, i);
        });
    for (auto& th : threads) th.join();
    // The last lines stay queued however fast the writer is: only the
    // drain at exit can write them. (Flushed first, so that they fit in the
    // queue while the writer is held.)
    flush();
    detail::hold_writer_for_tests(true);
    // These lines carry the number after the last real thread, 8, which gives them a counter of
    // their own in the parent's check.
    for (int i = 0; i < CHILD_TAIL; ++i) PLX_DEBUG("[test] t%1 n%2", CHILD_THREADS, i);
    return 0;
}

TEST(LogAcrossExit, EveryLineOfManyThreadsIsInTheFilesAfterANormalExit) {
    TempTree tree;
    const QString app = tree.path(QStringLiteral(".plovex.log"));
    const QString debug = tree.path(QStringLiteral(".plovex_debug.log"));
    const plx_test::ChildResult r = plx_test::run_child("log_from_threads_then_return", {app, debug});
    ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
    static const QRegularExpression LINE(QStringLiteral("\\[test\\] t(\\d+) n(\\d+)$"));
    // One more slot than there are threads, for the tail that the child's main thread logs under
    // number 8.
    std::vector<int> next(CHILD_THREADS + 1, 0);   // each thread's lines in the order it logged them
    // The highest backup number is the oldest file, so counting down to 0, the log itself, reads
    // the lines in the order they were written.
    for (int backup = DEBUG_LOG_BACKUPS; backup >= 0; --backup) {
        const QString p = backup ? debug + u'.' + QString::number(backup) : debug;
        if (!QFileInfo::exists(p)) continue;
        for (const QString& line : lines_of(p)) {
            const auto m = LINE.match(line);
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            const int t = m.captured(1).toInt();
            // One comparison catches loss, repetition and reordering: after n3 of a thread next is
            // 4, so n5 or a second n3 fails. The first line has to be n0, so rotation must not
            // have dropped any of the 33000 lines.
            ASSERT_EQ(m.captured(2).toInt(), next[std::size_t(t)]) << "thread " << t;
            ++next[std::size_t(t)];
        }
    }
    for (int t = 0; t < CHILD_THREADS; ++t) EXPECT_EQ(next[std::size_t(t)], CHILD_EACH) << "thread " << t;
    EXPECT_EQ(next[CHILD_THREADS], CHILD_TAIL);
    EXPECT_TRUE(lines_of(app).isEmpty());   // debug lines only
}

// Shared start of the three bodies below. A result other than 0 is the exit code the child should
// end with.
int log_steps_then(const QStringList& args) {
    if (setup_file_logging(args.value(0), args.value(1)) != std::make_pair(true, true)) return 90;
    for (int i = 0; i < 200; ++i) PLX_DEBUG("[test] step %1", i);
    return 0;
}

PLX_CHILD_BODY(critical_then_hard_exit) {
    if (const int failed = log_steps_then(args)) return failed;
    // _exit skips static destructors and exit handlers, so no drain at exit can help. Logging at
    // Critical must itself get this line and the 200 before it into the files before the macro
    // returns.
    PLX_CRITICAL("[test] giving up");
    ::_exit(7);
}

PLX_CHILD_BODY(flush_then_hard_exit) {
    if (const int failed = log_steps_then(args)) return failed;
    PLX_INFO("[test] giving up");
    // An Info record does not force the queue out, so the explicit flush is what brings the lines
    // to the file before the hard exit.
    flush();
    ::_exit(7);
}

PLX_CHILD_BODY(emergency_flush_then_hard_exit) {
    if (const int failed = log_steps_then(args)) return failed;
    detail::hold_writer_for_tests(true);   // as if the writer were stuck
    PLX_INFO("[test] giving up");
    // 91 tells the parent that the emergency flush reported failure, as opposed to 90 for a failed
    // setup and 7 for the expected end.
    if (!flush_for_emergency(std::chrono::milliseconds(50))) return 91;
    ::_exit(7);
}

TEST(LogAcrossExit, HardExitAfterCriticalFlushOrEmergencyFindsEveryLine) {
    for (const char* body : {"critical_then_hard_exit", "flush_then_hard_exit", "emergency_flush_then_hard_exit"}) {
        SCOPED_TRACE(body);
        TempTree tree;
        const QString app = tree.path(QStringLiteral(".plovex.log"));
        const QString debug = tree.path(QStringLiteral(".plovex_debug.log"));
        const plx_test::ChildResult r = plx_test::run_child(body, {app, debug});
        ASSERT_TRUE(r.exited_with(7)) << r.output.toStdString();
        const QStringList debug_lines = lines_of(debug);
        // The 200 steps and the closing line. Checking positions 199 and 200 shows that the last
        // record also came last in the file.
        ASSERT_EQ(debug_lines.size(), 201);
        EXPECT_TRUE(debug_lines[199].endsWith(QStringLiteral("[test] step 199")));
        EXPECT_TRUE(debug_lines[200].endsWith(QStringLiteral("[test] giving up")));
        const QStringList app_lines = lines_of(app);
        ASSERT_EQ(app_lines.size(), 1);
        EXPECT_TRUE(app_lines[0].endsWith(QStringLiteral("[test] giving up")));
    }
}

// ---- per-file trouble ------------------------------------------------------------

struct CaptureHandler : Handler {
    Level level() const override { return Level::Debug; }
    void publish(const Record& r) override {
        // publish is called from the four threads of the test below, and a QStringList must not be
        // changed by two threads at once. The list is read without the lock once they have been
        // joined.
        std::lock_guard guard(lock);
        lines << QString::fromLatin1(level_name(r.level)) + u' ' + r.message;
    }
    std::mutex lock;
    QStringList lines;
};

TEST_F(LogFixture, TroubleLogsTheFirstFewOfEachKindThenOneCountLine) {
    const auto capture = std::make_shared<CaptureHandler>();
    LOG().add_handler(capture);
    int conversions = 0;
    {
        // Lets two records of each kind through. Its destructor writes the count lines, so the
        // block has to end before the captured lines are read.
        TroubleLog trouble(2);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)   // 4 × 3 unreadable files, from several threads
            threads.emplace_back([&trouble] {
                for (int i = 0; i < 3; ++i)
                    PLX_TROUBLE(trouble, Level::Warning, "[walk] unreadable", "[walk] unreadable: %1", i);
            });
        for (auto& t : threads) t.join();
        // The third argument names the kind that is counted and the fourth is the message format,
        // so messages with different values still share one count.
        PLX_TROUBLE(trouble, Level::Info, "[walk] odd name", "[walk] odd name: %1", plx_test::Costly{&conversions});
        for (int i = 0; i < 5; ++i)
            PLX_TROUBLE(trouble, Level::Debug, "[walk] vanished", "[walk] vanished: %1", plx_test::Costly{&conversions});
        EXPECT_EQ(trouble.count("[walk] unreadable"), 12);
    }   // the end of the walk
    // One conversion for the odd name and two for the vanished files; the other three of those
    // five were counted without being formatted.
    EXPECT_EQ(conversions, 3);   // records past the first few are not even formatted
    QStringList lines = capture->lines;
    // Two unreadable, one odd name, two vanished and two count lines make seven. The odd name
    // stayed within its limit and so gets no count line.
    ASSERT_EQ(lines.size(), 7);
    // Which of the four threads comes first is not fixed, so just the start of the text can be
    // compared.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("WARNING [walk] unreadable: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("WARNING [walk] unreadable: ")));
    EXPECT_EQ(lines[2], QStringLiteral("INFO [walk] odd name: costly"));
    EXPECT_EQ(lines[3], QStringLiteral("DEBUG [walk] vanished: costly"));
    EXPECT_EQ(lines[4], QStringLiteral("DEBUG [walk] vanished: costly"));
    // 12 counted less the 2 logged leaves 10, and the count line keeps the level of its kind.
    EXPECT_EQ(lines[5], QStringLiteral("WARNING [walk] unreadable: \u2026 10 more not logged"));
    EXPECT_EQ(lines[6], QStringLiteral("DEBUG [walk] vanished: \u2026 3 more not logged"));
}

// ---- build identity ------------------------------------------------------------

TEST(BuildIdentity, PartsInOrder) {
    IdentityParts parts;
    parts.version = QStringLiteral("1.0.0");
    parts.platform = QStringLiteral("Linux-6.1");
    parts.toolchain = QStringLiteral("GCC 12.2.0");
    parts.qt_version = QStringLiteral("6.4.2");
    // Given in the opposite order to the expected text: the flags lose their HAS_ prefix, are
    // lower-cased and sorted.
    parts.true_flags = {QStringLiteral("HAS_SQLCIPHER"), QStringLiteral("HAS_ARRAYS")};
    parts.cache_encrypted = true;
    EXPECT_EQ(compose_identity(parts),
              QStringLiteral("Quobrix 1.0.0 \u00B7 frozen=False \u00B7 Linux-6.1 \u00B7 GCC 12.2.0 \u00B7 Qt 6.4.2 \u00B7 "
                             "has: arrays,sqlcipher \u00B7 cache encrypted=True"));
    // What is missing shows up in different ways: the version becomes a question mark, the short
    // platform name steps in, the Qt part is left out and an empty flag list becomes a dash.
    IdentityParts bare;
    bare.short_platform = QStringLiteral("Linux");
    bare.toolchain = QStringLiteral("GCC 12.2.0");
    bare.cache_encrypted = false;
    EXPECT_EQ(compose_identity(bare), QStringLiteral("Quobrix ? \u00B7 frozen=False \u00B7 Linux \u00B7 GCC 12.2.0 \u00B7 "
                                                     "has: - \u00B7 cache encrypted=False"));
    // Before anything asked the image decoders, the flags they decide are
    // named as such rather than left out as false.
    parts.unprobed_flags = {QStringLiteral("HAS_JXL"), QStringLiteral("HAS_HEIF")};
    EXPECT_EQ(compose_identity(parts),
              QStringLiteral("Quobrix 1.0.0 \u00B7 frozen=False \u00B7 Linux-6.1 \u00B7 GCC 12.2.0 \u00B7 Qt 6.4.2 \u00B7 "
                             "has: arrays,sqlcipher (not probed: heif,jxl) \u00B7 cache encrypted=True"));
}

TEST(BuildIdentity, ThisBuild) {
    const QString id = build_identity();
    EXPECT_TRUE(id.startsWith(QStringLiteral("Quobrix 1.0.0 \u00B7 frozen=False \u00B7 "))) << id.toStdString();
    EXPECT_TRUE(id.contains(QStringLiteral(" \u00B7 Qt 6.")));
    EXPECT_TRUE(id.contains(QStringLiteral(" \u00B7 has: ")));
    // The reader tells whether the cache is on its fallback, the opposite of encrypted, so true
    // has to come out as encrypted=False.
    set_cache_fallback_reader([] { return std::optional<bool>(true); });
    EXPECT_TRUE(build_identity().endsWith(QStringLiteral("cache encrypted=False")));
    // An empty optional means not known, and the part about the cache is then left out instead of
    // being shown as False.
    set_cache_fallback_reader([] { return std::optional<bool>(); });
    EXPECT_FALSE(build_identity().contains(QStringLiteral("cache encrypted")));
    // The reader stays set after the test, so it is cleared here for whatever asks for the
    // identity next.
    set_cache_fallback_reader({});
}

}  // namespace
