// The pixel difference and the difference dialog, against their floor in the
// same run:
//   diff      pixel_diff of two 4000 × 3000 JPEG copies (two reduced decodes,
//             the resize to 400 × 400 and the comparison);
//   floor     the same two reduced decodes alone;
//   dialog    the difference dialog's longest event-loop block, from opening
//             (both copies read for their panels) to the difference shown
//             (worked out on the thread pool), against the 50 ms budget.
// Medians of several runs; the machine's load is printed beside them.

#include "bench_photo.h"
#include "machine_load.h"
#include "block_meter.h"
#include "engine/decode/image_open.h"
#include "i18n/i18n.h"
#include "ui/cards/diff_dialog.h"
#include "ui/results/pixel_diff.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void reduced_decode(const QString& path) {
    auto opened = plx_hashing::open_display_image(path, QSize(800, 800));
    if (auto* image = std::get_if<std::unique_ptr<plx_hashing::PilImage>>(&opened)) (void)(*image)->to_rgb();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    QTemporaryDir dir;
    const QString a = plx_bench::make_photo(dir.filePath(QStringLiteral("a.jpg")), 0);
    const QString b = plx_bench::make_photo(dir.filePath(QStringLiteral("b.jpg")), 60);
    const int runs = 15;

    // Floor and difference interleaved, so that a busy machine weighs on both alike.
    std::vector<double> floors, diffs;
    for (int i = 0; i < runs; ++i) {
        floors.push_back(median_ms(1, [&] {
            reduced_decode(a);
            reduced_decode(b);
        }));
        diffs.push_back(median_ms(1, [&] { (void)plx_ui::pixel_diff(a, b); }));
    }
    std::sort(floors.begin(), floors.end());
    std::sort(diffs.begin(), diffs.end());
    const double floor = floors[floors.size() / 2];
    const double diff = diffs[diffs.size() / 2];
    QImage ia, ib;
    {
        auto oa = plx_hashing::open_display_image(a, QSize(800, 800));
        ia = std::get<QImage>(std::get<std::unique_ptr<plx_hashing::PilImage>>(oa)->to_rgb());
        auto ob = plx_hashing::open_display_image(b, QSize(800, 800));
        ib = std::get<QImage>(std::get<std::unique_ptr<plx_hashing::PilImage>>(ob)->to_rgb());
    }
    const double compare = median_ms(runs, [&] { (void)plx_ui::pixel_diff_images(ia, ib); });

    auto pa = plx_models::make_photo({.path = a, .size = 1});
    auto pb = plx_models::make_photo({.path = b, .size = 1});
    std::vector<double> blocks;
    plx_bench::BlockMeter meter;
    const double meter_floor = meter.measure([] {});
    for (int i = 0; i < runs; ++i) {
        // Opened as the viewers open it; its own timer computes the
        // difference 100 ms later, inside the measured stretch.
        std::unique_ptr<plx_ui::DiffDialog> dlg;
        blocks.push_back(meter.measure([&] { dlg = std::make_unique<plx_ui::DiffDialog>(pa, pb); }, 800));
        if (!dlg || !dlg->computed()) std::printf("the dialog did not compute within the run\n");
    }
    std::sort(blocks.begin(), blocks.end());

    std::printf("load average %s\n", qPrintable(plx_bench::load_average()));
    std::printf("%-10s %10s %10s %7s\n", "work", "ms", "floor ms", "ratio");
    std::printf("%-10s %10.1f %10.1f %6.2fx\n", "diff", diff, floor, diff / floor);
    std::printf("%-10s %10.1f   (decoded %dx%d)\n", "compare", compare, ia.width(), ia.height());
    std::printf("%-10s %10.1f %10.1f %6.2fx  (longest block, budget 50 ms; meter alone %.1f ms)\n", "dialog",
                blocks[blocks.size() / 2], floor, blocks[blocks.size() / 2] / floor, meter_floor);
    return 0;
}
