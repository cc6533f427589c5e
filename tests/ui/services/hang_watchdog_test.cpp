/*
 * Tests the tools that explain a slow or stuck program: the hang watchdog, thread stack sampling,
 * the scoped timer and the hard exit. The watchdog compares the time of the last beat with its
 * clock at each tick, logs a stall with stacks once, and keeps its length until take_hang collects
 * it. Most of its tests drive clock and ticks by hand, so no real waiting is involved; one runs
 * the real thread. The hard exit ends its process, so it runs in a child whose output and log are
 * examined afterwards.
 */
#include "core/log_file.h"
#include "platform/thread_name.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "ui/log_capture.h"
#include "ui/services/hang_watchdog.h"
#include "ui/services/ui_numbers.h"

#include <QDir>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace plx_ui;
using plx_log::Level;

namespace {

// A watchdog the test ticks by hand, on a clock the test moves.
struct Watched {
    double t = 0.0;
    bool application = true;
    int stack_dumps = 0;
    HangWatchdog dog{HangWatchdog::Setup{
        .clock = [this] { return t; },
        .application_exists = [this] { return application; },
        .stacks =
            [this] {
                ++stack_dumps;
                return std::vector<ThreadStack>{{1, "plovex", true, "  #0 0x1 main"},
                                                {7, "plx-scan", true, "  #0 0x2 scan"}};
            },
        .start_thread = false}};

    void tick_at(double at) {
        t = at;
        dog.tick();
    }
    void beat_at(double at) {
        t = at;
        dog.beat();
    }
};

}  // namespace

TEST(HangWatchdog, ALongStallIsLoggedOnceWithStacksAndReported) {
    plx_test::LogCapture log;
    Watched w;
    w.dog.arm();
    // Arming at 0 counts as the first sign of life, and silence equal to the threshold is already
    // a stall. The tick at 8.0 adds a progress line but no second set of stacks.
    w.tick_at(4.0);    // silent for 4 s: a stall
    w.tick_at(8.0);    // the same stall
    w.beat_at(10.0);   // the GUI thread runs again
    w.tick_at(12.0);
    EXPECT_EQ(log->at(Level::Warning),
              QStringList({"HANG DETECTED — main thread silent for 4.0s  (threshold=4.0s)",
                           "  Thread 'plovex' (id=1):\n  #0 0x1 main", "  Thread 'plx-scan' (id=7):\n  #0 0x2 scan",
                           "  …still hung — 8.0s and counting"}));
    EXPECT_EQ(w.stack_dumps, 1);
    // Taking the hang also clears it, so the same stall is reported to the user once; the next
    // call gives 0.0.
    const double worst = w.dog.take_hang();
    EXPECT_GE(worst, HANG_NOTICE_SECS);   // the window warns the user
    EXPECT_EQ(w.dog.take_hang(), 0.0);
}

TEST(HangWatchdog, AShortStallIsLoggedButNotWorthTelling) {
    plx_test::LogCapture log;
    Watched w;
    w.dog.arm();
    w.tick_at(4.5);
    w.beat_at(5.0);
    // Only 3.5 s after the beat at 5.0, so this tick starts no new stall.
    w.tick_at(8.5);
    EXPECT_EQ(log->at(Level::Warning).size(), 3);   // the stall and two stacks
    EXPECT_LT(w.dog.take_hang(), HANG_NOTICE_SECS);
}

