#pragma once
// The window's scans as the window tests run them for real: a ScanWorker over
// photos, without the deep refinement, on a pool of one worker.

#include "pipeline/scan_worker.h"
#include "ui/review/render.h"
#include "ui/shell/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace plx_test {

// Events run until `done` holds and the window has no page of cards in the
// making, or `ms` pass; whether `done` came.
inline bool settle(plx_ui::MainWindow& w, const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done() && !w.render_controller()._page_building()) return true;
    }
    return false;
}

inline plx_workers::ScanWorker* photo_scan_worker(const plx_workers::ScanOptions& given) {
    plx_workers::ScanOptions o = given;
    o.include_photos = true;
    o.deep_refine = false;
    plx_workers::ScanHooks hooks;
    hooks.pool_probes.ram_workers = [] { return 1; };
    hooks.pool_probes.logical_cpus = [] { return 2; };
    return new plx_workers::ScanWorker(o, {}, hooks);
}

}  // namespace plx_test
