// Paged rendering over 100,000 generated sets of 2 to 4 members arriving
// through _on_done, offscreen with the application style sheet and real file
// cards (bench_render [still]; "still" turns the fade-ins off; prints one
// table). Each figure beside its floor or
// peer in the same run:
// `done` is emitted on a thread of its own, as the scan worker does: the
// arrival prepares the result there and, as the scan controller does, only
// the step that takes it in is posted to the GUI thread (no copy of the sets).
//   first_page_ms   wall time from `done` until the first page is built;
//                   floor: the 11 ticks between 12 cards (176 ms) plus
//                   building the same 12 cards back to back.
//                   Target: at most 500 ms. Of it, reported: `done` until
//                   the result reaches the GUI thread (the preparation on
//                   the emitting thread); beside it, what a copy of the sets
//                   for a queued signal would add.
//   block_ms        the longest event-loop block (block meter) from `done`,
//                   its synchronous steps included, until the first page
//                   is built, and while 20 further pages load through the
//                   button; floor: the meter over an empty work item.
//                   Target: at most 50 ms.
//   sync, tick      the GUI thread's CPU time of `done`'s synchronous steps
//                   and of the longest tick with the event-loop turn after it
//                   over 20 more pages: the blocks without the machine's load.
//   scroll_us, more_us
//                   _on_scroll_load_more and _update_load_more per call with
//                   12 sets built and with 99,000 queued; the ratio of the
//                   two shows them constant. Target: ratio near 1.
//   clear_ms        _clear_results with 2,000 built cards (wall and GUI
//                   thread CPU), and the longest block while their deletion
//                   runs.
//
// Set cards are the real ones (GroupCardFactory); thumbnails are not
// requested.

#include "block_meter.h"
#include "review_fakes.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "ui/kit/glide_scroll.h"
#include "ui/review/arrival.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/services/ui_state.h"
#include "ui/cards/set_card_factory.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
// The GUI thread's CPU time: what the work costs whatever else the machine runs.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class Window final : public plx_ui::RenderWindow, public plx_ui::MarkingControls {
public:
    Window() {
        area.resize(1200, 900);
        area.setWidgetResizable(true);
        auto* host = new QWidget;
        layout = new plx_ui::TallColumn(host);
        layout->setContentsMargins(20, 10, 20, 20);
        layout->setSpacing(18);
        layout->addStretch(1);
        area.setWidget(host);
        area.show();
    }
    plx_ui::GlideScrollArea* scroll_area() override { return &area; }
    QWidget* results_host() override { return area.widget(); }
    QVBoxLayout* results_layout() override { return layout; }
    void _cancel_pending_thumbs() override {}
    void _clear_thumb_pool() override {}
    void _restart_lazy_timer(int) override {}
    void _set_results_chrome_visible(bool) override {}
    void _update_detect_bar() override {}
    void _measure_list_width() override {}
    void _reset_nav() override {}
    void _restate_panel() override {}
    void _drop_last_removal() override {}
    void _reset_batch_bar() override {}
    bool _abort_regroup() override { return false; }
    void _after_regroup_abort() override {}
    void _protect_folder_path(const QString&) override {}
    void _unprotect_folder_path(const QString&) override {}
    void _on_note_committed(plx_ui::SetCardView*) override {}
    void _run_power_select() override {}
    bool _auto_checked() const override { return false; }
    void _check_auto() override {}
    void _check_manual() override {}
    QString _rule_key() const override { return QStringLiteral("smart"); }
    void _set_rule_enabled(bool) override {}

    plx_ui::GlideScrollArea area;
    QVBoxLayout* layout = nullptr;
};

class RenderAdapter final : public plx_ui::RenderSide {
public:
    plx_ui::RenderController* render = nullptr;
    void _render_all() override { render->_render_all(); }
    void _clear_results() override { render->_clear_results(); }
};

