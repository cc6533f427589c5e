#include "core/log_writer.h"

#include "core/log.h"
#include "platform/thread_name.h"

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace plx_log {

namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

// A burst of lines gathers this long (or until a part is a quarter full)
// before the writer takes it, so that one system call carries many lines and
// a logging thread rarely has to wake the writer.
constexpr std::chrono::milliseconds GATHER{2};
constexpr std::size_t PRESSURE_BYTES = SHARD_BYTES / 4;
// At exit the writer gets this long to drain the queue.
constexpr std::chrono::seconds EXIT_DRAIN{10};

struct Entry {
    LogSink* sink;
    std::size_t size;
    std::int64_t time_ns;
};

struct Batch {
    std::vector<char> bytes;
    std::vector<Entry> entries;
    bool empty() const { return entries.empty(); }
    void clear() {
        bytes.clear();
        entries.clear();
    }
};

struct alignas(64) Shard {
    std::mutex lock;
    std::condition_variable space_cv;
    Batch pending;
    int space_waiters = 0;
    std::atomic<std::size_t> bytes{0};   // pending.bytes.size(), for looking without the lock
};

enum class State { NotStarted, Sleeping, Gathering, Writing, Stopped };

thread_local bool t_is_writer = false;
thread_local bool t_in_sink = false;
thread_local int t_shard = -1;

template <class Mutex>
bool lock_until(std::unique_lock<Mutex>& guard, Clock::time_point deadline) {
    while (!guard.try_lock()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool write_group(LogSink* sink, std::span<const Piece> pieces, const Clock::time_point* deadline) {
    t_in_sink = true;
    const bool done = sink->write_pieces(pieces, deadline);
    t_in_sink = false;
    return done;
}

// Hands each file its lines of the taken parts, merged by time; each part's
// own order is kept (a thread's lines never swap).
bool write_merged(std::array<Batch, SHARDS>& taken, const Clock::time_point* deadline) {
    struct Cursor {
        const Batch* batch;
        std::size_t entry = 0;
        std::size_t offset = 0;
    };
    struct Group {
        LogSink* sink;
        std::vector<Piece> pieces;
    };
    std::vector<Cursor> cursors;
    for (const Batch& b : taken)
        if (!b.empty()) cursors.push_back({&b});
    std::vector<Group> groups;   // nearly always one or two files
    while (!cursors.empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < cursors.size(); ++i)
            if (cursors[i].batch->entries[cursors[i].entry].time_ns <
                cursors[best].batch->entries[cursors[best].entry].time_ns)
                best = i;
        Cursor& c = cursors[best];
        const Entry& e = c.batch->entries[c.entry];
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.sink == e.sink; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{e.sink, {}});
        g->pieces.push_back({c.batch->bytes.data() + c.offset, e.size});
        c.offset += e.size;
        if (++c.entry == c.batch->entries.size()) cursors.erase(cursors.begin() + std::ptrdiff_t(best));
    }
    bool all = true;
    for (const Group& g : groups) all = write_group(g.sink, g.pieces, deadline) && all;
    return all;
}

class Writer {
public:
    static Writer& instance() {
        // Never destroyed: lines may be logged while the process ends.
        static Writer& w = *new Writer;
        return w;
    }

    void enqueue(LogSink* sink, const char* data, std::size_t size, std::int64_t time_ns) {
        if (state_.load() == State::NotStarted) start();
        Shard& shard = shards_[std::size_t(shard_index())];
        std::unique_lock guard(shard.lock);
        if (!t_is_writer) {
            while (state_.load() != State::Stopped && !shard.pending.empty() &&
                   shard.pending.bytes.size() + size > SHARD_BYTES) {
                wake(true);
                ++shard.space_waiters;
                shard.space_cv.wait(guard);
                --shard.space_waiters;
            }
        }
        // Checked under the part's lock: the writer stops only with every part
        // locked and empty, so a line is either taken by it or written here.
        if (state_.load() == State::Stopped) {
            guard.unlock();
            const Piece piece{data, size};
            write_group(sink, {&piece, 1}, nullptr);
            return;
        }
        const std::size_t before = shard.pending.bytes.size();
        shard.pending.bytes.insert(shard.pending.bytes.end(), data, data + size);
        shard.pending.entries.push_back({sink, size, time_ns});
        shard.bytes.store(before + size);
        guard.unlock();
        if (state_.load() == State::Sleeping || (before < PRESSURE_BYTES && before + size >= PRESSURE_BYTES))
            wake(false);
    }

    void flush() {
        if (t_is_writer) return;
        const State state = state_.load();
        if (state == State::NotStarted || state == State::Stopped) return;
        std::unique_lock guard(control_);
        const std::uint64_t target = cycles_started_ + 1;   // a batch taken after this call
        urgent_ = true;
        work_cv_.notify_one();
        done_cv_.wait(guard, [&] { return cycles_done_ >= target || state_.load() == State::Stopped; });
    }

    bool flush_for_emergency(std::chrono::milliseconds max_wait) {
        if (t_in_sink) return false;   // a failure inside the writing itself: nothing safe to do
        const Clock::time_point deadline = Clock::now() + max_wait;
        const State state = state_.load();
        if (state == State::NotStarted || state == State::Stopped) return true;
        if (!t_is_writer) {
            std::unique_lock guard(control_, std::defer_lock);
            if (lock_until(guard, deadline)) {
                const std::uint64_t target = cycles_started_ + 1;
                urgent_ = true;
                work_cv_.notify_one();
                if (done_cv_.wait_until(guard, deadline, [&] { return cycles_done_ >= target; })) return true;
            }
        }
        // The writer is stuck (a hung disk) or this is the writer: write what
        // is queued from here, giving up on a file whose lock stays taken.
        return steal_and_write(Clock::now() + std::chrono::milliseconds(200));
    }

    void hold(bool on) {
        std::lock_guard guard(control_);
        held_ = on;
        work_cv_.notify_one();
    }

    std::size_t queued_bytes() const {
        std::size_t total = 0;
        for (const Shard& s : shards_) total += s.bytes.load();
        return total;
    }

    void stop_at_exit() {
        {
            std::unique_lock guard(control_);
            const State state = state_.load();
            if (state == State::NotStarted || state == State::Stopped) return;
            stopping_ = true;
            held_ = false;
            work_cv_.notify_one();
            if (done_cv_.wait_for(guard, EXIT_DRAIN, [&] { return state_.load() == State::Stopped; })) {
                guard.unlock();
                thread_.join();
                return;
            }
        }
        // The writer is stuck in a write: write the rest from here, send later
        // lines straight to their files, and let the writer end on its own
        // (everything it touches is never destroyed).
        steal_and_write(Clock::now() + std::chrono::seconds(1));
        stop_parts();
        thread_.detach();
    }

private:
    int shard_index() {
        if (t_shard < 0) t_shard = next_shard_.fetch_add(1, std::memory_order_relaxed) % SHARDS;
        return t_shard;
    }

    void start() {
        std::lock_guard guard(control_);
        if (state_.load() != State::NotStarted) return;
        try {
            thread_ = std::thread([this] { run(); });
            state_.store(State::Sleeping);
            std::atexit([] { instance().stop_at_exit(); });
        } catch (...) {
            state_.store(State::Stopped);   // every line is written by its own thread
        }
    }

    void wake(bool urgent) {
        std::lock_guard guard(control_);
        wake_ = true;
        if (urgent) urgent_ = true;
        work_cv_.notify_one();
    }

    bool any_pending() const {
        for (const Shard& s : shards_)
            if (s.bytes.load() != 0) return true;
        return false;
    }

    bool under_pressure() const {
        for (const Shard& s : shards_)
            if (s.bytes.load() >= PRESSURE_BYTES) return true;
        return false;
    }

    void run() {
        plx_platform::set_current_thread_name(QStringLiteral("plx-log"));
        t_is_writer = true;
        std::unique_lock guard(control_);
        for (;;) {
            // Announce sleep before looking: a logging thread that queues
            // after the look sees Sleeping and wakes us.
            for (;;) {
                state_.store(State::Sleeping);
                if (!held_ && (wake_ || urgent_ || stopping_ || any_pending())) break;
                work_cv_.wait(guard);
            }
            wake_ = false;
            if (!urgent_ && !stopping_ && !under_pressure()) {
                state_.store(State::Gathering);
                work_cv_.wait_for(guard, GATHER, [&] { return urgent_ || stopping_ || held_ || wake_; });
                if (held_) continue;
            }
            state_.store(State::Writing);
            urgent_ = false;
            wake_ = false;
            const std::uint64_t cycle = ++cycles_started_;
            const bool last = stopping_;
            guard.unlock();
            take_and_write();
            const bool stopped = last && stop_parts_if_empty();
            guard.lock();
            cycles_done_ = cycle;
            done_cv_.notify_all();
            if (stopped) return;
        }
    }

    // Takes every part's lines and writes them (the writer thread only).
    void take_and_write() {
        for (std::size_t i = 0; i < SHARDS; ++i) {
            Shard& s = shards_[i];
            std::lock_guard guard(s.lock);
            if (s.pending.empty()) continue;
            std::swap(s.pending, taken_[i]);
            s.bytes.store(0);
            if (s.space_waiters > 0) s.space_cv.notify_all();
        }
        write_merged(taken_, nullptr);
        for (Batch& b : taken_) b.clear();
    }

    bool steal_and_write(Clock::time_point deadline) {
        std::array<Batch, SHARDS> stolen;
        bool all = true;
        for (std::size_t i = 0; i < SHARDS; ++i) {
            Shard& s = shards_[i];
            std::unique_lock guard(s.lock, std::defer_lock);
            if (!lock_until(guard, deadline)) {
                all = false;
                continue;
            }
            std::swap(s.pending, stolen[i]);
            s.bytes.store(0);
            if (s.space_waiters > 0) s.space_cv.notify_all();
        }
        return write_merged(stolen, &deadline) && all;
    }

    // Stops when every part is empty, deciding with all of them locked.
    bool stop_parts_if_empty() {
        std::array<std::unique_lock<std::mutex>, SHARDS> guards;
        for (std::size_t i = 0; i < SHARDS; ++i) guards[i] = std::unique_lock(shards_[i].lock);
        for (const Shard& s : shards_)
            if (!s.pending.empty()) return false;
        state_.store(State::Stopped);
        for (Shard& s : shards_) s.space_cv.notify_all();
        return true;
    }

    // After a writer that did not drain in time: later lines go straight to
    // their files.
    void stop_parts() {
        std::array<std::unique_lock<std::mutex>, SHARDS> guards;
        for (std::size_t i = 0; i < SHARDS; ++i) guards[i] = std::unique_lock(shards_[i].lock);
        state_.store(State::Stopped);
        for (Shard& s : shards_) s.space_cv.notify_all();
        std::lock_guard guard(control_);
        done_cv_.notify_all();
    }

    std::array<Shard, SHARDS> shards_;
    std::array<Batch, SHARDS> taken_;   // the writer's side of each part
    std::atomic<int> next_shard_{0};
    std::atomic<State> state_{State::NotStarted};

    std::mutex control_;
    std::condition_variable work_cv_, done_cv_;
    bool wake_ = false;      // a reason to look at the parts now
    bool urgent_ = false;    // someone waits for a batch
    bool stopping_ = false;
    bool held_ = false;
    std::uint64_t cycles_started_ = 0, cycles_done_ = 0;
    std::thread thread_;
};

}  // namespace

void enqueue_line(LogSink* sink, const char* data, std::size_t size, std::int64_t time_ns) {
    Writer::instance().enqueue(sink, data, size, time_ns);
}
void flush_queue() { Writer::instance().flush(); }
bool flush_queue_for_emergency(std::chrono::milliseconds max_wait) {
    return Writer::instance().flush_for_emergency(max_wait);
}
void hold_writer_for_tests(bool hold) { Writer::instance().hold(hold); }
std::size_t queued_bytes_for_tests() { return Writer::instance().queued_bytes(); }

}  // namespace detail

void flush() { detail::flush_queue(); }
bool flush_for_emergency(std::chrono::milliseconds max_wait) { return detail::flush_queue_for_emergency(max_wait); }

}  // namespace plx_log
