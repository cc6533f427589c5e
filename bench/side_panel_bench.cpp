// The side panel over 100,000 generated sets of 2 to 6 members in the real
// offscreen MainWindow (bench_side_panel; prints one table with the
// machine's load). Each figure is the longest event-loop block (block_meter,
// the hang watchdog's measure at fine grain) beside its floor in the same
// run, one pass over every member's size:
//   report_ms        the result pane restated with its scan report, whose
//                    figures (sure split, top folders, bytes per found row)
//                    are worked out on the thread pool and restated again on
//                    their arrival; the parts below are each timed alone on
//                    the GUI thread for scale.
//   again_ms         the result pane restated again with the figures memoised.
//   filter_ms        the Filter pane restated with the Copies row open over
//                    all sets (its counts are over the cap, so only the
//                    totals pass runs).
//   capped_ms        the same over 37,500 sets, four chips: exactly the count
//                    cap, every choice counted.
//   preview_ms       one live preview of a typed set-size bound.
// The predicate stands for the review's: it reads every member's size.
// Budget of each block: 50 ms.

#include "machine_load.h"
#include "block_meter.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "ui/kit/filter_custom.h"
#include "ui/kit/host/results_host.h"
#include "ui/results/result_model.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/support/host_fakes.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "ui/kit/panel_report.h"

#include <chrono>
#include <cstdio>

namespace {

class Review final : public plx_test::UnofferedResultsHost {
public:
    explicit Review(plx_ui::SidePanel& p) : p_(p) {}
    plx_ui::SetTest _filter_predicate() override {
        const int least = plx_ui::COPIES_CHOICES[std::max(0, p_.combo_named(QStringLiteral("copies_combo"))->currentIndex())];
        const auto custom = p_._custom_filter(QStringLiteral("setsize_combo"));
        const auto bounds = custom ? plx_ui::custom_size_bounds(*custom) : std::nullopt;
        return [=](const plx_models::PhotoSet& set) {
            std::int64_t sum = 0;
            for (const auto& m : set.members) sum += m->size;
            if (int(set.size()) < least) return false;
            return !bounds || (sum >= bounds->first && sum <= bounds->second);
        };
    }

private:
    plx_ui::SidePanel& p_;
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::REDUCE_MOTION().set(true);

    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results();
    plx_ui::MainWindowSeams seams;
    seams.watchdog = nullptr;
    seams.later = [](int, QObject*, std::function<void()>) {};
    plx_ui::MainWindow w(std::move(seams));
    w.show();
    plx_ui::SidePanel& p = w.side_panel();
    Review review(p);
    w.results.current_groups = generated.sets;
    w.results._dup_groups = generated.sets;
    auto records = std::make_shared<plx_models::PhotoList>();
    for (const auto& s : *generated.sets)
        for (const auto& m : s->members) records->push_back(m);
    w.results.scanned_infos = records;

    plx_bench::BlockMeter meter;
    const double meter_floor = meter.measure([] {});
    std::int64_t sink = 0;
    const double floor = meter.measure([&] {
        for (const auto& s : *generated.sets)
            for (const auto& m : s->members) sink += m->size;
    });

    const auto timed = [](const auto& f) {
        const auto t = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    // The singles count the result tabs ask for and the reclaimable count of
    // the headline, memoised by the model and made before this pane's work
    // in a real arrival: warmed first, timed for scale.
    const auto warm_t = std::chrono::steady_clock::now();
    sink += w.results._unique_count() + w.results._reclaimable_of(generated.sets).bytes +
            w.results._reclaimable_of(generated.sets, true).bytes;
    const double warm_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warm_t).count();
    // The report's figures are worked out on the thread pool: the block
    // covers the restatement, the wait and the restatement on their arrival.
    const auto arrived = std::chrono::steady_clock::now();
    meter.start();
    QTimer::singleShot(0, [&] { p._refresh_result_pane(); });
    QCoreApplication::processEvents();
    while (p._figures_pending) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    const double report = meter.stop();
    const double figures_wait = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - arrived).count();
    const QString found_value = p.pn_bands.at(QStringLiteral("found"))->value();
    const double report_again = meter.measure([&] { p._refresh_result_pane(); });
    std::int64_t e = 0, c = 0;
    bool any_kind = false;
    const double first_group_ms = timed([&] { any_kind = p._refresh_report_first(e, c); });
    const double second_group_ms = timed([&] { p._refresh_report_second(generated.sets, e, c, any_kind); });
    // Of which, on the wall clock.
    const double sure_ms = timed([&] { sink += p._panel_sure_split().first; });
    const double top_ms = timed([&] { sink += std::int64_t(p._panel_top_folders(0).size()); });
    const double bucket_ms = timed([&] { sink += p._panel_bucket_bytes(generated.sets).size(); });
    const double unique_ms = timed([&] { sink += std::int64_t(w.results._unique_infos().size()); });

    p.results = &review;
    p._ensure_pane(QStringLiteral("filter"));
    p._pn_toggle_row(QStringLiteral("copies_combo"));
    const double filter = meter.measure([&] { p._refresh_filter_pane(); });

    const std::size_t capped_n = std::size_t(plx_ui::PN_CHIP_COUNT_MAX / 4);
    w.results.current_groups = plx_ui::make_set_list(
        std::vector<plx_models::SetPtr>(generated.sets->begin(), generated.sets->begin() + std::ptrdiff_t(capped_n)));
    const double capped = meter.measure([&] { p._refresh_filter_pane(); });
    w.results.current_groups = generated.sets;

    p._pn_toggle_row(QStringLiteral("setsize_combo"));
    p._pn_toggle_custom(QStringLiteral("setsize_combo"));
    plx_ui::FilterCustom* form = p.pn_filter_forms.at(QStringLiteral("setsize_combo"));
    const double preview = meter.measure([&] { form->field_a()->setText(QStringLiteral("7")); });
    p.results = &w;

    std::printf("side panel over %zu sets (%zu records); load %s\n", generated.sets->size(), generated.records,
                qPrintable(plx_bench::load_line()));
    std::printf("  %-12s %9s %9s %7s\n", "figure", "block_ms", "floor_ms", "ratio");
    const auto row = [&](const char* name, double ms) {
        std::printf("  %-12s %9.1f %9.1f %7.1f\n", name, ms, floor, floor > 0 ? ms / floor : 0.0);
    };
    row("report_ms", report);
    row("again_ms", report_again);
    row("filter_ms", filter);
    row("capped_ms", capped);
    row("preview_ms", preview);
    std::printf("  the report's own steps with the figures memoised: %.1f before the tabs, %.1f after (ms)\n",
                first_group_ms, second_group_ms);
    std::printf("  model memos warmed first (singles and reclaimable counts): %.1f ms\n", warm_ms);
    std::printf("  report figures arrived after %.1f ms (found band: %s)\n", figures_wait, qPrintable(found_value));
    std::printf("  of the report: sure %.1f, top folders %.1f, bytes per row %.1f (singles %.1f) ms\n", sure_ms, top_ms,
                bucket_ms, unique_ms);
    std::printf("  meter floor %.1f ms; budget 50 ms per block (sink %lld)\n", meter_floor, (long long)sink);
    w.close();
    return 0;
}
