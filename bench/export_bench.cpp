// The window's report export.
//
// BM_ExportCsv and BM_ExportJson write 100,000 sets of three files through
// the export's writers (published through ".part" as the export does) and,
// in the same iteration, the command-line report of the very same sets in
// the same form (its peer), each into a new file. Counters: "ours_ms",
// "cli_ms", "ratio" (wall time, ours / cli; target at most 1.5),
// "cpu_ratio" (the process's CPU time, which a busy machine does not
// inflate), and "peak_rss_growth_MB":
// how far the peak resident memory rose while ours wrote (flat: pieces);
// "ours_replacing_ms": ours publishing over the file it wrote before.
//
// BM_ExportHtml builds the page at its set limit (5,000 sets of three) with
// a warm thumbnail cache, from the event loop, letting events run between
// sets as the export does. Counters: "ms_per_set" and "longest_block_ms",
// the longest gap between two event turns (BlockMeter), against the
// meter's own floor ("floor_block_ms", an empty work item) and the 50 ms
// budget.

#include "app/cli_report.h"
#include "block_meter.h"
#include "core/data_home.h"
#include "report_support.h"
#include "ui/automation/report_export.h"
#include "ui/automation/report_html.h"
#include "ui/automation/report_records.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using plx_models::PhotoSet;

constexpr int SETS = 100'000;
constexpr int MEMBERS = 3;

plx_models::PhotoPtr make(const QString& path, std::int64_t size, int i) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = size;
    f.width = 6000 - i % 3;
    f.height = 4000;
    f.mtime = 1.6e9 + i * 1.25;
    f.sharpness = 100.0 + i % 50;
    return std::make_shared<plx_models::PhotoInfo>(std::move(f));
}

