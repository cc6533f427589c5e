// AI discovery's costs, each beside its floor in the same run:
// BM_CosineGroupsFloor/n: _cnn_cosine_groups alone over n synthetic unit
//   vectors of 1,000 values (the network's output size), the covered paths
//   and a pair-cosine map given; one core.
// BM_ScanAiPass/n: the scan's pass over the same records with their
//   embeddings present (no model run): clone skip, caps, clustering,
//   attachment of edited copies and in-set cosines; counter floor_ratio =
//   pass / floor, target ≤ 1.2; attached and new_sets show the work done.
// BM_EmbedInProcess: decoding and embedding PLX_BENCH_AI_FILES (default 200)
//   JPEGs of 1600 × 1200 in this process with a tiny test network, one after
//   another (the floor: the embedding step with no process boundary).
// BM_EmbedPool/N: the same files through the embedding pool of N worker
//   processes (this executable serving "cnn" tasks with the same network),
//   worker starts included; counters embeds_s, per_file_ratio (time per file
//   × N against the floor's; 1.0 means no overhead) and speedup.
//
// The test network is the global average pool of the ONNX test data
// (libonnx-testdata): it gives the prepared picture's channel means, so the
// decoding, resizing and preparation dominate as they do with a real model.

#include "core/budgets.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/deep/deep_source.h"
#include "pipeline/ai_discover.h"
#include "pipeline/deep_pool.h"
#include "pipeline/pool_serve.h"
#include "pipeline/scan_worker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;

constexpr std::size_t DIM = 1000;
const QString TEST_MODEL = QStringLiteral("/usr/share/libonnx-testdata/data/node/test_globalaveragepool/model.onnx");

// ---- The scan's pass over present embeddings ------------------------------------------------

struct Library {
    PhotoList records;
    ScanResult sets;   // plain pairs, before the pass
};

plx_models::FloatVec unit(std::vector<float> v) {
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    for (float& x : v) x = float(x / std::sqrt(norm));
    return plx_models::FloatVec(std::span<const float>(v));
}

// Every 300 records: a planted cluster of five new copies (records 0..4), a
// set of two found by hashes (150, 151) and an edited copy of 150 (152).
Library make_library(std::size_t n) {
    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    Library lib;
    lib.records.reserve(n);
    std::vector<float> centre(DIM), v(DIM);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i % 300;
        const bool near_centre = at < 5 || at == 152;
        if (at == 0 || at == 150)
            for (float& x : centre) x = normal(rng);
        for (std::size_t d = 0; d < DIM; ++d) v[d] = near_centre || at == 150 ? centre[d] + 0.02f * normal(rng) : normal(rng);
        const plx_models::Hash h = at == 150 || at == 152 ? 0xABCDull << 20 | (i / 300) : rng();
        lib.records.push_back(plx_models::make_photo({.path = QStringLiteral("/lib/%1/p%2.jpg").arg(i / 1000).arg(i),
                                                      .size = std::int64_t(100'000 + i),
                                                      .phash_ints = {h},
                                                      .dhash_ints = {h},
                                                      .cnn_emb = unit(v)}));
    }
    for (std::size_t i = 150; i + 1 < n; i += 300) lib.sets.push_back(PhotoSet::plain({lib.records[i], lib.records[i + 1]}));
    return lib;
}

Library& library(std::size_t n) {
    static std::map<std::size_t, Library> libs;
    auto it = libs.find(n);
    if (it == libs.end()) it = libs.emplace(n, make_library(n)).first;
    return it->second;
}

QSet<QString> covered_by(const ScanResult& sets) {
    QSet<QString> out;
    for (const PhotoSet& s : sets)
        for (const PhotoPtr& p : s) out.insert(p->path);
    return out;
}

std::map<std::int64_t, double> floor_s;

