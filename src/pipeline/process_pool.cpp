#include "pipeline/process_pool.h"

#include "pipeline/active_pool.h"

#include "core/log.h"
#include "pipeline/pool_frame.h"
#include "pipeline/pool_serve.h"
#include "platform/thread_name.h"
#include "platform/worker_process.h"

#include <QCborMap>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

namespace plx_workers {

namespace {

using namespace std::chrono_literals;
using plx_platform::WorkerProcess;
// How long shutdown lets workers end on their own after their stream closed.
constexpr auto END_GRACE = 300ms;
constexpr auto COLLECT_LIMIT = 5s;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The one thread that starts every worker of the program. It never ends, so
// the end-with-parent request of a worker fires only when the program ends.
class Spawner {
public:
    static Spawner& get() {
        static Spawner& s = *new Spawner;   // never destroyed: workers must not outlive its thread
        return s;
    }

    std::unique_ptr<WorkerProcess> start(const plx_platform::WorkerStart& how, QString* why) {
        std::packaged_task<std::unique_ptr<WorkerProcess>()> job(
            [&how, why] { return plx_platform::worker_launcher().start(how, why); });
        auto result = job.get_future();
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return result.get();
    }

private:
    Spawner() {
        std::thread([this] {
            plx_platform::set_current_thread_name(QStringLiteral("plx-pool-spawn"));
            for (;;) {
                std::packaged_task<std::unique_ptr<WorkerProcess>()> job;
                {
                    std::unique_lock guard(lock_);
                    wake_.wait(guard, [this] { return !jobs_.empty(); });
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                job();
            }
        }).detach();
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<std::unique_ptr<WorkerProcess>()>> jobs_;
};

struct Task {
    std::uint64_t id = 0;
    QString kind;
    QCborValue args;
};

// Reply frames of one worker, read as they arrive without ever blocking: a
// worker that stops in the middle of a frame must not hold the pool, whose
// hang limit has to keep running. The stream is untrusted; memory follows
// the bytes that arrived and never passes one frame of POOL_FRAME_MAX.
class ReplyReader {
public:
    enum class Got { frame, nothing, end, broken };

    Got next(int fd, QByteArray& out, QString* why) {
        for (;;) {
            if (const auto got = cut(out, why)) return *got;
            char stage[64 * 1024];
            const qsizetype room = want_ < 0 ? qsizetype(sizeof stage) : std::min<qsizetype>(sizeof stage, want_ - buffer_.size());
            const ssize_t n = ::recv(fd, stage, std::size_t(std::max<qsizetype>(room, 1)), MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(stage, n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::nothing;
            if (n == 0 && buffer_.isEmpty() && want_ < 0) return Got::end;
            if (why)
                *why = n == 0 ? QStringLiteral("its stream ended inside a frame")
                              : QStringLiteral("its stream failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return Got::broken;
        }
    }

private:
    std::optional<Got> cut(QByteArray& out, QString* why) {
        if (want_ < 0 && buffer_.size() >= POOL_FRAME_PREFIX) {
            const auto* p = reinterpret_cast<const unsigned char*>(buffer_.constData());
            const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                         (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
            if (length == 0 || length > POOL_FRAME_MAX) {
                if (why) *why = QStringLiteral("it sent a frame length of %1 bytes").arg(length);
                buffer_.clear();
                return Got::broken;
            }
            buffer_.remove(0, POOL_FRAME_PREFIX);
            want_ = qsizetype(length);
        }
        if (want_ < 0 || buffer_.size() < want_) return std::nullopt;
        if (buffer_.size() == want_) {
            out = std::move(buffer_);
            buffer_ = QByteArray();
        } else {
            out = buffer_.left(want_);
            buffer_.remove(0, want_);
        }
        want_ = -1;
        return Got::frame;
    }

    QByteArray buffer_;
    qsizetype want_ = -1;   // payload bytes of the frame being read; -1 before its prefix
};

struct Worker {
    std::unique_ptr<WorkerProcess> process;
    ReplyReader reader;
    std::optional<std::uint64_t> busy;   // the task it runs
    double started = 0.0;                // when it got that task
    bool gone = false;                   // ended while idle; awaits collection
};

QByteArray request_payload(const Task& t) {
    QCborMap m;
    m.insert(QStringLiteral("id"), qint64(t.id));
    m.insert(QStringLiteral("kind"), t.kind);
    m.insert(QStringLiteral("args"), t.args);
    return m.toCborValue().toCbor();
}

}  // namespace

struct ProcessPool::State {
    PoolSettings settings;
    std::deque<Task> queue;
    std::vector<std::unique_ptr<Worker>> workers;
    std::deque<PoolOutcome> ready;
    std::map<std::uint64_t, PoolOutcome> early;   // wait_in_order: arrived before their turn
    std::uint64_t next_in_order = 1;
    std::uint64_t next_id = 1;
    std::size_t outstanding = 0;
    bool is_broken = false;
    bool is_shut = false;
    QString why;

    mutable std::mutex pid_lock;
    std::vector<qint64> pids;
    std::atomic<bool> killed{false};

    void forget_pid(qint64 pid) {
        std::lock_guard guard(pid_lock);
        pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
    }

    void finish(PoolOutcome o) { ready.push_back(std::move(o)); }

    // Every worker is ended; every task not yet answered comes back Broken.
    void break_pool(const QString& reason) {
        if (is_broken) return;
        is_broken = true;
        const bool by_kill = killed.load();
        why = by_kill ? QStringLiteral("the pool was stopped") : reason;
        if (!by_kill) PLX_WARNING("[pool] %1", reason);
        for (auto& w : workers) {
            w->process->kill();
            if (w->busy) finish(PoolOutcome{*w->busy, PoolOutcome::Kind::Broken, {}, why, by_kill});
            w->busy.reset();
        }
        for (Task& t : queue) finish(PoolOutcome{t.id, PoolOutcome::Kind::Broken, {}, why, by_kill});
        queue.clear();
        end_workers(false);
    }

    // Closes every stream, lets idle workers end on their own for a moment,
    // kills what is left and collects them all.
    void end_workers(bool grace) {
        for (auto& w : workers) {
            w->process->transport().close();
            if (w->busy || !grace) w->process->kill();
        }
        const auto start = std::chrono::steady_clock::now();
        bool killed_rest = !grace;
        while (!workers.empty()) {
            for (auto it = workers.begin(); it != workers.end();) {
                if ((*it)->process->try_wait()) {
                    forget_pid((*it)->process->pid());
                    it = workers.erase(it);
                } else {
                    ++it;
                }
            }
            if (workers.empty()) break;
            const auto spent = std::chrono::steady_clock::now() - start;
            if (!killed_rest && spent > END_GRACE) {
                for (auto& w : workers) w->process->kill();
                killed_rest = true;
            }
            if (spent > COLLECT_LIMIT) {
                // The launcher collects them later; they are killed already.
                for (auto& w : workers) forget_pid(w->process->pid());
                workers.clear();
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    bool start_worker() {
        QString problem;
        plx_platform::WorkerStart how{settings.executable, settings.arguments,
                                      {{POOL_SIZE_VARIABLE, QByteArray::number(std::max(1, settings.workers))}}};
        std::unique_ptr<WorkerProcess> process;
        bool stopped = false;
        {
            // Under the lock, so that a kill() racing with the start cannot miss it.
            std::lock_guard guard(pid_lock);
            stopped = killed.load();
            if (!stopped) process = Spawner::get().start(how, &problem);
            if (process) pids.push_back(process->pid());
        }
        if (stopped) {
            break_pool({});
            return false;
        }
        if (!process) {
            break_pool(QStringLiteral("could not start a worker process: %1").arg(problem));
            return false;
        }
        auto w = std::make_unique<Worker>();
        w->process = std::move(process);
        workers.push_back(std::move(w));
        return true;
    }

    // Hands queued tasks to idle workers, starting workers as needed.
    void dispatch() {
        while (!queue.empty() && !is_broken) {
            Worker* idle = nullptr;
            int alive = 0;
            for (auto& w : workers) {
                if (w->gone) continue;
                ++alive;
                if (!w->busy && !idle) idle = w.get();
            }
            if (!idle) {
                if (alive >= std::max(1, settings.workers)) return;
                if (killed.load()) return break_pool({});
                if (!start_worker()) return;
                continue;
            }
            Task task = std::move(queue.front());
            queue.pop_front();
            idle->busy = task.id;
            idle->started = settings.clock();
            // A request is small and an idle worker reads at once: the socket's
            // buffer takes it whole, so this does not wait on the worker.
            const int fd = idle->process->transport().poll_handle();
            if (fd < 0 || !write_frame(fd, request_payload(task)))
                return break_pool(QStringLiteral("worker %1 did not take its task").arg(idle->process->pid()));
        }
    }

    void check_hangs() {
        const double now = settings.clock();
        for (auto& w : workers)
            if (w->busy && now - w->started > settings.hang_limit_s)
                return break_pool(QStringLiteral("worker %1 gave no answer within %2 s; it counts as crashed")
                                      .arg(w->process->pid())
                                      .arg(settings.hang_limit_s));
    }

    // Takes what a worker has sent. False when the pool broke.
    bool take_answers(Worker& w) {
        for (;;) {
            QByteArray payload;
            QString why;
            const int fd = w.process->transport().poll_handle();
            const ReplyReader::Got got = fd < 0 ? ReplyReader::Got::end : w.reader.next(fd, payload, &why);
            if (got == ReplyReader::Got::nothing) return true;
            const qint64 pid = w.process->pid();
            if (got != ReplyReader::Got::frame) {
                if (!w.busy && got == ReplyReader::Got::end) {
                    // An idle worker that ended is replaced when work needs it.
                    w.gone = true;
                    w.process->transport().close();
                    w.process->kill();
                    return true;
                }
                const QString what = got == ReplyReader::Got::end ? QStringLiteral("ended") : why;
                break_pool(QStringLiteral("worker %1 %2 %3")
                               .arg(QString::number(pid), what,
                                    w.busy ? QStringLiteral("during a task") : QStringLiteral("while idle")));
                return false;
            }
            QCborParserError error;
            const QCborValue reply = QCborValue::fromCbor(payload, &error);
            const QCborMap m = reply.toMap();
            const bool well_formed = error.error == QCborError::NoError && reply.isMap() && w.busy &&
                                     m.value(QStringLiteral("id")).isInteger() &&
                                     std::uint64_t(m.value(QStringLiteral("id")).toInteger()) == *w.busy &&
                                     m.value(QStringLiteral("ok")).isBool();
            if (!well_formed) {
                break_pool(QStringLiteral("worker %1 sent an answer that is not one").arg(pid));
                return false;
            }
            PoolOutcome o;
            o.id = *w.busy;
            if (m.value(QStringLiteral("ok")).toBool()) {
                o.result = m.value(QStringLiteral("result"));
            } else {
                o.kind = PoolOutcome::Kind::Failed;
                o.error = m.value(QStringLiteral("error")).toString();
            }
            w.busy.reset();
            finish(std::move(o));
        }
    }

    // Waits for answers; false on time-out.
    void pump(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            dispatch();
            if (!is_broken) check_hangs();
            if (!ready.empty() || is_broken) return;
            // Idle workers whose stream ended go once the system has collected them.
            for (auto it = workers.begin(); it != workers.end();) {
                if ((*it)->gone && (*it)->process->try_wait()) {
                    forget_pid((*it)->process->pid());
                    it = workers.erase(it);
                } else {
                    ++it;
                }
            }
            std::vector<pollfd> fds;
            std::vector<Worker*> of;
            for (auto& w : workers) {
                const int fd = w->process->transport().poll_handle();
                if (fd < 0 || w->gone) continue;
                fds.push_back(pollfd{fd, POLLIN, 0});
                of.push_back(w.get());
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= 0ms && !fds.empty()) {
                // One look at what has arrived, then the time is up.
                ::poll(fds.data(), nfds_t(fds.size()), 0);
            } else if (left <= 0ms) {
                return;
            } else if (fds.empty()) {
                std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
                if (queue.empty()) return;
                continue;
            } else {
                // Hangs are judged by the pool's clock: wake at least every second to look.
                const int ms = int(std::min<std::int64_t>(left.count(), 1000));
                if (::poll(fds.data(), nfds_t(fds.size()), ms) < 0 && errno != EINTR) return;
            }
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents && !take_answers(*of[i])) return;
            if (!ready.empty() || std::chrono::steady_clock::now() >= until) {
                if (!is_broken) check_hangs();
                return;
            }
        }
    }

    std::vector<PoolOutcome> drain() {
        std::vector<PoolOutcome> out(std::make_move_iterator(ready.begin()), std::make_move_iterator(ready.end()));
        ready.clear();
        outstanding -= std::min(outstanding, out.size());
        return out;
    }
};

ProcessPool::ProcessPool(PoolSettings settings) : s_(std::make_unique<State>()) {
    if (!settings.clock) settings.clock = steady_seconds;
    settings.workers = std::max(1, settings.workers);
    s_->settings = std::move(settings);
}

ProcessPool::~ProcessPool() {
    try {
        shutdown();
    } catch (...) {
    }
}

std::uint64_t ProcessPool::submit(const QString& kind, QCborValue args) {
    const std::uint64_t id = s_->next_id++;
    ++s_->outstanding;
    if (s_->is_broken || s_->is_shut) {
        s_->finish(PoolOutcome{id, PoolOutcome::Kind::Broken, {},
                               s_->is_broken ? s_->why : QStringLiteral("the pool was shut down"), s_->killed.load()});
        return id;
    }
    s_->queue.push_back(Task{id, kind, std::move(args)});
    s_->dispatch();
    return id;
}

std::vector<PoolOutcome> ProcessPool::wait(std::chrono::milliseconds timeout) {
    if (s_->ready.empty() && !s_->is_shut) s_->pump(timeout);
    return s_->drain();
}

std::optional<PoolOutcome> ProcessPool::wait_in_order(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto it = s_->early.find(s_->next_in_order); it != s_->early.end()) {
            PoolOutcome o = std::move(it->second);
            s_->early.erase(it);
            ++s_->next_in_order;
            return o;
        }
        if (s_->next_in_order >= s_->next_id) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        std::vector<PoolOutcome> got = wait(std::max(left, 0ms));
        if (got.empty() && left <= 0ms) return std::nullopt;
        for (PoolOutcome& o : got) s_->early.emplace(o.id, std::move(o));
        if (got.empty()) return std::nullopt;
    }
}

std::size_t ProcessPool::outstanding() const { return s_->outstanding; }
bool ProcessPool::broken() const { return s_->is_broken; }
QString ProcessPool::broken_reason() const { return s_->why; }

void ProcessPool::shutdown() {
    if (s_->is_shut) return;
    s_->is_shut = true;
    s_->queue.clear();
    s_->end_workers(true);
    s_->ready.clear();
    s_->early.clear();
    s_->outstanding = 0;
}

void ProcessPool::kill() {
    std::lock_guard guard(s_->pid_lock);
    s_->killed.store(true);
    for (const qint64 pid : s_->pids) plx_platform::worker_launcher().kill(pid);
}

bool ProcessPool::is_killed() const { return s_->killed.load(); }

std::vector<qint64> ProcessPool::pids() const {
    std::lock_guard guard(s_->pid_lock);
    return s_->pids;
}

ActivePool::~ActivePool() {
    std::lock_guard guard(lock_);
    pool_.reset();
}

std::shared_ptr<ProcessPool> ActivePool::get() const {
    std::lock_guard guard(lock_);
    return pool_;
}

void ActivePool::set(std::shared_ptr<ProcessPool> pool) {
    std::lock_guard guard(lock_);
    pool_ = std::move(pool);
}

void ActivePool::kill() const {
    if (const std::shared_ptr<ProcessPool> pool = get()) pool->kill();
}

}  // namespace plx_workers
