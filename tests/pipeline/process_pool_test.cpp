// The pool against real worker processes: this test executable, started again
// as a worker (pool_worker_role.cpp), misbehaving on request (pool_hooks.h).

#include "pipeline/process_pool.h"

#include "support/log_lines.h"
#include "support/temp_tree.h"
#include "support/waits.h"

#include <QCborMap>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <set>
#include <thread>

#include <unistd.h>

namespace plx_workers {
namespace {

using namespace std::chrono_literals;
using Kind = PoolOutcome::Kind;
using plx_test::TempTree;

// Bounds only a broken build reaches; nothing here measures speed.
constexpr auto GENEROUS = plx_test::BROKEN_BUILD_WAIT;

QCborValue act(const char* what, QCborValue value = {}) {
    QCborMap m;
    m.insert(QStringLiteral("do"), QString::fromLatin1(what));
    if (!value.isUndefined()) m.insert(QStringLiteral("value"), value);
    return m;
}

std::vector<PoolOutcome> collect_all(ProcessPool& pool, std::chrono::seconds bound = GENEROUS) {
    std::vector<PoolOutcome> out;
    const auto until = std::chrono::steady_clock::now() + bound;
    while (pool.outstanding() > 0 && std::chrono::steady_clock::now() < until)
        for (PoolOutcome& o : pool.wait(1s)) out.push_back(std::move(o));
    return out;
}

bool is_running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly);   // a zombie counts: it was not collected
}

void expect_all_gone(const std::vector<qint64>& pids) {
    for (const qint64 pid : pids) EXPECT_FALSE(is_running(pid)) << "process " << pid << " left behind";
}

TEST(ProcessPool, RunsTasksOnAtMostItsWorkersAndLeavesNoProcessBehind) {
    ProcessPool pool({.workers = 3});
    std::set<qint64> seen_pids;
    for (int i = 0; i < 30; ++i) pool.submit(QStringLiteral("test"), act(i % 2 ? "echo" : "pid", qint64(i)));
    const std::vector<PoolOutcome> got = collect_all(pool);
    ASSERT_EQ(got.size(), 30u);
    std::set<std::uint64_t> ids;
    for (const PoolOutcome& o : got) {
        ASSERT_EQ(o.kind, Kind::Result) << o.error.toStdString();
        ids.insert(o.id);
        if (o.id % 2 == 0) EXPECT_EQ(o.result.toInteger(), qint64(o.id - 1));   // echo of i = id − 1
        else seen_pids.insert(o.result.toInteger());
    }
    EXPECT_EQ(ids.size(), 30u);
    EXPECT_LE(seen_pids.size(), 3u);
    const std::vector<qint64> pids = pool.pids();
    EXPECT_LE(pids.size(), 3u);
    for (const qint64 pid : seen_pids) EXPECT_NE(std::find(pids.begin(), pids.end(), pid), pids.end());
    EXPECT_EQ(plx_workers::live_worker_processes(), int(pids.size()));   // what the resource monitor shows
    pool.shutdown();
    expect_all_gone(pids);
    EXPECT_TRUE(pool.pids().empty());
    EXPECT_EQ(plx_workers::live_worker_processes(), 0);
}

TEST(ProcessPool, FailedTaskLeavesThePoolWhole) {
    ProcessPool pool({.workers = 1});
    pool.submit(QStringLiteral("test"), act("fail"));
    pool.submit(QStringLiteral("test"), act("echo", QStringLiteral("after")));
    const auto got = collect_all(pool);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, Kind::Failed);
    EXPECT_EQ(got[0].error, QStringLiteral("RuntimeError: boom"));
    EXPECT_EQ(got[1].kind, Kind::Result);
    EXPECT_EQ(got[1].result.toString(), QStringLiteral("after"));
    EXPECT_FALSE(pool.broken());
}

TEST(ProcessPool, GivesResultsInSubmissionOrderOnRequest) {
    ProcessPool pool({.workers = 4});
    for (int i = 0; i < 12; ++i) pool.submit(QStringLiteral("test"), act("echo", qint64(i)));
    for (int i = 0; i < 12; ++i) {
        const auto o = pool.wait_in_order(GENEROUS);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->id, std::uint64_t(i + 1));
        EXPECT_EQ(o->result.toInteger(), i);
    }
    EXPECT_FALSE(pool.wait_in_order(10ms));
}

