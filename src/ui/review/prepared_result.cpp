#include "ui/review/prepared_result.h"

#include "pipeline/scan_worker.h"

#include <QThread>

#include <algorithm>
#include <exception>
#include <span>
#include <thread>

namespace plx_ui {

using plx_models::ScanResult;

bool PreparedResult::made_from(const ScanResult& payload, const plx_workers::ScanWorker* from) const {
    if (from != worker || payload.size() != sets->size()) return false;
    if (payload.empty()) return true;
    for (const std::size_t i : {std::size_t(0), payload.size() / 2, payload.size() - 1})
        if (payload[i].members != (*sets)[i]->members) return false;
    return true;
}

namespace {

// From this many sets on, the sets are shared and looked at in slices on a
// few threads at once: the first page waits for the preparation.
constexpr std::size_t SLICED_FROM_SETS = 20'000;
constexpr int MAX_SLICES = 4;

// What one slice of the payload gives.
struct Slice {
    std::vector<SetPtr> related, ai;
    std::int64_t extra_files = 0;
};

void prepare_slice(const ScanResult& payload, std::size_t from, std::size_t to, std::vector<SetPtr>& sets,
                   std::vector<ReclaimFacts>& facts, const std::vector<QSet<QString>>* ai_sets, Slice& out) {
    for (std::size_t i = from; i < to; ++i) {
        sets[i] = std::make_shared<const plx_models::PhotoSet>(payload[i]);
        facts[i] = reclaim_facts_of(*sets[i]);
        out.extra_files += std::int64_t(sets[i]->size()) - 1;
    }
    const std::span<const SetPtr> mine(sets.data() + from, to - from);
    out.related = related_among(mine);
    if (ai_sets) out.ai = ai_sets_among(mine, *ai_sets);
}

}  // namespace

PreparedPtr prepare_result(const ScanResult& payload, const plx_workers::ScanWorker* worker) {
    auto p = std::make_shared<PreparedResult>();
    p->worker = worker;
    const std::vector<QSet<QString>>* ai_sets = worker && worker->ai_new_sets ? &*worker->ai_new_sets : nullptr;
    const std::size_t n = payload.size();
    const int slices = n < SLICED_FROM_SETS ? 1 : std::clamp(QThread::idealThreadCount(), 1, MAX_SLICES);
    std::vector<SetPtr> sets(n);
    std::vector<ReclaimFacts> facts(n);
    std::vector<Slice> parts(std::size_t(slices), Slice{});
    auto failed = std::vector<std::exception_ptr>(std::size_t(slices));
    const auto run = [&](int k) {
        try {
            prepare_slice(payload, n * std::size_t(k) / std::size_t(slices), n * std::size_t(k + 1) / std::size_t(slices),
                          sets, facts, ai_sets, parts[std::size_t(k)]);
        } catch (...) {
            failed[std::size_t(k)] = std::current_exception();
        }
    };
    {
        // Each helper writes only its own slice of `sets` and `facts` and its own part.
        std::vector<std::jthread> helpers;
        for (int k = 1; k < slices; ++k) helpers.emplace_back(run, k);
        run(0);
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
    p->sets = make_set_list(std::move(sets));
    auto known = std::make_shared<KnownSets>();
    known->owner = p->sets;
    known->facts.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) known->facts.insert((*p->sets)[i].get(), facts[i]);
    p->counted = count_reclaimable(*p->sets, false, known.get());
    p->known = std::move(known);
    std::vector<SetPtr> related, ai;
    for (Slice& part : parts) {
        related.insert(related.end(), part.related.begin(), part.related.end());
        ai.insert(ai.end(), part.ai.begin(), part.ai.end());
        p->extra_files += part.extra_files;
    }
    p->related = make_set_list(std::move(related));
    if (ai_sets) p->ai_sets = make_set_list(std::move(ai));
    try {
        if (!worker) throw std::runtime_error("no scan worker");
        // The worker still reads its own lists on its thread (write-back), and
        // an undo extends the window's list: a list of the same shared
        // records, never the worker's vector itself.
        p->infos = std::make_shared<const plx_models::PhotoList>(worker->scan_infos);
        p->md5 = std::make_shared<const ResultModel::DigestList>(worker->md5_cache);
        p->exact = worker->find_exact();
        p->similar = worker->find_similar();
    } catch (const std::exception& e) {
        p->infos.reset();
        p->md5.reset();
        p->records_error = QString::fromUtf8(e.what());
    } catch (...) {
        p->infos.reset();
        p->md5.reset();
        p->records_error = QStringLiteral("the worker's lists could not be read");
    }
    return p;
}

void PreparedInbox::put(PreparedPtr prepared) {
    PreparedPtr old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(held_, std::move(prepared));
    }
    // An unclaimed result is released outside the lock.
}

PreparedPtr PreparedInbox::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(held_, nullptr);
}

}  // namespace plx_ui
