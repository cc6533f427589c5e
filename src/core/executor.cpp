#include "core/executor.h"

#include "core/log.h"
#include "platform/thread_name.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plx_const {

namespace {

struct KeyQueue {
    QString key;
    bool keyed = false;
    std::deque<Executor::Task> tasks;
    int running = 0;
    int limit = 1;
    bool is_ready = false;   // listed in State::ready
};

}  // namespace

struct Executor::State {
    ExecutorOptions options;
    int max_in_flight = 1;

    mutable std::mutex lock;
    std::condition_variable work_cv;    // workers wait for a ready queue
    std::condition_variable space_cv;   // submitters wait for room
    std::condition_variable idle_cv;    // wait_idle
    std::condition_variable exit_cv;    // shutdown waits for workers to end

    KeyQueue shared;                                 // unkeyed tasks
    std::unordered_map<QString, KeyQueue> keyed;     // a queue exists while it holds or runs tasks
    std::unordered_map<QString, int> key_limits;
    std::deque<KeyQueue*> ready;                     // queues with a task that may start now

    int in_flight = 0;
    int idle = 0;         // workers waiting for work
    int wakeups = 0;      // of those, already signalled
    int space_waiters = 0;
    bool closing = false;
    std::atomic_bool aborted{false};

    struct Worker {
        std::thread thread;
        bool exited = false;     // its loop has ended
        bool released = false;   // joined or left to finish by a shutdown
    };
    std::vector<Worker> workers;

    void make_ready(KeyQueue& q) {
        if (q.is_ready || q.tasks.empty() || q.running >= q.limit) return;
        q.is_ready = true;
        ready.push_back(&q);
    }
};

namespace {

thread_local const void* t_current_pool = nullptr;

QString thread_name(const ExecutorOptions& options, int index) {
    if (options.max_threads == 1) return options.name;
    return options.name + u'-' + QString::number(index + 1);
}

void run_worker(std::shared_ptr<Executor::State> s, int index) {
    plx_platform::set_current_thread_name(thread_name(s->options, index));
    t_current_pool = s.get();
    std::unique_lock guard(s->lock);
    for (;;) {
        while (s->ready.empty() && !s->closing) {
            ++s->idle;
            s->work_cv.wait(guard);
            --s->idle;
            if (s->wakeups > 0) --s->wakeups;
        }
        // Closing with nothing ready: a key whose next task waits for a free
        // slot is served by the thread running that key, so this one may end.
        if (s->ready.empty()) break;
        KeyQueue* q = s->ready.front();
        s->ready.pop_front();
        q->is_ready = false;
        Executor::Task task = std::move(q->tasks.front());
        q->tasks.pop_front();
        ++q->running;
        s->make_ready(*q);
        if (!s->ready.empty() && s->idle > s->wakeups) {
            ++s->wakeups;
            s->work_cv.notify_one();
        }
        guard.unlock();
        try {
            task();
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Critical, "[exec] a task of %1 failed", s->options.name);
        }
        task = nullptr;   // its captures go before the lock is taken again
        guard.lock();
        --q->running;
        --s->in_flight;
        s->make_ready(*q);
        if (q->keyed && !q->is_ready && q->running == 0 && q->tasks.empty()) s->keyed.erase(q->key);
        // Waiting producers resume once half the room is free, not after each
        // task: one wake-up per half-queue instead of a ping-pong per task.
        if (s->space_waiters > 0 && s->in_flight <= s->max_in_flight / 2) s->space_cv.notify_all();
        if (s->in_flight == 0) s->idle_cv.notify_all();
    }
    s->workers[std::size_t(index)].exited = true;
    s->exit_cv.notify_all();
}

}  // namespace

Executor::Executor(ExecutorOptions options) : state_(std::make_shared<State>()) {
    options.max_threads = std::max(1, options.max_threads);
    if (options.max_in_flight <= 0) options.max_in_flight = 4 * options.max_threads;
    state_->max_in_flight = options.max_in_flight;
    state_->shared.limit = options.max_threads;
    state_->options = std::move(options);
}

Executor::~Executor() { shutdown(); }

const QString& Executor::name() const { return state_->options.name; }

bool Executor::submit(Task task) { return hand_over(nullptr, std::move(task), true); }
bool Executor::submit(const QString& key, Task task) { return hand_over(&key, std::move(task), true); }
bool Executor::try_submit(Task task) { return hand_over(nullptr, std::move(task), false); }
bool Executor::try_submit(const QString& key, Task task) { return hand_over(&key, std::move(task), false); }

