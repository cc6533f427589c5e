#include "ui/review/prepared_result.h"

#include "pipeline/scan_worker.h"

namespace plx_ui {

using plx_models::ScanResult;

bool PreparedResult::made_from(const ScanResult& payload, const plx_workers::ScanWorker* from) const {
    if (from != worker || payload.size() != sets->size()) return false;
    if (payload.empty()) return true;
    for (const std::size_t i : {std::size_t(0), payload.size() / 2, payload.size() - 1})
        if (payload[i].members != (*sets)[i]->members) return false;
    return true;
}

PreparedPtr prepare_result(const ScanResult& payload, const plx_workers::ScanWorker* worker) {
    auto p = std::make_shared<PreparedResult>();
    p->worker = worker;
    p->sets = share_sets(payload);
    p->related = ResultModel::_related_of(p->sets);
    if (worker && worker->ai_new_sets) p->ai_sets = ResultModel::_ai_sets_of(p->sets, *worker->ai_new_sets);
    p->counted = count_reclaimable(p->sets);
    for (const SetPtr& set : *p->sets) p->extra_files += std::int64_t(set->size()) - 1;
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
