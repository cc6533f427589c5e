// Gathering the keepers into one folder on the same volume, against its peer
// in the same run: plain renames of the keepers into a folder and a plain
// QFile::moveToTrash loop over the other copies, on identical trees. 5,000
// sets of two plus 5,000 files without copies: 10,000 keepers and 5,000
// copies (a lighter tenth for loaded machines); HOME and XDG_DATA_HOME in a
// temporary folder. "x_peer" is the gather's time over the peer's (budget
// 2); "max_block_ms" the longest event-loop block from the confirmation to
// the report by the block meter (budget 50), "meter_floor_ms" the meter
// around an empty item.
// BM_GatherOffer: the offer's counts after a scan of 1,000,000 records whose
// files are gone: "disk_checks" (at most 2,000) and the time it takes.

#include "block_meter.h"
#include "i18n/i18n.h"
#include "ui/removal/file_actions.h"
#include "ui/removal/gather.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/road_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include "home_sandbox.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
using plx_bench::home_sandbox;
QString fresh(const QString& name) { return plx_bench::fresh_folder(name); }
void empty_trash() { QDir(home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively(); }

// The window's progress display as far as events go: between the steps of a
// removal the window handles its events.
class PumpingProgress final : public plx_ui::RemovalProgress {
public:
    void set_words(const plx_ui::ProgressWords&) override {}
    void begin(int) override {}
    Answer tick(const plx_ui::RemovalTick&) override { return Answer::Go; }
    void pump() override { QCoreApplication::processEvents(); }
    void finish(int, bool) override {}
};

// The window's paged render: a page of cards, the rest left for later turns.
class GatherHost final : public plx_test::FakeRoadHost {
public:
    explicit GatherHost(plx_ui::ResultModel& model) : FakeRoadHost(model) { progress = &pumping; }
    PumpingProgress pumping;
    void _render_all() override {
        graveyard.insert(graveyard.end(), std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
        cards.clear();
        int n = 0;
        for (const auto& g : *model.current_groups) {
            if (++n > 12) break;
            cards.push_back(std::make_unique<plx_test::RoadSet>(g, &window));
        }
    }
    std::optional<std::pair<QString, QString>> _ask_consolidate_options(bool) override {
        return std::pair<QString, QString>{QStringLiteral("folder"), QStringLiteral("move")};
    }
    std::vector<std::unique_ptr<plx_test::RoadSet>> graveyard;
};

struct Tree {
    QStringList keepers, extras;
};

// Sets of two (the larger is the keeper under the host's rule) and files
// without copies, 100 to a folder.
Tree make_tree(const QString& root, int sets, int singles, plx_ui::ResultModel* model) {
    Tree t;
    std::vector<plx_models::PhotoSet> groups;
    auto infos = std::make_shared<plx_models::PhotoList>();
    const auto write = [&](int i, const QByteArray& body) {
        const QString p = root + QStringLiteral("/f%1/IMG_%2.jpg").arg(i / 100).arg(i, 6, 10, QChar(u'0'));
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(body);
        f.close();
        return p;
    };
    const auto record = [](const QString& p) {
        const QFileInfo fi(p);
        return plx_models::make_photo(
            {.path = p, .size = fi.size(), .mtime = double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0});
    };
    int i = 0;
    for (int s = 0; s < sets; ++s) {
        const QString keeper = write(i++, "the better photo body");
        const QString extra = write(i++, "photo body");
        t.keepers << keeper;
        t.extras << extra;
        if (model) {
            plx_models::PhotoList members{record(keeper), record(extra)};
            infos->insert(infos->end(), members.begin(), members.end());
            groups.push_back(plx_models::PhotoSet::plain(members));
        }
    }
    for (int s = 0; s < singles; ++s) {
        const QString p = write(i++, "a photo of its own");
        t.keepers << p;
        if (model) infos->push_back(record(p));
    }
    if (model) {
        model->current_groups = plx_ui::make_set_list(std::move(groups));
        model->_dup_groups = model->current_groups;
        model->scanned_infos = infos;
    }
    return t;
}

void BM_GatherIntoFolder(benchmark::State& state) {
    const int sets = int(state.range(0));
    double peer = 0, gather_s = 0, block = 0, floor = 0;
    for (auto _ : state) {
        empty_trash();
        const Tree p = make_tree(fresh(QStringLiteral("peer")), sets, sets, nullptr);
        const QString peer_dest = fresh(QStringLiteral("peer-dest"));
        auto t = Clock::now();
        for (const QString& k : p.keepers)
            if (!QFile::rename(k, peer_dest + u'/' + QFileInfo(k).fileName()))
                state.SkipWithError("the peer could not rename a file");
        for (const QString& e : p.extras)
            if (!QFile::moveToTrash(e)) state.SkipWithError("the peer could not trash a file");
        peer = seconds_since(t);

        empty_trash();
        plx_ui::ResultModel model;
        const QString root = fresh(QStringLiteral("gather"));
        make_tree(root, sets, sets, &model);
        const QString dest = fresh(QStringLiteral("gather-dest"));
        GatherHost host(model);
        host.folder_list = {root};
        host.answers[plx_i18n::tr("consolidate_title")] = QMessageBox::Yes;
        host.show_sets();
        plx_ui::RoadSeams rs;
        rs.bin_available = [] { return true; };
        rs.repoint_ignored_pairs = [](const QHash<QString, QString>&) {};
        plx_ui::RemovalRoad road(model, host, rs);
        plx_ui::GatherSeams gs;
        gs.destination = [dest](bool) { return dest; };
        gs.permanence_check = [] { return [](const QString&) { return false; }; };
        plx_ui::Gatherer gatherer(model, host, road, gs);
        plx_bench::BlockMeter meter;
        block = meter.measure([&] {
            t = Clock::now();
            gatherer._consolidate_keepers();
            gather_s = seconds_since(t);
        });
        floor = meter.measure([] {});
        const plx_ui::GatherCounts& c = gatherer.last_run();
        if (c.moved != sets * 2 || c.recycled != sets) state.SkipWithError("the gather left files");
        state.SetIterationTime(gather_s);
    }
    state.counters["peer_s"] = peer;
    state.counters["gather_s"] = gather_s;
    state.counters["x_peer"] = gather_s / peer;
    state.counters["max_block_ms"] = block;
    state.counters["meter_floor_ms"] = floor;
}

// Counts what the offer looks at on disk.
class CountingActions final : public plx_ui::FileActions {
public:
    std::optional<plx_platform::EntryStatus> status(const QString& path, plx_ui::OsError* error) override {
        ++checks;
        return FileActions::status(path, error);
    }
    int checks = 0;
};

void BM_GatherOffer(benchmark::State& state) {
    const int n = int(state.range(0));
    auto infos = std::make_shared<plx_models::PhotoList>();
    infos->reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        infos->push_back(plx_models::make_photo(
            {.path = QStringLiteral("/gone/f%1/IMG_%2.jpg").arg(i / 500).arg(i), .size = 1000}));
    double took = 0;
    int checks = 0;
    for (auto _ : state) {
        plx_ui::ResultModel model;
        model.scanned_infos = infos;
        plx_test::FakeRoadHost host(model);
        plx_ui::RoadSeams rs;
        plx_ui::RemovalRoad road(model, host, rs);
        CountingActions actions;
        plx_ui::GatherSeams gs;
        gs.actions = &actions;
        plx_ui::Gatherer gatherer(model, host, road, gs);
        const auto t = Clock::now();
        benchmark::DoNotOptimize(gatherer._consolidate_offer_counts());
        took = seconds_since(t);
        checks = actions.checks;
        state.SetIterationTime(took);
    }
    state.counters["disk_checks"] = checks;
    state.counters["offer_ms"] = took * 1e3;
}

}  // namespace

BENCHMARK(BM_GatherIntoFolder)->Arg(5000)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherOffer)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    (void)plx_i18n::tr("undo");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
