#pragma once
// AI discovery: photos that look alike to the image-embedding model although
// their perceptual hashes differ (edited, recoloured or re-framed copies).
// Two users of one embedding pool and one clustering (_cnn_cosine_groups):
//
// - the scan's pass, _ai_discover, between the audio/document passes and
//   the video trim pass: new sets among files in no set yet, edited copies
//   attached to existing sets, and pair cosines for the deep checks;
// - AIDiscoverWorker, on the user's request after a scan: new sets among
//   the files the window says are not covered.
//
//     auto* w = new AIDiscoverWorker(infos, covered, window);
//     QObject::connect(w, &AIDiscoverWorker::done, window, &Window::on_ai_done);
//     w->start();
//     ...; w->abort();                   // any thread; no `done` after it
//
// Without the array facility or the model file both do nothing. Embeddings
// are computed in fresh worker processes ("cnn" tasks, deep_pool.h): a file
// or a model that crashes or hangs a worker breaks only that pool, and the
// pass goes on with the embeddings it has.
//
// Threads: records that the window may already hold are filled only through
// their set-once fields (cnn_emb, ai_attached; models.h).

#include "core/models.h"
#include "engine/deep/cnn_groups.h"
#include "pipeline/deep_pool.h"
#include "pipeline/active_pool.h"
#include "pipeline/result_type.h"

#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace plx_workers {

class ProcessPool;
class ScanWorker;

inline constexpr int AI_PROGRESS_EVERY = 25;       // results between progress reports
inline constexpr int AI_ATTACH_CANDIDATES = 3;     // best covered partners tried per photo
inline constexpr double AI_ATTACH_SCORE_MIN = 70.0;
inline constexpr double AI_ATTACH_SCORE_SLACK = 20.0;   // below the scan's strength
inline constexpr std::size_t AI_INSET_MIN = 2;
inline constexpr std::size_t AI_INSET_MAX = 64;
inline constexpr float AI_INSET_COSINE = 0.9f;

// What AI discovery uses of the rest of the program; each empty member
// takes the program's own.
struct AiSeams {
    std::function<bool()> available;                        // HAS_ARRAYS and _cnn_model_path()
    DeepPoolFactory make_pool;                              // "cnn" tasks in fresh processes
    std::function<void(const plx_models::PhotoList&)> save;  // save_deep_results_async
};
AiSeams ai_with_defaults(AiSeams seams);

// The caps in force: USER_AI_MAX when above 0, else the built-in value.
// No other setting lifts them.
long long ai_photo_cap();
long long ai_match_cap();

// A record the image model can take: a still image or RAW file by its
// extension, not a video. Audio files and documents are never sent.
bool is_ai_photo(const plx_models::PhotoInfo& p);

// Byte-identical copies among the photos needing an embedding, by (size,
// whole pHash list, whole dHash list): the first photo of each key and every
// photo without a pHash list is a representative; the later ones of a key
// are its copies, embedded never and given the representative's vector.
struct DupReps {
    plx_models::PhotoList reps;                                            // in list order
    std::vector<std::pair<plx_models::PhotoPtr, plx_models::PhotoList>> copies;   // by representative, first met
};
DupReps _exact_dup_reps(const plx_models::PhotoList& need);

// Gives each copy its representative's embedding where it has one.
void share_embeddings(const DupReps& reps);

// How the embedding pool reports and is stopped.
struct EmbedControl {
    std::function<bool()> stop;                                  // before each result; true: abort
    std::function<void(std::int64_t done, std::int64_t total)> on_result;
    std::function<void(const QString& error)> on_failed;         // a task that failed in its worker
    std::function<void(std::shared_ptr<ProcessPool>)> publish;   // the pool while it runs, then null
};

// Embeds `photos` in a pool of max(2, min(adaptive_worker_count(), photos,
// max(2, processors − 1))) processes, storing each embedding that comes back
// in the photo's cnn_emb. A broken pool is logged and the photos it left are
// passed over. False when stopped (the queued tasks are cancelled).
bool run_embedding_pool(const plx_models::PhotoList& photos, const AiSeams& seams, const EmbedControl& control);

// The scan's pass. Appends new sets to `groups`, attaches edited copies to
// the plain sets of `groups`, adds their paths to `covered`; sets the
// worker's ai_new_sets, ai_attached and _ai_pair_cos and emits its status
// lines. Nothing at all without the model; a failure is logged and the scan
// goes on with what the pass did so far.
void _ai_discover(ScanWorker& w, const plx_models::PhotoList& infos, plx_models::ScanResult& groups,
                  QSet<QString>& covered);

// Embeds what the window's records lack and reports new sets among the
// paths not covered.
class AIDiscoverWorker : public QThread {
    Q_OBJECT

public:
    AIDiscoverWorker(plx_models::PhotoList infos, QSet<QString> covered_paths, QObject* parent = nullptr,
                     AiSeams seams = {});
    ~AIDiscoverWorker() override;

    void abort() { abort_.store(true); }   // any thread
    bool aborted() const { return abort_.load(); }

    // Photos sent for embedding, and how many of them got none; 0 until the
    // embedding step ends.
    std::int64_t embed_tried() const { return embed_tried_.load(); }
    std::int64_t embed_failed() const { return embed_failed_.load(); }

    // The pool running now, for the window to kill on exit; any thread.
    std::shared_ptr<ProcessPool> _active_executor() const;
    void kill_active_executor();

signals:
    void progress(const QString& text);
    void counted(qint64 done, qint64 total);
    void done(const plx_models::ScanResult& sets);

protected:
    void run() override;

private:
    void discover();

    plx_models::PhotoList infos_;
    QSet<QString> covered_;
    AiSeams seams_;
    std::atomic_bool abort_{false};
    std::atomic<std::int64_t> embed_tried_{0};
    std::atomic<std::int64_t> embed_failed_{0};
    ActivePool active_pool_;
};

}  // namespace plx_workers
