// The compare window against its peer in the same run:
//   inline    one pane's working picture (900 px) decoded on the GUI thread,
//             what a pane would block for if it decoded in place;
//   open      the longest event-loop block from opening the window over a
//             set of three 4000 × 3000 JPEG copies until both panes and the
//             strip show their pictures;
//   100%      the same after the step to 100 % until the one-to-one
//             pictures arrive and show;
//   diff      the same after switching to the pixel difference.
// The budget of each block is 50 ms. Medians of several runs; the machine's
// load is printed beside them.

#include "bench_photo.h"
#include "machine_load.h"
#include "block_meter.h"
#include "i18n/i18n.h"
#include "ui/cards/compare_dialog.h"
#include "ui/kit/fades.h"
#include "ui/services/card_tables.h"
#include "ui/services/thumb_cache.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::CompareDialog::screen_area = [] { return QRect(0, 0, 1600, 1000); };
    QTemporaryDir dir;
    plx_models::PhotoList members;
    for (int i = 0; i < 3; ++i) {
        const QString path = plx_bench::make_photo(dir.filePath(QStringLiteral("c%1.jpg").arg(i)), i * 40);
        members.push_back(plx_models::make_photo({.path = path, .size = 1, .width = 4000, .height = 3000}));
    }
    const plx_models::PhotoSet set = plx_models::PhotoSet::plain(members);
    const int runs = 5;

    std::vector<double> inline_ms, open_ms, step_ms, diff_ms;
    plx_bench::BlockMeter meter;
    const double meter_floor = meter.measure([] {});
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        (void)plx_ui::decode_thumbnail_qimage(members[0]->path, plx_ui::FIT_PREVIEW_EDGE, false);
        inline_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        std::unique_ptr<plx_ui::CompareDialog> dlg;
        open_ms.push_back(meter.measure(
            [&] {
                dlg = std::make_unique<plx_ui::CompareDialog>(set);
                dlg->show();
            },
            3000));
        if (!dlg->left()->original_pixmap() || !dlg->right()->original_pixmap())
            std::printf("the panes had no pictures within the run\n");
        step_ms.push_back(meter.measure([&] { dlg->set_zoom_step(QStringLiteral("100%")); }, 8000));
        diff_ms.push_back(meter.measure([&] { dlg->set_mode(QStringLiteral("diff")); }, 3000));
        if (dlg->note()->text().isEmpty()) std::printf("the difference did not arrive within the run\n");
        dlg.reset();
        QCoreApplication::processEvents();
    }
    const double peer = median(inline_ms);
    std::printf("load average %s\n", qPrintable(plx_bench::load_average()));
    std::printf("%-8s %10s %10s %7s\n", "work", "block ms", "inline ms", "ratio");
    for (auto [name, v] : {std::pair{"open", &open_ms}, std::pair{"100%", &step_ms}, std::pair{"diff", &diff_ms}})
        std::printf("%-8s %10.1f %10.1f %6.2fx  (budget 50 ms)\n", name, median(*v), peer, median(*v) / peer);
    std::printf("meter alone %.1f ms\n", meter_floor);
    return 0;
}
