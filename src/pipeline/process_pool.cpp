#include "pipeline/process_pool.h"

#include "pipeline/active_pool.h"

#include "core/log.h"
#include "pipeline/pool_frame.h"
#include "pipeline/pool_serve.h"
#include "platform/thread_name.h"
#include "platform/worker_process.h"

#include <QCborArray>
#include <QCborMap>

#include <algorithm>
#include <atomic>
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
// Worker processes of every pool, from their start until they are collected.
std::atomic<int> live_workers{0};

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
    int workers_ended = 0;   // workers lost while running it
};

// What the task reads, for log lines: its argument when that is a text,
// else the first value of its argument array when that is one.
QString subject_of(const Task& t) {
    if (t.args.isString()) return t.args.toString();
    if (t.args.isArray() && t.args.toArray().at(0).isString()) return t.args.toArray().at(0).toString();
    return t.kind;
}

// Library output is for the debug log: one line, bounded.
QString one_line(const QString& said) {
    QString text = said.trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
    text.replace(u'\n', QStringLiteral(" | "));
    text.replace(u'\r', QStringLiteral(" | "));
    return text;
}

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
            compact();
            char stage[64 * 1024];
            const qsizetype room = want_ < 0 ? qsizetype(sizeof stage) : std::min<qsizetype>(sizeof stage, want_ - unread());
            const ssize_t n = ::recv(fd, stage, std::size_t(std::max<qsizetype>(room, 1)), MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(stage, n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::nothing;
            if (n == 0 && unread() == 0 && want_ < 0) return Got::end;
            if (why)
                *why = n == 0 ? QStringLiteral("its stream ended inside a frame")
                              : QStringLiteral("its stream failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return Got::broken;
        }
    }

private:
    qsizetype unread() const { return buffer_.size() - at_; }

    // Drops the bytes already cut, once, before reading more.
    void compact() {
        if (at_ == 0) return;
        buffer_.remove(0, at_);
        at_ = 0;
    }

    std::optional<Got> cut(QByteArray& out, QString* why) {
        if (want_ < 0 && unread() >= POOL_FRAME_PREFIX) {
            const auto* p = reinterpret_cast<const unsigned char*>(buffer_.constData() + at_);
            const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                         (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
            if (length == 0 || length > POOL_FRAME_MAX) {
                if (why) *why = QStringLiteral("it sent a frame length of %1 bytes").arg(length);
                buffer_.clear();
                at_ = 0;
                return Got::broken;
            }
            at_ += POOL_FRAME_PREFIX;
            want_ = qsizetype(length);
        }
        if (want_ < 0 || unread() < want_) return std::nullopt;
        out = buffer_.mid(at_, want_);
        at_ += want_;
        want_ = -1;
        if (at_ == buffer_.size()) {
            buffer_.clear();
            at_ = 0;
        }
        return Got::frame;
    }

    QByteArray buffer_;
    qsizetype at_ = 0;     // where the bytes not yet cut start
    qsizetype want_ = -1;  // payload bytes of the frame being read; -1 before its prefix
};

struct Worker {
    std::unique_ptr<WorkerProcess> process;
    ReplyReader reader;
    // Tasks sent and not answered, in the order it serves them: the first
    // is the one it runs, so a crash names it and no other.
    std::deque<Task> sent;
    double head_started = 0.0;   // when it began the first of them
    bool gone = false;           // ended, lost or retired; awaits collection
    bool fresh = true;           // has taken no task yet
    bool on_retry = false;       // runs a retry, alone
    bool busy() const { return !sent.empty(); }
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
    std::deque<Task> retries;   // tasks whose worker was lost, each waiting for a fresh worker
    std::vector<std::unique_ptr<Worker>> workers;
    std::deque<PoolOutcome> ready;
    std::map<std::uint64_t, PoolOutcome> early;   // wait_in_order: arrived before their turn
    std::uint64_t next_in_order = 1;
    std::uint64_t next_id = 1;
    std::size_t outstanding = 0;
    bool is_broken = false;
    bool is_shut = false;
    QString why;
    PoolStats stats;
    int fresh_deaths = 0;   // workers that ended before the pool's first answer
    int said_lines = 0;
    // Mean seconds one task takes (a moving average), for how many a worker holds.
    double task_seconds = 0.0;
    std::int64_t answers = 0;

    mutable std::mutex pid_lock;
    std::vector<qint64> pids;
    std::atomic<bool> killed{false};

    void forget_pid(qint64 pid) {
        std::lock_guard guard(pid_lock);
        const auto at = std::remove(pids.begin(), pids.end(), pid);
        live_workers.fetch_sub(int(pids.end() - at), std::memory_order_relaxed);
        pids.erase(at, pids.end());
    }

    void finish(PoolOutcome o) { ready.push_back(std::move(o)); }

    int alive() const {
        int n = 0;
        for (const auto& w : workers) n += w->gone ? 0 : 1;
        return n;
    }

    // How many tasks a worker may hold: one while tasks are slow, so none
    // waits behind a long one while another worker idles; more when they
    // are quick, so each costs less than a round trip.
    std::size_t depth() const {
        if (answers < PIPELINE_WARM_UP || task_seconds <= 0.0) return 1;
        const double fit = PIPELINE_TARGET_S / task_seconds;
        return std::size_t(std::clamp(fit, 1.0, double(std::max(1, settings.pipeline))));
    }

    // Every worker is ended; every task not yet answered comes back Broken.
    void break_pool(const QString& reason) {
        if (is_broken) return;
        is_broken = true;
        const bool by_kill = killed.load();
        why = by_kill ? QStringLiteral("the pool was stopped") : reason;
        if (!by_kill) PLX_WARNING("[pool] %1", reason);
        for (auto& w : workers) {
            w->process->kill();
            for (const Task& t : w->sent) finish(PoolOutcome{t.id, PoolOutcome::Kind::Broken, {}, why, by_kill});
            w->sent.clear();
        }
        for (std::deque<Task>* waiting : {&retries, &queue}) {
            for (Task& t : *waiting) finish(PoolOutcome{t.id, PoolOutcome::Kind::Broken, {}, why, by_kill});
            waiting->clear();
        }
        end_workers(false);
    }

    // A worker that ended, hung or garbled its stream: it is ended and left
    // for collection. The task it ran is retried once in a fresh worker or,
    // when it has now ended two, given up; the tasks it held behind that one
    // go back to the queue as they were.
    void lose_worker(Worker& w, const QString& what) {
        // Workers ended by kill() are no crash: the pool stops.
        if (killed.load()) return break_pool({});
        const qint64 pid = w.process->pid();
        w.process->transport().close();
        w.process->kill();
        w.gone = true;
        ++stats.workers_lost;
        if (w.busy()) {
            Task task = std::move(w.sent.front());
            w.sent.pop_front();
            while (!w.sent.empty()) {
                queue.push_front(std::move(w.sent.back()));
                w.sent.pop_back();
            }
            ++task.workers_ended;
            const QString subject = subject_of(task);
            if (task.workers_ended < 2) {
                PLX_WARNING("[pool] worker %1 lost during a task (%2); retrying it in a fresh worker: %3", pid, what, subject);
                ++stats.tasks_retried;
                retries.push_back(std::move(task));
            } else {
                PLX_WARNING("[pool] worker %1 lost during a task that already ended a worker (%2); giving it up: %3",
                            pid, what, subject);
                ++stats.tasks_given_up;
                finish(PoolOutcome{task.id, PoolOutcome::Kind::Crashed, {},
                                   QStringLiteral("it ended two worker processes; the second: %1").arg(what)});
            }
        } else {
            PLX_WARNING("[pool] worker %1 lost while idle (%2)", pid, what);
        }
        // Workers that end before the pool's first answer, again and again,
        // are a pool that cannot run work (a broken install), not a run of bad
        // files. Once one has answered the program runs: a run of files that
        // end their workers costs each its retry, never the pool.
        if (answers == 0 && ++fresh_deaths >= FRESH_DEATHS_PER_WORKER * std::max(1, settings.workers) + 2)
            break_pool(QStringLiteral("%1 worker processes in a row ended before answering; the last: %2")
                           .arg(fresh_deaths)
                           .arg(what));
    }

    // Closes every stream, lets idle workers end on their own for a moment,
    // kills what is left and collects them all.
    void end_workers(bool grace) {
        for (auto& w : workers) {
            w->process->transport().close();
            if (w->busy() || !grace) w->process->kill();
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

    // Drops workers whose end the system has collected.
    void collect_gone() {
        for (auto it = workers.begin(); it != workers.end();) {
            if ((*it)->gone && (*it)->process->try_wait()) {
                forget_pid((*it)->process->pid());
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    Worker* start_worker() {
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
            if (process) {
                pids.push_back(process->pid());
                live_workers.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (stopped) {
            break_pool({});
            return nullptr;
        }
        if (!process) {
            break_pool(QStringLiteral("could not start a worker process: %1").arg(problem));
            return nullptr;
        }
        ++stats.workers_started;
        auto w = std::make_unique<Worker>();
        w->process = std::move(process);
        workers.push_back(std::move(w));
        return workers.back().get();
    }

    // Sends `tasks` to worker `w` in one write. On failure the worker is
    // lost and the tasks wait again, held against none of them.
    void send(Worker& w, std::vector<Task> tasks) {
        QByteArray frames;
        for (const Task& t : tasks) append_frame(frames, request_payload(t));
        if (!w.busy()) w.head_started = settings.clock();
        w.fresh = false;
        for (Task& t : tasks) w.sent.push_back(std::move(t));
        // Requests are small and a worker reads them as it goes: the
        // socket's buffer takes them whole, so this does not wait on it.
        const int fd = w.process->transport().poll_handle();
        if (fd >= 0 && write_all(fd, frames)) return;
        while (!w.sent.empty()) {
            Task back = std::move(w.sent.back());
            w.sent.pop_back();
            (back.workers_ended > 0 ? retries : queue).push_front(std::move(back));
        }
        lose_worker(w, QStringLiteral("it did not take its tasks"));
    }

    // Hands waiting tasks to workers, starting workers as needed. A retry
    // goes alone to a worker that has run nothing yet; when every slot is
    // taken, an idle worker that has served makes room for one.
    void dispatch() {
        const int most = std::max(1, settings.workers);
        while (!is_broken && (!retries.empty() || !queue.empty())) {
            if (killed.load()) return break_pool({});
            Worker* fresh_idle = nullptr;
            Worker* idle = nullptr;
            for (auto& w : workers) {
                if (w->gone || w->busy()) continue;
                if (w->fresh && !fresh_idle) fresh_idle = w.get();
                if (!w->fresh && !idle) idle = w.get();
            }
            if (!retries.empty()) {
                if (fresh_idle) {
                    std::vector<Task> one;
                    one.push_back(std::move(retries.front()));
                    retries.pop_front();
                    fresh_idle->on_retry = true;
                    send(*fresh_idle, std::move(one));
                    continue;
                }
                if (alive() < most) {
                    if (!start_worker()) return;
                    continue;
                }
                if (idle) {
                    // Its stream closed, it ends on its own between tasks.
                    idle->process->transport().close();
                    idle->gone = true;
                    continue;
                }
                // No worker gets more until one has run dry and made room:
                // a retry never waits for the whole queue.
                return;
            }
            if (queue.empty()) return;
            // The least loaded worker below the depth; a new one first while
            // the pool may grow.
            const std::size_t most_held = depth();
            Worker* target = idle ? idle : fresh_idle;
            if (!target && alive() < most) {
                target = start_worker();
                if (!target) return;
            }
            // A busy worker is topped up once it has run down to half its
            // depth, so each write carries several tasks.
            if (!target)
                for (auto& w : workers)
                    if (!w->gone && !w->on_retry && w->sent.size() <= most_held / 2 &&
                        (!target || w->sent.size() < target->sent.size()))
                        target = w.get();
            if (!target) return;
            std::vector<Task> batch;
            while (!queue.empty() && target->sent.size() + batch.size() < most_held) {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            }
            if (batch.empty()) return;
            send(*target, std::move(batch));
        }
    }

    void check_hangs() {
        const double now = settings.clock();
        // By index: a loss that breaks the pool empties the list.
        for (std::size_t i = 0; i < workers.size() && !is_broken; ++i) {
            Worker& w = *workers[i];
            if (!w.gone && w.busy() && now - w.head_started > settings.hang_limit_s)
                lose_worker(w, QStringLiteral("it gave no answer within %1 s").arg(settings.hang_limit_s));
        }
    }

    // What the worker's libraries printed between tasks and during this one.
    void log_said(const QCborMap& reply, const Worker& w, const Task& task) {
        for (const bool during : {false, true}) {
            const QCborValue said = reply.value(during ? QStringLiteral("said") : QStringLiteral("idle_said"));
            if (!said.isString() || said.toString().trimmed().isEmpty() || said_lines > SAID_LINES_MAX) continue;
            if (++said_lines > SAID_LINES_MAX) {
                PLX_DEBUG("[pool] further library messages of this pool's workers are not logged");
            } else if (during) {
                PLX_DEBUG("[pool] library messages while reading %1: %2", subject_of(task), one_line(said.toString()));
            } else {
                PLX_DEBUG("[pool] library messages of worker %1: %2", w.process->pid(), one_line(said.toString()));
            }
        }
    }

    // Takes what a worker has sent. False when the pool broke.
    bool take_answers(Worker& w) {
        for (;;) {
            QByteArray payload;
            QString why;
            const int fd = w.process->transport().poll_handle();
            const ReplyReader::Got got = fd < 0 ? ReplyReader::Got::end : w.reader.next(fd, payload, &why);
            if (got == ReplyReader::Got::nothing) return true;
            if (got != ReplyReader::Got::frame) {
                // Busy or idle, it is replaced when work needs a worker.
                lose_worker(w, got == ReplyReader::Got::end ? QStringLiteral("it ended") : why);
                return !is_broken;
            }
            QCborParserError error;
            const QCborValue reply = QCborValue::fromCbor(payload, &error);
            const QCborMap m = reply.toMap();
            const bool well_formed = error.error == QCborError::NoError && reply.isMap() && w.busy() &&
                                     m.value(QStringLiteral("id")).isInteger() &&
                                     std::uint64_t(m.value(QStringLiteral("id")).toInteger()) == w.sent.front().id &&
                                     m.value(QStringLiteral("ok")).isBool();
            if (!well_formed) {
                lose_worker(w, QStringLiteral("it sent an answer that is not one"));
                return !is_broken;
            }
            const Task task = std::move(w.sent.front());
            w.sent.pop_front();
            log_said(m, w, task);
            PoolOutcome o;
            o.id = task.id;
            if (m.value(QStringLiteral("ok")).toBool()) {
                o.result = m.value(QStringLiteral("result"));
            } else {
                o.kind = PoolOutcome::Kind::Failed;
                o.error = m.value(QStringLiteral("error")).toString();
            }
            const double now = settings.clock();
            const double took = std::max(0.0, now - w.head_started);
            task_seconds = answers == 0 ? took : task_seconds + (took - task_seconds) / PIPELINE_AVERAGE_OVER;
            ++answers;
            w.head_started = now;
            w.on_retry = false;
            finish(std::move(o));
        }
    }

    // Waits for answers until one is ready or `timeout` has passed.
    void pump(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            dispatch();
            if (!is_broken) check_hangs();
            if (!is_broken) dispatch();
            if (!ready.empty() || is_broken) return;
            collect_gone();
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
                if (queue.empty() && retries.empty()) return;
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
PoolStats ProcessPool::stats() const { return s_->stats; }

void ProcessPool::shutdown() {
    if (s_->is_shut) return;
    s_->is_shut = true;
    if (const PoolStats& st = s_->stats; st.workers_lost > 0)
        PLX_WARNING("[pool] %1 worker process(es) lost and replaced; %2 task(s) retried, %3 given up",
                    st.workers_lost, st.tasks_retried, st.tasks_given_up);
    s_->queue.clear();
    s_->retries.clear();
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

int live_worker_processes() { return std::max(0, live_workers.load(std::memory_order_relaxed)); }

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
