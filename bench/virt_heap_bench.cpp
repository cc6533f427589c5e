// The heap a built set card holds against the heap a virtual slot holds,
// with the real set cards (three file cards each, tile M) in an offscreen
// results list under the dark theme's style sheet (bench_virt_heap [sets,
// default 800]; prints one table with the machine's load). heap_meter.cpp counts every allocation here.
//   card_kb   heap in use per built set card: every page built by the
//             ticks, above the heap before the first page.
//   slot_kb   heap in use per virtual slot (its spacer, its entry and what
//             it keeps) once a pass at the top of the list has turned the
//             far cards into slots and they are deleted, less the cards
//             still built. Budget: at most 4 KB; ratio slot/card.
//   warm      the same two figures for the same list rendered again after
//             a clear: Qt's process-wide tables (posted events, the set of
//             all widgets, the accessibility cache) keep the size the first
//             round grew them to, which the first round counts as the
//             cards' and slots' own.

#include "heap_meter.h"
#include "machine_load.h"
#include "render_fakes.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "ui/cards/set_card_factory.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/review/virtualize.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs the deferred deletions and the render's own reaper until nothing is
// left to delete.
void settle() {
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::REDUCE_MOTION().set(true);
    // Under the program's own style sheet, which every widget shown pays for.
    const plx_theme::Palette palette = plx_theme::make_dark();
    plx_theme::apply_palette(palette);
    plx_theme::apply_stylesheet(app, plx_theme::build_stylesheet(palette));
    const std::size_t n = argc > 1 ? std::size_t(std::strtoul(argv[1], nullptr, 10)) : 800;

    plx_bench::SyntheticResultsOptions options;
    options.sets = std::max<std::size_t>(n, std::size_t(plx_ui::VIRT_MIN_CARDS) + 100);
    options.min_members = 3;
    options.max_members = 3;
    const plx_models::SetListPtr sets = plx_bench::synthetic_results(options).sets;

    plx_test::CallLog log;
    plx_test::FakeRenderWindow window{log};
    plx_test::FakeChrome chrome{log};
    plx_test::FakeControls controls;
    plx_test::FakeScan scan;
    plx_test::MemoryNotes notes;
    plx_ui::GroupCardFactory cards;
    plx_ui::ResultModel model;
    plx_ui::RenderHosts rh;
    rh.model = &model;
    rh.window = &window;
    rh.chrome = &chrome;
    rh.cards = &cards;
    rh.notes = &notes;
    plx_ui::RenderController render(rh);
    plx_ui::SelectionHosts sh;
    sh.model = &model;
    sh.render = &render;
    sh.controls = &controls;
    sh.scan = &scan;
    plx_ui::SelectionController selection(sh);
    render.selection = &selection;
    plx_ui::VirtHosts vh;
    vh.model = &model;
    vh.render = &render;
    vh.window = &window;
    vh.controls = &controls;
    vh.notes = &notes;
    vh.pump = [] {};
    plx_ui::Virtualizer virt(vh);
    render.virt = &virt;
    window.area.resize(1200, 900);
    window.area.show();
    model.current_groups = sets;
    model._dup_groups = sets;
    settle();

    struct Round {
        std::size_t built = 0, live = 0, slot_count = 0;
        double card_bytes = 0, slot_bytes = 0;
    };
    const auto round = [&] {
        Round out;
        // Every page, as the ticks and the show-more button build them.
        const std::int64_t before = plx_bench::heap_in_use();
        render._render_all(true, false);
        for (;;) {
            while (render._page_building()) render._render_batch();
            if (render.remaining() <= 0) break;
            render._load_more();
        }
        window.layout->activate();
        settle();
        out.built = render.live_cards().size();
        out.card_bytes = double(plx_bench::heap_in_use() - before) / double(std::max<std::size_t>(out.built, 1));

        // At the top of the list the far cards become slots.
        window.area.verticalScrollBar()->setValue(0);
        virt._virtualize_pass();
        settle();
        out.live = render.live_cards().size();
        out.slot_count = render._virt_slots.size();
        const double rest = double(plx_bench::heap_in_use() - before) - double(out.live) * out.card_bytes;
        out.slot_bytes = out.slot_count ? rest / double(out.slot_count) : 0.0;
        return out;
    };
    const Round first = round();
    render._clear_results();
    while (render.awaiting_deletion() > 0) settle();
    settle();
    const Round warm = round();
    const std::size_t built = first.built, live = first.live, slot_count = first.slot_count;
    const double card_bytes = first.card_bytes, slot_bytes = first.slot_bytes;

    std::printf("set cards of three file cards against virtual slots; load %s\n", qPrintable(plx_bench::load_line()));
    std::printf("  %-10s %9s %9s %7s %s\n", "figure", "value", "card", "ratio", "budget");
    std::printf("  %-10s %9.2f %9s %7s %s\n", "card_kb", card_bytes / 1024.0, "-", "-",
                qPrintable(QStringLiteral("reported (%1 cards built)").arg(built)));
    std::printf("  %-10s %9.2f %9.2f %7.3f %s\n", "slot_kb", slot_bytes / 1024.0, card_bytes / 1024.0,
                card_bytes > 0 ? slot_bytes / card_bytes : 0.0,
                qPrintable(QStringLiteral("<= 4 KB (%1 slots, %2 cards left built)").arg(slot_count).arg(live)));
    std::printf("  %-10s %9.2f %9s %7s %s\n", "card_warm", warm.card_bytes / 1024.0, "-", "-",
                qPrintable(QStringLiteral("reported (%1 cards built)").arg(warm.built)));
    std::printf("  %-10s %9.2f %9.2f %7.3f %s\n", "slot_warm", warm.slot_bytes / 1024.0, warm.card_bytes / 1024.0,
                warm.card_bytes > 0 ? warm.slot_bytes / warm.card_bytes : 0.0,
                qPrintable(QStringLiteral("<= 4 KB (%1 slots, %2 cards left built)").arg(warm.slot_count).arg(warm.live)));
    std::fflush(stdout);
    return 0;
}
