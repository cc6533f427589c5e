// The result filters over 100,000 generated sets of 2 to 6 members in the
// real offscreen MainWindow, and card virtualisation over fake set cards of
// a fixed height (bench_filters; prints one table with the machine's load).
// Each figure beside its floor or peer in the same run:
//   predicate_ms   the content test over every set with the list's memo warm
//                  and a search text set; floor: a plain case-insensitive
//                  QString::contains loop over the same paths. Budgets: at
//                  most 20 ms, at most 2x the floor.
//   asked again    the window's own test over every set a second time in one
//                  filter state (its kept answers; reported).
//   keystroke_ms   the longest event-loop block (block meter) of one search
//                  change, the median of five as the debounce timer runs it: the list narrowed,
//                  its first card queued, the visibility pass, the chips and
//                  the filter pane; floor: the meter over an empty item.
//                  Budget: 50 ms.
//                  Beside it, the GUI thread's CPU time of each pass alone
//                  (a loaded machine stretches the wall time).
//   chips_ms       the filter pane restated with a row open, counting each
//                  of its choices (the per-chip counts the side panel shows).
//   pass_ms        one virtualisation pass after a jump of 8 viewports at
//                  1,000, 10,000 and 100,000 rendered sets; budgets: 50 ms,
//                  100,000 within 1.5x of 1,000. Taken twice: with no
//                  filter, and with a file-size filter that keeps nine sets
//                  in ten (the filter pane there counts the passing sets over
//                  the whole list, as the window's pane does).
//   wheel_ms       the longest block of one wheel step (scroll and repaint)
//                  in the middle of the list; budget: 16 ms.
//   live cards     built set cards once scrolled top to bottom with a pass
//                  after each stop; budget: the same at 10,000 and 100,000.
// `bench_filters virt [sizes...]` runs the virtualisation rows alone (each
// size's row printed as it is taken; `virt-filtered` only those with the
// filter on), `bench_filters keys` the filter rows alone.

#include "block_meter.h"
#include "machine_load.h"
#include "filter_fakes.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "ui/kit/host/results_host.h"
#include "ui/results/filter_predicate.h"
#include "ui/review/filters.h"
#include "ui/review/render.h"
#include "ui/review/rerender.h"
#include "ui/review/virtualize.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of the calling thread in milliseconds: on a loaded machine the
// wall time of a block also counts the turns other processes took.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double since_ms(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Best of three wall times of `f`.
template <class F>
double best_ms(F&& f) {
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        const auto t = std::chrono::steady_clock::now();
        f();
        best = std::min(best, since_ms(t));
    }
    return best;
}

// Card virtualisation over `n` rendered sets of fake cards 150 px high
// (100,000 of them stay under the tallest widget Qt lays out).
struct VirtFigures {
    double pass_ms = 0;    // median of five passes, each after a jump of 8 viewports
    double wheel_ms = 0;   // longest event-loop block of one wheel step, paint included
    std::size_t live_after_scroll = 0;   // built cards once scrolled top to bottom
    std::int64_t pane_shown = -1;        // the pane's last count of passing sets (filter on)
};