bool Executor::hand_over(const QString* key, Task&& task, bool wait) {
    State& s = *state_;
    const bool own_thread = t_current_pool == &s;
    std::unique_lock guard(s.lock);
    for (;;) {
        if (s.closing || s.aborted.load(std::memory_order_relaxed)) return false;
        if (s.in_flight < s.max_in_flight || own_thread) break;
        if (!wait) return false;
        ++s.space_waiters;
        s.space_cv.wait(guard);
        --s.space_waiters;
    }
    KeyQueue* q = &s.shared;
    if (key) {
        const auto [it, fresh] = s.keyed.try_emplace(*key);
        q = &it->second;
        if (fresh) {
            q->key = *key;
            q->keyed = true;
            const auto limit = s.key_limits.find(*key);
            q->limit = limit == s.key_limits.end() ? 1 : limit->second;
        }
    }
    q->tasks.push_back(std::move(task));
    ++s.in_flight;
    s.make_ready(*q);
    if (s.ready.empty()) return true;   // its key is busy: the thread running it takes it next
    if (s.idle > s.wakeups) {
        ++s.wakeups;
        s.work_cv.notify_one();
        return true;
    }
    if (int(s.workers.size()) >= s.options.max_threads) return true;
    try {
        const int index = int(s.workers.size());
        s.workers.emplace_back();
        s.workers.back().thread = std::thread(run_worker, state_, index);
    } catch (...) {
        s.workers.pop_back();
        if (!s.workers.empty()) return true;   // the running threads get to it
        PLX_EXCEPTION("[exec] cannot start a thread for %1", s.options.name);
        q->tasks.pop_back();
        --s.in_flight;
        if (q->is_ready && q->tasks.empty()) {
            std::erase(s.ready, q);
            q->is_ready = false;
        }
        if (q->keyed && q->tasks.empty() && q->running == 0) s.keyed.erase(q->key);
        return false;
    }
    return true;
}

void Executor::set_key_limit(const QString& key, int max_running) {
    std::lock_guard guard(state_->lock);
    const int limit = std::max(1, max_running);
    state_->key_limits[key] = limit;
    if (const auto it = state_->keyed.find(key); it != state_->keyed.end()) {
        it->second.limit = limit;
        state_->make_ready(it->second);
        if (state_->idle > state_->wakeups) {
            ++state_->wakeups;
            state_->work_cv.notify_one();
        }
    }
}

void Executor::abort() {
    State& s = *state_;
    std::vector<Task> dropped;   // destroyed after the lock is released
    {
        std::lock_guard guard(s.lock);
        s.aborted.store(true);
        const auto drain = [&](KeyQueue& q) {
            for (Task& t : q.tasks) dropped.push_back(std::move(t));
            s.in_flight -= int(q.tasks.size());
            q.tasks.clear();
            q.is_ready = false;
        };
        drain(s.shared);
        for (auto it = s.keyed.begin(); it != s.keyed.end();) {
            drain(it->second);
            it = it->second.running == 0 ? s.keyed.erase(it) : std::next(it);
        }
        s.ready.clear();
        s.space_cv.notify_all();
        if (s.in_flight == 0) s.idle_cv.notify_all();
    }
}

bool Executor::is_aborted() const { return state_->aborted.load(std::memory_order_relaxed); }
const std::atomic_bool& Executor::abort_flag() const { return state_->aborted; }

void Executor::wait_idle() {
    if (t_current_pool == state_.get()) return;
    std::unique_lock guard(state_->lock);
    state_->idle_cv.wait(guard, [this] { return state_->in_flight == 0; });
}

bool Executor::shutdown(std::optional<std::chrono::milliseconds> max_wait) {
    State& s = *state_;
    if (t_current_pool == &s) return false;
    std::vector<std::thread> to_join, to_leave;
    {
        std::unique_lock guard(s.lock);
        s.closing = true;
        s.work_cv.notify_all();
        s.space_cv.notify_all();
        const auto all_ended = [&] {
            return std::all_of(s.workers.begin(), s.workers.end(),
                               [](const State::Worker& w) { return w.exited || w.released; });
        };
        if (max_wait)
            s.exit_cv.wait_for(guard, *max_wait, all_ended);
        else
            s.exit_cv.wait(guard, all_ended);
        // Claimed under the lock, so two shutdowns never join one thread.
        for (State::Worker& w : s.workers) {
            if (w.released) continue;
            w.released = true;
            (w.exited ? to_join : to_leave).push_back(std::move(w.thread));
        }
    }
    for (std::thread& t : to_join) t.join();
    // Still inside a task that does not return (a dead share): such a thread
    // holds the shared state and ends on its own when the task does.
    for (std::thread& t : to_leave) t.detach();
    if (!to_leave.empty())
        PLX_WARNING("[exec] %1: %2 thread(s) still busy at shutdown, left to finish", s.options.name,
                    int(to_leave.size()));
    return to_leave.empty();
}

int Executor::threads_started() const {
    std::lock_guard guard(state_->lock);
    return int(state_->workers.size());
}

int Executor::in_flight() const {
    std::lock_guard guard(state_->lock);
    return state_->in_flight;
}

}  // namespace plx_const