struct Rig {
    Rig() {
        plx_ui::RenderHosts rh;
        rh.model = &model;
        rh.window = &window;
        rh.chrome = &chrome;
        rh.cards = &cards;
        rh.notes = &notes;
        render = std::make_unique<plx_ui::RenderController>(rh);
        plx_ui::SelectionHosts sh;
        sh.model = &model;
        sh.render = render.get();
        sh.controls = &window;
        sh.scan = &scan;
        selection = std::make_unique<plx_ui::SelectionController>(sh);
        render->selection = selection.get();
        adapter.render = render.get();
        plx_ui::ArrivalHosts ah;
        ah.model = &model;
        ah.chrome = &chrome;
        ah.scan = &scan;
        ah.automation = &automation;
        ah.render = &adapter;
        ah.toasts = &toasts;
        ah.asker = &asker;
        ah.cache_writes_failed = [] { return false; };
        arrival = std::make_unique<plx_ui::ArrivalController>(ah);
    }
    plx_ui::ResultModel model;
    plx_test::CallLog log;
    plx_test::FakeChrome chrome{log};
    plx_test::FakeScan scan;
    plx_test::FakeAutomation automation{log};
    plx_test::RecordingToasts toasts;
    plx_test::RecordingAsker asker;
    plx_ui::GroupCardFactory cards;
    plx_test::MemoryNotes notes;
    Window window;
    RenderAdapter adapter;
    std::unique_ptr<plx_ui::RenderController> render;
    std::unique_ptr<plx_ui::SelectionController> selection;
    std::unique_ptr<plx_ui::ArrivalController> arrival;
};

