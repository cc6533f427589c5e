// Real worker processes: this test executable started again as a worker
// (worker_helper.cpp gives it that role before main).

#include "platform/frames.h"
#include "platform/worker_process.h"
#include "support/temp_tree.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace plx_platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds that only a broken build reaches; nothing here measures speed.
constexpr auto GENEROUS = plx_test::BROKEN_BUILD_WAIT;

// Returns null after recording a failure with the launcher's reason, so callers assert on the
// pointer before using it.
std::unique_ptr<WorkerProcess> start_worker() {
    QString why;
    auto worker = worker_launcher().start({}, &why);
    EXPECT_TRUE(worker) << why.toStdString();
    return worker;
}

// One full round trip. The helper reads a whole task before it answers, so writing everything
// first cannot leave both sides blocked on writing. Pass the same reader for all calls on one
// worker, since it is bound to that worker's stream.
QByteArray ask(WorkerProcess& worker, FrameReader& reader, const QByteArray& task) {
    EXPECT_EQ(write_frame(worker.transport(), task, GENEROUS).status, IoStatus::Ok);
    const FrameRead r = reader.next(GENEROUS);
    EXPECT_EQ(r.status, FrameStatus::Frame) << frame_status_name(r.status);
    return r.payload;
}

// Polls, because try_wait returns an empty value at once while the process runs. An empty result
// here means the time ran out.
std::optional<WorkerExit> wait_for_end(WorkerProcess& worker) {
    const auto until = Clock::now() + GENEROUS;
    while (Clock::now() < until) {
        if (auto ended = worker.try_wait()) return ended;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// Gone, or a zombie that its new parent has not collected yet.
bool has_ended(qint64 pid) {
    // Reads Linux's /proc. A missing stat file means that the process is gone and already
    // collected.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself contain ')', so only the last
    // one marks its end. The state letter is two characters further on.
    const qsizetype paren = text.lastIndexOf(')');
    return paren < 0 || paren + 2 >= text.size() || text[paren + 2] == 'Z' || text[paren + 2] == 'X';
}

}  // namespace

TEST(WorkerMarker, NamesVersionAndParentAndRefusesAnyOther) {
    // A marker is the protocol version, a colon and the parent's process id in decimal.
    EXPECT_EQ(worker_marker(4321), QByteArray::number(WORKER_PROTOCOL_VERSION) + ":4321");
    EXPECT_TRUE(worker_marker_problem(worker_marker(4321), 4321).isEmpty());

    struct Row { QByteArray value; const char* problem_says; };
    // The first ten values are malformed: a part is missing, signed, zero, padded, followed by
    // junk or too large for 64 bits. The last two are well formed and must get the more specific
    // reason, either the version or the parent.
    const Row rows[] = {
        {"", "not one this program writes"},        {"1", "not one this program writes"},
        {"yes", "not one this program writes"},     {"1:", "not one this program writes"},
        {":4321", "not one this program writes"},   {"1:-4321", "not one this program writes"},
        {"1:4321x", "not one this program writes"}, {"1: 4321", "not one this program writes"},
        {"1:0", "not one this program writes"},     {"1:99999999999999999999", "not one this program writes"},
        {worker_marker(4321, WORKER_PROTOCOL_VERSION + 1), "protocol version"},
        {worker_marker(1234), "names process 1234 as the parent, but the parent is process 4321"},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(worker_marker_problem(r.value, 4321).contains(QLatin1String(r.problem_says)))
            << r.value.toStdString() << " → " << worker_marker_problem(r.value, 4321).toStdString();
}

TEST(WorkerProcess, EchoesThroughTheProtocolStreamAndEndsWhenItCloses) {
    auto worker = start_worker();
    ASSERT_TRUE(worker);
    EXPECT_FALSE(worker->try_wait());   // running: answers at once instead of waiting
    FrameReader reader(worker->transport());
    // An empty payload is still a frame and must not be taken for the end of the stream. The 3 MiB
    // one checks that a long payload arrives whole.
    for (const QByteArray& task : {QByteArray(), QByteArray("task"), plx_test::patterned_bytes(3 << 20)})
        EXPECT_EQ(ask(*worker, reader, task), task) << task.size();
    EXPECT_EQ(ask(*worker, reader, "marker?"), "(unset)");   // nothing it starts inherits the role
    EXPECT_EQ(ask(*worker, reader, "chatter"), "after chatter");   // stdout is not the protocol

    // Closing this end makes the helper's next read report Closed, on which it returns 0 as its
    // exit code.
    worker->transport().close();
    const auto ended = wait_for_end(*worker);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->signalled);
    EXPECT_EQ(ended->code, 0);
    worker->kill();   // after its end: nothing to signal
    // The exit is remembered, so asking again after the process was collected gives the same
    // answer.
    EXPECT_EQ(worker->try_wait()->code, 0);
}

// The helper announces a 100-byte frame, sends 3 bytes and kills itself. The reader must report
// Truncated, not Closed, because the stream ended inside a frame.
TEST(WorkerProcess, ACrashMidAnswerIsATruncatedFrameAndASignalledEnd) {
    auto worker = start_worker();
    ASSERT_TRUE(worker);
    FrameReader reader(worker->transport());
    ASSERT_EQ(write_frame(worker->transport(), "die mid-frame", GENEROUS).status, IoStatus::Ok);
    EXPECT_EQ(reader.next(GENEROUS).status, FrameStatus::Truncated);
    const auto ended = wait_for_end(*worker);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->signalled);
    // For a signalled end, code holds the signal number instead of an exit status.
    EXPECT_EQ(ended->code, SIGKILL);
    // Writing to a dead worker must come back as a status; an unhandled SIGPIPE would end the test
    // program.
    EXPECT_EQ(write_frame(worker->transport(), "more", GENEROUS).status, IoStatus::Closed);
}

