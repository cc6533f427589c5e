// The bulk render (_render_remaining_pages) over generated sets with the
// real set cards, offscreen with the application style sheet. One table:
//   per_set_ms   the drain's wall time per set built, at a small result
//                (its floor) and at the large one; ratio large/small.
//                Target: at most 1.5.
//   cancel_ms    from the dialog's Cancel to the drain's return, the drain
//                cancelled as soon as its dialog first lets events through.
//                Target: at most 500 ms.
//   regroup_ms   the GUI thread's time of _on_regroup_done over 100,000
//                sets up to the render (its first page queued); floor: the
//                full render of the same sets alone. Target: at most 100 ms.
// Usage: bench_drain [large sets, default 5000 | regroup]. The large size is bounded
// while far-off cards stay built: until virtualisation runs between pages,
// 100,000 real cards do not fit a test machine's memory.

#include "refine_fakes.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "ui/cards/set_card_factory.h"
#include "ui/review/render.h"
#include "ui/review/rerender.h"
#include "ui/review/selection.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class NoBulkHost final : public plx_ui::BulkRenderHost {
public:
    bool _lift_event_filter() override { return false; }
    void _restore_event_filter() override {}
    void _set_status_line(const QString&) override {}
    QWidget* _drain_dialog_parent() override { return nullptr; }
    void _virtualize_pass() override {}
    void _replay_parked_results() override {}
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
        sh.controls = &controls;
        sh.scan = &scan;
        selection = std::make_unique<plx_ui::SelectionController>(sh);
        render->selection = selection.get();
        render->bulk = &bulk;
        window.area.resize(1200, 900);
        window.area.show();
    }
    // The first page built, as the ticks build it.
    void show(const plx_models::SetListPtr& sets) {
        model.current_groups = sets;
        model._dup_groups = sets;
        render->_render_all();
        while (render->_page_building()) render->_render_batch();
    }
    plx_ui::ResultModel model;
    plx_test::CallLog log;
    plx_test::FakeRenderWindow window{log};
    plx_test::FakeChrome chrome{log};
    plx_test::FakeControls controls;
    plx_test::FakeScan scan;
    plx_ui::GroupCardFactory cards;
    plx_test::MemoryNotes notes;
    NoBulkHost bulk;
    std::unique_ptr<plx_ui::RenderController> render;
    std::unique_ptr<plx_ui::SelectionController> selection;
};

plx_models::SetListPtr first_sets(const plx_models::SetListPtr& all, std::size_t n) {
    return plx_ui::make_set_list(std::vector<plx_models::SetPtr>(all->begin(), all->begin() + std::ptrdiff_t(n)));
}

double per_set_ms(const plx_models::SetListPtr& sets) {
    Rig rig;
    rig.show(sets);
    const auto left = rig.render->remaining();
    const auto t = Clock::now();
    rig.render->_render_remaining_pages();
    const double ms = ms_since(t);
    rig.render->_clear_results();
    return ms / double(std::max<qsizetype>(left, 1));
}

double cancel_ms(const plx_models::SetListPtr& sets) {
    Rig rig;
    rig.show(sets);
    Clock::time_point pressed{};
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QProgressDialog* dialog = rig.render->_drain_dialog;
        if (!dialog || pressed != Clock::time_point{}) return;
        pressed = Clock::now();
        dialog->cancel();
    });
    probe.start(1);
    rig.render->_render_remaining_pages();
    const double ms = pressed == Clock::time_point{} ? -1.0 : ms_since(pressed);
    rig.render->_clear_results();
    return ms;
}

// _on_regroup_done over `sets` as the worker would send them, against the
// render of the same list alone. (regroup ms, render ms)
std::pair<double, double> regroup_ms(const plx_models::SetListPtr& sets) {
    plx_test::RefineRig rig;
    plx_models::PhotoList records;
    plx_models::ScanResult payload;
    payload.reserve(sets->size());
    for (const auto& s : *sets) {
        payload.push_back(*s);
        records.insert(records.end(), s->begin(), s->end());
    }
    rig.model.scanned_infos = std::make_shared<const plx_models::PhotoList>(std::move(records));
    rig.model.current_groups = sets;
    (void)plx_i18n::tr("hero_n_sets");   // the text tables are loaded at start in the program
    // What the worker's thread makes of its sets before the GUI thread sees them.
    const plx_models::SetListPtr shared = plx_ui::share_sets(payload);
    auto t = Clock::now();
    rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), payload, shared);
    const double regroup = ms_since(t);
    rig.render->_clear_results();
    t = Clock::now();
    rig.render->_render_all();
    const double render = ms_since(t);
    rig.render->_clear_results();
    return {regroup, render};
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::REDUCE_MOTION().set(true);
    const plx_theme::Palette palette = plx_theme::make_dark();
    plx_theme::apply_palette(palette);
    plx_theme::apply_stylesheet(app, plx_theme::build_stylesheet(palette));

    // "regroup": that figure alone.
    const bool regroup_only = argc > 1 && qstrcmp(argv[1], "regroup") == 0;
    if (regroup_only) {
        plx_bench::SyntheticResultsOptions big;
        big.max_members = 4;
        const auto [regroup, render_alone] = regroup_ms(plx_bench::synthetic_results(big).sets);
        std::printf("%-12s %12.1f %12.1f   (100,000 sets; target <= 100 ms)\n", "regroup_ms", render_alone, regroup);
        return 0;
    }
    const std::size_t large = argc > 1 ? std::size_t(std::max(2000, std::atoi(argv[1]))) : 5000;
    plx_bench::SyntheticResultsOptions options;
    options.sets = large;
    options.max_members = 4;
    const plx_models::SetListPtr all = plx_bench::synthetic_results(options).sets;

    const double small_ms = per_set_ms(first_sets(all, 1000));
    const double large_ms = per_set_ms(all);
    const double cancel = cancel_ms(all);
    plx_bench::SyntheticResultsOptions big;
    big.max_members = 4;
    const auto [regroup, render_alone] = regroup_ms(plx_bench::synthetic_results(big).sets);
    std::printf("%-12s %12s %12s %8s\n", "figure", "floor", "value", "ratio");
    std::printf("%-12s %12.3f %12.3f %8.2f   (1,000 vs %zu sets; target <= 1.5)\n", "per_set_ms", small_ms, large_ms,
                large_ms / small_ms, large);
    std::printf("%-12s %12s %12.1f %8s   (target <= 500 ms; -1: the dialog never let events through)\n", "cancel_ms",
                "-", cancel, "-");
    std::printf("%-12s %12.1f %12.1f %8.2f   (100,000 sets; target <= 100 ms)\n", "regroup_ms", render_alone, regroup,
                regroup / std::max(render_alone, 0.001));
    return 0;
}
