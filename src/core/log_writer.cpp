#include "core/log_writer.h"

#include "core/log.h"
#include "platform/thread_name.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace plx_log {

namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

// A burst of lines gathers this long (or until a quarter of the queue is
// full) before the writer takes it, so that one system call carries many
// lines and a logging thread rarely has to wake the writer.
constexpr std::chrono::milliseconds GATHER{2};
constexpr std::size_t PRESSURE_BYTES = QUEUE_BYTES / 4;
// At exit the writer gets this long to drain the queue.
constexpr std::chrono::seconds EXIT_DRAIN{10};

struct Entry {
    LogSink* sink;
    std::size_t size;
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

enum class State { NotStarted, Sleeping, Gathering, Writing, Stopped };

thread_local bool t_is_writer = false;
thread_local bool t_in_sink = false;

bool lock_until(std::unique_lock<std::mutex>& guard, Clock::time_point deadline) {
    while (!guard.try_lock()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Writer {
public:
    static Writer& writer_instance();

    void enqueue(LogSink* sink, const char* data, std::size_t size) {
        std::unique_lock guard(lock_);
        if (state_ == State::NotStarted) start();
        if (!t_is_writer) {
            while (state_ != State::Stopped && !pending_.empty() && pending_.bytes.size() + size > QUEUE_BYTES) {
                if (state_ != State::Writing) work_cv_.notify_one();
                ++space_waiters_;
                space_cv_.wait(guard);
                --space_waiters_;
            }
        }
        if (state_ == State::Stopped) {
            guard.unlock();
            const Piece piece{data, size};
            write_group(sink, {&piece, 1}, nullptr);
            return;
        }
        const std::size_t before = pending_.bytes.size();
        pending_.bytes.insert(pending_.bytes.end(), data, data + size);
        pending_.entries.push_back({sink, size});
        ++queued_seq_;
        const bool wake = state_ == State::Sleeping ||
                          (state_ == State::Gathering && before < PRESSURE_BYTES && before + size >= PRESSURE_BYTES);
        guard.unlock();
        if (wake) work_cv_.notify_one();
    }

    void flush() {
        if (t_is_writer) return;
        std::unique_lock guard(lock_);
        const std::uint64_t target = queued_seq_;
        if (written_seq_ >= target || state_ == State::NotStarted || state_ == State::Stopped) return;
        urgent_ = true;
        if (state_ != State::Writing) work_cv_.notify_one();
        ++flush_waiters_;
        done_cv_.wait(guard, [&] { return written_seq_ >= target || state_ == State::Stopped; });
        --flush_waiters_;
    }

    bool flush_for_emergency(std::chrono::milliseconds max_wait) {
        if (t_in_sink) return false;   // a failure inside the writing itself: nothing safe to do
        const Clock::time_point deadline = Clock::now() + max_wait;
        if (!t_is_writer) {
            std::unique_lock guard(lock_, std::defer_lock);
            if (!lock_until(guard, deadline)) return false;
            const std::uint64_t target = queued_seq_;
            if (written_seq_ >= target || state_ == State::NotStarted || state_ == State::Stopped) return true;
            urgent_ = true;
            work_cv_.notify_one();
            ++flush_waiters_;
            const bool done = done_cv_.wait_until(guard, deadline, [&] { return written_seq_ >= target; });
            --flush_waiters_;
            if (done) return true;
        }
        // The writer is stuck (a hung disk) or this is the writer: write what
        // is queued from here, giving up on any file whose lock stays taken.
        return steal_and_write(Clock::now() + std::chrono::milliseconds(200));
    }

    std::size_t queued_bytes() {
        std::lock_guard guard(lock_);
        return pending_.bytes.size();
    }

    void hold(bool on) {
        std::lock_guard guard(lock_);
        held_ = on;
        work_cv_.notify_one();
    }

    void stop_at_exit() {
        {
            std::unique_lock guard(lock_);
            if (state_ == State::NotStarted || state_ == State::Stopped) return;
            stopping_ = true;
            held_ = false;
            work_cv_.notify_one();
            if (done_cv_.wait_for(guard, EXIT_DRAIN, [&] { return state_ == State::Stopped; })) {
                guard.unlock();
                thread_.join();
                return;
            }
        }
        // The writer is stuck in a write: write the rest from here, send later
        // lines straight to their files, and let the writer end on its own
        // (everything it touches is never destroyed).
        steal_and_write(Clock::now() + std::chrono::seconds(1));
        {
            std::lock_guard guard(lock_);
            state_ = State::Stopped;
            space_cv_.notify_all();
            done_cv_.notify_all();
        }
        thread_.detach();
    }

private:
    void start() {   // under lock_
        try {
            thread_ = std::thread([this] { run(); });
            state_ = State::Sleeping;
            std::atexit([] { writer_instance().stop_at_exit(); });
        } catch (...) {
            state_ = State::Stopped;   // every line is written by its own thread
        }
    }

    void run() {
        plx_platform::set_current_thread_name(QStringLiteral("plx-log"));
        t_is_writer = true;
        Batch batch;
        std::unique_lock guard(lock_);
        for (;;) {
            while (pending_.empty() || held_) {
                if (stopping_ && pending_.empty()) {
                    state_ = State::Stopped;
                    done_cv_.notify_all();
                    space_cv_.notify_all();
                    return;
                }
                state_ = State::Sleeping;
                work_cv_.wait(guard);
            }
            if (!urgent_ && !stopping_ && space_waiters_ == 0 && pending_.bytes.size() < PRESSURE_BYTES) {
                state_ = State::Gathering;
                work_cv_.wait_for(guard, GATHER, [&] {
                    return urgent_ || stopping_ || held_ || space_waiters_ > 0 || pending_.bytes.size() >= PRESSURE_BYTES;
                });
                if (held_) continue;
            }
            state_ = State::Writing;
            urgent_ = false;
            std::swap(batch, pending_);
            const std::uint64_t upto = queued_seq_;
            if (space_waiters_ > 0) space_cv_.notify_all();
            guard.unlock();
            write_batch(batch, nullptr);
            batch.clear();
            guard.lock();
            written_seq_ = std::max(written_seq_, upto);
            if (flush_waiters_ > 0) done_cv_.notify_all();
        }
    }

    bool steal_and_write(Clock::time_point deadline) {
        std::unique_lock guard(lock_, std::defer_lock);
        if (!lock_until(guard, deadline)) return false;
        Batch stolen;
        std::swap(stolen, pending_);
        const std::uint64_t upto = queued_seq_;
        if (space_waiters_ > 0) space_cv_.notify_all();
        guard.unlock();
        const bool all = write_batch(stolen, &deadline);
        guard.lock();
        written_seq_ = std::max(written_seq_, upto);
        done_cv_.notify_all();
        return all;
    }

    // Hands each file its lines of the batch, in order.
    static bool write_batch(const Batch& batch, const Clock::time_point* deadline) {
        struct Group {
            LogSink* sink;
            std::vector<Piece> pieces;
        };
        std::vector<Group> groups;   // nearly always one or two files
        std::size_t at = 0;
        for (const Entry& e : batch.entries) {
            auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.sink == e.sink; });
            if (g == groups.end()) g = groups.insert(groups.end(), Group{e.sink, {}});
            g->pieces.push_back({batch.bytes.data() + at, e.size});
            at += e.size;
        }
        bool all = true;
        for (const Group& g : groups) all = write_group(g.sink, g.pieces, deadline) && all;
        return all;
    }

    static bool write_group(LogSink* sink, std::span<const Piece> pieces, const Clock::time_point* deadline) {
        t_in_sink = true;
        const bool done = sink->write_pieces(pieces, deadline);
        t_in_sink = false;
        return done;
    }

    std::mutex lock_;
    std::condition_variable work_cv_, space_cv_, done_cv_;
    Batch pending_;
    std::uint64_t queued_seq_ = 0, written_seq_ = 0;
    State state_ = State::NotStarted;
    bool urgent_ = false, stopping_ = false, held_ = false;
    int space_waiters_ = 0, flush_waiters_ = 0;
    std::thread thread_;
};

Writer& Writer::writer_instance() {
    // Never destroyed: lines may be logged while the process ends.
    static Writer& w = *new Writer;
    return w;
}

}  // namespace

void enqueue_line(LogSink* sink, const char* data, std::size_t size) {
    Writer::writer_instance().enqueue(sink, data, size);
}
void flush_queue() { Writer::writer_instance().flush(); }
bool flush_queue_for_emergency(std::chrono::milliseconds max_wait) {
    return Writer::writer_instance().flush_for_emergency(max_wait);
}
void hold_writer_for_tests(bool hold) { Writer::writer_instance().hold(hold); }
std::size_t queued_bytes_for_tests() { return Writer::writer_instance().queued_bytes(); }

}  // namespace detail

void flush() { detail::flush_queue(); }
bool flush_for_emergency(std::chrono::milliseconds max_wait) { return detail::flush_queue_for_emergency(max_wait); }

}  // namespace plx_log
