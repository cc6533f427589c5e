// A finished scan entering the window, over 100,000 generated sets (about
// 268,000 records), each figure beside its floor in the same run; times are
// the GUI thread's CPU time:
//   BM_OnDone           _apply_scan_result up to the render (cleaning, AI-set
//                       recognition, history record, counts, messages) with
//                       every host faked and rendering left out, the result
//                       prepared where the worker emitted `done` (a thread of
//                       its own here, as in the program; prep_ms is the wall
//                       time of that emission, the preparation's helper
//                       threads included); floor: taking the payload into a
//                       shared list and reading every record once. Also the
//                       longest event-loop block while it runs (block meter)
//                       against the meter's own floor, and the same step with
//                       the result prepared on the GUI thread (inline_ms).
//                       Target: on_done_ms <= 20.
//   BM_Reclaimable      _reclaimable_of over a new list of all sets, hard-link
//                       reader off, after the result arrived (the sets'
//                       facts made with it, off the GUI thread); floor: a
//                       walk over every member reading its size.
//                       Target: <= 10 ms. Also a second call on the same
//                       list (answered from the memo), and the count of
//                       sets the model never saw arrive (unseen_ms).
//   BM_ReclaimableLinks the same with the reader on: identity reads per path
//                       on the first call of a files epoch and on a second
//                       call over another list of the same sets.
//                       Target: 1 and 0.
//   BM_UniqueCount      _unique_count on unchanged lists against its first
//                       (counting) call. Target: constant time.

#include "block_meter.h"
#include "review_fakes.h"
#include "synthetic_results.h"

#include "ui/review/arrival.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

using plx_models::ScanResult;
using plx_ui::ResultModel;

// GUI time: the calling thread's CPU time, so that other processes on a busy
// machine do not count (the block meter reports wall time).
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    }
};
double ms_since(double t) { return Clock::now() - t; }

const plx_bench::SyntheticResults& results() {
    static const plx_bench::SyntheticResults r = plx_bench::synthetic_results();
    return r;
}

const ScanResult& payload() {
    static const ScanResult p = [] {
        ScanResult out;
        out.reserve(results().sets->size());
        for (const auto& s : *results().sets) out.push_back(*s);
        return out;
    }();
    return p;
}

plx_models::PhotoList all_records() {
    plx_models::PhotoList out;
    for (const auto& s : *results().sets)
        for (const auto& p : *s) out.push_back(p);
    return out;
}

struct Rig {
    Rig() {
        scan.worker->scan_infos = all_records();
        for (const auto& p : scan.worker->scan_infos)
            scan.worker->md5_cache.emplace_back(p->path, QStringLiteral("0123456789abcdef0123456789abcdef"));
        // The AI pass found the first thousand sets.
        std::vector<QSet<QString>> ai;
        for (std::size_t i = 0; i < 1000; ++i) {
            QSet<QString> paths;
            for (const auto& p : *(*results().sets)[i]) paths.insert(p->path);
            ai.push_back(std::move(paths));
        }
        scan.worker->ai_new_sets = std::move(ai);
        scan.counts.walked = std::int64_t(scan.worker->scan_infos.size());
        scan.counts.file_total = *scan.counts.walked;
        hosts.model = &model;
        hosts.chrome = &chrome;
        hosts.scan = &scan;
        hosts.automation = &automation;
        hosts.render = &render;
        hosts.toasts = &toasts;
        hosts.asker = &asker;
        hosts.cache_writes_failed = [] { return false; };
        controller = std::make_unique<plx_ui::ArrivalController>(hosts);
    }
    ResultModel model;
    plx_test::CallLog log;
    plx_test::FakeChrome chrome{log};
    plx_test::FakeScan scan;
    plx_test::FakeAutomation automation{log};
    plx_test::FakeRender render{log};
    plx_test::RecordingToasts toasts;
    plx_test::RecordingAsker asker;
    plx_ui::ArrivalHosts hosts;
    std::unique_ptr<plx_ui::ArrivalController> controller;
};

// The worker's side of `done`: emitted on a thread of its own, where the
// arrival prepares the result; answers the emission's wall time.
double emit_done_elsewhere(plx_workers::ScanWorker& worker, const ScanResult& groups) {
    double wall = 0;
    std::thread emitter([&] {
        const auto t = std::chrono::steady_clock::now();
        emit worker.done(groups);
        wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    });
    emitter.join();
    return wall;
}

