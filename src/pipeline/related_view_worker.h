#pragma once
// RelatedViewWorker: runs one builder of a related view (photos by day, by
// place, or bursts; the finders of engine/related/related_groups.h) off the GUI
// thread and delivers its groups.
//
//     auto* w = new RelatedViewWorker([infos](const StopTest& stop) {
//         return plx_related::_burst_groups(infos, plx_related::DEFAULT_BURST_GAP, stop);
//     });
//     connect(w, &RelatedViewWorker::done, window, &Window::on_related_view);
//     connect(w, &QThread::finished, w, &QObject::deleteLater);
//     w->start();
//
// Stopping: abort(), disconnect, and let the thread end on its own (the
// builder polls the stop test); its result is ignored. Never terminated.
// The builder must own what it reads (capture records by value).
//
// Threads: run() on the worker's own thread; abort() and aborted() from any.

#include "core/models.h"
#include "pipeline/result_type.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

namespace plx_workers {

// True when the builder should stop.
using StopTest = std::function<bool()>;
// Builds the groups of a related view, polling the stop test.
using RelatedBuilder = std::function<plx_models::ScanResult(const StopTest& stop)>;

class RelatedViewWorker : public QThread {
    Q_OBJECT

public:
    explicit RelatedViewWorker(RelatedBuilder builder, QObject* parent = nullptr);
    ~RelatedViewWorker() override;

    // Any thread; once it returns, `done` is never emitted.
    void abort();
    // The stop test handed to the builder.
    bool aborted() const { return abort_.load(std::memory_order_relaxed); }

signals:
    // The builder's groups; an empty list when it failed; never after an abort.
    void done(const plx_models::ScanResult& groups);

protected:
    void run() override;

private:
    RelatedBuilder builder_;
    std::atomic<bool> abort_{false};
    // Held while `done` is checked and sent, and by abort(); recursive so a
    // slot connected directly may call abort() from inside the signal.
    std::recursive_mutex emit_lock_;
};

}  // namespace plx_workers