TEST(WorkerProcess, KillsOneOrAllFromAnyThread) {
    std::vector<std::unique_ptr<WorkerProcess>> workers;
    for (int i = 0; i < 3; ++i) workers.push_back(start_worker());
    for (const auto& w : workers) ASSERT_TRUE(w);

    workers[0]->kill();
    const auto first = wait_for_end(*workers[0]);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->signalled);
    // Killing the first worker must leave the others working, so the second one still has to
    // answer.
    FrameReader reader(workers[1]->transport());
    EXPECT_EQ(ask(*workers[1], reader, "still here"), "still here");

    // The window stops a scan from its own thread while the pool's thread polls.
    std::thread stopper([] { worker_launcher().kill_all(); });
    // Starts at 1 because the first worker's end was already read above.
    for (std::size_t i = 1; i < workers.size(); ++i) {
        const auto ended = wait_for_end(*workers[i]);
        ASSERT_TRUE(ended) << i;
        EXPECT_TRUE(ended->signalled);
        EXPECT_EQ(ended->code, SIGKILL);
    }
    stopper.join();
}

TEST(WorkerProcess, LiveWorkersAreThoseStillRunningAndLookingCollectsNothing) {
    auto a = start_worker();
    auto b = start_worker();
    ASSERT_TRUE(a && b);
    const auto live = [] { return worker_launcher().live_pids(); };
    const auto holds = [](const std::vector<qint64>& pids, qint64 pid) {
        return std::find(pids.begin(), pids.end(), pid) != pids.end();
    };
    EXPECT_TRUE(holds(live(), a->pid()) && holds(live(), b->pid()));
    a->kill();
    // Watches /proc rather than calling try_wait, which would collect the process. That leaves an
    // ended but uncollected worker, the state in which live_pids must already leave it out.
    const auto until = Clock::now() + GENEROUS;
    while (!has_ended(a->pid()) && Clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(holds(live(), a->pid()));
    EXPECT_TRUE(holds(live(), b->pid()));
    // The ended worker was only looked at: its owner still reads how it ended.
    const auto ended = a->try_wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->signalled);
    b->kill();
    ASSERT_TRUE(wait_for_end(*b));
    EXPECT_FALSE(holds(live(), b->pid()));
}

