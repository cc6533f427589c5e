// What a record costs at a million files, and what keying by digest saves.
//
// BM_TypicalRecord makes the record of a scanned photo (path, 6 + 5 hashes,
// 4 rotation hashes, camera and colour space) and reports the heap it holds
// per record; BM_RecordPayloadFloor allocates only the path, lists and texts
// the record points to, so the difference is the record itself (with its
// shared pointer's control block). BM_GroupByDigest and BM_GroupByHexText
// group the same digests by value and by their hex text, and report what
// each key holds in memory.

#include "core/digest.h"
#include "core/md5.h"
#include "core/models.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <unordered_map>
#include <vector>

namespace {

using namespace plx_models;

constexpr int RECORDS = 10000;

QString path_of(int i) {
    return QStringLiteral("/home/someone/Pictures/2023/2023-07-14 Holiday/IMG_20230714_%1.jpg")
        .arg(i, 6, 10, QLatin1Char('0'));
}

PhotoPtr typical_record(int i) {
    const Hash h = Hash(i);
    return make_photo({.path = path_of(i), .size = 4'000'000 + i, .width = 6000, .height = 4000,
                       .mtime = 1.7e9 + i, .phash_ints = HashList{1, 2, 3, 4, 5, h},
                       .dhash_ints = HashList{1, 2, 3, 4, h}, .sharpness = 120.5,
                       .phash_rotations = HashList{1, 2, 3, h}, .fft_hash = h, .exposure = 51.2,
                       .dpi = Dpi(300, 300),
                       .camera = QStringLiteral("Canon EOS 5D Mark %1").arg(i % 4),
                       .colour_space = QStringLiteral("sRGB IEC61966-%1").arg(i % 3),
                       .created = 1.6e9});
}

struct Payload {
    QString path, camera, colour_space;
    HashList phash, dhash, rotations;
};

Payload typical_payload(int i) {
    const Hash h = Hash(i);
    return {path_of(i), QStringLiteral("Canon EOS 5D Mark %1").arg(i % 4),
            QStringLiteral("sRGB IEC61966-%1").arg(i % 3), HashList{1, 2, 3, 4, 5, h},
            HashList{1, 2, 3, 4, h}, HashList{1, 2, 3, h}};
}

template <class Make>
void hold_many(benchmark::State& state, Make make) {
    double per_record = 0;
    for (auto _ : state) {
        using Item = decltype(make(0));
        std::vector<Item> held;
        held.reserve(RECORDS);
        const auto before = mallinfo2().uordblks;
        for (int i = 0; i < RECORDS; ++i) held.push_back(make(i));
        per_record = double(mallinfo2().uordblks - before) / RECORDS;
        benchmark::DoNotOptimize(held.data());
    }
    state.counters["heap_bytes_per_record"] = per_record;
    state.counters["sizeof_PhotoInfo"] = double(sizeof(PhotoInfo));
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

void BM_TypicalRecord(benchmark::State& state) { hold_many(state, typical_record); }
BENCHMARK(BM_TypicalRecord)->Unit(benchmark::kMillisecond);

void BM_RecordPayloadFloor(benchmark::State& state) { hold_many(state, typical_payload); }
BENCHMARK(BM_RecordPayloadFloor)->Unit(benchmark::kMillisecond);

std::vector<plx_const::Digest> digests(int n) {
    std::vector<plx_const::Digest> out;
    for (int i = 0; i < n; ++i) out.push_back(plx_const::md5_digest(QByteArray::number(i % (n / 2))));
    return out;
}

// Half the digests repeat, as in a library with many copies. The same
// container for both keys; the text keys are made before timing starts.
template <class Key, class MakeKey>
void group_by(benchmark::State& state, MakeKey make_key) {
    const auto raw = digests(int(state.range(0)));
    const auto before = mallinfo2().uordblks;
    std::vector<Key> keys;
    keys.reserve(raw.size());
    for (const auto& d : raw) keys.push_back(make_key(d));
    state.counters["bytes_per_key"] = double(mallinfo2().uordblks - before) / double(keys.size());
    for (auto _ : state) {
        std::unordered_map<Key, int> groups;
        for (const auto& k : keys) ++groups[k];
        benchmark::DoNotOptimize(groups.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GroupByDigest(benchmark::State& state) {
    group_by<plx_const::Digest>(state, [](const plx_const::Digest& d) { return d; });
}
BENCHMARK(BM_GroupByDigest)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GroupByHexText(benchmark::State& state) {
    group_by<QString>(state, [](const plx_const::Digest& d) { return d.hex(); });
}
BENCHMARK(BM_GroupByHexText)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