void BM_CosineGroupsFloor(benchmark::State& state) {
    Library& lib = library(std::size_t(state.range(0)));
    std::size_t found = 0;
    double seconds = 0;
    for (auto _ : state) {
        QSet<QString> covered = covered_by(lib.sets);
        plx_hashing::PairCosineMap pairs;
        const auto t0 = Clock::now();
        found = plx_hashing::_cnn_cosine_groups(lib.records, &covered, {}, &pairs).size();
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    floor_s[state.range(0)] = seconds;
    state.counters["new_sets"] = double(found);
}

void BM_ScanAiPass(benchmark::State& state) {
    Library& lib = library(std::size_t(state.range(0)));
    plx_workers::ScanOptions options;
    options.ai_similar = true;
    plx_workers::ScanHooks hooks;
    hooks.ai.available = [] { return true; };
    hooks.ai.save = [](const PhotoList&) {};
    plx_workers::ScanWorker worker(options, {}, hooks);
    double seconds = 0;
    for (auto _ : state) {
        ScanResult sets = lib.sets;
        QSet<QString> covered = covered_by(sets);
        const auto t0 = Clock::now();
        plx_workers::_ai_discover(worker, lib.records, sets, covered);
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["attached"] = worker.ai_attached;
    state.counters["new_sets"] = worker.ai_new_sets ? double(worker.ai_new_sets->size()) : -1.0;
    if (const auto it = floor_s.find(state.range(0)); it != floor_s.end() && it->second > 0)
        state.counters["floor_ratio"] = seconds / it->second;
}

BENCHMARK(BM_CosineGroupsFloor)->Arg(20000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ScanAiPass)->Arg(20000)->Unit(benchmark::kSecond)->Iterations(1);

// ---- The embedding pool ----------------------------------------------------------------------

int file_count() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PLX_BENCH_AI_FILES", &ok);
    return ok && n > 0 ? n : 200;
}

QByteArray picture(int seed) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    std::mt19937 noise{std::uint32_t(seed)};
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 7 + seed * 31) & 255, (y / 5 + x / 11) & 255, int((seed * 17 + noise()) & 63) + 96);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

struct Pictures {
    QTemporaryDir dir;
    PhotoList records;
    Pictures() {
        for (int i = 0; i < file_count(); ++i) {
            const QString path = QStringLiteral("%1/p%2.jpg").arg(dir.path()).arg(i);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(picture(i % 16 + 1));
            records.push_back(plx_models::make_photo({.path = path}));
        }
    }
    PhotoList fresh() const {
        PhotoList out;
        for (const PhotoPtr& p : records) out.push_back(plx_models::make_photo({.path = p->path}));
        return out;
    }
};

const Pictures& pictures() {
    static const Pictures p;
    return p;
}

// What a worker of this executable runs for a "cnn" task: the task as the
// program has it, with the test network in place of the model file.
std::optional<std::vector<float>> embed_with_test_net(const QString& path) {
    static const std::unique_ptr<plx_hashing::CnnNet> net = plx_hashing::load_cnn_net(TEST_MODEL);
    if (!net) return std::nullopt;
    std::optional<QImage> rgb = plx_hashing::open_deep_rgb(path);
    return rgb ? plx_hashing::cnn_embedding_with(*net, *rgb) : std::nullopt;
}

double embed_floor_s = 0.0;

void BM_EmbedInProcess(benchmark::State& state) {
    const PhotoList& records = pictures().records;
    std::size_t failed = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const PhotoPtr& p : records) failed += !embed_with_test_net(p->path);
        embed_floor_s = std::chrono::duration<double>(Clock::now() - t0).count() / double(records.size());
    }
    if (failed) state.SkipWithError("embeddings failed");
    state.counters["embeds_s"] = 1.0 / embed_floor_s;
}

void BM_EmbedPool(benchmark::State& state) {
    const int workers = int(state.range(0));
    double s_per_file = 0.0;
    for (auto _ : state) {
        const PhotoList records = pictures().fresh();
        plx_workers::AiSeams seams = plx_workers::ai_with_defaults({});
        seams.make_pool = [workers](int) { return plx_workers::make_deep_process_pool(workers, plx_workers::POOL_TASK_CNN); };
        const auto t0 = Clock::now();
        plx_workers::run_embedding_pool(records, seams, {});
        s_per_file = std::chrono::duration<double>(Clock::now() - t0).count() / double(records.size());
        for (const PhotoPtr& p : records)
            if (p->cnn_emb().empty()) state.SkipWithError("embeddings failed");
    }
    state.counters["embeds_s"] = 1.0 / s_per_file;
    if (embed_floor_s > 0.0) {
        state.counters["per_file_ratio"] = s_per_file * workers / embed_floor_s;
        state.counters["speedup"] = embed_floor_s / s_per_file;
    }
}

BENCHMARK(BM_EmbedInProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EmbedPool)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (plx_workers::is_pool_worker()) {
        plx_workers::register_pool_task(QString::fromLatin1(plx_workers::POOL_TASK_CNN), [](const QCborValue& args) {
            plx_hashing::DeepAnalysis r;
            r.path = args.toString();
            r.cnn_emb = embed_with_test_net(r.path);
            return plx_workers::deep_result_to_cbor(r);
        });
        return plx_workers::run_pool_worker();
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
