#pragma once
// A scan's result made ready to enter the set model: the payload as shared
// sets, what the arrival derives from them (related groups, AI sets, the
// reclaimable count, the extra files) and the worker's records and digests.
//
// The arrival makes it on the thread that emits the worker's `done` (the
// worker's own in the program), before the signal reaches the GUI thread,
// so that `done` there only swaps lists in; it makes it on the GUI thread
// when none was made. Making one reads the payload, the worker's lists and
// the records' plain fields, and writes nothing shared.

#include "core/models.h"
#include "ui/results/result_model.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace plx_workers {
class ScanWorker;
}

namespace plx_ui {

struct PreparedResult {
    // The worker whose result this is; compared, never dereferenced later.
    const plx_workers::ScanWorker* worker = nullptr;
    SetListPtr sets = empty_set_list();
    SetListPtr related = empty_set_list();
    // The sets the AI pass found, when it ran.
    std::optional<SetListPtr> ai_sets;
    Reclaimable counted;   // count_reclaimable(sets)
    // The facts of every set, for later counts over lists of them.
    std::shared_ptr<const KnownSets> known;
    std::int64_t extra_files = 0;
    // Null when the worker's lists could not be read; records_error says why.
    std::shared_ptr<const plx_models::PhotoList> infos;
    std::shared_ptr<const ResultModel::DigestList> md5;
    bool exact = true;
    bool similar = true;
    QString records_error;

    // Whether this was made from `payload` of `worker`: the same worker and
    // the same number of sets with the same records at the ends and in the
    // middle (a payload reaches the GUI thread as a copy of the one emitted).
    bool made_from(const plx_models::ScanResult& payload, const plx_workers::ScanWorker* worker) const;
};
using PreparedPtr = std::shared_ptr<const PreparedResult>;

// Makes the prepared result of `payload`; `worker` may be null (no records).
PreparedPtr prepare_result(const plx_models::ScanResult& payload, const plx_workers::ScanWorker* worker);

// The last prepared result, handed from the thread that made it to the GUI
// thread. Any thread.
class PreparedInbox {
public:
    void put(PreparedPtr prepared);
    // The held result, leaving the inbox empty.
    PreparedPtr take();

private:
    std::mutex mutex_;
    PreparedPtr held_;
};

}  // namespace plx_ui
