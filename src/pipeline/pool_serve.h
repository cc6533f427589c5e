#pragma once
// The worker side of the process pool. A worker is a fresh start of the
// program's own executable (never a copy of the running process) with the
// environment marker PLX_POOL_WORKER; the marker, not an argument, selects
// the role, so no command line can turn a normal run into a worker.
//
// Protocol: frames of pool_frame.h, each one CBOR item.
//   task   {"id": integer, "kind": text, "args": any}
//   reply  {"id": the task's id, "ok": true, "result": any}
//       or {"id": the task's id, "ok": false, "error": text}
//       either with "said" (text: what libraries printed during the task)
//       and "idle_said" (text: what they printed since the last answer)
//       when there was any
// Tasks are served one at a time, in order. A task whose handler throws, or
// whose kind is not registered, gets ok = false and the worker goes on. A
// frame that is broken or is no such map ends the worker with a line on
// stderr and status 1: after that the stream cannot be trusted. The end of
// the stream between frames ends it with status 0.
//
// Starting a worker (the pool's side):
// - the executable: QCoreApplication::applicationFilePath() or
//   /proc/self/exe; a test executable serves too (the test main of
//   tests/pipeline serves instead of running tests when it sees the marker);
// - the environment: PLX_POOL_WORKER set to plx_platform::worker_marker(the
//   pool's process id) ("<protocol version>:<pid>"); run_pool_worker refuses
//   any other value with status 2 and a message, so a stray marker never
//   turns the program into a silent worker; PLX_POOL_SIZE may hold the
//   pool's worker count, which shares the processors out between the
//   workers' own threads (_pool_worker_init);
// - tasks go to the worker's standard input, replies come from its standard
//   output; what libraries print to its standard output or error is
//   captured (run_pool_worker) and sent with the answers;
// - start it from a thread that outlives it: on Linux the worker asks to be
//   killed when its parent goes (PR_SET_PDEATHSIG), and that request fires
//   when the *thread* that started it ends, not the process. Its
//   "plx-parent-watch" thread ends it within about 2 s of the parent's death
//   in any case.

#include <QCborValue>
#include <QString>

#include <functional>

namespace plx_workers {

inline constexpr char POOL_TASK_ANALYSIS[] = "analysis";
inline constexpr char POOL_SIZE_VARIABLE[] = "PLX_POOL_SIZE";
// Exit statuses of a worker.
inline constexpr int WORKER_EXIT_DONE = 0;      // the pool closed the stream
inline constexpr int WORKER_EXIT_BROKEN = 1;    // a broken or malformed frame, or the replies cannot be written
inline constexpr int WORKER_EXIT_REFUSED = 2;   // the marker is not the pool's

using PoolTaskFn = std::function<QCborValue(const QCborValue& args)>;

// Adds or replaces the handler of a task kind; call before serving.
// "analysis" (pool_codec.h), "deep" and "cnn" (deep_pool.h) are registered from the start.
void register_pool_task(const QString& kind, PoolTaskFn fn);

// Serves tasks read from `in_fd`, writing replies to `out_fd`, until the end
// of the input (WORKER_EXIT_DONE) or a broken stream (WORKER_EXIT_BROKEN).
int serve_pool_worker(int in_fd, int out_fd);

// True when the environment holds the worker marker.
bool is_pool_worker();

// The worker's whole road: checks and removes the marker (nothing the worker
// starts inherits it), moves the protocol off standard output before any
// library can write there (a private copy of it carries the replies, and
// standard output becomes standard error), ignores the terminal's Ctrl+C
// (the parent decides) and broken pipes, captures what libraries print,
// asks to end with the parent (_pool_worker_init), then serves on standard
// input. Answers the exit status; its own lines about a broken stream go to
// the standard error it was started with.
int run_pool_worker();

}  // namespace plx_workers
