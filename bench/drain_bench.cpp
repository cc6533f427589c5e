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
//                regroup_asm: the same with removed and ruled-out files, the
//                sets assembled on the worker's thread; regroup_gui: those
//                made again because the lists changed while the worker
//                ran: the GUI thread's longest block from the hand-off to a
//                pool thread until the sets are shown.
//   regroup_run  the longest event-loop block of a whole regroup run (Apply
//                to the worker's end, its digests adopted) over the ~255,000
//                records of 100,000 sets, each with a digest, the worker
//                computing one for a record in ten more; floor: the same run
//                with no digests known. The grouping is faked and a few sets
//                are on show, so the figure is the window's digest and record
//                work. Target: at most 50 ms. -1: the run did not end or its
//                digests were not taken in.
//   peak_mb      the heap's peak above the drain's start, at 1,000 sets and
//                at the large size, with the real virtualisation pass
//                between pages: the cards near the viewport stay built, the
//                rest become slots (most_live, kb_per_slot).
//   list_px      after each drain, the list's full height; scrolled to its
//                end, the last set must stand in the viewport, no block be
//                squeezed and Qt not warn that a widget would pass its
//                largest height.
// Usage: bench_drain [large sets, default 5000, the figure at 100000
// [drain: without the regroup figures] | regroup]. Figures print as they are
// taken; PLX_DRAIN_TRACE=1 also traces the large drain's cost along the way
// (stderr).

#include "block_meter.h"
#include "heap_meter.h"
#include "machine_load.h"
#include "refine_fakes.h"
#include "synthetic_results.h"

#include "core/digest.h"
#include "i18n/i18n.h"
#include "ui/cards/set_card_factory.h"
#include "ui/review/regroup.h"
#include "ui/review/render.h"
#include "ui/review/rerender.h"
#include "ui/review/selection.h"
#include "ui/review/set_blocks.h"
#include "ui/review/virtualize.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The window's side of the drain: its virtualisation pass is the real one;
// the most cards built at any pass is noted.
class BenchBulkHost final : public plx_ui::BulkRenderHost {
public:
    bool _lift_event_filter() override { return false; }
    void _restore_event_filter() override {}
    void _set_status_line(const QString&) override {}
    QWidget* _drain_dialog_parent() override { return nullptr; }
    void _virtualize_pass() override {
        if (!virt) return;
        most_live = std::max(most_live, render->live_cards().size());
        trace_window();
        const double cpu = thread_cpu_ms();
        virt->_virtualize_pass();
        pass_cpu += thread_cpu_ms() - cpu;
    }
    // With PLX_DRAIN_TRACE set, a line on stderr per TRACE_SETS sets built:
    // the wall and thread CPU time per set, the passes' part of it, and the
    // results blocks resized per set (each lays its whole column out), to
    // tell a cost that grows along one drain.
    void trace_window() {
        if (!tracing || !render) return;
        const qsizetype at = render->_render_cursor;
        if (traced.isValid() && at - traced_from < TRACE_SETS) return;
        const double cpu = thread_cpu_ms();
        if (traced.isValid()) {
            const double n = double(at - traced_from);
            std::fprintf(stderr, "trace %7lld sets: ms per set %.3f wall %.3f cpu %.3f in passes; %.2f blocks resized; "
                         "%zu slots, list %d px, heap %.1f MB\n",
                         static_cast<long long>(at), double(traced.nsecsElapsed()) / 1e6 / n, (cpu - traced_cpu) / n,
                         pass_cpu / n, double(resized.count) / n, render->_virt_slots.size(),
                         render->blocks().host_layout() ? render->blocks().host_layout()->parentWidget()->height() : -1,
                         double(plx_bench::heap_in_use()) / (1024.0 * 1024.0));
        } else {
            qApp->installEventFilter(&resized);
        }
        traced.start();
        traced_from = at;
        traced_cpu = cpu;
        pass_cpu = 0;
        resized.count = 0;
    }
    struct ResizeCounter : QObject {
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize && qobject_cast<plx_ui::SetBlock*>(o)) ++count;
            return false;
        }
        long long count = 0;
    };
    static double thread_cpu_ms() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    }
    static constexpr qsizetype TRACE_SETS = 2000;
    const bool tracing = qEnvironmentVariableIsSet("PLX_DRAIN_TRACE");
    QElapsedTimer traced;
    qsizetype traced_from = 0;
    double traced_cpu = 0, pass_cpu = 0;
    ResizeCounter resized;
    void _replay_parked_results() override {}
    plx_ui::Virtualizer* virt = nullptr;
    plx_ui::RenderController* render = nullptr;
    std::size_t most_live = 0;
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
        plx_ui::VirtHosts vh;
        vh.model = &model;
        vh.render = render.get();
        vh.window = &window;
        vh.controls = &controls;
        vh.notes = &notes;
        vh.pump = [] {};
        vh.drain_dying = [this]() -> std::vector<QPointer<QWidget>>* {
            return render->_drain_dying ? &*render->_drain_dying : nullptr;
        };
        virt = std::make_unique<plx_ui::Virtualizer>(vh);
        render->virt = virt.get();
        bulk.virt = virt.get();
        bulk.render = render.get();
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
    BenchBulkHost bulk;
    std::unique_ptr<plx_ui::RenderController> render;
    std::unique_ptr<plx_ui::SelectionController> selection;
    std::unique_ptr<plx_ui::Virtualizer> virt;
};

