#include "ui/review/prepared_result.h"

#include "pipeline/scan_worker.h"
#include "ui/results/set_order.h"

#include <future>
#include <stdexcept>
#include <vector>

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

// The worker's records and digests, or why they could not be read.
void take_records(PreparedResult& p, const plx_workers::ScanWorker* worker) {
    try {
        if (!worker) throw std::runtime_error("no scan worker");
        // The worker still reads its own lists on its thread (write-back), and
        // an undo extends the window's list: a list of the same shared
        // records, never the worker's vector itself.
        p.infos = std::make_shared<const plx_models::PhotoList>(worker->scan_infos);
        p.md5 = std::make_shared<const ResultModel::DigestList>(worker->md5_cache);
        p.exact = worker->find_exact();
        p.similar = worker->find_similar();
    } catch (const std::exception& e) {
        p.infos.reset();
        p.md5.reset();
        p.records_error = QString::fromUtf8(e.what());
    } catch (...) {
        p.infos.reset();
        p.md5.reset();
        p.records_error = QStringLiteral("the worker's lists could not be read");
    }
}

}  // namespace

PreparedPtr prepare_result(const ScanResult& payload, const plx_workers::ScanWorker* worker) {
    auto p = std::make_shared<PreparedResult>();
    p->worker = worker;
    const std::vector<QSet<QString>>* ai_sets = worker && worker->ai_new_sets ? &*worker->ai_new_sets : nullptr;
    // The base order's keys and sort read only the payload, the records'
    // copy only the worker's lists (its thread waits in `done` meanwhile):
    // threads of their own run them while this one copies the sets, in one
    // pass (slicing it over a few threads measured slower on a busy machine:
    // allocation and the records' memory are the cost). The folder ranks
    // follow the records' copy on its thread: the two take far less than
    // the base order, so the result is not ready later for them. Without a
    // thread, each is made here.
    std::vector<int> folder_rank;
    std::future<std::vector<int>> order;
    std::future<void> records;
    try {
        order = std::async(std::launch::async, [&payload] { return base_order(payload); });
        records = std::async(std::launch::async, [&p = *p, worker, &payload, &folder_rank] {
            take_records(p, worker);
            folder_rank = folder_ranks_of(std::span(payload));
        });
    } catch (...) {
    }
    const std::size_t n = payload.size();
    std::vector<SetPtr> sets(n);
    std::vector<ReclaimFacts> facts(n);
    for (std::size_t i = 0; i < n; ++i) {
        sets[i] = std::make_shared<const plx_models::PhotoSet>(payload[i]);
        facts[i] = reclaim_facts_of(*sets[i]);
        p->extra_files += std::int64_t(sets[i]->size()) - 1;
    }
    p->sets = make_set_list(std::move(sets));
    auto known = std::make_shared<KnownSets>();
    known->owner = p->sets;
    known->facts.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) known->facts.insert((*p->sets)[i].get(), facts[i]);
    // The list's first ordering would otherwise sort every set's paths on
    // the GUI thread.
    known->base_rank = ranks_by_order(*p->sets, order.valid() ? order.get() : base_order(payload));
    {
        // The order a new result shows first, by default.
        BaseOrderMemo memo;
        memo.adopt(p->sets, known);
        known->space_order = order_sets(p->sets, p->sets, SORT_SPACE, memo);
    }
    p->counted = count_reclaimable(*p->sets, false, known.get());
    p->related = make_set_list(related_among(*p->sets));
    if (ai_sets) p->ai_sets = make_set_list(ai_sets_among(*p->sets, *ai_sets));
    if (records.valid()) {
        records.get();
    } else {
        take_records(*p, worker);
        folder_rank = folder_ranks_of(std::span(payload));
    }
    // A switch to the folder order then finds them made.
    known->folder_rank = std::move(folder_rank);
    p->known = std::move(known);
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
