// The protection test's cost, against its floor in the same run:
//   BM_PathIsProtected  _path_is_protected for 100,000 paths in 1,000 real
//                       folders, with 5 protected folders and 200 protected
//                       files, against computing each path's file key and
//                       looking it up in a prepared set (the part no test can
//                       skip) (counter ratio: test / floor; target <= 3: the
//                       test adds one resolved-folder cache lookup per
//                       protected folder to the floor's one)
// Hot cache: every folder has been resolved once before timing, as when
// marks are applied again to sets already shown.

#include "ui/kit/host/picker.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/settings_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/scan/protection.h"
#include "ui/scan/scan_model.h"
#include "ui/services/path_keys.h"
#include "ui/support/host_fakes.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct NoHosts final : plx_ui::ToastHost, plx_ui::SettingsHost, plx_test::UnofferedResultsHost, plx_ui::Picker {
    using ToastHost::toast;
    void toast(const QString&, const QString&, const QString&, const std::function<void()>&) override {}
    plx_json::Object _collect_settings() override { return {}; }
    bool _save_settings() override { return true; }
    QString pick_folder(QWidget*, const QString&, const QString&) override { return {}; }
    QString pick_open_file(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList pick_open_files(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString pick_save_file(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

void BM_PathIsProtected(benchmark::State& state) {
    QTemporaryDir dir;
    QStringList paths, dirs, files;
    for (int d = 0; d < 1000; ++d) {
        const QString folder = QStringLiteral("%1/g%2/f%3").arg(dir.path()).arg(d % 10).arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f) paths << QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(f);
    }
    for (int d = 0; d < 5; ++d) dirs << QStringLiteral("%1/g%2/f%3").arg(dir.path()).arg(d).arg(d * 10 + d);
    for (int i = 0; i < 200; ++i) files << paths[i * 499];
    std::optional<QSet<QString>> keys;
    plx_ui::ScanModelWidgets widgets;
    NoHosts hosts;
    plx_ui::PathKeys path_keys;
    plx_ui::ProtectionSeams seams;
    seams.keys = &path_keys;
    plx_ui::ProtectionController ctl({dirs, files, keys}, widgets, hosts, hosts, hosts, hosts, nullptr, std::move(seams));
    QSet<QString> prepared;
    for (const QString& f : files) prepared.insert(path_keys._prot_file_key(f));
    for (const QString& p : paths) ctl._path_is_protected(p);   // every folder resolved once

    double test_s = 0, floor_s = 0;
    long long hits = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const QString& p : paths) hits += ctl._path_is_protected(p);
        test_s += seconds_since(start);
        start = Clock::now();
        for (const QString& p : paths) hits += prepared.contains(path_keys._prot_file_key(p));
        floor_s += seconds_since(start);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["test_ms"] = 1000 * test_s / double(state.iterations());
    state.counters["floor_ms"] = 1000 * floor_s / double(state.iterations());
    state.counters["ratio"] = test_s / floor_s;
}
BENCHMARK(BM_PathIsProtected)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
