#pragma once
// The window road's three background clean-ups: the thumbnail cache brought
// within its cap, spool folders and cut-off backups older than a day
// deleted, and the rows of the hash cache and the ignored pairs that name
// files which are gone pruned. Each runs on a thread of its own that start-up
// never waits for and nobody joins; a failure of one is logged and touches
// neither the others nor the window.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace plovex {

// Leftover spool folders and partial backups older than this are deleted.
inline constexpr double STALE_ORPHAN_SECS = 86'400;
inline constexpr double CACHE_PRUNE_BUDGET_S = 8.0;
inline constexpr double IGNORED_PRUNE_BUDGET_S = 4.0;

// Deletes the "plx_stream_*" and "plx_cluster_*" folders of each spool root
// (the user's own spool folders, plx_const::existing_spool_roots), and the
// "plx_backup_*.part" files of `backup_dir`, last modified more than
// STALE_ORPHAN_SECS before `now_epoch_s`. Only real folders of the user's
// are deleted, and never through a link (see
// plx_platform::remove_tree_no_follow); regular files with the spool
// prefixes and finished backups are never touched; an entry that fails is
// skipped. A backup folder that is missing, cannot be listed or is not the
// user's own ends that half quietly; a spool root that cannot be listed logs
// "stale-spool sweep failed". Nothing here looks at the shared temporary
// folder: a folder named like a spool there is not the program's.
void sweep_stale_spools_in(const QStringList& spool_roots, const QString& backup_dir, double now_epoch_s);
// The same over the user's spool roots and BACKUP_DIR (none when the data
// home is refused), now.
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
