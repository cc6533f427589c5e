#pragma once
// The deep analysis in worker processes, as the scan's deep refine and the
// deep-analysis worker run it: the "deep" task of the pool's serve loop
// (_deep_analyze_one_path of one path), its result on the wire, filling the
// empty deep fields of a record from it, and the pool seen through a small
// interface that tests replace.
//
// A file that kills its worker process breaks that pool and takes no other
// process with it: the outstanding tasks come back broken and are passed
// over, and judging goes on with what was filled.

#include "core/models.h"
#include "engine/deep/deep_analysis.h"

#include <QCborValue>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plx_workers {

class ProcessPool;

inline constexpr char POOL_TASK_DEEP[] = "deep";
// The network embedding of one path alone (_cnn_embed_path), answered as a
// deep result whose other values are null.
inline constexpr char POOL_TASK_CNN[] = "cnn";
inline constexpr char NULL_POOL_ERROR[] = "_NullPool cannot run work";
// Lengths a decoded result may carry; anything longer is refused.
inline constexpr int DEEP_VECTOR_MAX = 4096;

// ---- The task and its result on the wire --------------------------------------------

// Path (text), then SSH, MRCH, PBHF, rich embedding, FFT and CNN embedding,
// each null when empty: hashes as 8-byte big-endian strings (MRCH one string
// of 24), the rich embedding as 8-byte big-endian doubles, the CNN embedding
// as 4-byte big-endian floats.
QCborValue deep_result_to_cbor(const plx_hashing::DeepAnalysis& result);
// Untrusted input: any value of the wrong type or length refuses the whole result.
std::optional<plx_hashing::DeepAnalysis> deep_result_from_cbor(const QCborValue& value);
// The worker side: a path in, its result out. The argument is the path (a
// text), or an array of the path and false for a record that needs no FFT
// hash. Throws std::invalid_argument for anything else, which the serve loop
// answers as a failed task.
QCborValue deep_task(const QCborValue& args);
// The same for the "cnn" task.
QCborValue cnn_task(const QCborValue& args);

// Fills each deep field of `record` that is still empty from `result`;
// the number of fields filled. Safe while other threads read the record.
int fill_deep_fields(plx_models::PhotoInfo& record, const plx_hashing::DeepAnalysis& result);

// max(2, min(adaptive_worker_count(), max(jobs, 1), max(2, processors − 1))),
// with 4 processors when the count is unknown.
int deep_worker_count(std::int64_t jobs);

// ---- The pool ------------------------------------------------------------------------

struct DeepOutcome {
    QString path;
    std::optional<plx_hashing::DeepAnalysis> analysis;   // nothing: the task failed
    bool broken = false;                                  // the pool broke under it
    QString error;                                        // why it failed or broke, when known
};

using RecordsByPath = QHash<QString, plx_models::PhotoPtr>;
// fill_deep_fields of the record `outcome` names; nothing for a failed task
// or a path not in `records`.
void fill_deep_fields(const RecordsByPath& records, const DeepOutcome& outcome);

// One pool of deep-analysis tasks. The owning thread calls everything but
// kill(), which any thread may call.
class DeepPool {
public:
    virtual ~DeepPool() = default;
    // Queues one task; throws when this pool cannot run work.
    virtual void submit(const QString& path) = 0;
    // The same for a record that already has the FFT hash its analysis made:
    // the task leaves it out. A pool that cannot tell runs the whole task.
    virtual void submit_without_fft(const QString& path) { submit(path); }
    // Outcomes ready within `timeout` (all ready ones), in the order they came.
    virtual std::vector<DeepOutcome> wait(std::chrono::milliseconds timeout) = 0;
    virtual std::size_t outstanding() const = 0;
    // Drops the queued tasks and ends the processes.
    virtual void shutdown() = 0;
    virtual void kill() = 0;
    // The processes behind it, for the window to kill; none for a stand-in.
    virtual std::shared_ptr<ProcessPool> process_pool() const { return nullptr; }
};

// The pool for nothing to analyse: entering, leaving and shutting it down do
// nothing; submit throws std::runtime_error(NULL_POOL_ERROR).
class NullPool final : public DeepPool {
public:
    void submit(const QString& path) override;
    std::vector<DeepOutcome> wait(std::chrono::milliseconds) override { return {}; }
    std::size_t outstanding() const override { return 0; }
    void shutdown() override {}
    void kill() override {}
};

using DeepPoolFactory = std::function<std::unique_ptr<DeepPool>(int workers)>;
// Fresh worker processes of the program (ProcessPool) running the "deep"
// task, or `kind` (POOL_TASK_CNN), whose answers are deep results too.
std::unique_ptr<DeepPool> make_deep_process_pool(int workers, const char* kind = POOL_TASK_DEEP);

}  // namespace plx_workers
