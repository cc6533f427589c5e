/*
 * Copies deep values from analysed records into the empty slots of their cache rows, on detached
 * background threads. The starter registers a handle, hands the thread its own copies of path and
 * records, and returns; the thread reads all rows in one batch, skips rows of changed files,
 * writes those that gained a value and then marks the handle finished. The registry of handles is
 * shared between starters and flush_deep_saves, which waits on the handles it finds there.
 */
#include "store/deep_save.h"

#include "core/crash_report.h"
#include "core/data_home.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "platform/thread_name.h"
#include "store/hash_cache.h"

#include <QStringList>

#include <algorithm>
#include <thread>
#include <vector>

namespace plx_persist {

using plx_cache::CacheEntry;
using plx_models::PhotoInfo;

namespace {

// The write-back threads started so far. Never destroyed: a flush may run
// while the process ends.
struct Registry {
    // Guards the list alone. It may be held while a handle's own lock is taken (is_running), so
    // code holding a handle's lock must not ask for this one.
    std::mutex lock;
    std::vector<std::shared_ptr<DeepSave>> threads;
};

Registry& registry() {
    static Registry& r = *new Registry;
    return r;
}

// A fresh row for a path whose stored row cannot be read: the record's own
// identity and facts, no hashes and no recipe.
CacheEntry entry_from_record(const PhotoInfo& rec) {
    // Fields not set here stay at their defaults, so fill_deep_values finds their slots empty and
    // adds what the record has.
    CacheEntry e;
    e.size = double(rec.size);
    e.mtime = rec.mtime;
    e.w = double(rec.width);
    e.h = double(rec.height);
    e.sharp = rec.sharpness;
    return e;
}

plx_models::FloatVec as_floats(const plx_models::RealList& values) {
    std::vector<float> out;
    out.reserve(values.size());
    for (const double v : values) out.push_back(float(v));
    return plx_models::FloatVec(out);
}

// Fills the entry's empty deep values from the record; true when any was.
bool fill_deep_values(CacheEntry& e, const PhotoInfo& rec) {
    bool filled = false;
    // Tests whether a value is present, not whether it is non-zero: a stored hash of 0 stays, and
    // a record's hash of 0 is taken.
    const auto fill_hash = [&](std::optional<std::uint64_t>& slot, std::optional<std::uint64_t> value) {
        if (slot || !value) return;
        slot = value;
        filled = true;
    };
    fill_hash(e.ssh, rec.ssh_hash());
    if (e.mrch.is_null()) {
        if (plx_models::HashList v = rec.mrch_hashes(); !v.is_null()) {
            e.mrch = std::move(v);
            filled = true;
        }
    }
    fill_hash(e.pbhf, rec.pbhf_hash());
    if (e.emb.is_null()) {
        // The record holds this vector as doubles and the row as floats, hence the narrowing
        // through as_floats.
        if (const plx_models::RealList v = rec.embedding(); !v.is_null()) {
            e.emb = as_floats(v);
            filled = true;
        }
    }
    fill_hash(e.fft, rec.fft_hash());
    if (e.cnn.is_null()) {
        if (plx_models::FloatVec v = rec.cnn_emb(); !v.is_null()) {
            e.cnn = std::move(v);
            filled = true;
        }
    }
    if (!e.face_count && rec.face_count) {
        e.face_count = *rec.face_count;
        filled = true;
    }
    return filled;
}

}  // namespace

// ---- DeepSave ---------------------------------------------------------------------

bool DeepSave::is_running() const {
    std::lock_guard guard(lock_);
    return !done_;
}

bool DeepSave::wait_until(std::chrono::steady_clock::time_point deadline) const {
    // The condition is tested before sleeping and after each wake-up, so a finished thread gives
    // true even when the deadline has already passed, and a spurious wake-up goes unnoticed.
    std::unique_lock guard(lock_);
    return finished_.wait_until(guard, deadline, [this] { return done_; });
}

void DeepSave::mark_finished() {
    {
        // Set under the lock so that a waiter between its test and its sleep cannot miss the
        // change. The notification follows after the lock is released, so woken waiters do not
        // block on it at once.
        std::lock_guard guard(lock_);
        done_ = true;
    }
    finished_.notify_all();
}

// ---- Write-back -------------------------------------------------------------------

namespace detail {

void _save_deep_results_to_cache(const QString& db_path, const plx_models::PhotoList& records) noexcept {
    try {
        plx_cache::HashCache cache(db_path);   // closed (committing) in every case
        QStringList paths;
        paths.reserve(qsizetype(records.size()));
        for (const plx_models::PhotoPtr& rec : records)
            if (rec) paths << rec->path;
        const auto rows = cache.get_many(paths);
        int stored = 0;
        for (const plx_models::PhotoPtr& rec : records) {
            if (!rec) continue;
            CacheEntry entry;
            if (const auto it = rows.find(rec->path); it != rows.end()) {
                entry = it->second;
                // The row may describe a newer state of the file than the one
                // analysed: its signatures would then belong to another file.
                if (!entry.size || *entry.size != double(rec->size) ||
                    !plx_const::mtime_same(entry.mtime.to_optional(), std::optional(rec->mtime)))
                    continue;
            } else {
                // get_many leaves out both missing rows and rows that do not decode. The count
                // tells them apart: 0 means there is no row to fill, or that the count itself
                // failed, and the record is skipped either way.
                if (cache.count_paths({rec->path}) == 0) continue;
                // HashCache::set will find the old row unreadable too and replace it whole with
                // this entry.
                entry = entry_from_record(*rec);
            }
            // A row that gained nothing is not written again.
            if (!fill_deep_values(entry, *rec)) continue;
            cache.set(rec->path, entry);
            ++stored;
        }
        if (stored > 0) cache.commit();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning,
                    "deep results could not be written back to the cache — the pass will be redone on the next scan");
    }
}

std::shared_ptr<DeepSave> save_deep_results_async(const QString& db_path, const plx_models::PhotoList& records) noexcept {
    if (records.empty()) return nullptr;
    try {
        auto handle = std::make_shared<DeepSave>();
        {
            Registry& r = registry();
            std::lock_guard guard(r.lock);
            // Finished handles are dropped at each start, which keeps the list from growing with
            // the number of scans.
            std::erase_if(r.threads, [](const std::shared_ptr<DeepSave>& t) { return !t->is_running(); });
            // Entered before the thread exists, so a flush running at this moment already sees the
            // write-back and waits for it.
            r.threads.push_back(handle);
        }
        try {
            std::thread([handle, db_path = QString(db_path), batch = plx_models::PhotoList(records)] {
                plx_platform::set_current_thread_name(QString::fromLatin1(DEEP_SAVE_THREAD_NAME));
                // Runs inside the guard so that control comes back to mark_finished; without that
                // call a flush would wait for its full limit.
                plx_log::guard_thread([&] { _save_deep_results_to_cache(db_path, batch); });
                handle->mark_finished();
            }).detach();
        } catch (...) {
            handle->mark_finished();   // dropped from the registry with the next start
            // Passed to the outer handler, which logs it and returns no handle.
            throw;
        }
        return handle;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning,
                    "deep results could not be written back to the cache — the pass will be redone on the next scan");
        return nullptr;
    }
}

}  // namespace detail