// Sets of three, one in five labelled; paths in the shapes of a photo library.
const std::vector<plx_ui::SetPtr>& window_sets() {
    static const std::vector<plx_ui::SetPtr> sets = [] {
        const QString folders[] = {QStringLiteral("/home/ann/Pictures/2023/Holiday Trip"),
                                   QStringLiteral("/home/ann/Pictures/Fotos/Gr\u00f6\u00dfe & Sch\u00e4rfe"),
                                   QStringLiteral("/media/ann/Backup/\u5199\u771f/2019-08"),
                                   QStringLiteral("/home/ann/Downloads/Smith, John")};
        std::vector<plx_ui::SetPtr> out;
        for (int s = 0; s < SETS; ++s) {
            plx_models::PhotoList members;
            for (int k = 0; k < MEMBERS; ++k) {
                const int i = s * MEMBERS + k;
                members.push_back(make(folders[i % 4] + QStringLiteral("/IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0')),
                                       1'000'000 + std::int64_t(i) * 37, i));
            }
            out.push_back(std::make_shared<const PhotoSet>(
                s % 5 == 0 ? PhotoSet::related(std::move(members), QStringLiteral("same-moment"))
                           : PhotoSet::plain(std::move(members))));
        }
        return out;
    }();
    return sets;
}

const plx_models::ScanResult& cli_sets() {
    static const plx_models::ScanResult sets = [] {
        plx_models::ScanResult out;
        for (const plx_ui::SetPtr& s : window_sets()) out.push_back(*s);
        return out;
    }();
    return sets;
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
double process_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Took {
    double wall_ms = 0, cpu_ms = 0;
};
template <class F>
Took timed(F&& f) {
    const auto t0 = Clock::now();
    const double c0 = process_cpu_ms();
    f();
    return {ms_since(t0), process_cpu_ms() - c0};
}

void run(benchmark::State& state, bool json) {
    const auto& sets = window_sets();
    const auto& peer = cli_sets();
    QTemporaryDir dir;
    const QString ours_path = dir.filePath(json ? QStringLiteral("ours.json") : QStringLiteral("ours.csv"));
    const QString cli_path = dir.filePath(json ? QStringLiteral("cli.json") : QStringLiteral("cli.csv"));
    plx_ui::JsonReportInputs in;
    in.sets = &sets;
    in.scope.view = QStringLiteral("duplicates");
    in.now = QDateTime::currentDateTime();
    const double now_s = double(in.now.toMSecsSinceEpoch()) / 1000.0;
    const auto ours = [&] {
        const auto published = plx_ui::ReportExporter::_write_report_atomically(ours_path, [&](QIODevice& out, QString* why) {
            return json ? plx_ui::write_json_report(out, in, why)
                        : plx_ui::write_csv_report(out, sets, u"largest", std::nullopt, now_s, why);
        });
        if (!published) state.SkipWithError(published.detail.toStdString().c_str());
    };
    const auto cli = [&] {
        if (!plovex::write_cli_report(cli_path, peer, plovex::ReportScope{})) state.SkipWithError("cli report failed");
    };
    // Both sides write a new file: the peer refuses an existing target. The
    // last report is removed before the clock starts, as its removal waits
    // for the file system to finish with it (a file still being written out
    // is dropped only then), which is no writer's work. "ours_replacing_ms":
    // ours publishing over its own last report, as an export may.
    ours();
    QFile::remove(cli_path);
    cli();
    Took o, c;
    double growth_kib = 0, replacing_ms = 0;
    for (auto _ : state) {
        QFile::remove(ours_path);
        const long before = status_kib("VmRSS");
        reset_peak_rss();
        const Took a = timed(ours);
        growth_kib = std::max(growth_kib, double(status_kib("VmHWM") - before));
        QFile::remove(cli_path);
        const Took b = timed(cli);
        o.wall_ms += a.wall_ms, o.cpu_ms += a.cpu_ms, c.wall_ms += b.wall_ms, c.cpu_ms += b.cpu_ms;
        replacing_ms += timed(ours).wall_ms;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = o.wall_ms / n;
    state.counters["cli_ms"] = c.wall_ms / n;
    state.counters["ours_replacing_ms"] = replacing_ms / n;
    state.counters["ratio"] = o.wall_ms / c.wall_ms;
    state.counters["cpu_ratio"] = o.cpu_ms / c.cpu_ms;
    state.counters["peak_rss_growth_MB"] = growth_kib / 1024.0;
    state.counters["report_MB"] = double(QFileInfo(ours_path).size()) / 1e6;
}

void BM_ExportCsv(benchmark::State& state) { run(state, false); }
void BM_ExportJson(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond)->Iterations(4);

// The page at its limit: 5,000 sets of three over 60 real JPEG files, whose
// thumbnails are cached by a first build (the warm cache).
void BM_ExportHtml(benchmark::State& state) {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 60; ++i) {
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 6) % 360, 160, 200));
        const QString path = dir.filePath(QStringLiteral("img_%1.jpg").arg(i));
        image.save(path, "JPEG", 85);
        files << path;
    }
    std::vector<plx_ui::SetPtr> sets;
    for (int s = 0; s < plx_ui::HTML_MAX_SETS; ++s) {
        plx_models::PhotoList members;
        for (int k = 0; k < MEMBERS; ++k) {
            const QString& path = files[(s * MEMBERS + k) % files.size()];
            members.push_back(make(path, QFileInfo(path).size(), s));
        }
        sets.push_back(std::make_shared<const PhotoSet>(PhotoSet::plain(std::move(members))));
    }
    plx_test::FakeReportWindow host;
    host.sets = sets;
    // The gaps between event turns of the build, and from the last turn to
    // the end (assembling and writing the page in one piece).
    Clock::time_point last_turn;
    double between = 0, tail = 0;
    host.on_pump = [&] {
        const auto now = Clock::now();
        if (last_turn != Clock::time_point()) between = std::max(between, std::chrono::duration<double, std::milli>(now - last_turn).count());
        last_turn = now;
        QCoreApplication::processEvents();
    };
    plx_ui::ReportExporter exporter(&host, host, host, host, host);
    // Into a file of its own, as the export writes it.
    const QString page_path = dir.filePath(QStringLiteral("page.html"));
    const auto build = [&] {
        QFile out(page_path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QString why;
        last_turn = Clock::time_point();
        exporter._export_html(out, u"largest", &why);
        out.close();
        tail = std::max(tail, ms_since(last_turn));
        return out.size();
    };
    build();   // warms the thumbnail cache
    between = tail = 0;
    plx_bench::BlockMeter meter;
    const double floor = meter.measure([] {});
    double worst = 0, total_ms = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        worst = std::max(worst, meter.measure([&] { bytes = build(); }, 0));
        total_ms += ms_since(t0);
    }
    state.counters["ms_per_set"] = total_ms / double(state.iterations()) / plx_ui::HTML_MAX_SETS;
    state.counters["longest_block_ms"] = worst;
    state.counters["floor_block_ms"] = floor;
    state.counters["between_turns_ms"] = between;
    state.counters["tail_ms"] = tail;
    state.counters["page_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_ExportHtml)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
