#include "core/executor.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using plx_const::Executor;

namespace {

// A gate tasks wait at until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock guard(lock_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(guard, [&] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `n` tasks wait at the gate.
    void await_waiting(int n) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return waiting_ >= n; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

pid_t this_tid() { return pid_t(::syscall(SYS_gettid)); }
bool thread_exists(pid_t tid) { return QDir(QStringLiteral("/proc/self/task/%1").arg(tid)).exists(); }
// A joined thread's task entry can outlive the join for a moment: join returns
// once the exiting thread clears its id, before the kernel drops the entry.
// A thread that was not joined keeps it for good.
bool thread_gone_soon(pid_t tid) {
    for (int i = 0; i < 200 && thread_exists(tid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !thread_exists(tid);
}
QString comm_of(pid_t tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// Names as `ps -L` shows them, and every thread joined by shutdown.
TEST(Executor, NamedThreadsAreJoinedAtShutdown) {
    struct Case { const char* name; int threads; QSet<QString> expected; };
    const Case cases[] = {
        {"plx-match", 3, {"plx-match-1", "plx-match-2", "plx-match-3"}},
        {"DeepSave", 1, {"DeepSave"}},
    };
    for (const Case& c : cases) {
        std::mutex lock;
        QSet<QString> names;
        std::vector<pid_t> tids;
        Gate gate;
        {
            Executor pool({QString::fromLatin1(c.name), c.threads});
            for (int i = 0; i < c.threads; ++i)
                ASSERT_TRUE(pool.submit([&] {
                    {
                        std::lock_guard guard(lock);
                        names.insert(comm_of(this_tid()));
                        tids.push_back(this_tid());
                    }
                    gate.wait();   // keeps each task on its own thread
                }));
            gate.await_waiting(c.threads);
            EXPECT_EQ(pool.threads_started(), c.threads);
            gate.open();
        }   // the destructor shuts down
        EXPECT_EQ(names, c.expected);
        for (const pid_t tid : tids) EXPECT_TRUE(thread_gone_soon(tid)) << c.name;
    }
}

TEST(Executor, WorkInFlightIsBoundedAndTheProducerWaits) {
    Executor pool({QStringLiteral("bound"), 2, 4});
    Gate gate;
    std::atomic<int> submitted{0}, ran{0};
    std::thread producer([&] {
        for (int i = 0; i < 10; ++i) {
            if (!pool.submit([&] {
                    gate.wait();
                    ++ran;
                }))
                return;
            ++submitted;
        }
    });
    gate.await_waiting(2);
    while (pool.in_flight() < 4) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // room for a wrong fifth
    EXPECT_EQ(submitted.load(), 4);
    EXPECT_EQ(pool.in_flight(), 4);
    EXPECT_FALSE(pool.try_submit([] {}));
    gate.open();
    producer.join();
    pool.wait_idle();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(pool.in_flight(), 0);
}

// A drive's queue: its tasks start in order and no more than its limit run
// at once; another drive gets its turn in between.
TEST(Executor, KeyQueuesKeepOrderLimitAndTakeTurns) {
    Executor pool({QStringLiteral("keys"), 4, 64});
    pool.set_key_limit(QStringLiteral("ssd"), 3);
    std::mutex lock;
    std::map<QString, int> running, most;
    std::vector<int> hdd_order;
    const auto task = [&](const QString& key, int i) {
        return [&, key, i] {
            {
                std::lock_guard guard(lock);
                most[key] = std::max(most[key], ++running[key]);
                if (key == QStringLiteral("hdd")) hdd_order.push_back(i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard guard(lock);
            --running[key];
        };
    };
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(pool.submit(QStringLiteral("hdd"), task(QStringLiteral("hdd"), i)));
        ASSERT_TRUE(pool.submit(QStringLiteral("ssd"), task(QStringLiteral("ssd"), i)));
    }
    pool.wait_idle();
    EXPECT_EQ(most[QStringLiteral("hdd")], 1);
    EXPECT_GE(most[QStringLiteral("ssd")], 2);
    EXPECT_LE(most[QStringLiteral("ssd")], 3);
    EXPECT_EQ(hdd_order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // One thread: a busy drive does not starve a drive that queued later.
    Executor one({QStringLiteral("turns"), 1, 64});
    Gate gate;
    std::vector<QString> order;
    ASSERT_TRUE(one.submit(QStringLiteral("a"), [&] { gate.wait(); order.push_back(QStringLiteral("a0")); }));
    gate.await_waiting(1);
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(one.submit(QStringLiteral("a"), [&, i] { order.push_back(QStringLiteral("a%1").arg(i)); }));
    ASSERT_TRUE(one.submit(QStringLiteral("b"), [&] { order.push_back(QStringLiteral("b0")); }));
    gate.open();
    one.wait_idle();
    EXPECT_EQ(order, (std::vector<QString>{"a0", "b0", "a1", "a2", "a3"}));
}

TEST(Executor, AbortDropsQueuedTasksAndRunningOnesSeeIt) {
    Executor pool({QStringLiteral("abort"), 1, 16});
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic_bool saw_abort{false};
    ASSERT_TRUE(pool.submit([&] {
        gate.wait();
        saw_abort = pool.is_aborted();
    }));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.submit([&] { ++ran; }));
    gate.await_waiting(1);
    pool.abort();
    EXPECT_FALSE(pool.submit([&] { ++ran; }));
    EXPECT_FALSE(pool.try_submit(QStringLiteral("k"), [&] { ++ran; }));
    gate.open();
    pool.wait_idle();
    EXPECT_TRUE(saw_abort.load());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(pool.shutdown());
}

// A task stuck in the system (a dead share) cannot be joined: a shutdown
// with a time limit leaves it, and it ends on its own later, after the pool
// object is gone, without touching it.
TEST(Executor, ShutdownWithALimitLeavesAStuckTaskToEndOnItsOwn) {
    auto gate = std::make_shared<Gate>();
    std::atomic<pid_t> tid{0};
    auto finished = std::make_shared<std::atomic_bool>(false);
    {
        Executor pool({QStringLiteral("stuck"), 2});
        ASSERT_TRUE(pool.submit([gate, finished, &tid] {
            tid = this_tid();
            gate->wait();
            *finished = true;
        }));
        ASSERT_TRUE(pool.submit([] {}));
        gate->await_waiting(1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(pool.shutdown(std::chrono::milliseconds(50)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_FALSE(pool.submit([] {}));
    }
    gate->open();
    while (thread_exists(tid.load())) std::this_thread::yield();
    EXPECT_TRUE(finished->load());
}

TEST(Executor, AFailingTaskIsLoggedAndThePoolGoesOn) {
    Executor pool({QStringLiteral("throws"), 1});
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("broken file"); }));
    ASSERT_TRUE(pool.submit([&] { ++ran; }));
    pool.wait_idle();
    EXPECT_EQ(ran.load(), 1);
}

// A task that hands more work to its own full pool must not wait for itself.
TEST(Executor, ATaskSubmittingToItsOwnFullPoolDoesNotDeadlock) {
    Executor pool({QStringLiteral("nested"), 1, 1});
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.submit([&] {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.submit([&] { ++ran; }));
        pool.wait_idle();   // returns at once on the pool's own thread
    }));
    pool.wait_idle();
    EXPECT_EQ(ran.load(), 3);
}

}  // namespace
