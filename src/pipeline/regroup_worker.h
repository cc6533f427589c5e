#pragma once
// RegroupWorker: groups the scanned records again at another strength when
// the user moves the strength slider, without scanning again. It prefers the
// fast path through the edge cache (engine/grouping/edge_cache.h) and falls back to a
// full build_groups.
//
//     auto* w = new RegroupWorker(infos, 85, true, true, digests, window_cache);
//     connect(w, &RegroupWorker::done, window, &Window::on_regrouped);
//     connect(w, &RegroupWorker::status, window, &Window::set_status);
//     connect(w, &QThread::finished, w, &QObject::deleteLater);
//     w->start();
//     ...
//     // after done: keep w->built_cache() when its n is the records' count
//
// Stopping: abort(), disconnect, and let the thread end on its own; its
// result is ignored. The worker owns everything it touches (its copy of the
// record list, shared ownership of the digest memo and the cache), so the
// window may drop it at once; delete it only after `finished`.
//
// Threads: run() on the worker's own thread at low priority; abort() and
// aborted() from any thread; built_cache() only after `finished`. The digest
// memo gains the digests the run computes: the window must not touch it
// while the worker runs. A large memo can be filled on the worker's thread
// (set_memo_filler) rather than the caller's.

#include "core/models.h"
#include "pipeline/result_type.h"
#include "engine/grouping/edge_cache.h"
#include "engine/grouping/grouping.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace plx_workers {

// From this many records the full path uses the on-disk candidate index.
inline constexpr std::int64_t DISK_INDEX_MIN_FILES = 50'000;

using EdgeCachePtr = std::shared_ptr<const plx_grouping::EdgeCache>;
using DigestMemoPtr = std::shared_ptr<plx_grouping::Md5Cache>;
// Takes the regrouped sets and gives them with the pairs the user declared
// not duplicates taken apart.
using SetFilter = std::function<plx_models::ScanResult(plx_models::ScanResult)>;

// What the worker reaches outside itself, for tests. Empty members take the
// program's own.
struct RegroupHooks {
    std::optional<bool> has_arrays;                 // the array facility
    std::function<long long()> comfortable_photos;  // COMFORTABLE_PHOTOS
    std::function<double()> available_ram_gb;
    SetFilter filter;                               // _filter_ignored_groups
    // build_groups with all its arguments (the full path).
    std::function<plx_models::ScanResult(const plx_models::PhotoList&, double, bool, bool, plx_grouping::Md5Cache*,
                                         const plx_grouping::AbortCallback&, const plx_grouping::StatusCallback&,
                                         std::optional<double>, const QSet<QString>*, bool, QSet<QString>*)>
        build_groups;
    // Called at "fast:build", "fast:regroup" and "full"; may throw to fake a
    // failure there.
    std::function<void(const char* point)> fault;
};

class RegroupWorker : public QThread {
    Q_OBJECT

public:
    // `md5_cache` null: a memo of the run's own. `edge_cache`: the window's
    // cache or gave-up marker from an earlier regroup, or null.
    RegroupWorker(plx_models::PhotoList infos, double sim_percent, bool find_exact, bool find_similar,
                  DigestMemoPtr md5_cache, EdgeCachePtr edge_cache, RegroupHooks hooks = {},
                  QObject* parent = nullptr);
    ~RegroupWorker() override;

    // Any thread; once it returns, `done` is never emitted.
    void abort();
    bool aborted() const { return abort_.load(std::memory_order_relaxed); }

    // Before start(): runs first on the worker's own thread and fills the
    // digest memo the run reads and adds to. When it throws, the run goes
    // on with what it filled and computes the digests that are missing.
    void set_memo_filler(std::function<void(plx_grouping::Md5Cache&)> fill) { fill_memo_ = std::move(fill); }

    // After `finished`: a newly built cache, a gave-up marker, or null when
    // the fast path was not tried, when the given cache was used as it was,
    // or when the run fell back after running out of memory.
    EdgeCachePtr built_cache() const { return built_cache_; }

signals:
    // The regrouped sets, ignore-filtered; never after an abort.
    void done(const plx_models::ScanResult& sets);
    // Progress texts of the index build and of the grouping.
    void status(const QString& text);

protected:
    void run() override;

private:
    enum class Fast { Done, Full, Aborted };
    Fast fast_path(plx_models::ScanResult& result);
    plx_models::ScanResult full_path();
    bool fast_path_allowed() const;

    plx_models::PhotoList infos_;
    double sim_percent_;
    bool find_exact_;
    bool find_similar_;
    DigestMemoPtr md5_cache_;
    std::function<void(plx_grouping::Md5Cache&)> fill_memo_;
    EdgeCachePtr edge_cache_;
    RegroupHooks hooks_;
    EdgeCachePtr built_cache_;
    std::atomic<bool> abort_{false};
    // Held while `done` is checked and sent, and by abort(); recursive so a
    // slot connected directly may call abort() from inside the signal.
    std::recursive_mutex emit_lock_;
};

}  // namespace plx_workers
