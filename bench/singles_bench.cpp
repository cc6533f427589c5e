// The Singles tab over 250,000 generated scanned files, 150,000 of them in
// 75,000 pairs and 100,000 in no set, with fake set cards (the view reaches
// cards only through their interface), offscreen (bench_singles; prints one
// table with the machine's load). Each figure beside its floor in the same run:
//   click_cpu_ms   _show_unique_view from the tab click to the first card
//                  queued (the list, its facts and first order are made off
//                  the GUI thread meanwhile), on the GUI thread's CPU clock;
//                  floor: one one-file set made for each of the 100,000
//                  files on the GUI thread. Target: at most 150 ms.
//   pages_block_ms the longest event-loop block while the first page and
//                  four more build afterwards (block meter); floor: the meter
//                  over an empty work item. Target: at most 50 ms.
//   back_cpu_ms    the second click that leaves the view for the duplicates.

#include "block_meter.h"
#include "machine_load.h"
#include "render_fakes.h"

#include "i18n/i18n.h"
#include "ui/review/busy.h"
#include "ui/review/group_views.h"
#include "ui/review/view.h"
#include "ui/review/view_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class Host final : public plx_ui::ViewHost, public plx_ui::GroupViewHost, public plx_ui::BusyChrome {
public:
    int _sort_index() const override { return 0; }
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

    bool _scanning() const override { return false; }
    int _view_combo_index() const override { return 0; }
    void _set_view_combo_quietly(int) override {}
    void _hero_sub(const QString&) override {}
    void _teardown_results_chrome() override {}
    void _note_view_count(int, long long) override {}
    void _sync_view_counts() override {}
    void _clear_search() override {}
    std::optional<bool> _scan_option_ticked(const QString&) const override { return true; }
    void _forget_marks_of(const QStringList&) override {}
    void _cleanup_empty_dirs(const QStringList&) override {}

    QPointer<QThread>& _busy_slot() override { return slot; }
    QProgressBar* _busy_progress() override { return nullptr; }
    plx_ui::ProgressBand* _busy_band() override { return nullptr; }
    QPushButton* _busy_stop_button() override { return nullptr; }
    void _lock_for_pass(bool) override {}
    void _restate_scan_button() override {}
    std::pair<QString, QString> _hero_texts() const override { return {}; }
    void _restate_result_hero() override {}
    void _set_status(const QString&) override {}
    QPointer<QThread> slot;
};

plx_models::PhotoPtr rec(int folder, int i) {
    return plx_models::make_photo({.path = QStringLiteral("/lib/%1/IMG_%2.jpg").arg(folder).arg(i),
                                   .size = 1'000'000 + i % 5000,
                                   .width = 4000,
                                   .height = 3000,
                                   .mtime = 1.6e9 + i});
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));

    constexpr int PAIRS = 75'000, SINGLES = 100'000;
    auto records = std::make_shared<plx_models::PhotoList>();
    records->reserve(2 * PAIRS + SINGLES);
    std::vector<plx_models::SetPtr> pairs;
    pairs.reserve(PAIRS);
    int n = 0;
    for (int i = 0; i < PAIRS; ++i) {
        plx_models::PhotoList members{rec(i % 3000, n++), rec(i % 3000, n++)};
        records->insert(records->end(), members.begin(), members.end());
        pairs.push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(std::move(members))));
    }
    plx_models::PhotoList singles;
    for (int i = 0; i < SINGLES; ++i) singles.push_back(rec(i % 3000, n++));
    records->insert(records->end(), singles.begin(), singles.end());

    plx_test::RenderRig rig;
    Host host;
    plx_ui::ViewHosts vh;
    vh.model = &rig.model;
    vh.render = rig.render.get();
    vh.window = &rig.window;
    vh.host = &host;
    plx_ui::ViewController view(vh);
    view.selection = rig.selection.get();
    rig.render->view = &view;
    plx_ui::BusyOverlay busy(host);
    plx_ui::GroupViewHosts gh;
    gh.model = &rig.model;
    gh.chrome = &rig.chrome;
    gh.host = &host;
    gh.render = rig.render.get();
    gh.selection = rig.selection.get();
    gh.view = &view;
    gh.busy = &busy;
    gh.toasts = &rig.toasts;
    plx_ui::GroupViews views(gh);

    const plx_ui::SetListPtr dups = plx_ui::make_set_list(std::move(pairs));
    rig.model.scanned_infos = records;
    rig.model._dup_groups = dups;
    rig.model.current_groups = dups;
    rig.render->_render_all();
    while (rig.render->_page_building()) rig.render->_render_batch();
    rig.model._unique_count();   // the side panel's tab count asked for it before the click

    // Floor: the one-file sets alone.
    double t = cpu_ms();
    {
        std::vector<plx_models::SetPtr> sets;
        sets.reserve(singles.size());
        for (const auto& p : singles)
            sets.push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::related({p}, "unique")));
        const auto list = plx_ui::make_set_list(std::move(sets));
        if (list->size() != singles.size()) return 1;
    }
    const double floor_ms = cpu_ms() - t;

    // The click, then the event loop until the list made off the GUI thread
    // is shown and its first card queued: the GUI thread's CPU time of both.
    t = cpu_ms();
    views._show_unique_view();
    const double call_ms = cpu_ms() - t;
    QElapsedTimer wait;
    wait.start();
    while (!(rig.model._review_view && rig.render->_page_building()) && wait.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double click_ms = cpu_ms() - t;
    const double click_wall_ms = double(wait.elapsed());
    const bool queued = rig.render->_page_building();
    const std::size_t shown = rig.model.current_groups->size();

    plx_bench::BlockMeter meter;
    const double meter_floor = meter.measure([] {});
    meter.start();
    QElapsedTimer wall;
    wall.start();
    int pages = 0;
    while (wall.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (rig.render->_page_building()) continue;
        if (pages == 5 || rig.render->remaining() <= 0) break;
        ++pages;
        if (pages < 5) rig.render->_load_more();
        else break;
    }
    const double pages_block = meter.stop();

    t = cpu_ms();
    views._show_unique_view();
    const double back_ms = cpu_ms() - t;

    std::printf("singles bench: %zu scanned files, %d in no set, %zu shown, first card queued: %s; load %s\n",
                records->size(), SINGLES, shown, queued ? "yes" : "no", qPrintable(plx_bench::load_line()));
    std::printf("%-18s %10s %10s %8s %8s\n", "figure", "ms", "floor ms", "ratio", "budget");
    auto row = [](const char* name, double ms, double floor, const char* budget) {
        std::printf("%-18s %10.2f %10.2f %8.1f %8s\n", name, ms, floor, floor > 0 ? ms / floor : 0.0, budget);
    };
    row("click_cpu_ms", click_ms, floor_ms, "150");
    row("pages_block_ms", pages_block, meter_floor, "50");
    row("back_cpu_ms", back_ms, floor_ms, "-");
    row("click_call_cpu_ms", call_ms, floor_ms, "-");
    std::printf("(the list was made off the GUI thread in %.0f ms of wall time)\n", click_wall_ms);
    return 0;
}