std::shared_ptr<DeepSave> save_deep_results_async(const plx_models::PhotoList& records) noexcept {
    if (records.empty()) return nullptr;
    try {
        return detail::save_deep_results_async(plx_const::CACHE_DB_PATH(), records);
    } catch (...) {
        return nullptr;
    }
}

bool flush_deep_saves(double limit_secs) {
    // Holding shared pointers to the running handles lets the wait go on without the registry's
    // lock, so new write-backs can start meanwhile.
    std::vector<std::shared_ptr<DeepSave>> running;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        for (const auto& t : r.threads)
            if (t->is_running()) running.push_back(t);
    }
    if (running.empty()) return true;
    // Not a number counts as 0; a limit of decades is as good as for ever
    // and keeps the deadline inside the clock's range.
    const double secs = limit_secs > 0.0 ? std::min(limit_secs, 1e9) : 0.0;
    // With a clock that counts nanoseconds, the cap of 1e9 seconds is 1e18 ticks, below the 64-bit
    // maximum of about 9.2e18.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(secs));
    // The waits share the deadline: with 8 seconds, a first thread that takes 6 leaves at most 2
    // for the next. Threads registered after the list was copied are not waited for.
    for (const auto& t : running) t->wait_until(deadline);
    return std::ranges::none_of(running, [](const auto& t) { return t->is_running(); });
}

}  // namespace plx_persist
