// The ignored-pairs filter over 100,000 result sets (270,000 members) with
// 10,000 stored pairs, half of them inside those sets, against its floor in
// the same iterations: normpath_key of every member path.
//   BM_FilterIgnoredGroups   x_floor: the whole call, opening and reading the encrypted store;
//                            x_floor_filter: the filter over pairs already read;
//                            load_ms: opening the store and reading its 10,000 pairs alone

#include "core/probes.h"
#include "engine/grouping/ignored_pairs.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int SETS = 100'000;
constexpr int PAIRS = 10'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

QString photo_path(int set, int member) {
    return QStringLiteral("/home/user/Pictures/%1/%2/IMG_%3_%4.JPG")
        .arg(2000 + set % 25)
        .arg(set / 1000 % 100, 2, 10, QChar(u'0'))
        .arg(set, 6, 10, QChar(u'0'))
        .arg(member);
}

struct Library {
    QTemporaryDir dir;
    plx_models::ScanResult sets;

    Library() {
        // The store lives in this folder's data home, never the real one.
        qputenv("PLX_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
        for (int s = 0; s < SETS; ++s) {
            plx_models::PhotoList members;
            const int n = 2 + s % 2 + (s % 10 == 0 ? 2 : 0);
            for (int m = 0; m < n; ++m)
                members.push_back(plx_models::make_photo({.path = photo_path(s, m), .size = 1000 + s}));
            sets.push_back(plx_models::PhotoSet::plain(std::move(members)));
        }
        // Half the pairs split sets of the scan, half name files it did not see.
        plx_grouping::_ignore_pairs_clear();
        plx_store::Connection con = plx_grouping::_ignore_pairs_con();
        con.execute_script("BEGIN");
        for (int p = 0; p < PAIRS; ++p) {
            const int s = p % 2 == 0 ? p * 7 : SETS + p;
            con.execute("INSERT INTO ignore_pairs VALUES (?, ?, 1)", photo_path(s, 0), photo_path(s, 1));
        }
        con.execute_script("COMMIT");
    }
    std::size_t members() const {
        std::size_t n = 0;
        for (const auto& s : sets) n += s.size();
        return n;
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void BM_FilterIgnoredGroups(benchmark::State& state) {
    Library& lib = library();
    double ours_total = 0, floor_total = 0, load_total = 0, filter_total = 0;
    std::size_t out_sets = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const auto& s : lib.sets)
            for (const auto& p : s) benchmark::DoNotOptimize(plx_const::normpath_key(p->path));
        floor_total += seconds_since(start);

        plx_models::ScanResult copy = lib.sets;
        start = Clock::now();
        const plx_models::ScanResult out = plx_grouping::_filter_ignored_groups(std::move(copy));
        const double ours = seconds_since(start);
        ours_total += ours;
        out_sets = out.size();
        state.SetIterationTime(ours);

        start = Clock::now();
        const auto pairs = plx_grouping::_ignore_pairs_load();
        load_total += seconds_since(start);
        copy = lib.sets;
        start = Clock::now();
        plx_models::ScanResult filtered = plx_grouping::filter_ignored_groups_with(std::move(copy), pairs);
        filter_total += seconds_since(start);
        benchmark::DoNotOptimize(filtered.size());
    }
    state.counters["load_ms"] = load_total * 1000 / double(state.iterations());
    state.counters["x_floor_filter"] = filter_total / floor_total;
    state.counters["members"] = double(lib.members());
    state.counters["sets_out"] = double(out_sets);
    state.counters["x_floor"] = ours_total / floor_total;
}
BENCHMARK(BM_FilterIgnoredGroups)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

