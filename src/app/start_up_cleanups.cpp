/*
 * Runs the launch housekeeping on detached background threads: pruning the thumbnail cache,
 * sweeping abandoned spool folders and partial backups, and dropping stale database rows. Each job
 * gets a thread of its own and is counted in one atomic, which is how a caller learns whether any
 * are still at work. The jobs run side by side, so none may rely on another having finished.
 */
#include "app/start_up_cleanups.h"

#include "core/crash_report.h"
#include "core/data_home.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "engine/grouping/ignored_pairs.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/thread_name.h"
#include "store/hash_cache.h"
#include "ui/services/thumb_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <thread>

namespace plovex {

namespace {

// Raised before a job's thread is made, and lowered when the job ends or its thread cannot be
// started.
std::atomic<int> g_running{0};

// Names only: a listing that cannot be read gives nullopt.
std::optional<QStringList> list_names(const QString& folder) {
    QDir dir(folder);
    // entryList() gives an empty list for a folder it cannot read, so this test is what tells
    // "unreadable" from "empty".
    if (!dir.exists() || !dir.isReadable()) return std::nullopt;
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

void sweep_stale_spools_in(const QStringList& spool_roots, const QString& backup_dir, double now_epoch_s) {
    try {
        for (const QString& root : spool_roots) {
            const std::optional<QStringList> spools = list_names(root);
            // Goes to the outermost catch: the sweep ends here with a warning, and neither the
            // later roots nor the backups are looked at in this run.
            if (!spools) throw std::runtime_error("cannot list the spool folder " + root.toStdString());
            for (const QString& name : *spools) {
                if (!name.startsWith(QLatin1String(plx_const::STREAM_SPOOL_PREFIX)) &&
                    !name.startsWith(QLatin1String(plx_const::CLUSTER_SPOOL_PREFIX)))
                    continue;
                // A try for each entry, so that one folder that fails does not keep the others
                // from being swept.
                try {
                    // Only a real folder of the user's: a link named like a
                    // spool is never followed, and another user's folder is
                    // not ours to delete. The removal itself never follows
                    // a link either, whatever is swapped in while it runs.
                    const auto st = plx_platform::entry_status(QDir(root).filePath(name), /*follow=*/false);
                    if (!st || st->type != plx_platform::EntryType::Directory || !st->owned_by_current_user) continue;
                    // An entry exactly STALE_ORPHAN_SECS old is kept, and so is one dated in the
                    // future, whose age comes out negative.
                    if (now_epoch_s - st->mtime <= STALE_ORPHAN_SECS) continue;
                    plx_platform::remove_tree_no_follow(root, name);
                } catch (...) {
                }
            }
        }
        // Partial backups in the user's own backup folder only: a refused
        // data home, or a backup folder that is a link another user made, is
        // left as it is.
        if (backup_dir.isEmpty() || !plx_const::is_own_folder(backup_dir)) return;
        const std::optional<QStringList> backups = list_names(backup_dir);
        if (!backups) return;
        for (const QString& name : *backups) {
            // Both ends must match: a "plx_backup_" file without the ".part" ending is left alone
            // whatever its age.
            if (!name.startsWith(QLatin1String("plx_backup_")) || !name.endsWith(QLatin1String(".part"))) continue;
            try {
                const QString path = QDir(backup_dir).filePath(name);
                const auto st = plx_platform::entry_status(path, /*follow=*/false);
                if (!st || st->type != plx_platform::EntryType::Regular) continue;
                if (now_epoch_s - st->mtime <= STALE_ORPHAN_SECS) continue;
                plx_platform::remove_file(path);
            } catch (...) {
            }
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "stale-spool sweep failed");
    }
}

void _sweep_stale_spools() {
    // The empty path carries the refusal into the sweep, which still handles the spool roots and
    // then returns before the backups.
    const QString backups = plx_const::check_data_home().refused ? QString() : plx_const::BACKUP_DIR();
    sweep_stale_spools_in(plx_const::existing_spool_roots(), backups,
                          double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

void _prune_stale_cache_rows() {
    if (QFileInfo::exists(plx_const::CACHE_DB_PATH())) {
        // Declared outside the try so that a prune that throws still reaches the close below; it
        // stays null when the constructor throws.
        std::unique_ptr<plx_cache::HashCache> cache;
        try {
            cache = std::make_unique<plx_cache::HashCache>(plx_const::CACHE_DB_PATH());
            const std::int64_t n = cache->prune_missing(CACHE_PRUNE_BUDGET_S, plx_const::media_sig_kinds());
            if (n > 0) PLX_INFO("hash cache: pruned %1 stale rows", n);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "stale hash-cache row prune failed");
        }
        if (cache) {
            // Has a try of its own, as an exception leaving here would skip the ignored pairs.
            try {
                cache->close();
            } catch (...) {
                PLX_LOG_EXC(plx_log::Level::Warning, "closing the hash cache failed");
            }
        }
    }
    // Independent of the hash cache: it runs, with its own time budget, even when the cache file
    // is absent or its prune failed.
    if (QFileInfo::exists(plx_const::IGNORE_DB_PATH())) {
        try {
            const std::int64_t m = plx_grouping::_ignore_pairs_prune_missing(IGNORED_PRUNE_BUDGET_S);
            if (m > 0) PLX_INFO("ignored pairs: pruned %1 rows naming files that are gone", m);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "ignored-pairs prune failed");
        }
    }
}

void start_daemon_jobs(const std::vector<CleanupJob>& jobs) {
    for (const CleanupJob& job : jobs) {
        // Counted before the thread exists; counted inside it, cleanups_running() could answer 0
        // while a job was still about to begin.
        g_running.fetch_add(1);
        try {
            // The name and the function are copied into the thread, which may outlive `jobs`:
            // start_startup_cleanups passes a temporary.
            std::thread([name = QString::fromLatin1(job.thread_name), run = job.run] {
                plx_platform::set_current_thread_name(name);
                plx_log::guard_thread(run);
                g_running.fetch_sub(1);
            }).detach();
        } catch (...) {
            // The thread never ran, so its own subtraction will not happen and the count is taken
            // back here.
            g_running.fetch_sub(1);
            PLX_LOG_EXC(plx_log::Level::Warning, "could not start the clean-up thread %1",
                        QString::fromLatin1(job.thread_name));
        }
    }
}

void start_startup_cleanups() {
    start_daemon_jobs({
        {"plx-thumb-prune", [] { plx_ui::prune_thumb_cache(); }},
        {"plx-spool-sweep", _sweep_stale_spools},
        {"plx-row-prune", _prune_stale_cache_rows},
    });
}

// A snapshot: the number may have dropped by the time the caller looks at it.
int cleanups_running() { return g_running.load(); }

}  // namespace plovex
