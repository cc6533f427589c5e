// scan_kind runs once per walked file. BM_ScanKind is what it costs;
// BM_ScanKindFloor the same lookups in a plain hash of the same map, which
// is all a lookup needs: the difference is the price of seeing a rebuild.

#include "core/kinds.h"

#include <QHash>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

const QStringList& sample_exts() {
    static const QStringList exts{".jpg", ".cr2", ".mp4", ".flac", ".pdf", ".zip", "", ".heic", ".txt", ".mov"};
    return exts;
}

void BM_ScanKind(benchmark::State& state) {
    const QStringList& exts = sample_exts();
    for (auto _ : state)
        for (const QString& ext : exts) benchmark::DoNotOptimize(plx_const::scan_kind(ext));
    state.SetItemsProcessed(state.iterations() * exts.size());
}
BENCHMARK(BM_ScanKind)->ThreadRange(1, 4);

void BM_ScanKindFloor(benchmark::State& state) {
    QHash<QString, QString> map;
    for (const QString& kind : plx_const::SCAN_KINDS())
        for (const QString& ext : plx_const::KNOWN_EXTS().items())
            if (plx_const::scan_kind(ext) == kind) map.insert(ext, kind);
    const QStringList& exts = sample_exts();
    for (auto _ : state)
        for (const QString& ext : exts) benchmark::DoNotOptimize(map.value(ext, QStringLiteral("other")));
    state.SetItemsProcessed(state.iterations() * exts.size());
}
BENCHMARK(BM_ScanKindFloor)->ThreadRange(1, 4);

}  // namespace
