// The footer's summary and the set order over 100,000 generated sets of 2 to
// 4 members in automatic mode with one page of set cards built (fake cards:
// the summary reads cards only through their interface), offscreen
// (bench_footer; prints one table with the machine's load). Each figure
// beside its floor in the same run:
//   summary_first_ms  _update_summary after the keep rule changed (the
//                     automatic tail is walked over every set, in slices
//                     across event-loop turns), wall time to the walk's end.
//   summary_first_cpu_ms, summary_rule_cpu_ms
//                     the same on the GUI thread's CPU clock (the turns
//                     between slices included); and a change to a rule that
//                     picks other keepers (newest).
//   summary_rule_block_ms
//                     the longest event-loop block of that change, walk
//                     included; floor: the meter over an empty work item.
//                     Target: at most 50 ms.
//   summary_rule_sync_ms
//                     its peer: the same walk settled at once, one block.
//   summary_superseded_ms
//                     the longest block of a change made while the walk of
//                     another was pending. Target: at most 50 ms.
//   marked_sets_ms    the sets holding a counted mark (the side panel's
//                     figure) right after the rule change.
//   here_index_ms     the footer's action after a tab switch (the index of
//                     the sets shown here made afresh).
//   summary_click_ms  _update_summary after one mark changed on a built card
//                     (the tail is counted again from its candidates).
//   summary_ms        _update_summary per call after the first on unchanged
//                     inputs; floor: one pass over every member's size.
//                     Target: at most 50 ms.
//   order_change[k]   _sorted_groups right after the sort combo changed to k
//                     (the whole list ordered afresh, base ranks kept), the
//                     list having been on show for a few idle turns.
//   idle_block_ms     the longest block of those idle turns (the folder
//                     ranks are made in parts meanwhile). Target: at most 50 ms.
//   order_cold[folder] the switch to the folder order at once, before any
//                     idle turn, for a list new to the window that brought
//                     its base and folder ranks, as a scan's result does.
//                     Target: at most 30 ms (a re-render's ordering).
//   order_cold_unranked the same for a list that brought base ranks alone
//                     (the folder ranks made at once).
//   order_cpu[k], first_order_cpu_ms
//                     the same on the GUI thread's CPU clock.
//   order_ms[k]       _sorted_groups for a re-render with base keys
//                     memoised, for each order but location; floor: a stable
//                     sort of as many integers. Target: at most 30 ms.
//   first_block_ms    the longest event-loop block of the first ordering of a
//                     new list whose base ranks came with it, as a scan's
//                     result brings them; floor: the meter over an empty
//                     work item. Target: at most 50 ms.
//   first_order_cpu_ms the first ordering of a new list without ranks.
//   base_ranks_cpu_ms the base ranks of a new list alone (off the GUI thread
//                     for a scan's result).
//   folder_ranks_cpu_ms its folder ranks alone (likewise).
//   manual_index_block_ms, manual_index_wall_ms
//                     manual mode, one mark more on a list new to the
//                     window (the same sets): the longest event-loop block
//                     and the wall time until the footer is written again
//                     (the index of the list's paths made in slices across
//                     turns, the footer held meanwhile). Target: at most 50 ms.
//   manual_index_sync_ms
//                     its peer: the same settled at once, one block.
//   manual_paths_ms   the model's path sets of such a list (made before the
//                     two rows above, apart).
//   location_ms       the location order over 10,000 sets, cold and with the
//                     positions cached.

#include "best_of.h"
#include "machine_load.h"
#include "block_meter.h"
#include "render_fakes.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "ui/results/set_order.h"
#include "ui/review/footer_bar.h"
#include "ui/review/summary.h"
#include "ui/review/view.h"
#include "ui/review/view_host.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include <ctime>

