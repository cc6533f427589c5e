#pragma once
// Diagnostics of the desktop program: the hang watchdog, which notices when
// the GUI thread has handled no event for HANG_THRESHOLD seconds, logs every
// thread's stack once per stall and keeps the longest stall for the window to
// warn about; the scoped timer of GUI work; and the hard exit at the very end
// of shut-down.
//
// The watchdog exists only in the program's main process, made by the window
// road's start-up (start_hang_watchdog), never by a static initialiser: the
// pool's worker processes run this same executable and must have none.
//
// Threads: the GUI thread calls beat, arm, take_hang and disarm; the
// watchdog's own thread ticks. They share atomic fields without a lock, so a
// stall measured at the moment of a take_hang may be reported at the next.

#include "ui/services/thread_stacks.h"
#include "ui/services/ui_numbers.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plx_ui {

// A tick later than HANG_THRESHOLD times this means the process was suspended.
inline constexpr double FROZEN_TICK_FACTOR = 2.0;

class HangWatchdog {
public:
    struct Setup {
        std::function<double()> clock;                  // monotonic seconds; null: steady_clock
        std::function<void(double seconds)> sleep;      // between ticks; null: a wait that ends early on destruction
        std::function<bool()> application_exists;       // null: a Qt application object exists
        std::function<std::vector<ThreadStack>()> stacks;   // null: sample_thread_stacks()
        bool start_thread = true;                       // false: the caller ticks (tests)
    };

    // Sets the fields and starts the thread "HangWatchdog", which ticks after
    // every sleep of HANG_THRESHOLD seconds.
    HangWatchdog();
    explicit HangWatchdog(Setup setup);
    // Stops and joins the thread. The process's watchdog is never destroyed:
    // its thread ends with the process.
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    void beat();                   // heartbeat from the GUI thread
    void arm();                    // watching from now on, as after a fresh beat
    double take_hang();            // the longest stall since the last call, then 0
    void disarm();                 // no reports until the next beat or arm

    // One watchdog step, as the thread runs it after each sleep.
    void tick();

private:
    void run();
    double now() const;

    Setup setup_;
    std::atomic<double> last_beat_;
    std::atomic<double> last_tick_;
    std::atomic<bool> running_{true};
    std::atomic<bool> beaten_{false};
    std::atomic<double> dumped_for_;   // NaN: no stall logged yet
    std::atomic<double> worst_{0.0};
    std::mutex wake_lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

// The watchdog of this process, or null when none was started.
HangWatchdog* watchdog();
// Makes the process's watchdog on the first call (the window road's start-up
// calls it just before the main window is built) and returns it.
HangWatchdog& start_hang_watchdog();

// A scope around a block of GUI work: on leaving it, also by an exception,
// logs "SLOW (…ms > …ms threshold): label" as a warning when the block took
// at least warn_ms, else "timing: label — …ms" at debug level.
class _timed {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit _timed(QString label, double warn_ms = 500.0, Clock clock = {});
    ~_timed();
    _timed(const _timed&) = delete;
    _timed& operator=(const _timed&) = delete;

private:
    QString label_;
    double warn_ms_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
};

// Ends the process at once with `code`: no destructors, exit handlers or
// buffered output of the C library run. The log's queued lines are written
// first, so what was logged before the call is kept.
[[noreturn]] void _hard_exit(int code = 0);

}  // namespace plx_ui
