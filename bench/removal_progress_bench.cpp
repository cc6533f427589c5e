// The per-file removal to the bin over 4,000 files (a lighter 1,000 for
// loaded machines), HOME and XDG_DATA_HOME in a temporary folder: once with
// the window's progress display (the "Removing files…" dialog shown from the
// first file, the bulk bar lent), and, as its peer in the same run, once
// with a display that only lets the window handle its events, as the loop
// did before it had one. "x_peer" is the display's time over the peer's.

#include "i18n/i18n.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_progress.h"
#include "ui/removal/removal_runner.h"
#include "ui/support/removal_fakes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "home_sandbox.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class PumpOnly final : public plx_ui::RemovalProgress {
public:
    void set_words(const plx_ui::ProgressWords&) override {}
    void begin(int) override {}
    Answer tick(const plx_ui::RemovalTick&) override { return Answer::Go; }
    void pump() override { QCoreApplication::processEvents(); }
    void finish(int, bool) override {}
};

std::vector<plx_ui::RemovalCard> tree_of(const QString& name, int files) {
    const QString root = plx_bench::fresh_folder(name);
    std::vector<plx_ui::RemovalCard> cards;
    for (int i = 0; i < files; ++i) {
        const QString p = root + QStringLiteral("/d%1/IMG_%2.jpg").arg(i / 200).arg(i, 6, 10, QChar(u'0'));
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("photo body ");
        f.close();
        const QFileInfo fi(p);
        cards.push_back({p, fi.size(), double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0, {}});
    }
    return cards;
}

double run(std::vector<plx_ui::RemovalCard> cards, plx_ui::RemovalProgress& display, benchmark::State& state) {
    QDir(plx_bench::home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively();
    plx_ui::RemovalRequest req;
    const std::size_t n = cards.size();
    req.cards = std::move(cards);
    plx_ui::RemovalEnvironment env;
    env.progress = &display;
    const auto t = Clock::now();
    const plx_ui::RemovalOutcome out = plx_ui::_perform_removals(req, env);
    const double s = seconds_since(t);
    if (std::size_t(out.removed.size()) != n) state.SkipWithError("files were left");
    return s;
}

void BM_RemovalWithProgress(benchmark::State& state) {
    const int files = int(state.range(0));
    double peer = 0, shown = 0;
    for (auto _ : state) {
        PumpOnly quiet;
        peer = run(tree_of(QStringLiteral("peer"), files), quiet, state);

        QWidget window;
        window.resize(1200, 800);
        window.show();
        plx_test::RecordingBulkBar bar;
        plx_ui::RemovalProgressDisplay display(&window, &bar);
        display.set_show_after_ms(0);
        shown = run(tree_of(QStringLiteral("shown"), files), display, state);
        state.SetIterationTime(shown);
    }
    state.counters["peer_s"] = peer;
    state.counters["display_s"] = shown;
    state.counters["x_peer"] = shown / peer;
}

}  // namespace

BENCHMARK(BM_RemovalWithProgress)->Arg(4000)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    (void)plx_bench::home_sandbox();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    (void)plx_i18n::tr("undo");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
