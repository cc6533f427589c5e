#pragma once
// DeepAnalyzeWorker: verifies the window's current sets on request, after a
// scan. It computes the deep signatures of the photos in the sets in worker
// processes, judges every set again with the deep judge (deep_judge.h, ORB
// retries one after another) and sends the refined, ignore-filtered sets.
//
//     auto* w = new DeepAnalyzeWorker(sets, strength, window, scan->_ai_pair_cos);
//     QObject::connect(w, &DeepAnalyzeWorker::done, window, &Window::on_deep_done);
//     w->start();
//     ...; w->abort();                       // any thread: ends silently
//
// It writes nothing back to the hash cache (the window does, on `done`) and
// does not pause. On a failure it sends "w_deep_interrupted" and no `done`:
// the window keeps its sets.
//
// Threads: run() on the worker's own thread; abort() and _active_executor
// from any thread. The records of the given sets get their empty deep fields
// filled while the window may read them (set-once fields, models.h).

#include "core/models.h"
#include "engine/deep/cnn_groups.h"
#include "pipeline/deep_refine.h"
#include "pipeline/scan_worker.h"   // the ScanResult metatype
#include "store/cache_lifecycle.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace plx_workers {

class DeepAnalyzeWorker : public QThread {
    Q_OBJECT

public:
    // Test seams besides DeepHooks; empty members take the program's own.
    struct Seams {
        DeepHooks deep;
        std::function<plx_persist::LoadedCache()> open_cache;   // load_cache
    };

    DeepAnalyzeWorker(plx_models::ScanResult sets, int sim_percent, QObject* parent = nullptr,
                      std::optional<plx_hashing::PairCosineMap> ai_pair_cos = std::nullopt, Seams seams = {});
    ~DeepAnalyzeWorker() override;

    void abort() { abort_.store(true); }

    // The pool running now (nothing before it starts and after it ends), for
    // the window to kill on exit; from any thread.
    std::shared_ptr<ProcessPool> _active_executor() const;
    void kill_active_executor();

signals:
    void progress(qint64 done, qint64 total, const QString& text);
    void status(const QString& text);
    void done(const plx_models::ScanResult& sets);

protected:
    void run() override;

private:
    void verify(plx_media::MediaSigStore* orb_store);
    bool analyse(const PhotoList& photos);

    plx_models::ScanResult sets_;
    int sim_percent_;
    plx_hashing::PairCosineMap ai_cos_;
    Seams seams_;
    std::atomic_bool abort_{false};
    int orb_budget_ = DEEP_ORB_BUDGET;
    ActivePool active_pool_;
};

}  // namespace plx_workers