// Runs the event loop until `done` answers true.
void spin_until(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

template <typename F>
double us_per_call(int calls, F&& f) {
    const auto t = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    return 1000.0 * ms_between(t, Clock::now()) / calls;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    // "still": no fade-ins, to see what they cost.
    const bool still = argc > 1 && qstrcmp(argv[1], "still") == 0;
    plx_ui::REDUCE_MOTION().set(still);
    const plx_theme::Palette palette = plx_theme::make_dark();
    plx_theme::apply_palette(palette);
    plx_theme::apply_stylesheet(app, plx_theme::build_stylesheet(palette));

    plx_bench::SyntheticResultsOptions options;
    options.max_members = 4;
    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results(options);
    plx_models::ScanResult payload;
    payload.reserve(generated.sets->size());
    for (const auto& s : *generated.sets) payload.push_back(*s);
    plx_models::PhotoList records;
    for (const auto& s : *generated.sets)
        for (const auto& p : *s) records.push_back(p);

    Rig rig;
    rig.scan.worker->scan_infos = records;
    rig.scan.counts.walked = std::int64_t(records.size());
    rig.scan.counts.file_total = *rig.scan.counts.walked;
    plx_ui::RenderController& r = *rig.render;

    // Peer of the first page: the same 12 cards built back to back.
    double build12 = 0, longest_card = 0;
    {
        const auto t = Clock::now();
        std::vector<QWidget*> made;
        for (int i = 0; i < 12; ++i) {
            const auto c0 = Clock::now();
            plx_ui::SetCardView* card =
                rig.cards.make_set_card(i + 1, (*generated.sets)[std::size_t(i)], {}, rig.window.results_host());
            rig.window.layout->insertWidget(rig.window.layout->count() - 1, card->widget());
            card->widget()->show();
            made.push_back(card->widget());
            longest_card = std::max(longest_card, ms_between(c0, Clock::now()));
        }
        build12 = ms_between(t, Clock::now());
        for (QWidget* w : made) delete w;
        QCoreApplication::processEvents();
    }

    plx_bench::BlockMeter meter;
    const double meter_floor = meter.measure([] {}, 200);

    // `done` to the first page built, the synchronous steps included: the
    // worker emits on its thread, the window takes the result in when the
    // signal arrives.
    Clock::time_point t_done, t_page, t_arrived;
    double sync_ms = 0, sync_cpu = 0;
    bool arrived = false;
    plx_workers::ScanWorker* worker = rig.scan.worker.get();
    QObject::connect(
        worker, &plx_workers::ScanWorker::done, &app,
        [&, ready = rig.arrival->readier_for(worker)](const plx_models::ScanResult& sets) {
            std::function<void()> step = ready(sets);
            QMetaObject::invokeMethod(
                &app,
                [&, step = std::move(step)] {
                    const auto t0 = Clock::now();
                    t_arrived = t0;
                    const double c0 = cpu_ms();
                    step();
                    sync_cpu = cpu_ms() - c0;
                    sync_ms = ms_between(t0, Clock::now());
                    r._run_after_render([&] { t_page = Clock::now(); });
                    arrived = true;
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // The meter runs until the page is built, however long the preparation
    // on the worker's side takes.
    meter.start();
    t_done = Clock::now();
    std::thread emitter([&] { emit worker->done(payload); });
    spin_until([&] { return arrived && !r._page_building(); });
    const double first_block = meter.stop();
    emitter.join();
    const double first_page = ms_between(t_done, t_page);
    const double first_page_floor = build12 + 11.0 * plx_ui::RENDER_TICK_MS;
    // What a queued `done` would add: Qt's copy of the sets for the event.
    double queued_copy = 0;
    {
        const auto t = Clock::now();
        const plx_models::ScanResult copy(payload);
        queued_copy = ms_between(t, Clock::now());
    }

    // 20 further pages through the button, each asked for when the last ends.
    int pages_left = 20;
    std::function<void()> next = [&] {
        if (pages_left-- <= 0) return;
        r._load_more_btn->click();
        r._run_after_render([&] { QTimer::singleShot(0, [&] { next(); }); });
    };
    const double pages_block = meter.measure([&] { next(); }, 20 * 12 * plx_ui::RENDER_TICK_MS + 1500);
    spin_until([&] { return pages_left < 0 && !r._page_building(); });
    const std::size_t built = r.group_cards.size();

    // The same 20 pages again, each tick and the event-loop turn after it
    // timed on the GUI thread's clock.
    double longest_tick_cpu = 0, longest_end_cpu = 0;
    for (int page = 0; page < 20; ++page) {
        r._load_more();
        r._render_timer->stop();
        while (r._page_building()) {
            const double c0 = cpu_ms();
            r._render_batch();
            QCoreApplication::processEvents();
            double& longest = r._page_building() ? longest_tick_cpu : longest_end_cpu;
            longest = std::max(longest, cpu_ms() - c0);
        }
    }

    // Per call, early and late in the list.
    QScrollBar* bar = rig.window.area.verticalScrollBar();
    bar->setValue(0);
    const double scroll_early = us_per_call(20000, [&] { r._on_scroll_load_more(); });
    const double more_early = us_per_call(2000, [&] { r._update_load_more(); });
    r._render_cursor = 99'000;
    const double scroll_late = us_per_call(20000, [&] { r._on_scroll_load_more(); });
    const double more_late = us_per_call(2000, [&] { r._update_load_more(); });

    // Clearing 2,000 built cards.
    r._render_cursor = qsizetype(r.group_cards.size());
    while (r.group_cards.size() < 2000) {
        r._render_page();
        r._render_timer->stop();
        while (r._page_building()) r._render_batch();
    }
    QCoreApplication::processEvents();
    const std::size_t to_clear = r.group_cards.size();
    auto t = Clock::now();
    double clear_ms = 0, clear_cpu = 0;
    const double clear_block = meter.measure(
        [&] {
            t = Clock::now();
            const double c0 = cpu_ms();
            r._clear_results();
            clear_cpu = cpu_ms() - c0;
            clear_ms = ms_between(t, Clock::now());
        },
        500);

    std::printf("bench_render: %zu sets, %zu records, %s, load %s\n", generated.sets->size(), records.size(),
                still ? "no fade-ins" : "fade-ins", qPrintable(QString::fromLatin1(qgetenv("PLX_BENCH_LOAD"))));
    std::printf("%-34s %10s %10s %8s  %s\n", "measure", "value", "floor", "ratio", "budget");
    const auto row = [](const char* what, double v, double floor, const char* budget) {
        std::printf("%-34s %10.2f %10.2f %8.2f  %s\n", what, v, floor, floor > 0 ? v / floor : 0.0, budget);
    };
    row("first page after done (ms)", first_page, first_page_floor, "<= 500");
    row("  of it, done until it arrives (ms)", ms_between(t_done, t_arrived), 0, "");
    row("  a queued copy of the sets (ms)", queued_copy, 0, "not made");
    row("block, done to first page (ms)", first_block, meter_floor, "<= 50");
    row("block, 20 pages by button (ms)", pages_block, meter_floor, "<= 50");
    row("done's steps on the GUI thread (ms)", sync_ms, 0, "part of the block");
    row("  the same, GUI thread CPU (ms)", sync_cpu, 0, "");
    row("longest tick + turn, CPU (ms)", longest_tick_cpu, 0, "<= 50");
    row("longest page end + turn, CPU (ms)", longest_end_cpu, 0, "<= 50");
    row("longest card of the peer (ms)", longest_card, build12 / 12, "part of a tick");
    row("scroll check late/early (us)", scroll_late, scroll_early, "constant");
    row("update_load_more late/early (us)", more_late, more_early, "constant");
    std::printf("%-34s %10zu\n", "cards built after 21 pages", built);
    row("clear 2,000 cards (ms)", clear_ms, 0, "reported");
    row("  the same, GUI thread CPU (ms)", clear_cpu, 0, "");
    row("block while clearing (ms)", clear_block, meter_floor, "reported");
    std::printf("%-34s %10zu\n", "cards cleared", to_clear);
    return 0;
}
