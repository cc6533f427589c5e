// The heap a built set card holds against the heap a virtual slot holds,
// with the real set cards (three file cards each, tile M) in an offscreen
// results list under the dark theme's style sheet (bench_virt_heap [sets,
// default 800]; prints one table with the machine's load). heap_meter.cpp counts every allocation here.
//   card_kb   heap in use per built set card: every page built by the
//             ticks, above the heap before the first page.
//   slot_kb   heap in use per virtual slot (its spacer, its entry and what
//             it keeps) once a pass at the top of the list has turned the
//             far cards into slots and they are deleted, less the cards
//             still built.
//   left_kb   what the first round leaves in use once it is cleared (no
//             card and no slot left), per slot. Qt's process-wide tables
//             grow to hold everything the round built at once and keep that
//             size: the queue of posted events, the accessibility cache, the
//             style sheet's rule caches. A later round reuses them, so their
//             size follows the most cards ever built at once, not the slots;
//             the two figures above count them as the cards' and slots'.
//   card_net, slot_net   the first round's figures without what it leaves:
//             card (built - cleared) / cards, slot (after the pass - cleared
//             - the cards still built) / slots. Budget: a slot at most 4 KB.
//   card_warm, slot_warm the same list rendered again after the clear, the
//             tables grown already. Budget: a slot at most 4 KB.
//   slope     the first round taken again in a fresh process with twice the
//             sets: the change per added slot of the heap after the pass,
//             raw and without what the round leaves (both rounds' raw
//             figures printed). A cost that belonged to the slots would show
//             in both; the tables show in the raw slope alone.
// `bench_virt_heap N --first-only` prints the first round's raw figures as
// one line and stops (how the slope's second size is taken).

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
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>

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
    const bool first_only = argc > 2 && QByteArray(argv[2]) == "--first-only";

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
        // Heap in use above the round's start: every page built; after the
        // pass; once the round is cleared.
        std::int64_t after_build = 0, after_pass = 0, after_clear = 0;
        double card_bytes = 0, slot_bytes = 0;
        double card_net = 0, slot_net = 0;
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
        out.after_build = plx_bench::heap_in_use() - before;
        out.card_bytes = double(out.after_build) / double(std::max<std::size_t>(out.built, 1));

        // At the top of the list the far cards become slots.
        window.area.verticalScrollBar()->setValue(0);
        virt._virtualize_pass();
        settle();
        out.live = render.live_cards().size();
        out.slot_count = render._virt_slots.size();
        out.after_pass = plx_bench::heap_in_use() - before;
        const double rest = double(out.after_pass) - double(out.live) * out.card_bytes;
        out.slot_bytes = out.slot_count ? rest / double(out.slot_count) : 0.0;

        // Cleared: what stays in use belongs to no card and no slot.
        render._clear_results();
        while (render.awaiting_deletion() > 0) settle();
        settle();
        out.after_clear = plx_bench::heap_in_use() - before;
        out.card_net = double(out.after_build - out.after_clear) / double(std::max<std::size_t>(out.built, 1));
        const double net_rest = double(out.after_pass - out.after_clear) - double(out.live) * out.card_net;
        out.slot_net = out.slot_count ? net_rest / double(out.slot_count) : 0.0;
        return out;
    };
    const Round first = round();
    const auto raw = [](const Round& r) {
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(r.built)
            .arg(r.live)
            .arg(r.slot_count)
            .arg(r.after_build)
            .arg(r.after_pass)
            .arg(r.after_clear);
    };
    if (first_only) {
        std::printf("first-round %s\n", qPrintable(raw(first)));
        std::fflush(stdout);
        return 0;
    }
    const Round warm = round();

    // The first round once more, in a fresh process with twice the sets.
    std::optional<Round> larger;
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::number(2 * std::max<std::size_t>(n, 1)), QStringLiteral("--first-only")});
        child.waitForFinished(-1);
        for (const QByteArray& row : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = row.trimmed().split(' ');
            if (f.size() != 7 || f[0] != "first-round") continue;
            Round r;
            r.built = f[1].toULongLong();
            r.live = f[2].toULongLong();
            r.slot_count = f[3].toULongLong();
            r.after_build = f[4].toLongLong();
            r.after_pass = f[5].toLongLong();
            r.after_clear = f[6].toLongLong();
            larger = r;
        }
    }

    const auto kb = [](double bytes) { return bytes / 1024.0; };
    const auto line = [&](const char* figure, double value, double card, const QString& budget) {
        if (card > 0)
            std::printf("  %-10s %9.2f %9.2f %7.3f %s\n", figure, kb(value), kb(card), value / card, qPrintable(budget));
        else
            std::printf("  %-10s %9.2f %9s %7s %s\n", figure, kb(value), "-", "-", qPrintable(budget));
    };
    const auto slots_of = [](const Round& r) {
        return QStringLiteral("%1 slots, %2 cards left built").arg(r.slot_count).arg(r.live);
    };
    std::printf("set cards of three file cards against virtual slots; load %s\n", qPrintable(plx_bench::load_line()));
    std::printf("  %-10s %9s %9s %7s %s\n", "figure", "value", "card", "ratio", "budget");
    line("card_kb", first.card_bytes, 0, QStringLiteral("reported (%1 cards built)").arg(first.built));
    line("slot_kb", first.slot_bytes, first.card_bytes,
         QStringLiteral("reported: counts the tables left_kb holds (%1)").arg(slots_of(first)));
    line("left_kb", double(first.after_clear) / double(std::max<std::size_t>(first.slot_count, 1)), 0,
         QStringLiteral("reported: %1 KB in use once the first round is cleared").arg(kb(double(first.after_clear)), 0, 'f', 1));
    line("card_net", first.card_net, 0, QStringLiteral("reported"));
    line("slot_net", first.slot_net, first.card_net, QStringLiteral("<= 4 KB (%1)").arg(slots_of(first)));
    line("card_warm", warm.card_bytes, 0, QStringLiteral("reported (%1 cards built)").arg(warm.built));
    line("slot_warm", warm.slot_bytes, warm.card_bytes, QStringLiteral("<= 4 KB (%1)").arg(slots_of(warm)));
    std::printf("  raw KB above each round's start, built / after the pass / cleared: first %.0f / %.0f / %.0f, "
                "warm %.0f / %.0f / %.0f\n",
                kb(double(first.after_build)), kb(double(first.after_pass)), kb(double(first.after_clear)),
                kb(double(warm.after_build)), kb(double(warm.after_pass)), kb(double(warm.after_clear)));
    if (larger && larger->slot_count != first.slot_count) {
        // Per added slot, the cards still built counted at the net card.
        const double more = double(larger->slot_count) - double(first.slot_count);
        const double cards = (double(larger->live) - double(first.live)) * first.card_net;
        const double raw_slope = (double(larger->after_pass - first.after_pass) - cards) / more;
        const double net_slope = (double((larger->after_pass - larger->after_clear) - (first.after_pass - first.after_clear)) - cards) / more;
        std::printf("  slope over %zu and %zu sets (first rounds, fresh processes): raw %.2f KB a slot, without "
                    "what the round leaves %.2f KB a slot (<= 4 KB)\n",
                    first.built, larger->built, kb(raw_slope), kb(net_slope));
        std::printf("  raw first rounds (built live slots, then KB built / after the pass / cleared): %zu %zu %zu, "
                    "%.0f / %.0f / %.0f; %zu %zu %zu, %.0f / %.0f / %.0f\n",
                    first.built, first.live, first.slot_count, kb(double(first.after_build)), kb(double(first.after_pass)),
                    kb(double(first.after_clear)), larger->built, larger->live, larger->slot_count,
                    kb(double(larger->after_build)), kb(double(larger->after_pass)), kb(double(larger->after_clear)));
    } else {
        std::printf("  slope: the run with twice the sets gave no figures\n");
    }
    std::fflush(stdout);
    return 0;
}