// Every way a worker can go wrong mid-task costs that task alone: its worker
// is replaced, the task is tried once more in a fresh worker, and as it goes
// wrong again it comes back Crashed; the other tasks are answered and the
// pool stays whole.
struct LossCase {
    const char* name;
    const char* act;
};
const LossCase LOSS_CASES[] = {
    {"crash", "crash"},         {"exit_mid_task", "exit"},    {"garbage_on_stream", "garbage"},
    {"truncated_frame", "truncated"}, {"oversized_length", "oversized"}, {"answer_of_another_task", "wrong id"},
};

class PoolLosses : public ::testing::TestWithParam<LossCase> {};

TEST_P(PoolLosses, TheBadTaskIsRetriedOnceAloneAndTheRestAreAnswered) {
    ProcessPool pool({.workers = 2});
    pool.submit(QStringLiteral("test"), act("echo", 1));
    const auto bad = pool.submit(QStringLiteral("test"), act(GetParam().act));
    for (int i = 3; i <= 8; ++i) pool.submit(QStringLiteral("test"), act("echo", i));
    const auto got = collect_all(pool);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_FALSE(pool.broken());
    for (const PoolOutcome& o : got) {
        if (o.id == bad) {
            EXPECT_EQ(o.kind, Kind::Crashed);
            EXPECT_TRUE(o.error.startsWith(QStringLiteral("it ended two worker processes"))) << o.error.toStdString();
        } else {
            ASSERT_EQ(o.kind, Kind::Result) << o.error.toStdString();
            EXPECT_EQ(o.result.toInteger(), qint64(o.id));
        }
    }
    const PoolStats st = pool.stats();
    EXPECT_EQ(st.workers_lost, 2);
    EXPECT_EQ(st.tasks_retried, 1);
    EXPECT_EQ(st.tasks_given_up, 1);
    // The first two, one for the retry, at most one to make up the pool again.
    EXPECT_LE(st.workers_started, 4);
    const std::vector<qint64> pids = pool.pids();
    pool.shutdown();
    expect_all_gone(pids);
}

