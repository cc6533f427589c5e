#pragma once
// The window's scans as the window tests run them for real: a ScanWorker over
// photos, without the deep refinement, on a pool of one worker.

#include "pipeline/scan_worker.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/shell/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>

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

// The file cards on screen have their pictures (or `ms` passed).
inline void wait_for_pictures(plx_ui::MainWindow& w, int ms = 10'000) {
    QWidget* viewport = w.central.scroll_area->viewport();
    settle(
        w,
        [&] {
            int missing = 0;
            for (plx_ui::SetCardView* set : w.render_controller().live_cards())
                for (plx_ui::FileCardView* f : set->file_card_views()) {
                    auto* card = qobject_cast<plx_ui::ThumbnailCard*>(f->widget());
                    if (!card || !card->isVisibleTo(viewport)) continue;
                    const QRect on_screen(card->mapTo(viewport, QPoint(0, 0)), card->size());
                    if (viewport->rect().intersects(on_screen) && card->img->pixmap().isNull()) ++missing;
                }
            return missing == 0;
        },
        ms);
}

}  // namespace plx_test
