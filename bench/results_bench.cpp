// Record-level rules over the synthetic results. Each rule is measured beside
// its floor, a walk over the same members that reads the same fields, and
// reported per set and per member.

#include "synthetic_results.h"

#include "ui/results/keeper.h"
#include "ui/results/set_classification.h"

#include <QHash>

#include <benchmark/benchmark.h>

namespace {

using plx_bench::SyntheticResults;

const SyntheticResults& results() {
    static const SyntheticResults r = plx_bench::synthetic_results();
    return r;
}

void per_set(benchmark::State& state, std::size_t sets) {
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(sets));
    state.counters["ns_per_set"] = benchmark::Counter(double(state.iterations()) * double(sets),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The shape of the generated results, and what making them costs.
void BM_SyntheticResults(benchmark::State& state) {
    plx_bench::SyntheticResultsOptions o;
    o.sets = 10'000;
    std::size_t records = 0, folders = 0;
    for (auto _ : state) {
        const auto r = plx_bench::synthetic_results(o);
        records = r.records;
        folders = r.folders;
        benchmark::DoNotOptimize(r.sets.get());
    }
    state.counters["members_per_set"] = double(records) / double(o.sets);
    state.counters["folders"] = double(folders);
}
BENCHMARK(BM_SyntheticResults)->Unit(benchmark::kMillisecond);

// Floor: one pass over every member reading size and resolution.
void BM_Floor_MemberWalk(benchmark::State& state) {
    const auto& sets = *results().sets;
    for (auto _ : state) {
        std::int64_t acc = 0;
        for (const auto& set : sets)
            for (const auto& p : *set) acc += p->size + p->resolution();
        benchmark::DoNotOptimize(acc);
    }
    per_set(state, sets.size());
}
BENCHMARK(BM_Floor_MemberWalk)->Unit(benchmark::kMillisecond);

void BM_WastedBytes(benchmark::State& state) {
    const auto& sets = *results().sets;
    for (auto _ : state) {
        std::int64_t acc = 0;
        for (const auto& set : sets) acc += plx_models::wasted_bytes(*set);
        benchmark::DoNotOptimize(acc);
    }
    per_set(state, sets.size());
}
BENCHMARK(BM_WastedBytes)->Unit(benchmark::kMillisecond);

// The rules below run per set on every refresh of the results.
template <typename Rule>
void over_sets(benchmark::State& state, Rule rule) {
    const auto& sets = *results().sets;
    for (auto _ : state) {
        std::int64_t acc = 0;
        for (const auto& set : sets) acc += rule(*set);
        benchmark::DoNotOptimize(acc);
    }
    per_set(state, sets.size());
}

void BM_ConfidenceKey(benchmark::State& state) {
    over_sets(state, [](const plx_models::PhotoSet& s) { return plx_ui::_confidence_key(s).size(); });
}
BENCHMARK(BM_ConfidenceKey)->Unit(benchmark::kMillisecond);

void BM_GroupMinSim(benchmark::State& state) {
    over_sets(state, [](const plx_models::PhotoSet& s) { return plx_ui::_group_min_sim(s).value_or(-1); });
}
BENCHMARK(BM_GroupMinSim)->Unit(benchmark::kMillisecond);

// A reader like the window's: identities read once, then answered from a
// table by path.
struct CachedReader {
    QHash<QString, plx_platform::FileIdentity> table;
    plx_ui::LinkReader reader;
    CachedReader() {
        std::uint64_t inode = 1;
        for (const auto& set : *results().sets)
            for (const auto& p : *set) table.insert(p->path, {1, inode++ % 200'000 + 1, 1});
        reader = [this](const QString& path) -> std::optional<plx_platform::FileIdentity> {
            const auto it = table.constFind(path);
            if (it == table.cend()) return std::nullopt;
            return *it;
        };
    }
};

// Floor of the reclaimable bytes with a reader: the reader asked once per member.
void BM_Floor_ReaderLookups(benchmark::State& state) {
    const CachedReader cached;
    over_sets(state, [&](const plx_models::PhotoSet& s) {
        std::int64_t n = 0;
        for (const auto& p : s) n += cached.reader(p->path) ? 1 : 0;
        return n;
    });
}
BENCHMARK(BM_Floor_ReaderLookups)->Unit(benchmark::kMillisecond);

void BM_GroupReclaimableWithReader(benchmark::State& state) {
    const CachedReader cached;
    over_sets(state, [&](const plx_models::PhotoSet& s) { return plx_ui::_group_reclaimable(s, cached.reader); });
}
BENCHMARK(BM_GroupReclaimableWithReader)->Unit(benchmark::kMillisecond);

// ---- Keeper ------------------------------------------------------------------------

std::size_t member_count() {
    std::size_t n = 0;
    for (const auto& set : *results().sets) n += set->size();
    return n;
}

void per_member(benchmark::State& state) {
    static const std::size_t members = member_count();
    state.counters["ns_per_member"] = benchmark::Counter(double(state.iterations()) * double(members),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Floor of the keeper choice: the first member with the greatest resolution,
// kept by pointer as the choosers keep theirs.
void BM_Floor_MaxByResolution(benchmark::State& state) {
    over_sets(state, [](const plx_models::PhotoSet& s) {
        const plx_models::PhotoPtr* best = nullptr;
        for (const auto& p : s)
            if (!best || p->resolution() > (*best)->resolution()) best = &p;
        return best ? (*best)->size : 0;
    });
    per_member(state);
}
BENCHMARK(BM_Floor_MaxByResolution)->Unit(benchmark::kMillisecond);

// The same, skipping members whose path names an archive member: a keeper
// must look at every path, so this is the choosers' floor.
void BM_Floor_MaxByResolutionOutsideArchives(benchmark::State& state) {
    over_sets(state, [](const plx_models::PhotoSet& s) {
        const plx_models::PhotoPtr* best = nullptr;
        for (const auto& p : s)
            if (!p->path.contains(u'>') && (!best || p->resolution() > (*best)->resolution())) best = &p;
        return best ? (*best)->size : 0;
    });
    per_member(state);
}
BENCHMARK(BM_Floor_MaxByResolutionOutsideArchives)->Unit(benchmark::kMillisecond);

// The window's chooser under each rule (index into RULES), with learned
// weights in the cell as after a few removals and nothing protected.
void BM_PickBest(benchmark::State& state) {
    const QStringView rule = plx_ui::RULES[std::size_t(state.range(0))];
    plx_ui::set_learn_weights(plx_ui::LearnWeights{{"sharp", 0.7}, {"size", 0.4}, {"res", 0.6}, {"newer", 0.5}, {"faces", 0.5}});
    over_sets(state, [&](const plx_models::PhotoSet& s) {
        const auto best = plx_ui::_pick_best(s, rule);
        return best ? best->size : 0;
    });
    per_member(state);
    state.SetLabel(rule.toString().toStdString());
    plx_ui::set_learn_weights(std::nullopt);
}
BENCHMARK(BM_PickBest)->DenseRange(0, int(plx_ui::RULES.size()) - 1)->Unit(benchmark::kMillisecond);

// The same under "smart" with a protection check per member, as when the
// user protected a folder.
void BM_PickBestProtected(benchmark::State& state) {
    const QString folder = QStringLiteral("/media/ana/Backup/");
    const plx_ui::IsProtected is_protected = [&](const QString& path) { return path.startsWith(folder); };
    plx_ui::set_learn_weights(plx_ui::LearnWeights{{"sharp", 0.7}, {"size", 0.4}, {"res", 0.6}});
    over_sets(state, [&](const plx_models::PhotoSet& s) {
        const auto best = plx_ui::_pick_best(s, u"smart", is_protected);
        return best ? best->size : 0;
    });
    per_member(state);
    plx_ui::set_learn_weights(std::nullopt);
}
BENCHMARK(BM_PickBestProtected)->Unit(benchmark::kMillisecond);

}  // namespace
