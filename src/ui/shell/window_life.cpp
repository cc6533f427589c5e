/*
 * Ends background work at closing and words the warning about a settings file that could not be
 * used. The means grow in force: threads are asked to stop and waited for, worker processes are
 * killed in passes, and a delayed exit ends the process whatever still runs. An exception from one
 * worker or process is caught on the spot, so the others still get their turn.
 */
#include "ui/shell/window_life.h"

#include "core/data_home.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "pipeline/process_pool.h"
#include "platform/worker_process.h"
#include "ui/services/hang_watchdog.h"
#include "ui/services/settings_file.h"

#include <QFileInfo>

#include <chrono>
#include <thread>

namespace plx_ui {

// The wait applies to each worker in turn: three that do not stop, at 2000 ms each, hold the
// caller for about six seconds. The names returned are those that were still running after their
// wait.
QStringList stop_workers(const std::vector<ClosingWorker>& workers, int wait_ms) {
    QStringList left;
    for (const ClosingWorker& w : workers) {
        try {
            if (!w.running || !w.running()) continue;
            if (w.abort) w.abort();
            if (w.wait && w.wait(wait_ms)) continue;
            PLX_WARNING("%1 did not stop within %2 ms; it is left to the process end", w.name, wait_ms);
            left << w.name;
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Debug, "stopping a worker at exit failed");
        }
    }
    return left;
}

void kill_pool_processes(const std::vector<std::shared_ptr<plx_workers::ProcessPool>>& pools,
                         plx_platform::WorkerLauncher& launcher, const std::function<void(double)>& nap) {
    for (const auto& pool : pools) {
        try {
            if (pool) pool->kill();
        } catch (...) {
        }
    }
    std::vector<qint64> live;
    try {
        live = launcher.live_pids();
    } catch (...) {
    }
    // The list is read again after each pass, so a process that survived or appeared meanwhile is
    // met by the next one. The passes end early once none is left.
    for (int pass = 0; pass < KILL_PASSES && !live.empty(); ++pass) {
        for (const qint64 pid : live) {
            try {
                launcher.kill(pid);
            } catch (...) {
            }
        }
        if (nap) nap(KILL_PASS_GAP_S);
        try {
            live = launcher.live_pids();
        } catch (...) {
            // When the list cannot be read the passes stop, since the old pids may no longer
            // belong to these processes.
            live.clear();
        }
    }
}

ConfigLoadState config_load_state() { return {CONFIG_LOAD_FAILED(), CONFIG_WAS_RESET(), CONFIG_BAD_WRITTEN()}; }

QString config_warning(const ConfigLoadState& state) {
    // An unreadable file takes precedence: with both flags set, only this warning is given.
    if (state.load_failed) return plx_i18n::tr("warn_config_unreadable");
    if (!state.was_reset) return {};
    const QString moved = state.bad_written.isEmpty() ? plx_const::config_bad_path() : state.bad_written;
    return plx_i18n::tr("warn_config_reset").replace(QLatin1String("{name}"), QFileInfo(moved).fileName());
}

// Returns at once. The detached thread holds its own copy of the delay, and nothing here can call
// the exit off.
void hard_exit_after(int delay_ms) {
    std::thread([delay_ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        _hard_exit(0);
    }).detach();
}

}  // namespace plx_ui
