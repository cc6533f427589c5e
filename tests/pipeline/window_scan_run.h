#pragma once
// The scan as the window starts it with a new user's settings (rotation and
// crop variants, the deep double-check, strength 90), run to its end by the
// real worker, for the scan tests over real files.

#include "pipeline/scan_worker.h"

#include <QEventLoop>

namespace plx_test {

inline plx_workers::ScanOptions window_defaults(const QString& root) {
    plx_workers::ScanOptions o;
    o.folders = {root};
    o.sim_percent = 90;
    o.find_exact = true;
    o.find_similar = true;
    o.detect_rotation = true;
    o.detect_crop = true;
    o.include_videos = true;
    o.include_photos = true;
    o.deep_refine = true;
    o.find_empty_dirs = true;
    o.find_zero_byte = true;
    o.find_system_junk = true;
    o.fast_thumb = true;
    return o;
}

// The sets of deep_done, or of done when the double-check sent none
// (`checked` tells which).
inline plx_models::ScanResult window_scan(const QString& root, bool* checked = nullptr) {
    using plx_models::ScanResult;
    using plx_workers::ScanWorker;
    ScanWorker w(window_defaults(root));
    ScanResult first, refined;
    bool deep = false;
    QObject::connect(&w, &ScanWorker::done, &w, [&](const ScanResult& s) { first = s; }, Qt::DirectConnection);
    QObject::connect(&w, &ScanWorker::deep_done, &w, [&](const ScanResult& s) {
        refined = s;
        deep = true;
    }, Qt::DirectConnection);
    QEventLoop loop;
    QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    w.start();
    loop.exec();
    w.wait();
    if (checked) *checked = deep;
    return deep ? refined : first;
}

}  // namespace plx_test
