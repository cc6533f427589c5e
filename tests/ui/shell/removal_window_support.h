#pragma once
// Real files in sets handed to the real window as a scan result, and the
// wait for its page building, for the removal and undo scenarios.

#include "core/models.h"
#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <functional>

namespace plx_test {

// Handles events until `done` holds or `ms` pass; answers `done`.
inline bool spin_until(const std::function<bool()>& done, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

inline void settle(plx_ui::RenderController& r) {
    QElapsedTimer t;
    t.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while (r._page_building() && t.elapsed() < 10'000);
}

// Sets of two real files each in `tree` (the two of a set hold the same
// bytes, no two sets do), handed to the window as a scan's records.
inline plx_models::ScanResult real_sets(plx_ui::MainWindow& w, TempTree& tree, int n, QStringList* paths) {
    plx_models::ScanResult sets;
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int s = 1; s <= n; ++s) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            const QString p = tree.write(QStringLiteral("lib/set%1/%2").arg(s).arg(QLatin1String(name)),
                                         QStringLiteral("photo %1").arg(s, 4).toUtf8());
            const QFileInfo fi(p);
            m.push_back(plx_models::make_photo(
                {.path = p, .size = fi.size(), .mtime = double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0}));
            worker->scan_infos.push_back(m.back());
            if (paths) *paths << p;
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    w.scan.worker = worker;
    w.scan_control().live._scan_walked = 2 * n;
    w.lists.folders = {tree.path("lib")};
    return sets;
}

}  // namespace plx_test
