#pragma once
// A minimal pool for tests: starts one worker process (this test executable
// or the built program) with the pool's marker, writes task frames to its
// standard input and reads reply frames from its standard output. Its
// standard error goes to a file the test can read after the worker ended.

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QTemporaryFile>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace plx_test {

// How a worker ended: an exit status, or the signal that killed it.
struct WorkerEnd {
    bool signalled = false;
    int code = 0;
    bool exited_with(int status) const { return !signalled && code == status; }
};

class PoolDriver {
public:
    // `executable` empty: this test executable. `marker` empty: the marker a
    // pool of this process writes.
    explicit PoolDriver(const QString& executable = {}, const QByteArray& marker = {});
    ~PoolDriver();   // kills a worker that still runs and collects it
    PoolDriver(const PoolDriver&) = delete;
    PoolDriver& operator=(const PoolDriver&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    bool task(qint64 id, const QString& kind, const QCborValue& args);
    bool frame(const QByteArray& cbor);        // one frame of any payload
    bool raw(const QByteArray& bytes);         // bytes as they are
    // The next reply frame decoded; nothing when none comes within `wait`, or
    // it is no CBOR map.
    std::optional<QCborMap> reply(std::chrono::milliseconds wait = std::chrono::seconds(60));
    void close_input();
    // Waits for the worker to end; nothing when it still runs after `wait`.
    std::optional<WorkerEnd> wait_end(std::chrono::milliseconds wait = std::chrono::seconds(60));
    QByteArray error_output() const;

private:
    pid_t pid_ = -1;
    int to_worker_ = -1;
    int from_worker_ = -1;
    std::optional<WorkerEnd> end_;
    QTemporaryFile stderr_file_;
};

}  // namespace plx_test
