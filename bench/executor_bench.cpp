// What the Executor adds to handing work to another thread, against the
// bare hand-over every pool has at its core (std::threads, a mutex, a
// condition variable and a queue of std::function), measured in the same run
// with the same number of threads ("x_bare" is the ratio). Two shapes:
//   RoundTrip  one task at a time, the caller waiting for each: latency, as
//              a bounded probe call pays it;
//   Stream     many tasks queued back to back: throughput, as a pool of
//              readers sees it (the executor with its in-flight bound).
// BM_ThreadPerTask is what starting a thread for each task would cost.

#include "core/executor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The floor: std::threads sharing one mutex, condition variable and queue,
// with no bound, no names, no keys and no abort.
class BarePool {
public:
    explicit BarePool(int threads = 1) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    }
    ~BarePool() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        for (;;) {
            cv_.wait(guard, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            task();
            guard.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

struct Done {
    std::mutex lock;
    std::condition_variable cv;
    long count = 0;
    void mark() {
        std::lock_guard guard(lock);
        ++count;
        cv.notify_one();
    }
    void await(long n) {
        std::unique_lock guard(lock);
        cv.wait(guard, [&] { return count >= n; });
    }
};

// Nanoseconds per task of `post` for n tasks, the caller waiting for each.
template <class Post>
double round_trip_ns(Post post, long n) {
    Done done;
    const auto start = Clock::now();
    for (long i = 1; i <= n; ++i) {
        post([&done] { done.mark(); });
        done.await(i);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(n);
}

// Nanoseconds per task of `post` for n tasks queued back to back, then
// waited for together.
template <class Post, class Wait>
double stream_ns(Post post, Wait wait, long n) {
    std::atomic<long> ran{0};
    const auto start = Clock::now();
    for (long i = 0; i < n; ++i) post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
    wait(ran, n);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(n);
}

constexpr long SAMPLE = 20000;

double bare_round_trip_ns() {
    BarePool worker;
    return round_trip_ns([&](std::function<void()> t) { worker.post(std::move(t)); }, SAMPLE);
}

double bare_stream_ns(int threads) {
    BarePool worker(threads);
    return stream_ns([&](std::function<void()> t) { worker.post(std::move(t)); },
                     [](std::atomic<long>& ran, long n) {
                         while (ran.load() < n) std::this_thread::yield();
                     },
                     SAMPLE);
}

void BM_ExecutorRoundTrip(benchmark::State& state) {
    const double bare = bare_round_trip_ns();
    plx_const::Executor pool({QStringLiteral("bench"), 1});
    double mine = 0;
    for (auto _ : state)
        mine = round_trip_ns([&](std::function<void()> t) { pool.submit(std::move(t)); }, SAMPLE);
    state.counters["task_ns"] = mine;
    state.counters["bare_ns"] = bare;
    state.counters["x_bare"] = mine / bare;
}
BENCHMARK(BM_ExecutorRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExecutorStream(benchmark::State& state) {
    const double bare = bare_stream_ns(int(state.range(0)));
    plx_const::Executor pool({QStringLiteral("bench"), int(state.range(0)), 64});
    double mine = 0;
    for (auto _ : state)
        mine = stream_ns([&](std::function<void()> t) { pool.submit(std::move(t)); },
                         [&](std::atomic<long>&, long) { pool.wait_idle(); }, SAMPLE);
    state.counters["task_ns"] = mine;
    state.counters["bare_ns"] = bare;
    state.counters["x_bare"] = mine / bare;
}
BENCHMARK(BM_ExecutorStream)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ThreadPerTask(benchmark::State& state) {
    std::atomic<long> ran{0};
    for (auto _ : state) std::thread([&ran] { ran.fetch_add(1); }).join();
}
BENCHMARK(BM_ThreadPerTask)->UseRealTime();

}  // namespace
