#pragma once
// The window road's three background clean-ups: the thumbnail cache brought
// within its cap, spool folders and cut-off backups older than a day
// deleted, and the rows of the hash cache and the ignored pairs that name
// files which are gone pruned. Each runs on a thread of its own that start-up
// never waits for and nobody joins; a failure of one is logged and touches
// neither the others nor the window.

#include <QString>

#include <functional>
#include <vector>

namespace plovex {

// Leftover spool folders and partial backups older than this are deleted.
inline constexpr double STALE_ORPHAN_SECS = 86'400;
inline constexpr double CACHE_PRUNE_BUDGET_S = 8.0;
inline constexpr double IGNORED_PRUNE_BUDGET_S = 4.0;

// Deletes "plx_stream_*" and "plx_cluster_*" folders of `temp_dir`, and
// "plx_backup_*.part" files of `backup_dir`, last modified more than
// STALE_ORPHAN_SECS before `now_epoch_s`. Regular files with the spool
// prefixes and finished backups are never touched; an entry that fails is
// skipped; a backup folder that cannot be listed ends that half quietly. A
// temporary folder that cannot be listed logs "stale-spool sweep failed".
void sweep_stale_spools_in(const QString& temp_dir, const QString& backup_dir, double now_epoch_s);
// The same over the system's temporary folder and BACKUP_DIR, now.
void _sweep_stale_spools();

// Prunes the hash cache (CACHE_PRUNE_BUDGET_S, the registered signature
// kinds) and then the ignored pairs (IGNORED_PRUNE_BUDGET_S), each only when
// its database file exists; failures are logged as warnings.
void _prune_stale_cache_rows();

// Starts each job on a daemon thread of the given name, in order; a failure
// that escapes a job ends its thread only (logged as unhandled).
struct CleanupJob {
    const char* thread_name;
    std::function<void()> run;
};
void start_daemon_jobs(const std::vector<CleanupJob>& jobs);
// The three clean-ups of the window road, on their threads.
void start_startup_cleanups();
// How many clean-up threads are still running: the process must not run its
// static destructors under them.
int cleanups_running();

}  // namespace plovex
