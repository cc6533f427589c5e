// The whole removal road on the Recycle Bin route, from the marked cards to
// the results rendered again, against its peer in the same run: a plain
// QFile::moveToTrash loop over an identical tree. 10,000 marked files in
// 5,000 sets of four (two marked in each; a lighter 1,000 in 500 for loaded
// machines), confirmation off, HOME and XDG_DATA_HOME in a temporary folder.
// "x_peer" is the road's time over the peer's; "max_block_ms" the longest
// event-loop block from the first file to the re-rendered results by the
// block meter (budget 50), "meter_floor_ms" the meter around an empty item;
// "prune_ms" applying the removal to the result model alone.

#include "block_meter.h"
#include "i18n/i18n.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/road_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "home_sandbox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using plx_bench::home_sandbox;
QString fresh(const QString& name) { return plx_bench::fresh_folder(name); }

// The window's paged render builds a page at a time and deletes cleared
// cards a slice per turn: the bench host does the same, out of the block.
class PagedHost final : public plx_test::FakeRoadHost {
public:
    using FakeRoadHost::FakeRoadHost;
    void _render_all() override {
        calls << "render";
        graveyard.insert(graveyard.end(), std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
        cards.clear();
        int n = 0;
        for (const auto& g : *model.current_groups) {
            if (++n > 12) break;
            cards.push_back(std::make_unique<plx_test::RoadSet>(g, &window));
        }
    }
    void _clear_results() override {
        graveyard.insert(graveyard.end(), std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
        cards.clear();
    }
    std::vector<std::unique_ptr<plx_test::RoadSet>> graveyard;
};

// The per-file loop pumps the window's events every few files.
class PumpingProgress final : public plx_ui::RemovalProgress {
public:
    void set_words(const plx_ui::ProgressWords&) override {}
    void begin(int) override { began = Clock::now(); }
    Answer tick(const plx_ui::RemovalTick&) override { return Answer::Go; }
    void pump() override { QCoreApplication::processEvents(); }
    void finish(int, bool) override { finished = Clock::now(); }
    Clock::time_point began, finished;
};

void BM_RoadBinRoute(benchmark::State& state) {
    const int sets = int(state.range(0));
    double peer = 0, road_s = 0, block = 0, floor = 0, prune = 0, before_loop = 0, after_loop = 0;
    for (auto _ : state) {
        QDir(home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively();
        const QString pa = fresh(QStringLiteral("peer"));
        QStringList peer_files;
        for (int s = 0; s < sets; ++s)
            for (int m = 0; m < 4; ++m) {
                const QString p = pa + QStringLiteral("/s%1/IMG_%2.jpg").arg(s / 100).arg(s * 4 + m, 6, 10, QChar(u'0'));
                QDir().mkpath(QFileInfo(p).path());
                QFile f(p);
                f.open(QIODevice::WriteOnly);
                f.write("photo body ");
                if (m >= 2) peer_files << p;
            }
        auto t = Clock::now();
        for (const QString& f : peer_files)
            if (!QFile::moveToTrash(f)) state.SkipWithError("the peer could not trash a file");
        peer = seconds_since(t);

        QDir(home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively();
        const QString ra = fresh(QStringLiteral("road"));
        plx_ui::ResultModel model;
        std::vector<plx_models::PhotoSet> groups;
        auto infos = std::make_shared<plx_models::PhotoList>();
        for (int s = 0; s < sets; ++s) {
            plx_models::PhotoList members;
            for (int m = 0; m < 4; ++m) {
                const QString p = ra + QStringLiteral("/s%1/IMG_%2.jpg").arg(s / 100).arg(s * 4 + m, 6, 10, QChar(u'0'));
                QDir().mkpath(QFileInfo(p).path());
                QFile f(p);
                f.open(QIODevice::WriteOnly);
                f.write("photo body ");
                f.close();
                const QFileInfo fi(p);
                members.push_back(plx_models::make_photo(
                    {.path = p, .size = fi.size(), .mtime = double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0}));
                infos->push_back(members.back());
            }
            groups.push_back(plx_models::PhotoSet::plain(members));
        }
        model.current_groups = plx_ui::make_set_list(std::move(groups));
        model._dup_groups = model.current_groups;
        model.scanned_infos = infos;
        PagedHost host(model);
        host.settings.confirm_delete = false;
        host.folder_list = {ra};
        // Every set's card is built and marked, as after the window's drain.
        host.show_sets();
        for (auto& c : host.cards) {
            c->file(2)->selected = true;
            c->file(3)->selected = true;
        }
        PumpingProgress progress;
        host.progress = &progress;
        plx_ui::RoadSeams seams;
        seams.bin_available = [] { return true; };
        seams.repoint_ignored_pairs = [](const QHash<QString, QString>&) {};
        plx_ui::RemovalRoad road(model, host, seams);
        plx_bench::BlockMeter meter;
        t = Clock::now();
        block = meter.measure([&] {
            t = Clock::now();
            road.delete_selected();
            road_s = seconds_since(t);
            before_loop = std::chrono::duration<double>(progress.began - t).count();
            after_loop = seconds_since(progress.finished);
        });
        floor = meter.measure([] {});
        if (host.undo_stacks().undo_stack().empty() || host.undo_stacks().undo_stack().back()->size() != sets * 2)
            state.SkipWithError("the road left files");
        // Pruning alone, over a fresh model of the same shape.
        QStringList removed;
        for (const auto& e : *host.undo_stacks().undo_stack().back())
            if (e.source) removed << *e.source;
        plx_ui::ResultModel again;
        std::vector<plx_models::PhotoSet> copy;
        for (int s = 0; s < sets; ++s) {
            plx_models::PhotoList members(infos->begin() + s * 4, infos->begin() + s * 4 + 4);
            copy.push_back(plx_models::PhotoSet::plain(members));
        }
        again.current_groups = plx_ui::make_set_list(std::move(copy));
        again._dup_groups = again.current_groups;
        again.scanned_infos = infos;
        PagedHost quiet(again);
        plx_ui::RemovalRoad pruner(again, quiet, seams);
        t = Clock::now();
        pruner._apply_removals(removed);
        prune = seconds_since(t);
        state.SetIterationTime(road_s);
    }
    state.counters["peer_s"] = peer;
    state.counters["road_s"] = road_s;
    state.counters["x_peer"] = road_s / peer;
    state.counters["max_block_ms"] = block;
    state.counters["meter_floor_ms"] = floor;
    state.counters["prune_ms"] = prune * 1e3;
    // The stretches before and after the per-file loop (which pumps).
    state.counters["pre_loop_ms"] = before_loop * 1e3;
    state.counters["post_loop_ms"] = after_loop * 1e3;
}

}  // namespace

BENCHMARK(BM_RoadBinRoute)->Arg(5000)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window loads its text tables at start, not during a removal.
    (void)plx_i18n::tr("undo");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