namespace {

using plx_bench::Clock;
using plx_bench::best_ms;
using plx_bench::ms_since;

// The GUI thread's CPU time: the work without the machine's load.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class Host final : public plx_ui::ViewHost, public plx_ui::FooterHost {
public:
    int _sort_index() const override { return sort; }
    void _set_result_tab_index(int) override {}
    void _set_back_visible(bool) override {}
    void _rerender_preserving_marks(bool) override {}
    void _restate_dup_hero() override {}
    void _exit_review_view() override {}
    void _apply_group_view() override {}
    bool _save_settings_now() override { return true; }
    void _set_review_text(const QString&) override {}
    std::optional<QString> _show_filter_key() const override { return std::nullopt; }
    void _nav_highlight(plx_ui::SetCardView*) override {}
    plx_ui::FooterBar* _footer() override { return &bar; }
    bool _deep_refine_pending() const override { return false; }
    bool _can_undo() const override { return false; }
    std::optional<QString> _active_chip_key() const override { return std::nullopt; }
    int _protected_count() const override { return 0; }
    void _after_summary() override {}
    void _repaint_scan_chrome() override {}
    void delete_selected(const std::vector<plx_ui::InfoRef>*, bool, bool) override {}
    std::optional<plx_ui::ActionChoice> _choose_action(const std::vector<plx_ui::InfoRef>&, const QString&) override {
        return std::nullopt;
    }
    void _set_move_destination(const QString&) override {}
    void _save_out(const std::vector<plx_ui::InfoRef>&, const QString&, const QString&) override {}
    void undo_last() override {}
    void _show_history() override {}
    plx_ui::FooterBar bar;
    int sort = 0;
};


}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));

    plx_bench::SyntheticResultsOptions options;
    options.max_members = 4;
    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results(options);
    auto records = std::make_shared<plx_models::PhotoList>();
    for (const auto& s : *generated.sets)
        for (const auto& p : *s) records->push_back(p);

    plx_test::RenderRig rig;
    Host host;
    plx_ui::ViewHosts vh;
    vh.model = &rig.model;
    vh.render = rig.render.get();
    vh.window = &rig.window;
    vh.host = &host;
    vh.open_cache = [] { return plx_persist::LoadedCache(plx_persist::MemoryCache(), QString()); };
    plx_ui::ViewController view(vh);
    plx_ui::SummaryHosts sh;
    sh.model = &rig.model;
    sh.render = rig.render.get();
    sh.window = &rig.window;
    sh.selection = rig.selection.get();
    sh.view = &view;
    sh.controls = &rig.controls;
    sh.scan = &rig.scan;
    sh.protection = &rig.protection;
    sh.toasts = &rig.toasts;
    sh.footer = &host;
    plx_ui::SummaryController summary(sh);
    view.selection = rig.selection.get();
    view.summary = &summary;
    rig.render->view = &view;
    rig.selection->summary = &summary;

    rig.controls.automatic = true;
    rig.model.scanned_infos = records;
    rig.model.current_groups = generated.sets;
    rig.model._dup_groups = generated.sets;

    // The base ranks, made with the sets on the arrival's preparing thread
    // (here on this one, timed apart).
    auto known = std::make_shared<plx_ui::KnownSets>();
    known->owner = generated.sets;
    double c0 = cpu_ms();
    known->base_rank = plx_ui::base_ranks(*generated.sets);
    const double ranks_cpu = cpu_ms() - c0;
    // The folder ranks, made there too; kept apart from `known`, so that the
    // window makes them itself on idle turns below.
    c0 = cpu_ms();
    const std::vector<int> folder_ranks = plx_ui::folder_ranks_of(*generated.sets);
    const double folder_ranks_cpu = cpu_ms() - c0;
    {
        plx_ui::BaseOrderMemo prepared;
        prepared.adopt(generated.sets, known);
        known->space_order = plx_ui::order_sets(generated.sets, generated.sets, plx_ui::SORT_SPACE, prepared);
    }
    rig.model._remember_set_facts(known);

    // The first ordering of a new list, as the arrival's render does it.
    plx_bench::BlockMeter meter;
    const double meter_floor = meter.measure([] {});
    const double first_block = meter.measure([&] { rig.render->_render_all(); });
    rig.finish_page();
    // The first ordering on the GUI thread's clock of a new list that came
    // without ranks (a list the window made itself): the ranks made here.
    rig.model.current_groups = plx_ui::make_set_list(std::vector<plx_models::SetPtr>(generated.sets->begin(), generated.sets->end()));
    c0 = cpu_ms();
    const std::size_t first_n = view._sorted_groups()->size();
    const double first_cpu = cpu_ms() - c0;
    rig.model.current_groups = generated.sets;
    plx_ui::BaseOrderMemo ranks;
    ranks.adopt(generated.sets, known);
    const int first_rank = ranks.rank_of(generated.sets, generated.sets->front().get());

    // Summary.
    // A summary whose walk runs in slices over event-loop turns, to its end:
    // (wall ms, longest block ms, GUI-thread CPU ms).
    struct Walked {
        double wall = 0, block = 0, cpu = 0;
    };
    const auto walked = [&] {
        Walked out;
        const auto t = Clock::now();
        const double c = cpu_ms();
        meter.start();
        summary._update_summary();
        while (summary._summary_pending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        out.block = meter.stop();
        out.cpu = cpu_ms() - c;
        out.wall = ms_since(t);
        return out;
    };
    // Cold: another keep rule, so the tail is walked again over every set.
    rig.controls.rule = QStringLiteral("largest");
    const Walked first = walked();
    const double summary_first = first.wall, summary_first_cpu = first.cpu;
    // And once more to a rule that picks other keepers.
    rig.controls.rule = QStringLiteral("newest");
    const Walked rule_change = walked();
    const double summary_rule_cpu = rule_change.cpu;
    // The side panel's count of marked sets right after.
    const auto tm = Clock::now();
    std::int64_t sink = summary._marked_sets();
    const double marked_sets_ms = ms_since(tm);
    // Its peer: the same walk settled at once, as one block.
    rig.controls.rule = QStringLiteral("largest");
    const double rule_settled = meter.measure([&] {
        summary._update_summary();
        summary._settle_summary();
    });
    // And a change superseded by another before its walk ended: the last
    // one's walk runs to its end.
    rig.controls.rule = QStringLiteral("newest");
    summary._update_summary();
    const bool superseded_pending = summary._summary_pending();
    rig.controls.rule = QStringLiteral("oldest");
    const Walked superseded = walked();
    const double summary_ms = best_ms(5, [&] { summary._update_summary(); });
    const double summary_floor = best_ms(5, [&] {
        for (const auto& s : *generated.sets)
            for (const auto& p : *s) sink += p->size;
    });

    // The footer after a switch back to a tab of every set: the index of
    // the sets shown here made afresh, and the tail counted against it.
    const QString tab_before = rig.model._dup_tab;
    rig.model._dup_tab = QStringLiteral("unsure");
    summary._sync_action_buttons();
    rig.model._dup_tab = tab_before;
    const auto th = Clock::now();
    summary._sync_action_buttons();
    const double here_index_ms = ms_since(th);

    // Orders for a re-render.
    std::vector<int> ints(generated.sets->size());
    std::mt19937 rng(7);
    for (int& v : ints) v = int(rng() % 1000);
    const double order_floor = best_ms(3, [&] {
        std::vector<int> copy = ints;
        std::stable_sort(copy.begin(), copy.end());
        sink += copy.front();
    });
    double order_ms[4] = {}, order_cpu[4] = {}, order_change[4] = {};
    // The list on show for a while first, as before a user reaches the combo.
    host.sort = plx_ui::SORT_SPACE;
    const double idle_block = meter.measure([&] { sink += std::int64_t(view._sorted_groups()->size()); }, 400);
    for (int k = 0; k < 4; ++k) {
        host.sort = k == 0 ? 1 : 0;   // another order first, so order k is made afresh
        sink += std::int64_t(view._sorted_groups()->size());
        host.sort = k;
        const auto tk = Clock::now();
        sink += std::int64_t(view._sorted_groups()->size());
        order_change[k] = ms_since(tk);
        order_ms[k] = best_ms(3, [&] { sink += std::int64_t(view._sorted_groups()->size()); });
        const double c = cpu_ms();
        sink += std::int64_t(view._sorted_groups()->size());
        order_cpu[k] = cpu_ms() - c;
    }
    // The folder order asked for before any idle turn: the same sets in a
    // list new to the window, its base and folder ranks brought with it (as
    // a scan's result brings them); and with its base ranks alone, the
    // folder ranks made at once.
    const auto cold_folder = [&](bool with_folders) {
        const auto copy = plx_ui::make_set_list(std::vector<plx_models::SetPtr>(generated.sets->begin(), generated.sets->end()));
        auto known_copy = std::make_shared<plx_ui::KnownSets>();
        known_copy->owner = copy;
        known_copy->base_rank = known->base_rank;
        if (with_folders) known_copy->folder_rank = folder_ranks;
        rig.model.current_groups = copy;
        rig.model._remember_set_facts(known_copy);
        host.sort = plx_ui::SORT_FOLDER;
        const auto tf = Clock::now();
        sink += std::int64_t(view._sorted_groups()->size());
        const double ms = ms_since(tf);
        rig.model.current_groups = generated.sets;
        rig.model._remember_set_facts(known);
        host.sort = plx_ui::SORT_SPACE;
        return ms;
    };
    const double order_cold_folder = cold_folder(true);
    const double order_cold_unranked = cold_folder(false);
    // A click: one more mark on a built card, then the summary.
    rig.render->live_cards().front()->file_card_views().back()->set_selected(false);
    auto tc = Clock::now();
    summary._update_summary();
    const double click_ms = ms_since(tc);

    // Manual mode: the first mark on a list new to the window. Telling
    // marks apart by the sets holding them needs the index of the list's
    // paths, made in slices across event-loop turns, the footer held.
    Walked manual;
    double manual_sync = 0, manual_paths = 0;
    {
        rig.controls.automatic = false;
        summary._update_summary();
        summary._settle_summary();
        const auto fresh_list = [&] {
            rig.model.current_groups =
                plx_ui::make_set_list(std::vector<plx_models::SetPtr>(generated.sets->begin(), generated.sets->end()));
        };
        const auto toggle = [&](std::size_t card) {
            plx_ui::FileCardView* f = rig.render->live_cards().at(card)->file_card_views().back();
            f->set_selected(!f->is_selected());
        };
        // The model's path sets of a new list, apart (made at once on the
        // first summary of a list that holds marks).
        fresh_list();
        const auto tp = Clock::now();
        sink += std::int64_t(rig.model._path_sets().known.size());
        manual_paths = ms_since(tp);
        fresh_list();
        sink += std::int64_t(rig.model._path_sets().known.size());
        toggle(1);
        manual = walked();
        // Its peer: the same settled at once, one block.
        fresh_list();
        sink += std::int64_t(rig.model._path_sets().known.size());
        toggle(2);
        manual_sync = meter.measure([&] {
            summary._update_summary();
            summary._settle_summary();
        });
        rig.controls.automatic = true;
        rig.model.current_groups = generated.sets;
    }

    // Location over 10,000 sets.
    rig.model.current_groups = plx_ui::make_set_list(
        std::vector<plx_models::SetPtr>(generated.sets->begin(), generated.sets->begin() + 10'000));
    rig.model._dup_groups = rig.model.current_groups;
    host.sort = plx_ui::SORT_LOCATION;
    auto t1 = Clock::now();
    sink += std::int64_t(view._sorted_groups()->size());
    const double location_cold = ms_since(t1);
    const double location_warm = best_ms(3, [&] { sink += std::int64_t(view._sorted_groups()->size()); });

    std::printf("footer bench: %zu sets, %zu records, one page built, automatic mode; load %s\n",
                generated.sets->size(), records->size(), qPrintable(plx_bench::load_line()));
    std::printf("%-22s %10s %10s %8s %8s\n", "figure", "ms", "floor ms", "ratio", "budget");
    auto row = [](const char* name, double ms, double floor, const char* budget) {
        std::printf("%-22s %10.2f %10.2f %8.1f %8s\n", name, ms, floor, floor > 0 ? ms / floor : 0.0, budget);
    };
    row("summary_first_ms", summary_first, summary_floor, "-");
    row("summary_first_cpu_ms", summary_first_cpu, summary_floor, "-");
    row("summary_rule_cpu_ms", summary_rule_cpu, summary_floor, "-");
    row("summary_rule_block_ms", rule_change.block, meter_floor, "50");
    row("summary_rule_sync_ms", rule_settled, meter_floor, "-");
    row("summary_superseded_ms", superseded.block, meter_floor, "50");
    row("marked_sets_ms", marked_sets_ms, summary_floor, "-");
    row("here_index_ms", here_index_ms, summary_floor, "-");
    row("summary_ms", summary_ms, summary_floor, "50");
    row("summary_click_ms", click_ms, summary_floor, "-");
    const char* names[4] = {"order_ms[space]", "order_ms[copies]", "order_ms[newest]", "order_ms[folder]"};
    const char* cpu_names[4] = {"order_cpu[space]", "order_cpu[copies]", "order_cpu[newest]", "order_cpu[folder]"};
    for (int k = 0; k < 4; ++k) row(names[k], order_ms[k], order_floor, "30");
    for (int k = 0; k < 4; ++k) row(cpu_names[k], order_cpu[k], order_floor, "30");
    const char* change_names[4] = {"order_change[space]", "order_change[copies]", "order_change[newest]",
                                   "order_change[folder]"};
    for (int k = 0; k < 4; ++k) row(change_names[k], order_change[k], order_floor, "-");
    row("idle_block_ms", idle_block, meter_floor, "50");
    row("order_cold[folder]", order_cold_folder, order_floor, "30");
    row("order_cold_unranked", order_cold_unranked, order_floor, "-");
    row("first_block_ms", first_block, meter_floor, "50");
    row("first_order_cpu_ms", first_cpu, order_floor, "50");
    row("base_ranks_cpu_ms", ranks_cpu, order_floor, "-");
    row("folder_ranks_cpu_ms", folder_ranks_cpu, order_floor, "-");
    row("manual_index_block_ms", manual.block, meter_floor, "50");
    row("manual_index_wall_ms", manual.wall, meter_floor, "-");
    row("manual_index_sync_ms", manual_sync, meter_floor, "-");
    row("manual_paths_ms", manual_paths, summary_floor, "-");
    row("location_cold_ms", location_cold, order_floor / 10, "-");
    row("location_warm_ms", location_warm, order_floor / 10, "-");
    std::printf("summary walks: rule change %.1f ms wall to the end (first %.1f ms); a change superseded while "
                "pending: %s\n",
                rule_change.wall, first.block, superseded_pending ? "yes" : "no (ended in one slice)");
    std::printf("marked %lld files; first ordering listed %zu sets (%lld)\n", static_cast<long long>(summary._marked_files),
                first_n, static_cast<long long>((sink + first_rank) % 7));
    return 0;
}