void BM_OnDone(benchmark::State& state) {
    Rig rig;
    rig.controller->prepare_results_of(rig.scan.worker.get());
    const ScanResult& groups = payload();
    double on_done = 0, floor = 0, prep = 0, inline_ms = 0;
    for (auto _ : state) {
        // A scan start empties the model before its result arrives.
        rig.model._begin_scan();
        prep += emit_done_elsewhere(*rig.scan.worker, groups);
        auto t = Clock::now();
        rig.controller->_apply_scan_result(groups);
        on_done += ms_since(t);
        rig.model._begin_scan();
        t = Clock::now();
        rig.controller->_apply_scan_result(groups);   // nothing prepared: made here
        inline_ms += ms_since(t);
        rig.log.calls.clear();
        rig.toasts.shown.clear();
        t = Clock::now();
        const plx_ui::SetListPtr taken = plx_ui::make_set_list(ScanResult(groups));
        std::int64_t acc = 0;
        for (const auto& s : *taken)
            for (const auto& p : *s) acc += p->size;
        benchmark::DoNotOptimize(acc);
        floor += ms_since(t);
    }
    const double n = double(state.iterations());
    plx_bench::BlockMeter meter;
    rig.model._begin_scan();
    emit_done_elsewhere(*rig.scan.worker, groups);
    const double block = meter.measure([&] { rig.controller->_apply_scan_result(groups); });
    const double block_floor = meter.measure([] {});
    state.counters["sets"] = double(groups.size());
    state.counters["records"] = double(results().records);
    state.counters["on_done_ms"] = on_done / n;
    state.counters["prep_ms"] = prep / n;
    state.counters["inline_ms"] = inline_ms / n;
    state.counters["floor_ms"] = floor / n;
    state.counters["ratio"] = on_done / floor;
    state.counters["block_ms"] = block;
    state.counters["block_floor_ms"] = block_floor;
}
BENCHMARK(BM_OnDone)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_Reclaimable(benchmark::State& state) {
    ResultModel model, unseen;
    const plx_ui::PreparedPtr arrived = plx_ui::prepare_result(payload(), nullptr);
    model._remember_set_facts(arrived->known);
    const plx_ui::SetListPtr sets = arrived->sets;
    double counted = 0, floor = 0, again = 0, cold = 0;
    for (auto _ : state) {
        // A new list object each time: the memo of the last list does not answer.
        const plx_ui::SetListPtr fresh = plx_ui::make_set_list(std::vector<plx_models::SetPtr>(*sets));
        // The floor first, so that neither side finds the records in cache
        // from the other.
        auto t = Clock::now();
        std::int64_t acc = 0;
        for (const auto& s : *sets)
            for (const auto& p : *s) acc += p->size;
        benchmark::DoNotOptimize(acc);
        floor += ms_since(t);
        t = Clock::now();
        benchmark::DoNotOptimize(model._reclaimable_of(fresh));
        counted += ms_since(t);
        t = Clock::now();
        benchmark::DoNotOptimize(model._reclaimable_of(fresh));
        again += ms_since(t);
        t = Clock::now();
        benchmark::DoNotOptimize(unseen._reclaimable_of(fresh));
        cold += ms_since(t);
    }
    const double n = double(state.iterations());
    state.counters["reclaimable_ms"] = counted / n;
    state.counters["same_list_us"] = 1000 * again / n;
    state.counters["unseen_ms"] = cold / n;
    state.counters["floor_ms"] = floor / n;
    state.counters["ratio"] = counted / floor;
}
BENCHMARK(BM_Reclaimable)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_ReclaimableLinks(benchmark::State& state) {
    std::int64_t reads = 0;
    ResultModel model([&reads](const QString& path) -> std::optional<plx_platform::FileIdentity> {
        ++reads;
        return plx_platform::FileIdentity{1, std::uint64_t(qHash(path)), 1};
    });
    model._scan_saw_hard_links = true;
    const plx_ui::SetListPtr sets = results().sets;
    double first = 0, again = 0;
    std::int64_t first_reads = 0, again_reads = 0;
    for (auto _ : state) {
        model._note_files_changed();
        reads = 0;
        auto t = Clock::now();
        benchmark::DoNotOptimize(model._reclaimable_of(sets));
        first += ms_since(t);
        first_reads += reads;
        reads = 0;
        // Another list of the same sets: counted again, identities from the epoch's memo.
        const plx_ui::SetListPtr other = plx_ui::make_set_list(std::vector<plx_models::SetPtr>(*sets));
        t = Clock::now();
        benchmark::DoNotOptimize(model._reclaimable_of(other));
        again += ms_since(t);
        again_reads += reads;
    }
    const double n = double(state.iterations());
    const double paths = double(results().records);
    state.counters["first_ms"] = first / n;
    state.counters["again_ms"] = again / n;
    state.counters["reads_per_path_first"] = double(first_reads) / n / paths;
    state.counters["reads_per_path_again"] = double(again_reads) / n / paths;
}
BENCHMARK(BM_ReclaimableLinks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UniqueCount(benchmark::State& state) {
    ResultModel model;
    model._dup_groups = results().sets;
    model.current_groups = results().sets;
    model.scanned_infos = std::make_shared<const plx_models::PhotoList>(all_records());
    double cold = 0, warm = 0;
    constexpr int WARM_CALLS = 1000;
    for (auto _ : state) {
        model._dup_groups = plx_ui::make_set_list(std::vector<plx_models::SetPtr>(*results().sets));   // a new list
        auto t = Clock::now();
        benchmark::DoNotOptimize(model._unique_count());
        cold += ms_since(t);
        t = Clock::now();
        for (int i = 0; i < WARM_CALLS; ++i) benchmark::DoNotOptimize(model._unique_count());
        warm += ms_since(t) / WARM_CALLS;
    }
    const double n = double(state.iterations());
    state.counters["first_call_ms"] = cold / n;
    state.counters["memo_call_us"] = 1000 * warm / n;
    state.counters["ratio"] = warm / cold;
}
BENCHMARK(BM_UniqueCount)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