INSTANTIATE_TEST_SUITE_P(Cases, PoolLosses, ::testing::ValuesIn(LOSS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessPool, ATaskThatEndsItsWorkerOnceIsAnsweredByTheRetry) {
    TempTree tree;
    ProcessPool pool({.workers = 3});
    for (int i = 0; i < 6; ++i) pool.submit(QStringLiteral("test"), act("echo", i));
    ASSERT_EQ(collect_all(pool).size(), 6u);
    const auto once = pool.submit(QStringLiteral("test"), act("crash once", tree.path("crashed")));
    for (int i = 0; i < 6; ++i) pool.submit(QStringLiteral("test"), act("echo", i));
    const auto got = collect_all(pool);
    ASSERT_EQ(got.size(), 7u);
    for (const PoolOutcome& o : got) {
        ASSERT_EQ(o.kind, Kind::Result) << o.error.toStdString();
        if (o.id == once) {
            EXPECT_EQ(o.result.toString(), QStringLiteral("survived"));
        }
    }
    const PoolStats st = pool.stats();
    EXPECT_EQ(st.workers_lost, 1);
    EXPECT_EQ(st.tasks_retried, 1);
    EXPECT_EQ(st.tasks_given_up, 0);
    EXPECT_EQ(st.workers_started, 4);   // the three, and the one the retry ran in
}

// Once the pool has answered, its program runs: files that end their workers,
// more in a row than would break a pool that never answered, are given up
// one by one and the tasks after them are answered.
TEST(ProcessPool, AnswersThenARunOfWorkerKillersCostOnlyThoseTasks) {
    ProcessPool pool({.workers = 1});
    pool.submit(QStringLiteral("test"), act("echo", 0));
    ASSERT_EQ(collect_all(pool).size(), 1u);
    const int killers = FRESH_DEATHS_PER_WORKER + 1;   // their 2 × 3 deaths would break a pool that never answered
    for (int i = 0; i < killers; ++i) pool.submit(QStringLiteral("test"), act("exit"));
    for (int i = 0; i < 4; ++i) pool.submit(QStringLiteral("test"), act("echo", i));
    int crashed = 0, answered = 0;
    for (const PoolOutcome& o : collect_all(pool, 3 * GENEROUS)) {   // six worker starts
        crashed += o.kind == Kind::Crashed ? 1 : 0;
        answered += o.kind == Kind::Result ? 1 : 0;
    }
    EXPECT_EQ(crashed, killers);
    EXPECT_EQ(answered, 4);
    EXPECT_FALSE(pool.broken());
    EXPECT_EQ(pool.stats().tasks_given_up, killers);
}

// A worker that cannot be started, or workers that end before any of them
// answered, again and again: no file is to blame, the pool cannot run work
// and breaks. (Before it breaks, the first tasks may have been given up.)
TEST(ProcessPool, WorkersThatNeverAnswerBreakThePoolAsOneThatCannotStart) {
    const struct {
        const char* name;
        const char* executable;
        std::int64_t lost;
    } cases[] = {{"ends_at_once", "/bin/true", 2 * FRESH_DEATHS_PER_WORKER + 2}, {"cannot_start", "/nonexistent/plovex", 0}};
    for (const auto& c : cases) {
        ProcessPool pool({.workers = 2, .executable = QString::fromLatin1(c.executable)});
        for (int i = 0; i < 10; ++i) pool.submit(QStringLiteral("test"), act("echo", i));
        const auto got = collect_all(pool);
        ASSERT_EQ(got.size(), 10u) << c.name;
        int broken = 0;
        for (const PoolOutcome& o : got) {
            EXPECT_NE(o.kind, Kind::Result) << c.name;
            broken += o.kind == Kind::Broken ? 1 : 0;
        }
        EXPECT_GE(broken, 10 - FRESH_DEATHS_PER_WORKER - 1) << c.name;
        EXPECT_TRUE(pool.broken()) << c.name;
        EXPECT_EQ(pool.stats().workers_lost, c.lost) << c.name;
    }
}

// A closed pipe for standard error would end a worker at its libraries'
// first word; their words go to the debug log with the task's subject.
TEST(ProcessPool, LibraryOutputOfWorkersGoesToTheLogNotToStandardError) {
    plx_test::LogLines log;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);   // workers started from here inherit a pipe nobody reads
    ::close(ends[1]);
    std::vector<PoolOutcome> got;
    std::int64_t lost = -1;
    {
        ProcessPool pool({.workers = 2});
        for (int i = 0; i < 6; ++i) pool.submit(QStringLiteral("test"), act("chatter", QStringLiteral("file-%1").arg(i)));
        got = collect_all(pool);
        lost = pool.stats().workers_lost;
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_EQ(lost, 0);
    ASSERT_EQ(got.size(), 6u);
    for (const PoolOutcome& o : got) EXPECT_EQ(o.kind, Kind::Result) << o.error.toStdString();
    for (int i = 0; i < 6; ++i) {
        const QStringList said = log.with(QStringLiteral("libfoo: warning: file-%1").arg(i));
        ASSERT_EQ(said.size(), 1) << i << "\n" << log.lines().join(u'\n').toStdString();
        // The subject of a task whose argument is no path is its kind.
        EXPECT_TRUE(said[0].startsWith(QStringLiteral("[pool] library messages while reading test: libfoo")))
            << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("libbar: note on stdout")));
    }
}

TEST(ProcessPool, ATaskPastTheHangLimitIsRetriedOnceThenGivenUp) {
    std::atomic<double> now{1000.0};
    ProcessPool pool({.workers = 1, .hang_limit_s = 120.0, .clock = [&now] { return now.load(); }});
    const auto id = pool.submit(QStringLiteral("test"), act("hang"));
    EXPECT_TRUE(pool.wait(100ms).empty());
    now = 1000.0 + 119.0;
    EXPECT_TRUE(pool.wait(50ms).empty());
    const std::vector<qint64> first = pool.pids();
    now = 1000.0 + 121.0;
    EXPECT_TRUE(pool.wait(100ms).empty());   // the retry hangs in a worker of its own
    std::vector<qint64> second = pool.pids();
    std::erase_if(second, [&first](qint64 pid) { return std::find(first.begin(), first.end(), pid) != first.end(); });
    ASSERT_EQ(second.size(), 1u);
    now = 1000.0 + 121.0 + 121.0;
    const auto got = pool.wait(GENEROUS);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, id);
    EXPECT_EQ(got[0].kind, Kind::Crashed);
    EXPECT_TRUE(got[0].error.contains(QStringLiteral("no answer"))) << got[0].error.toStdString();
    EXPECT_FALSE(pool.broken());
    pool.shutdown();
    expect_all_gone(first);
    expect_all_gone(second);
}

