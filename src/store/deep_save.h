#pragma once
// Writing deep results back into the hash cache after a scan delivered its
// sets: the deep refine, AI discovery and the deep-analysis worker hand their
// records over and go on; a background "DeepSave" thread fills the empty deep
// columns of the files' rows. The window waits for these threads, with one
// deadline, when it closes and before it deletes the cache files.
//
// A row takes the record's deep values only while it still describes the
// file that was analysed (same size, time within 1e-6 s): a file changed
// since never receives the old file's signatures. A stored value is never
// overwritten, and a path without a row gets none.
//
// The threads do not keep the process alive. One may still be running when
// the process ends: it holds its own copy of everything it uses (the
// records, the database path, its handle) and reaches no object that static
// destruction tears down. Its results are then simply missing from the
// cache, and the next scan's deep pass makes them again.
//
// Threads: any thread may start and wait for write-backs; several may run
// at once, each on its own connection. Deep fields are read through their
// accessors while other threads read (and fill) the same records.

#include "core/models.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace plx_persist {

inline constexpr char DEEP_SAVE_THREAD_NAME[] = "DeepSave";
inline constexpr double DEEP_SAVE_FLUSH_SECS = 8.0;

// One write-back thread, as its starter and the registry see it.
class DeepSave {
public:
    bool is_running() const;
    // Waits until the thread has finished or `deadline` has passed; true
    // when it has finished.
    bool wait_until(std::chrono::steady_clock::time_point deadline) const;
    // Called once by the thread as it ends (also when it could not start).
    void mark_finished();

private:
    mutable std::mutex lock_;
    mutable std::condition_variable finished_;
    bool done_ = false;
};

// Starts a "DeepSave" thread that writes the records' deep values into the
// hash cache of the data home, and returns it; nothing for an empty list, or
// when no thread could be started (logged). Never throws.
std::shared_ptr<DeepSave> save_deep_results_async(const plx_models::PhotoList& records) noexcept;

// Waits for the write-back threads still running, all against one deadline
// `limit_secs` from now (a negative limit counts as 0). True when none is
// running afterwards.
bool flush_deep_saves(double limit_secs = DEEP_SAVE_FLUSH_SECS);

namespace detail {
// save_deep_results_async on the store at `db_path`.
std::shared_ptr<DeepSave> save_deep_results_async(const QString& db_path, const plx_models::PhotoList& records) noexcept;
// The body of one write-back, on the calling thread: one read of all the
// paths, one commit. Failures are logged once with their trace.
void _save_deep_results_to_cache(const QString& db_path, const plx_models::PhotoList& records) noexcept;
}  // namespace detail

}  // namespace plx_persist
