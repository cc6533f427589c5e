#pragma once
// Worker processes of the program's own process pool: starting and ending
// them on the pool's side, and the checks a worker makes when it starts.
//
// A worker is a fresh start of the program's own executable (never a copy of
// the running process), recognised by the environment marker
// PLX_POOL_WORKER="<protocol version>:<parent process id>". Its protocol
// stream is a socket of its own, given as its standard input, its standard
// output and descriptor 3; the worker moves standard output to standard
// error before anything else, so library output can reach neither the
// protocol nor a report the parent writes to its own standard output.
//
// A worker ends with its parent: it asks the system to kill it when the
// parent goes, and a "plx-parent-watch" thread checks every 2 s that the
// parent is still the one named. On Linux the request fires when the
// *thread* that started the worker ends, not the process: the pool must
// start its workers from a thread that outlives them.

#include "platform/frames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plx_platform {

inline constexpr char POOL_WORKER_MARKER[] = "PLX_POOL_WORKER";
// Raised whenever the frames' meaning changes, so that a worker of another
// build refuses to serve instead of misreading tasks.
inline constexpr int WORKER_PROTOCOL_VERSION = 1;

// The marker's value for a worker of process `parent_pid`.
QByteArray worker_marker(qint64 parent_pid, int version = WORKER_PROTOCOL_VERSION);

// Whether `value` is a marker this build wrote for a child of `parent_pid`;
// an empty text when it is, otherwise why not, as a sentence for stderr
// (the value itself is never repeated: it came from outside).
QString worker_marker_problem(QByteArrayView value, qint64 parent_pid);

// How a worker ended.
struct WorkerExit {
    bool signalled = false;   // killed by a signal: a crash or kill()
    int code = 0;             // its exit status, or the signal number when signalled;
                              // -1 when someone else collected the status
};

// One started worker. Owned by one thread (the pool's); only the launcher's
// kill_all reaches it from other threads.
class WorkerProcess {
public:
    // Kills a worker that still runs; never waits for it (the launcher
    // collects it later).
    virtual ~WorkerProcess() = default;
    virtual qint64 pid() const = 0;
    virtual ByteTransport& transport() = 0;
    // Ends the worker at once. Harmless once it has ended: an ended worker's
    // process id is never signalled, so it cannot hit a process that reused it.
    virtual void kill() = 0;
    // How it ended, without waiting; nothing while it runs.
    virtual std::optional<WorkerExit> try_wait() = 0;
};

struct WorkerStart {
    QString executable;      // empty: the program's own executable
    QStringList arguments;   // after the program's name
    // Set in the worker's environment besides the marker (name, value).
    std::vector<std::pair<QByteArray, QByteArray>> environment;
};

class WorkerLauncher {
public:
    virtual ~WorkerLauncher() = default;
    // Starts one worker; nothing when it cannot, with the reason in *why.
    // Call it from a thread that outlives the worker (see above).
    virtual std::unique_ptr<WorkerProcess> start(const WorkerStart& how, QString* why = nullptr) = 0;
    // Kills every worker started here that has not ended; from any thread
    // (the window's stop and quit).
    virtual void kill_all() = 0;
    // Kills the worker with this process id when it was started here and has
    // not been collected; from any thread. Any other id is left alone, so a
    // pool can end its own workers without touching another pool's.
    virtual void kill(qint64 pid) = 0;
    // The workers started here that still run (an ended worker not yet
    // collected is not among them); from any thread.
    virtual std::vector<qint64> live_pids() = 0;
};

WorkerLauncher& worker_launcher();

// ---- The worker's side ------------------------------------------------------

struct WorkerRole {
    std::unique_ptr<ByteTransport> transport;   // the stream to the pool
    qint64 parent_pid = 0;
};

// Called first by a process that finds the marker. Removes the marker from
// the environment whatever it says (nothing this process starts inherits
// it), checks it and the protocol socket, moves standard output to standard
// error, asks to end with the parent, checks the parent is still the one
// named and starts the parent watch. Nothing when a check fails, with the
// sentence for stderr in *problem: the caller says it and exits, so a stray
// marker never turns the program into a silent worker.
std::optional<WorkerRole> claim_worker_role(QString* problem);

}  // namespace plx_platform