TEST(ProcessPool, KillFromAnotherThreadEndsOnlyThisPool) {
    ProcessPool other({.workers = 1});
    other.submit(QStringLiteral("test"), act("echo", 0));
    ASSERT_EQ(collect_all(other).size(), 1u);
    const std::vector<qint64> other_pids = other.pids();

    ProcessPool pool({.workers = 2});
    for (int i = 0; i < 4; ++i) pool.submit(QStringLiteral("test"), act("hang"));
    EXPECT_TRUE(pool.wait(100ms).empty());
    const std::vector<qint64> pids = pool.pids();
    ASSERT_EQ(pids.size(), 2u);
    std::thread([&pool] { pool.kill(); }).join();
    const auto got = collect_all(pool);
    ASSERT_EQ(got.size(), 4u);
    for (const PoolOutcome& o : got) {
        EXPECT_EQ(o.kind, Kind::Broken);
        EXPECT_TRUE(o.killed);
    }
    expect_all_gone(pids);
    for (const qint64 pid : other_pids) EXPECT_TRUE(is_running(pid));
    // The other pool is untouched and still serves.
    other.submit(QStringLiteral("test"), act("echo", 7));
    const auto more = collect_all(other);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].result.toInteger(), 7);
}

// The window's stop: kill() and pids() from another thread while the owner
// is still submitting, starting workers and collecting them (ThreadSanitizer
// runs this suite).
TEST(ProcessPool, KillWhileTheOwnerRunsBreaksOnlyWhatWasOutstanding) {
    for (const int kill_after_results : {0, 1, 6}) {
        ProcessPool pool({.workers = 3});
        std::atomic<int> results{0};
        std::atomic<bool> stop_watching{false};
        std::set<qint64> seen;
        std::thread stopper([&] {
            while (results.load() < kill_after_results && !stop_watching.load())
                for (const qint64 pid : pool.pids()) seen.insert(pid);
            pool.kill();
        });
        std::vector<PoolOutcome> got;
        const auto take = [&](std::chrono::milliseconds wait) {
            for (PoolOutcome& o : pool.wait(wait)) {
                if (o.kind == Kind::Result) ++results;
                got.push_back(std::move(o));
            }
        };
        // The hanging tasks hold the pool until the kill.
        for (int i = 0; i < 12; ++i) {
            pool.submit(QStringLiteral("test"), act(i < 9 ? "echo" : "hang", qint64(i)));
            take(0ms);
        }
        const auto until = std::chrono::steady_clock::now() + GENEROUS;
        while (pool.outstanding() > 0 && std::chrono::steady_clock::now() < until) take(50ms);
        stop_watching = true;
        stopper.join();
        ASSERT_EQ(got.size(), 12u) << kill_after_results;
        EXPECT_TRUE(pool.is_killed());
        for (const PoolOutcome& o : got) {
            if (o.kind == Kind::Result) EXPECT_EQ(o.result.toInteger(), qint64(o.id - 1));
            else EXPECT_TRUE(o.kind == Kind::Broken && o.killed) << o.error.toStdString();
        }
        const std::vector<qint64> left = pool.pids();
        pool.shutdown();
        expect_all_gone(left);
        expect_all_gone(std::vector<qint64>(seen.begin(), seen.end()));
    }
}

TEST(ProcessPool, TheTerminalsInterruptDoesNotReachWorkers) {
    ProcessPool pool({.workers = 1});
    pool.submit(QStringLiteral("test"), act("echo", 1));
    ASSERT_EQ(collect_all(pool).size(), 1u);
    const qint64 pid = pool.pids().front();
    EXPECT_NE(::getpgid(pid_t(pid)), ::getpgid(0));   // Ctrl+C goes to our group, not to its
    ::kill(pid_t(pid), SIGINT);                        // and one sent to it anyway is ignored
    pool.submit(QStringLiteral("test"), act("echo", 2));
    const auto got = collect_all(pool);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Kind::Result);
    EXPECT_FALSE(pool.broken());
}

TEST(ProcessPool, ShutdownDropsQueuedTasksAndEndsBusyWorkers) {
    ProcessPool pool({.workers = 1});
    pool.submit(QStringLiteral("test"), act("hang"));
    for (int i = 0; i < 5; ++i) pool.submit(QStringLiteral("test"), act("echo", i));
    EXPECT_TRUE(pool.wait(50ms).empty());
    const std::vector<qint64> pids = pool.pids();
    pool.shutdown();
    EXPECT_EQ(pool.outstanding(), 0u);
    expect_all_gone(pids);
}

}  // namespace
}  // namespace plx_workers