TEST(HangWatchdog, QuietWhenSuspendedUnarmedDisarmedOrWithoutAnApplication) {
    plx_test::LogCapture log;
    {
        // An hour of sleep between two ticks is not a stall.
        Watched w;
        w.dog.arm();
        w.beat_at(3.9);
        w.tick_at(4.0);
        // The beat is 3,600.1 s old here, but so much time since the previous tick means the
        // watchdog was not running either. The ticks 4 s apart in the other tests do count as
        // silence.
        w.tick_at(3604.0);
        w.beat_at(3604.2);
        w.tick_at(3608.0);
        EXPECT_EQ(w.dog.take_hang(), 0.0);
    }
    {
        Watched w;   // never armed or beaten
        for (double at : {4.0, 8.0, 12.0}) w.tick_at(at);
        EXPECT_EQ(w.dog.take_hang(), 0.0);
    }
    {
        Watched w;
        w.dog.arm();
        w.dog.disarm();   // the main window is gone
        for (double at : {4.0, 8.0, 12.0}) w.tick_at(at);
        EXPECT_EQ(w.dog.take_hang(), 0.0);
    }
    {
        Watched w;
        w.application = false;
        w.dog.arm();
        for (double at : {4.0, 8.0}) w.tick_at(at);
        EXPECT_EQ(w.dog.take_hang(), 0.0);
    }
    // Checked before the last case, which does log a stall.
    EXPECT_TRUE(log->messages().isEmpty()) << log->messages().join('\n').toStdString();

    // A beat after disarm watches again.
    Watched w;
    w.dog.arm();
    w.dog.disarm();
    for (double at : {4.0, 8.0, 12.0}) w.tick_at(at);
    // Silence is counted from this beat: 16 - 12 gives 4.0, where counting from the arming at 0
    // would give 16. The stall is still going on when take_hang reads it.
    w.beat_at(12.0);
    w.tick_at(16.0);
    EXPECT_EQ(w.dog.take_hang(), 4.0);
}

