#pragma once
// The pieces of the window's start and end that need no window: the workers
// as the close stops them, the settings-load flags the first show reports,
// the kill of the pools' processes and the timed end of the process.
//
// GUI thread, except the end's own timer thread.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace plx_platform {
class WorkerLauncher;
}
namespace plx_workers {
class ProcessPool;
}

namespace plx_ui {

inline constexpr int CLOSE_WORKER_WAIT_MS = 1500;
inline constexpr int QUIT_WORKER_WAIT_MS = 800;
inline constexpr int CLOSE_THUMB_WAIT_MS = 1000;
inline constexpr double KILL_PASS_GAP_S = 0.1;
inline constexpr int KILL_PASSES = 2;
inline constexpr double DEEP_SAVE_EXIT_WAIT_S = 8.0;
inline constexpr int CLOSE_EXIT_DELAY_MS = 250;
inline constexpr int QUIT_EXIT_DELAY_MS = 150;
inline constexpr int TRAY_BALLOON_MS = 3000;
// After the first show: the side panel's reveal, the welcome tour or the
// crash-recovery offer, the read-only warning, the settings warning.
inline constexpr int REVEAL_DELAY_MS = 200;
inline constexpr int START_OFFER_DELAY_MS = 400;
inline constexpr int HOME_WARN_DELAY_MS = 600;
inline constexpr int CONFIG_WARN_DELAY_MS = 900;

// One worker thread as the close stops it.
struct ClosingWorker {
    QString name;
    std::function<bool()> running;
    std::function<void()> abort;
    std::function<bool(int ms)> wait;   // true when it ended within ms
    // The process pool it runs now; null function or pointer: none.
    std::function<std::shared_ptr<plx_workers::ProcessPool>()> executor;
};

// Asks each running worker, in order, to abort and waits for it up to
// `wait_ms`. One still running is never terminated (it may hold locks and
// half-written store state the later steps would meet): it is left to the
// process end. A failure with one worker does not stop the next. Answers the
// names of those left running.
QStringList stop_workers(const std::vector<ClosingWorker>& workers, int wait_ms);

// Ends the processes the program's own pools started: each pool is killed
// (its queued work cancelled, without waiting), then up to KILL_PASSES passes
// kill what the launcher still lists, `nap` seconds apart, stopping as soon
// as none is left. Other children of the program are never touched.
void kill_pool_processes(const std::vector<std::shared_ptr<plx_workers::ProcessPool>>& pools,
                         plx_platform::WorkerLauncher& launcher, const std::function<void(double)>& nap);

// The settings file's load flags as the first show reads them.
struct ConfigLoadState {
    bool load_failed = false;
    bool was_reset = false;
    QString bad_written;   // where the damaged file was set aside; empty: not moved
};
ConfigLoadState config_load_state();

// The settings warning of the first show, or empty: the unreadable warning
// wins over the reset one, which names the set-aside copy (file name only).
QString config_warning(const ConfigLoadState& state);

// Ends the process with status 0 after `delay_ms`, from a thread of its own,
// whatever the GUI thread does then (the log is flushed first).
void hard_exit_after(int delay_ms);

}  // namespace plx_ui
