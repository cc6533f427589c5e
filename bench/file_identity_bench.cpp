// Throughput of the digests behind exact matching. Compare BM_Md5Buffer with
// `openssl speed -evp md5` (one core) and BM_FileMd5 with BM_Md5Buffer: the
// file road should lose little to reading from the page cache.

#include "core/file_identity.h"
#include "core/md5.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

QByteArray random_bytes(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    std::mt19937_64 rng(42);
    for (qsizetype i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// One file per size for the whole run, read hot from the page cache.
class BenchFiles {
public:
    static QString file_of(qsizetype size) {
        static BenchFiles files;
        const QString path = files.dir_.filePath(QStringLiteral("f%1.bin").arg(size));
        if (!QFile::exists(path)) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(random_bytes(size));
        }
        return path;
    }

private:
    QTemporaryDir dir_;
};

void BM_Md5Buffer(benchmark::State& state) {
    const QByteArray data = random_bytes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(plx_const::md5_hex(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Md5Buffer)->Arg(64 << 10)->Arg(16 << 20);

void BM_QtMd5Buffer(benchmark::State& state) {
    const QByteArray data = random_bytes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(QCryptographicHash::hash(data, QCryptographicHash::Md5));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_QtMd5Buffer)->Arg(16 << 20);

void BM_FileMd5(benchmark::State& state) {
    const qsizetype size = 256 << 20;
    const QString path = BenchFiles::file_of(size);
    for (auto _ : state) benchmark::DoNotOptimize(plx_const::file_md5(path, state.range(0)));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_FileMd5)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_FileQuickSig(benchmark::State& state) {
    const qsizetype size = state.range(0);
    const QString path = BenchFiles::file_of(size);
    for (auto _ : state) benchmark::DoNotOptimize(plx_const::file_quick_sig(path, size));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileQuickSig)->Arg(4000)->Arg(8 << 20);

void BM_Within(benchmark::State& state) {
    // Two images with all 11 variants each, never close: the full 121 pairs.
    std::vector<std::uint64_t> a(11), b(11);
    std::mt19937_64 rng(7);
    for (auto& x : a) x = rng();
    for (auto& x : b) x = ~0ull;
    for (auto& x : a) x &= 0x0000'FFFF'FFFF'0000ull;
    for (auto _ : state) benchmark::DoNotOptimize(plx_const::_within(a, b, 6));
    state.SetItemsProcessed(state.iterations() * 121);
}
BENCHMARK(BM_Within);

}  // namespace