// With `filtered`, the filters are wired and one keeps the sets with a file
// of at least 100 KB: nine in ten.
VirtFigures virtualisation(int n, bool filtered) {
    VirtFigures out;
    plx_test::FilterRig filter_rig;
    plx_test::RenderRig& rig = filter_rig.r;
    if (!filtered) {
        rig.render->filters = nullptr;
        rig.render->view = nullptr;
    } else {
        filter_rig.combo("showsize_combo")->setCurrentIndex(1);
        // What the side panel's filter pane does each time it is restated:
        // the sets that pass, counted over the whole list.
        filter_rig.host.on_pane_refresh = [&filter_rig, &rig, &out] {
            const plx_ui::SetFilter passes = filter_rig.filters->_filter_predicate();
            std::int64_t shown = 0;
            for (const plx_models::SetPtr& set : *rig.model.current_groups)
                if (set && passes(*set)) ++shown;
            out.pane_shown = shown;
        };
    }
    rig.window.layout->setSpacing(0);
    rig.cards.prepare = [](plx_test::FakeSetCard& card) { card.setFixedHeight(150); };
    plx_ui::VirtHosts vh = rig.virt_hosts();
    plx_ui::Virtualizer virt(vh);
    rig.render->virt = &virt;
    plx_test::PassingBulkHost bulk(virt);
    rig.render->bulk = &bulk;
    std::vector<plx_models::PhotoSet> sets;
    for (int i = 0; i < n; ++i)
        sets.push_back(plx_models::PhotoSet::plain(
            {plx_models::make_photo({.path = QStringLiteral("/b/%1/a.jpg").arg(i), .size = 10}),
             plx_models::make_photo({.path = QStringLiteral("/b/%1/b.jpg").arg(i), .size = i % 10 ? 200'000 : 10})}));
    rig.model.current_groups = plx_ui::make_set_list(std::move(sets));
    rig.model._dup_groups = rig.model.current_groups;
    // Built as the bulk render builds it: a pass between pages turns the
    // cards far from the viewport into spacers as it goes.
    rig.window.area.show();
    rig.render->_render_all(true, false);
    rig.render->_render_remaining_pages();
    rig.render->bulk = nullptr;
    rig.window.layout->activate();
    QCoreApplication::processEvents();
    QScrollBar* bar = rig.window.area.verticalScrollBar();
    virt._virtualize_pass();   // the far cards go first
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    const int step = rig.window.area.viewport()->height();
    std::vector<double> times;
    for (int k = 1; k <= 5; ++k) {
        bar->setValue(std::min(bar->maximum(), k * 8 * step));
        const auto t = std::chrono::steady_clock::now();
        virt._virtualize_pass();
        times.push_back(since_ms(t));
        // The loop deletes the pass's cards on its next turn; outside one
        // they would pile up into the first wheel step's measure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    out.pass_ms = times[2];

    // Wheel steps over the middle of the list: the scroll and its repaint.
    plx_bench::BlockMeter meter;
    bar->setValue(bar->maximum() / 2);
    virt._virtualize_pass();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QWidget* viewport = rig.window.area.viewport();
    for (int k = 0; k < 5; ++k) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        out.wheel_ms = std::max(out.wheel_ms, meter.measure([&] { QCoreApplication::sendEvent(viewport, &wheel); }));
    }

    // Top to bottom, a pass after each stop as the scroll timer runs it.
    bar->setValue(0);
    virt._virtualize_pass();
    for (int y = 0; y < bar->maximum(); y += 16 * step) {
        bar->setValue(y);
        virt._virtualize_pass();
        // The loop's turn between two stops: what the pass posted (deletions,
        // layout requests) goes, or each deletion would search a queue that
        // grows with every stop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    bar->setValue(bar->maximum());
    virt._virtualize_pass();
    out.live_after_scroll = rig.render->live_cards().size();
    return out;
}

// One row per size, printed as it is taken (a run stopped early keeps the
// rows it printed); then each size against the first.
void run_virt(const std::vector<int>& sizes, bool filtered) {
    std::printf("virtualisation, fake cards of 150 px, %s; load %s\n",
                filtered ? "a filter on that keeps 9 sets in 10" : "no filter", qPrintable(plx_bench::load_line()));
    std::printf("  %-8s %9s %9s %6s %s\n", "sets", "pass_ms", "wheel_ms", "live", "load");
    std::fflush(stdout);
    std::vector<VirtFigures> rows;
    for (int n : sizes) {
        rows.push_back(virtualisation(n, filtered));
        const VirtFigures& f = rows.back();
        std::printf("  %-8d %9.2f %9.2f %6zu %s%s\n", n, f.pass_ms, f.wheel_ms, f.live_after_scroll,
                    qPrintable(plx_bench::load_line()),
                    f.pane_shown >= 0 ? qPrintable(QStringLiteral("; pane: %1 pass").arg(f.pane_shown)) : "");
        std::fflush(stdout);
    }
    if (rows.size() < 2) return;
    const VirtFigures& first = rows.front();
    std::printf("  budgets: pass <= 50 ms and within 1.5x of the first size; wheel block <= 16 ms; live the same\n");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const VirtFigures& f = rows[i];
        std::printf("  %d/%d: pass %.2fx, wheel %.2fx, live %.2fx\n", sizes[i], sizes[0],
                    first.pass_ms > 0 ? f.pass_ms / first.pass_ms : 0.0,
                    first.wheel_ms > 0 ? f.wheel_ms / first.wheel_ms : 0.0,
                    first.live_after_scroll ? double(f.live_after_scroll) / double(first.live_after_scroll) : 0.0);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::REDUCE_MOTION().set(true);
    // Virtualisation alone: `bench_filters virt`; the filters alone: `bench_filters keys`.
    const bool filtered_only = argc > 1 && QByteArray(argv[1]) == "virt-filtered";
    const bool virt_only = filtered_only || (argc > 1 && QByteArray(argv[1]) == "virt");
    const bool keys_only = argc > 1 && QByteArray(argv[1]) == "keys";
    if (virt_only) {
        // `bench_filters virt 1000 10000`: the sizes to take, smallest first.
        std::vector<int> sizes;
        for (int i = 2; i < argc; ++i)
            if (const int n = QByteArray(argv[i]).toInt(); n > 0) sizes.push_back(n);
        if (sizes.empty()) sizes = {1'000, 10'000, 100'000};
        if (!filtered_only) run_virt(sizes, false);
        run_virt(sizes, true);
        return 0;
    }

    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results();
    plx_ui::MainWindowSeams seams;
    seams.watchdog = nullptr;
    seams.later = [](int, QObject*, std::function<void()>) {};
    plx_ui::MainWindow w(std::move(seams));
    w.show();
    w.results.current_groups = generated.sets;
    w.results._dup_groups = generated.sets;
    std::int64_t sink = 0;

    // ---- The content test against a plain search loop ----
    // A folder fragment that some paths hold, in another case than stored.
    const QString needle = QStringLiteral("BACKUP");
    const double contains_floor = best_ms([&] {
        for (const auto& s : *generated.sets)
            for (const auto& m : s->members) sink += m->path.contains(needle, Qt::CaseInsensitive) ? 1 : 0;
    });
    w.top.search_box->setText(needle);
    w.top._search_timer->stop();
    plx_ui::FilterController& filters = w.filters();
    const auto warm_t = std::chrono::steady_clock::now();
    plx_ui::SetFilter test = filters._filter_predicate();
    std::int64_t passing = 0;
    for (const auto& s : *generated.sets) passing += test(*s) ? 1 : 0;
    const double cold_ms = since_ms(warm_t);
    // The content test itself, its memo warm: the window keeps each set's
    // answer per filter state, so its own test asked again only looks them
    // up (reported beside it).
    plx_ui::FilterMemo own_memo;
    own_memo.adopt(generated.sets);
    plx_ui::FilterInputs own_inputs;
    own_inputs.memo = &own_memo;
    const plx_ui::SetFilter own_test = plx_ui::make_filter_predicate(filters._filter_state(), own_inputs);
    for (const auto& s : *generated.sets) sink += own_test(*s) ? 1 : 0;
    const double predicate = best_ms([&] {
        const plx_ui::SetFilter t = plx_ui::make_filter_predicate(filters._filter_state(), own_inputs);
        for (const auto& s : *generated.sets) sink += t(*s) ? 1 : 0;
    });
    const double asked_again = best_ms([&] {
        const plx_ui::SetFilter t = filters._filter_predicate();
        for (const auto& s : *generated.sets) sink += t(*s) ? 1 : 0;
    });

    // ---- One keystroke through the debounce ----
    plx_bench::BlockMeter meter;
    const double meter_floor = meter.measure([] {});
    w.top.search_box->clear();
    w.top._search_timer->stop();
    w._apply_content_filter();
    QCoreApplication::processEvents();
    // Five keystrokes, each a real change of the text; the median block.
    std::vector<double> strokes, stroke_cpu;
    for (int k = 0; k < 5; ++k) {
        w.top.search_box->setText(k % 2 ? needle.left(4) : needle);
        w.top._search_timer->stop();
        strokes.push_back(meter.measure([&] {
            const double cpu = thread_cpu_ms();
            w._apply_content_filter();
            stroke_cpu.push_back(thread_cpu_ms() - cpu);
        }));
    }
    std::sort(strokes.begin(), strokes.end());
    std::sort(stroke_cpu.begin(), stroke_cpu.end());
    const double keystroke = strokes[2];
    w.top.search_box->setText(needle);
    w.top._search_timer->stop();
    w._apply_content_filter();
    QCoreApplication::processEvents();
    const std::size_t listed = w.render_controller()._sorted_all->size();

    // ---- The filter pane's per-chip counts ----
    plx_ui::SidePanel& p = w.side_panel();
    p._ensure_pane(QStringLiteral("filter"));
    p._pn_toggle_row(QStringLiteral("type_combo"));
    const double chips = meter.measure([&] { p._refresh_filter_pane(); });

    std::printf("filters over %zu sets (%zu records); load %s\n", generated.sets->size(), generated.records,
                qPrintable(plx_bench::load_line()));
    std::printf("  %-14s %9s %9s %7s %s\n", "figure", "ms", "floor_ms", "ratio", "budget");
    std::printf("  %-14s %9.1f %9.1f %7.2f %s\n", "predicate", predicate, contains_floor,
                contains_floor > 0 ? predicate / contains_floor : 0.0, "<= 20 ms, <= 2x");
    std::printf("  %-14s %9.1f %9.1f %7.2f %s\n", "asked again", asked_again, contains_floor,
                contains_floor > 0 ? asked_again / contains_floor : 0.0, "reported: the window's kept answers");
    std::printf("  %-14s %9.1f %9.1f %7.1f %s\n", "keystroke", keystroke, meter_floor,
                meter_floor > 0 ? keystroke / meter_floor : 0.0, "<= 50 ms block");
    std::printf("  %-14s %9.1f %9.1f %7.1f %s\n", "chips", chips, meter_floor, meter_floor > 0 ? chips / meter_floor : 0.0,
                "reported");
    std::printf("  keystroke blocks, shortest to longest: %.1f %.1f %.1f %.1f %.1f ms\n", strokes[0], strokes[1],
                strokes[2], strokes[3], strokes[4]);
    std::printf("  keystroke GUI CPU (the filter pass alone), shortest to longest: %.1f %.1f %.1f %.1f %.1f ms\n",
                stroke_cpu[0], stroke_cpu[1], stroke_cpu[2], stroke_cpu[3], stroke_cpu[4]);
    std::printf("  first predicate with the memo cold: %.1f ms; %lld of the sets pass; %zu listed (sink %lld)\n",
                cold_ms, (long long)passing, listed, (long long)sink);
    std::fflush(stdout);
    if (keys_only) return 0;

    // ---- Virtualisation ----
    run_virt({1'000, 10'000, 100'000}, false);
    run_virt({1'000, 10'000, 100'000}, true);
    return 0;
}