TEST(HangWatchdog, ItsThreadSleepsTicksAndStops) {
    plx_test::LogCapture log;
    std::atomic<double> t{0.0};
    QSemaphore ticks;
    std::atomic<bool> stopping{false};
    std::mutex seen_lock;
    QString thread_name;
    double slept = 0.0;
    {
        HangWatchdog dog(HangWatchdog::Setup{
            .clock = [&] { return t.load(); },
            .sleep =
                [&](double seconds) {
                    {
                        std::lock_guard g(seen_lock);
                        thread_name = plx_platform::current_thread_name();
                        slept = seconds;
                    }
                    // Waits in steps of 10 ms so that stopping is noticed. Without that check the
                    // callback would go on waiting for a permit that never comes.
                    while (!ticks.tryAcquire(1, 10))
                        if (stopping.load()) return;
                },
            .application_exists = [] { return true; },
            .stacks = [] { return std::vector<ThreadStack>{}; }});
        dog.arm();
        // The clock moves before the permit is given. The other way round, the single permitted
        // tick could still read 0.0 and find no stall.
        t.store(4.0);
        ticks.release();
        // Waits for the thread's tick without timing it.
        for (int i = 0; i < 10'000 && log->at(Level::Warning).isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopping.store(true);
    }
    EXPECT_EQ(log->at(Level::Warning), QStringList({"HANG DETECTED — main thread silent for 4.0s  (threshold=4.0s)"}));
    std::lock_guard g(seen_lock);
    EXPECT_EQ(thread_name, "HangWatchdog");
    EXPECT_EQ(slept, HANG_THRESHOLD);
}

TEST(HangWatchdog, TheProcessHasNoneUntilTheWindowRoadStartsIt) { EXPECT_EQ(watchdog(), nullptr); }

// ---- Thread stacks ------------------------------------------------------------------------

TEST(ThreadStacks, EveryThreadIsListedAndADeafOneIsUnavailable) {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    int ready = 0;
    const auto wait_done = [&] {
        std::unique_lock l(lock);
        ++ready;
        cv.notify_all();
        cv.wait(l, [&] { return done; });
    };
    std::thread listening([&] {
        // Linux keeps 15 bytes of a thread name; this one has 14, so the exact match below works.
        plx_platform::set_current_thread_name(QStringLiteral("plx-stk-listen"));
        wait_done();
    });
    std::thread deaf([&] {
        plx_platform::set_current_thread_name(QStringLiteral("plx-stk-deaf"));
        sigset_t all;
        sigfillset(&all);
        // Blocks signals for this thread alone, so it cannot answer a request sent as one. It must
        // still be listed, marked as not sampled.
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        wait_done();
    });
    {
        std::unique_lock l(lock);
        // Both threads count themselves only after setting their name, and the deaf one its mask,
        // so sampling cannot start too early.
        cv.wait(l, [&] { return ready == 2; });
    }
    // Sampled from another thread, so that this (the main) thread is asked too.
    std::vector<ThreadStack> stacks;
    std::thread sampler([&] {
        stacks = sample_thread_stacks(std::chrono::milliseconds(200), std::chrono::milliseconds(5000));
    });
    sampler.join();
    {
        std::lock_guard l(lock);
        done = true;
    }
    cv.notify_all();
    // Both joins come before the first ASSERT. A fatal assertion returns from the test, and
    // destroying a std::thread that is still joinable ends the process.
    listening.join();
    deaf.join();

    const auto find = [&](const QString& name) -> const ThreadStack* {
        for (const ThreadStack& s : stacks)
            if (s.name == name) return &s;
        return nullptr;
    };
    const ThreadStack* listen = find("plx-stk-listen");
    ASSERT_NE(listen, nullptr);
    EXPECT_TRUE(listen->sampled);
    EXPECT_TRUE(listen->stack.startsWith("  #0 0x")) << listen->stack.toStdString();
    const ThreadStack* silent = find("plx-stk-deaf");
    ASSERT_NE(silent, nullptr);
    EXPECT_FALSE(silent->sampled);
    EXPECT_TRUE(silent->stack.contains("unavailable"));
    bool main_sampled = false;
    // On Linux the main thread's id equals the process id.
    for (const ThreadStack& s : stacks)
        if (s.id == ::getpid()) main_sampled = s.sampled && !s.stack.isEmpty();
    EXPECT_TRUE(main_sampled);
}

// ---- Scoped timer ---------------------------------------------------------------------------

TEST(Timed, LogsTheBlockAtDebugOrAsSlow) {
    using namespace std::chrono;
    struct Row {
        double ms;
        double warn_ms;
        Level level;
        const char* line;
    };
    // The threshold is inclusive and compared before rounding: 299.6 stays at debug although it
    // would round to 300. Debug lines show one decimal, slow lines whole milliseconds, so 1234.4
    // appears as 1234.
    const Row rows[] = {
        {299.6, 300, Level::Debug, "timing: render — 299.6ms"},
        {300.0, 300, Level::Warning, "SLOW (300ms > 300ms threshold): render"},
        {1234.4, 500, Level::Warning, "SLOW (1234ms > 500ms threshold): render"},
        {0.04, 500, Level::Debug, "timing: render — 0.0ms"},
    };
    for (const Row& r : rows) {
        plx_test::LogCapture log;
        const steady_clock::time_point start{};
        int calls = 0;
        // The first call gives the start and later ones the end, so the block appears to take
        // exactly r.ms.
        const auto clock = [&] {
            return calls++ == 0 ? start : start + duration_cast<steady_clock::duration>(duration<double, std::milli>(r.ms));
        };
        { const _timed scope(QStringLiteral("render"), r.warn_ms, clock); }
        EXPECT_EQ(log->at(r.level), QStringList({r.line})) << r.ms;
    }
}

TEST(Timed, ABlockThatFailsIsStillTimed) {
    plx_test::LogCapture log;
    try {
        const _timed scope(QStringLiteral("failing pass"));
        throw std::runtime_error("broken");
    } catch (const std::runtime_error&) {
    }
    // The timer's destructor runs while the exception unwinds, before the handler is entered, so
    // the line is already logged.
    ASSERT_EQ(log->at(Level::Debug).size(), 1);
    EXPECT_TRUE(log->at(Level::Debug).front().startsWith("timing: failing pass — "));
}

// ---- Hard exit ------------------------------------------------------------------------------

PLX_CHILD_BODY(hard_exit_after_logging) {
    const QDir dir(args.value(0));
    plx_log::setup_file_logging(dir.filePath("app.log"), dir.filePath("debug.log"));
    // Written to stderr, which is unbuffered, so the text would show up if the handler ran.
    std::atexit([] { std::fputs("an exit handler ran\n", stderr); });
    std::fputs("buffered output", stdout);   // a pipe: held in the C library's buffer
    PLX_INFO("[test] written just before the hard exit");
    _hard_exit(7);
}

TEST(HardExit, EndsWithItsCodeSkipsExitHandlersAndKeepsTheLog) {
    plx_test::TempTree tree;
    const plx_test::ChildResult r = plx_test::run_child("hard_exit_after_logging", {tree.root()});
    EXPECT_TRUE(r.exited_with(7)) << r.exit_code << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("an exit handler ran")) << r.output.toStdString();
    // A normal exit would flush the C library's buffer. Its absence, with the log line present,
    // shows that the log does not depend on that flush.
    EXPECT_FALSE(r.output.contains("buffered output")) << r.output.toStdString();
    EXPECT_TRUE(plx_test::TempTree::read(tree.path("app.log")).contains("[test] written just before the hard exit"));
}