plx_models::SetListPtr first_sets(const plx_models::SetListPtr& all, std::size_t n) {
    return plx_ui::make_set_list(std::vector<plx_models::SetPtr>(all->begin(), all->begin() + std::ptrdiff_t(n)));
}

// One drain: its wall time per set built, the heap's peak above what was in
// use at its start, the most cards built at once and the slots at its end.
struct DrainFigures {
    double per_set_ms = 0;
    double peak_mb = 0;
    std::size_t most_live = 0;
    std::size_t slot_count = 0;
    // The list's end, scrolled to after the drain: the last set in the
    // viewport, the blocks laid out at their own heights, and Qt's warnings
    // that a widget would pass its largest height.
    bool end_in_view = false;
    int squeezed_blocks = 0;
    int size_warnings = 0;
    long long list_px = 0;
};

int g_size_warnings = 0;
void count_size_warnings(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QLatin1String("largest allowed size"))) ++g_size_warnings;
}

void check_end(Rig& rig, DrainFigures& out) {
    plx_ui::GlideScrollArea& area = rig.window.area;
    QScrollBar* bar = area.verticalScrollBar();
    out.list_px = (long long)bar->maximum() + area.viewport()->height();
    bar->setValue(bar->maximum());
    for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    rig.virt->_virtualize_pass();
    const plx_ui::SetBlocks& blocks = rig.render->blocks();
    for (const auto& block : blocks.blocks())
        if (block && !block->isHidden() && block->height() < block->minimumSizeHint().height()) ++out.squeezed_blocks;
    const QWidget* last = blocks.count() ? blocks.widget_at(blocks.count() - 1) : nullptr;
    if (!last) return;
    const int y = last->mapTo(area.viewport(), QPoint(0, 0)).y();
    out.end_in_view = y >= 0 && y + last->height() <= area.viewport()->height();
}
DrainFigures drain(const plx_models::SetListPtr& sets) {
    Rig rig;
    rig.show(sets);
    const auto left = rig.render->remaining();
    plx_bench::reset_heap_peak();
    const std::int64_t base = plx_bench::heap_in_use();
    g_size_warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(count_size_warnings);
    const auto t = Clock::now();
    rig.render->_render_remaining_pages();
    DrainFigures out;
    out.per_set_ms = ms_since(t) / double(std::max<qsizetype>(left, 1));
    out.peak_mb = double(plx_bench::heap_peak() - base) / (1024.0 * 1024.0);
    out.most_live = std::max(rig.bulk.most_live, rig.render->live_cards().size());
    out.slot_count = rig.render->_virt_slots.size();
    check_end(rig, out);
    qInstallMessageHandler(previous);
    out.size_warnings = g_size_warnings;
    rig.render->_clear_results();
    return out;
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

// _on_regroup_done over `sets` as the worker would send them and made ready
// on its thread, against the render of the same list alone. With
// `assembling`, one set in a hundred lost a file to a removal and one file is
// ruled out, so the worker's sets are assembled before they are shown; when
// the lists changed while the worker ran they are made again on a pool
// thread, and the GUI thread's longest block on that path is the third
// figure. (regroup ms, render ms, that block ms, hand-off ms, ms until shown)
struct RegroupFigures {
    double regroup = 0, render = 0, on_gui = 0, handoff = 0, to_shown = 0;
};
RegroupFigures regroup_ms(const plx_models::SetListPtr& sets, bool assembling) {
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
    if (assembling) {
        for (std::size_t i = 0; i < sets->size(); i += 100) rig.model._removed_paths.insert((*sets)[i]->members[0]->path);
        rig.model._false_positive_infos = {(*sets)[1]->members[0]};
    }
    (void)plx_i18n::tr("hero_n_sets");   // the text tables are loaded at start in the program
    RegroupFigures out;
    // What the worker's thread makes of its sets before the GUI thread sees
    // them: the list to show and a shared copy of the sets.
    const plx_ui::RegroupPreparedPtr prepared = plx_ui::prepare_regrouped(rig.regroup->current_inputs(), payload);
    const auto shared = std::make_shared<const plx_models::ScanResult>(payload);
    auto t = Clock::now();
    rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), shared, prepared);
    out.regroup = ms_since(t);
    rig.render->_clear_results();
    t = Clock::now();
    rig.render->_render_all();
    out.render = ms_since(t);
    rig.render->_clear_results();
    if (assembling) {
        // The lists changed while the worker ran: the GUI thread hands the
        // sets (shared on the worker's thread) to a pool thread and shows
        // them once made. Its longest block from the hand-off to the sets
        // shown, and the hand-off alone.
        rig.model.current_groups = sets;
        plx_bench::BlockMeter meter;
        meter.start();
        t = Clock::now();
        rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), shared);
        out.handoff = ms_since(t);
        const bool shown = rig.wait_for([&] { return !rig.regroup->sets_pending(); });
        out.to_shown = ms_since(t);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        out.on_gui = shown && rig.model.current_groups != sets ? meter.stop() : (meter.stop(), -1.0);
        rig.render->_clear_results();
    }
    return out;
}