TEST(WorkerProcess, ADroppedWorkerIsKilledAndCollected) {
    qint64 pid = 0;
    {
        // The inner scope destroys the handle while its process still runs; only the id is kept.
        auto worker = start_worker();
        ASSERT_TRUE(worker);
        pid = worker->pid();
    }
    // Killed at once and collected by a later call of the launcher's workers,
    // so neither a running worker nor a zombie is left behind.
    auto next = start_worker();
    ASSERT_TRUE(next);
    const auto until = Clock::now() + GENEROUS;
    // A zombie keeps its /proc directory, so has_ended would be satisfied too early. Only the
    // directory's disappearance proves that the process was collected.
    while (QFile::exists(QStringLiteral("/proc/%1").arg(pid)) && Clock::now() < until) {
        // Each call gives the launcher's code a chance to collect the dropped worker, while this
        // worker itself must keep running.
        EXPECT_FALSE(next->try_wait());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}

TEST(WorkerProcess, AMissingExecutableIsAReasonNotAWorker) {
    QString why;
    plx_test::TempTree tree;
    // The path lies in a temporary tree where nothing was created, so the start has to fail.
    EXPECT_FALSE(worker_launcher().start({tree.path("no-such-program"), {}}, &why));
    EXPECT_TRUE(why.contains(QLatin1String("could not start the worker"))) << why.toStdString();
}

// A marker the pool did not write for this process: the worker says why and exits 2.
TEST(WorkerRole, AWrongOrStaleMarkerEndsTheProcessWithItsReason) {
    // The started process compares the marker with its parent, which is this test process.
    const QString own_pid = QString::number(::getpid());
    struct Row { QString marker; const char* says; };
    // Each row gets one check further than the one before: form, version, parent, then the socket.
    // The last marker is fully valid and fails only because QProcess passes no pool socket as
    // descriptor 3.
    const Row rows[] = {
        {QStringLiteral("1"), "not one this program writes"},
        {QStringLiteral("%1:%2").arg(WORKER_PROTOCOL_VERSION + 1).arg(own_pid), "protocol version"},
        {QStringLiteral("%1:1").arg(WORKER_PROTOCOL_VERSION), "names process 1 as the parent"},
        {QStringLiteral("%1:%2").arg(WORKER_PROTOCOL_VERSION).arg(own_pid), "descriptor 3 is not the pool's socket"},
    };
    for (const Row& r : rows) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(POOL_WORKER_MARKER), r.marker);
        p.setProcessEnvironment(env);
        // If the role were not taken, this argument would make the child list the tests and exit
        // with 0 instead of running the whole suite again inside itself.
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_list_tests")});
        ASSERT_TRUE(p.waitForFinished(int(std::chrono::milliseconds(GENEROUS).count()))) << r.says;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // 2 is what the helper returns when its claim is refused.
        EXPECT_EQ(p.exitCode(), 2) << r.says;
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(r.says))) << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());   // it never got as far as listing tests
    }
}

// The worker is busy, not reading its stream, so only the end-with-parent
// request or the parent watch can end it.
TEST(WorkerRole, AWorkerWhoseParentDiesEndsWithIt) {
    // Three generations take part: this test starts a parent, which starts the worker and prints
    // the worker's process id.
    QProcess parent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLX_TEST_ROLE"), QStringLiteral("parent"));
    parent.setProcessEnvironment(env);
    parent.start(QCoreApplication::applicationFilePath(), {});
    QByteArray line;
    const auto until = Clock::now() + GENEROUS;
    // The id can arrive in pieces, such as "12" and then "34\n", so output is gathered up to the
    // newline. The loop also stops when the parent exits early.
    while (!line.contains('\n') && Clock::now() < until && parent.state() != QProcess::NotRunning) {
        parent.waitForReadyRead(100);
        line += parent.readAllStandardOutput();
    }
    // Text that is no number converts to 0, so the assertion below also catches a parent that
    // printed nothing.
    const qint64 worker_pid = line.trimmed().toLongLong();
    ASSERT_GT(worker_pid, 0) << QString::fromLocal8Bit(parent.readAllStandardError()).toStdString();
    // The worker must be alive before the kill, or its end afterwards would prove nothing.
    ASSERT_FALSE(has_ended(worker_pid));

    ::kill(pid_t(parent.processId()), SIGKILL);
    // Collects the killed parent. The worker is not this process's child and cannot be waited for,
    // so its end is followed through /proc.
    parent.waitForFinished();
    const auto killed_at = Clock::now();
    while (!has_ended(worker_pid) && Clock::now() - killed_at < GENEROUS) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(has_ended(worker_pid));
    if (!has_ended(worker_pid)) ::kill(pid_t(worker_pid), SIGKILL);   // leave nothing behind
    // The time is stored in the test report and not judged.
    RecordProperty("worker_end_ms",
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed_at).count()));
}