// The longest block of one regroup run from Apply to the worker's end over
// the records of `sets`: with `digests`, every record's digest is known and
// the worker computes one for a record in ten more (new paths).
double regroup_run_ms(const plx_models::SetListPtr& sets, bool digests) {
    plx_test::RefineRig rig;
    plx_models::PhotoList records;
    for (const auto& s : *sets) records.insert(records.end(), s->begin(), s->end());
    auto texts = std::make_shared<plx_ui::ResultModel::DigestList>();
    QStringList computed;
    if (digests) {
        texts->reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const QString& path = records[i]->path;
            texts->emplace_back(path, QString::number(i, 16).rightJustified(32, u'0'));
            if (i % 10 == 0) computed.push_back(path + QStringLiteral(".new"));
        }
    }
    rig.model.scanned_infos = std::make_shared<const plx_models::PhotoList>(std::move(records));
    rig.model.scanned_md5 = std::move(texts);
    // A few sets on show and back from the worker, unchanged: the records
    // and their digests are the large part.
    rig.model.current_groups = first_sets(sets, 10);
    rig.model._applied_sim = 90;
    rig.scan.slider = 90;
    const plx_models::ScanResult answer = [&] {
        plx_models::ScanResult out;
        for (const auto& set : *rig.model.current_groups) out.push_back(*set);
        return out;
    }();
    plx_workers::RegroupHooks& h = rig.regroup->hooks;
    h.has_arrays = false;
    h.available_ram_gb = [] { return 8.0; };
    h.filter = [](plx_models::ScanResult r) { return r; };
    // Copies: a worker outliving a run that timed out must not reach this frame.
    h.build_groups = [computed, answer](const plx_models::PhotoList&, double, bool, bool,
                                        plx_grouping::Md5Cache* memo, const plx_grouping::AbortCallback&,
                                        const plx_grouping::StatusCallback&, std::optional<double>,
                                        const QSet<QString>*, bool, QSet<QString>*) {
        const auto digest = plx_const::Digest::from_hex(QStringLiteral("0123456789abcdef0123456789abcdef")).value();
        if (memo)
            for (const QString& path : computed) memo->insert(path, digest);
        return answer;
    };
    plx_bench::BlockMeter meter;
    meter.start();
    rig.regroup->_do_regroup();
    QPointer<plx_workers::RegroupWorker> worker = rig.regroup->regroup_worker;
    const bool ended = rig.wait_for([&] { return worker.isNull(); });
    // The heartbeat ticks again after the run's last block: without a tick
    // after it, the block that ended the wait would go unmeasured.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = meter.stop();
    // The run's new digests must have been taken in, or nothing was measured.
    const bool adopted = computed.isEmpty() || !rig.model._md5_of(computed.back()).isEmpty();
    rig.render->_clear_results();
    return ended && adopted ? ms : -1.0;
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
    plx_bench::SyntheticResultsOptions big;
    big.max_members = 4;
    const auto print_regroup = [&] {
        const plx_models::SetListPtr sets = plx_bench::synthetic_results(big).sets;
        const RegroupFigures sent = regroup_ms(sets, false);
        const RegroupFigures assembled = regroup_ms(sets, true);
        std::printf("%-12s %12.1f %12.1f %8.2f   (100,000 sets taken as sent; target <= 100 ms)\n", "regroup_ms",
                    sent.render, sent.regroup, sent.regroup / std::max(sent.render, 0.001));
        std::printf("%-12s %12.1f %12.1f %8.2f   (100,000 sets assembled on the worker; target <= 100 ms)\n",
                    "regroup_asm", assembled.render, assembled.regroup, assembled.regroup / std::max(assembled.render, 0.001));
        std::printf("%-12s %12.1f %12.1f %8.2f   (lists changed meanwhile: the GUI thread's longest block, the sets "
                    "made on a pool thread; hand-off %.1f ms, shown after %.1f ms; target <= 100 ms)\n",
                    "regroup_gui", assembled.render, assembled.on_gui, assembled.on_gui / std::max(assembled.render, 0.001),
                    assembled.handoff, assembled.to_shown);
        const double bare = regroup_run_ms(sets, false);
        const double run = regroup_run_ms(sets, true);
        std::printf("%-12s %12.1f %12.1f %8.2f   (longest block of a regroup run, digests of every record; target <= 50 ms)\n",
                    "regroup_run", bare, run, run / std::max(bare, 0.001));
    };
    if (regroup_only) {
        std::printf("load %s\n", qPrintable(plx_bench::load_line()));
        print_regroup();
        return 0;
    }
    const std::size_t large = argc > 1 ? std::size_t(std::max(2000, std::atoi(argv[1]))) : 5000;
    plx_bench::SyntheticResultsOptions options;
    options.sets = large;
    options.max_members = 4;
    const plx_models::SetListPtr all = plx_bench::synthetic_results(options).sets;

    std::printf("load %s\n", qPrintable(plx_bench::load_line()));
    std::printf("%-12s %12s %12s %8s\n", "figure", "floor", "value", "ratio");
    std::fflush(stdout);
    const double cancel = cancel_ms(all);
    std::printf("%-12s %12s %12.1f %8s   (%zu sets; target <= 500 ms; -1: the dialog never let events through)\n",
                "cancel_ms", "-", cancel, "-", large);
    std::fflush(stdout);
    // Each drain's row as it is taken: the large one may run for minutes.
    const auto print_drain = [](const char* size, const DrainFigures& d) {
        std::printf("%-12s %12s %12.3f %8s   (%s sets: ms per set; heap peak %.1f MB, most cards %zu, slots %zu)\n",
                    "drain", "-", d.per_set_ms, "-", size, d.peak_mb, d.most_live, d.slot_count);
        std::printf("%-12s %12s %12lld %8s   (%s sets: the list's height in px; its end %s, %d blocks squeezed, "
                    "%d size warnings; target: in view, 0, 0)\n",
                    "list_px", "-", d.list_px, "-", size, d.end_in_view ? "in view" : "NOT in view", d.squeezed_blocks,
                    d.size_warnings);
        std::fflush(stdout);
    };
    const DrainFigures small = drain(first_sets(all, 1000));
    print_drain("1,000", small);
    std::printf("load %s\n", qPrintable(plx_bench::load_line()));
    std::fflush(stdout);
    const DrainFigures big_drain = drain(all);
    print_drain(qPrintable(QString::number(large)), big_drain);
    std::printf("%-12s %12.3f %12.3f %8.2f   (1,000 vs %zu sets; target <= 1.5)\n", "per_set_ms", small.per_set_ms,
                big_drain.per_set_ms, big_drain.per_set_ms / small.per_set_ms, large);
    std::printf("%-12s %12.1f %12.1f %8.2f   (heap peak above the start, 1,000 vs %zu sets)\n", "peak_mb",
                small.peak_mb, big_drain.peak_mb, big_drain.peak_mb / std::max(small.peak_mb, 0.001), large);
    std::printf("%-12s %12zu %12zu %8s   (most set cards built at once)\n", "most_live", small.most_live,
                big_drain.most_live, "-");
    std::printf("%-12s %12.2f %12.2f %8s   (heap peak per virtual slot, KB: the part that grows with the sets)\n",
                "kb_per_slot", small.slot_count ? small.peak_mb * 1024.0 / double(small.slot_count) : 0.0,
                big_drain.slot_count ? big_drain.peak_mb * 1024.0 / double(big_drain.slot_count) : 0.0, "-");
    std::printf("load %s\n", qPrintable(plx_bench::load_line()));
    std::fflush(stdout);
    // "bench_drain N drain": the drain's figures alone.
    if (argc > 2 && qstrcmp(argv[2], "drain") == 0) return 0;
    print_regroup();
    return 0;
}
