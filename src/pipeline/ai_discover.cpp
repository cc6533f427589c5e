/*
 * Finds look-alike photos by comparing image embeddings, either inside a scan or in a thread of
 * its own. Both paths pick the photos the model can take, give up above a cap, have
 * run_embedding_pool fill in missing vectors, save them and cluster with _cnn_cosine_groups. The
 * scan's path then covers the new sets, attaches edited copies and records in-set cosines, in that
 * order, since attaching reads the covered paths and the pair map. Vectors travel in the shared
 * photo records, so a photo whose task failed just stays out of the comparison.
 */
#include "pipeline/ai_discover.h"

#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/crash_report.h"
#include "core/file_identity.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/path_text.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/deep/deep_score.h"
#include "i18n/i18n.h"
#include "pipeline/deep_judge.h"
#include "pipeline/pool_run.h"
#include "pipeline/process_pool.h"
#include "pipeline/scan_worker.h"
#include "store/deep_save.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace plx_workers {

using plx_i18n::group_num;
using plx_i18n::tr;
using plx_i18n::tr_n;
using plx_models::FloatVec;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

constexpr std::chrono::milliseconds POOL_WAIT{120};   // also the pause nap

bool has_embedding(const plx_models::PhotoInfo& p) { return !p.cnn_emb().empty(); }

// The user's value replaces the built-in one in both directions, so it can lower a cap as well as
// raise it.
long long cap_or(long long builtin) {
    const long long user = plx_const::USER_AI_MAX.load();
    return user > 0 ? user : builtin;
}

struct DupKey {
    std::int64_t size;
    plx_models::HashList phash, dhash;
    friend bool operator==(const DupKey&, const DupKey&) = default;
};

struct DupKeyHash {
    std::size_t operator()(const DupKey& k) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(k.size);
        const auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        // The length marks where one list ends: pHash {1,2} with dHash {3} and pHash {1} with
        // dHash {2,3} would otherwise mix the same values.
        mix(k.phash.size());
        for (const auto v : k.phash) mix(v);
        for (const auto v : k.dhash) mix(v);
        return h;
    }
};

// Keeps the list order, which later decides the order in which photos are attached. Entries must
// not be null; the callers filter those out first.
PhotoList with_embedding(const PhotoList& photos) {
    PhotoList out;
    for (const PhotoPtr& p : photos)
        if (has_embedding(*p)) out.push_back(p);
    return out;
}

// Saving is optional to the pass: the vectors are already in the records, so a failed save is
// swallowed and grouping goes on.
void save_quietly(const AiSeams& seams, const PhotoList& need) {
    const PhotoList embedded = with_embedding(need);
    if (embedded.empty()) return;
    try {
        seams.save(embedded);
    } catch (...) {
    }
}

// ---- The scan's pass, step by step ------------------------------------------------------

// Every member but the first of each set whose sizes imply identical bytes.
QSet<QString> clone_skip(const ScanResult& groups) {
    // The first member still stands for its set in the comparison, so a set of three identical
    // files leaves out two paths and costs at most one embedding.
    QSet<QString> out;
    for (const PhotoSet& g : groups)
        if (g.size() > 1 && _sizes_imply_identical(g))
            for (std::size_t i = 1; i < g.size(); ++i) out.insert(g[i]->path);
    return out;
}

// Edited copies: each photo still uncovered tries its best covered partners
// of the pair map (at most AI_ATTACH_CANDIDATES, by cosine) and joins the
// plain set of the first whose unified score reaches the floor. Sets grown
// here anchor nobody else, so the partners come from the sets as they were.
int attach_edited_copies(ScanWorker& w, const PhotoList& embedded, ScanResult& groups, QSet<QString>& covered) {
    // Indexes stay valid because this function adds members to sets but no sets to the list. A
    // path found in several plain sets keeps the first one.
    QHash<QString, std::pair<std::size_t, PhotoPtr>> anchor;   // path → first plain set, first record
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].is_related) continue;
        for (const PhotoPtr& m : groups[i])
            if (m && !anchor.contains(m->path)) anchor.insert(m->path, {i, m});
    }
    QHash<QString, std::vector<std::pair<float, QString>>> candidates;   // uncovered path → (cosine, covered path)
    for (auto it = w._ai_pair_cos.constBegin(); it != w._ai_pair_cos.constEnd(); ++it) {
        const auto& [a, b] = it.key();
        const bool ca = covered.contains(a), cb = covered.contains(b);
        // Only a pair with exactly one covered side can attach something; two covered or two
        // uncovered photos are passed over.
        if (ca == cb) continue;
        const QString& in = ca ? a : b;
        // A covered path may lie in no plain set, for instance only in a related one, and then
        // there is nothing to join.
        if (anchor.contains(in)) candidates[ca ? b : a].emplace_back(it.value(), in);
    }
    if (candidates.isEmpty()) return 0;

    // The floor follows the scan's strength but never drops below the minimum: a strength of 95
    // gives max(70, 75) = 75, while 85 gives max(70, 65) = 70.
    const double floor =
        std::max(AI_ATTACH_SCORE_MIN, double(w.config().options.sim_percent) - AI_ATTACH_SCORE_SLACK);
    int attached = 0;
    // The pair map keeps no order: photos go in the order they were embedded,
    // so a grown set lists its new members the same way on every run.
    for (const PhotoPtr& p : embedded) {
        auto it = candidates.find(p->path);
        // The covered test is repeated here because a second record with the same path must not
        // join after the first one did.
        if (it == candidates.end() || covered.contains(p->path)) continue;
        auto& mine = it.value();
        const std::size_t n = std::min<std::size_t>(mine.size(), AI_ATTACH_CANDIDATES);
        // Only the best n entries need sorting. Equal cosines are ordered by path, the greater
        // first, so the choice does not depend on the hash map's order.
        std::partial_sort(mine.begin(), mine.begin() + std::ptrdiff_t(n), mine.end(),
                          [](const auto& x, const auto& y) { return x.first != y.first ? x.first > y.first : x.second > y.second; });
        for (std::size_t i = 0; i < n; ++i) {
            const auto& [set_at, record] = anchor.value(mine[i].second);
            // The cosine only ranks the partners; the unified score decides. A partner below the
            // floor is skipped and the next one tried, so a photo joins one set at most.
            if (plx_hashing::_unified_score(*p, *record) < floor) continue;
            groups[set_at].members.push_back(p);
            covered.insert(p->path);
            p->set_ai_attached();
            ++attached;
            break;
        }
    }
    return attached;
}

// The cosines of small plain sets' members, for the deep checks' benefit of the doubt.
void in_set_cosines(const ScanResult& groups, plx_hashing::PairCosineMap& pair_cos) {
    std::vector<std::pair<const QString*, FloatVec>> held;
    for (const PhotoSet& g : groups) {
        // The upper bound limits the pairwise work, which grows with the square of the set: 64
        // members already make 2016 pairs.
        if (g.is_related || g.size() < AI_INSET_MIN || g.size() > AI_INSET_MAX) continue;
        held.clear();
        for (const PhotoPtr& m : g)
            if (FloatVec v = m->cnn_emb(); !v.empty()) held.emplace_back(&m->path, std::move(v));
        for (std::size_t i = 0; i < held.size(); ++i)
            for (std::size_t j = i + 1; j < held.size(); ++j) {
                // The same path listed twice is no pair, and vectors of different lengths cannot
                // be compared.
                if (*held[i].first == *held[j].first || held[i].second.size() != held[j].second.size()) continue;
                const double cos = plx_hashing::_embedding_similarity(held[i].second.span(), held[j].second.span());
                if (cos >= AI_INSET_COSINE)
                    pair_cos.insert(plx_hashing::pair_cosine_key(*held[i].first, *held[j].first), float(cos));
            }
    }
}

// Returning early leaves groups and covered untouched: over a cap, after a stop, or with fewer
// than two embedded photos. Past the clustering, each step adds to them directly.
void ai_pass(ScanWorker& w, const AiSeams& seams, const PhotoList& infos, ScanResult& groups, QSet<QString>& covered) {
    const QSet<QString> left_out = clone_skip(groups);
    PhotoList photos, need;
    for (const PhotoPtr& p : infos) {
        if (!p || !is_ai_photo(*p) || left_out.contains(p->path)) continue;
        photos.push_back(p);
        if (!has_embedding(*p)) need.push_back(p);
    }
    const auto n_photos = std::int64_t(photos.size());
    // Two limits apply: one on photos still to embed, one on photos to compare. When both are
    // exceeded, the message names the embedding cap.
    const bool over_need = std::int64_t(need.size()) > ai_photo_cap();
    if (over_need || n_photos > ai_match_cap()) {
        const long long cap = over_need ? ai_photo_cap() : ai_match_cap();
        emit w.status(tr_n("w_ai_skip_cap", n_photos, {{"n", group_num(n_photos)}, {"cap", group_num(cap)}}));
        return;
    }

    if (!need.empty()) {
        const auto total = std::int64_t(need.size());
        emit w.status(tr_n("w_ai_analyzing", total, {{"n", group_num(total)}}));
        EmbedControl c;
        c.stop = [&w] { return w._wait_while_paused(); };
        c.on_result = [&w](std::int64_t done, std::int64_t all) {
            // Status lines go out only at multiples of AI_PROGRESS_EVERY: with 60 photos at 25 and
            // 50, and none for the last result.
            if (done % AI_PROGRESS_EVERY == 0)
                emit w.status(tr_n("w_ai_prog", done, {{"n", group_num(done)}, {"total", group_num(all)}}));
        };
        c.publish = [&w](std::shared_ptr<ProcessPool> pool) { w.set_active_executor(std::move(pool)); };
        // A stop also skips the save; vectors that already arrived stay in the records.
        if (!run_embedding_pool(need, seams, c)) return;
        save_quietly(seams, need);
    }

    // Given a value only now, so a pass that was over the cap or stopped while embedding leaves it
    // as it was, while one that finds nothing leaves an empty list.
    w.ai_new_sets.emplace();
    const PhotoList embedded = with_embedding(photos);
    if (embedded.size() < 2) return;

    emit w.status(tr_n("w_ai_comparing", std::int64_t(embedded.size()), {{"n", group_num(embedded.size())}}));
    // Emptied first, because attaching below treats whatever the map holds as cosines of this
    // pass.
    w._ai_pair_cos = {};
    std::vector<PhotoList> found =
        plx_hashing::_cnn_cosine_groups(embedded, &covered, [&w] { return w._abort_or_wait(); }, &w._ai_pair_cos);
    // An aborted clustering may be incomplete, so its sets are dropped before any reach groups.
    if (w._abort()) return;
    for (PhotoList& set : found) {
        // The paths are collected before the set is moved into groups. Covering them here makes
        // the new sets possible anchors for the edited copies below.
        QSet<QString> paths;
        for (const PhotoPtr& p : set) paths.insert(p->path);
        covered.unite(paths);
        w.ai_new_sets->push_back(std::move(paths));
        groups.push_back(PhotoSet::plain(std::move(set)));
    }
    if (!found.empty()) emit w.status(tr("w_ai_found").replace(QLatin1String("{n}"), group_num(found.size())));

    w.ai_attached = attach_edited_copies(w, embedded, groups, covered);
    // Runs after attaching, so newly joined members are paired too. The cosines are an extra for
    // later checks, and a failure here keeps the sets already made.
    if (plx_const::capabilities().HAS_ARRAYS) {
        try {
            in_set_cosines(groups, w._ai_pair_cos);
        } catch (...) {
        }
    }
    if (w.ai_attached > 0)
        emit w.status(tr("w_ai_attached").replace(QLatin1String("{n}"), group_num(w.ai_attached)));
}

}  // namespace

// Fills only the empty members, so a caller can replace one and keep the defaults for the others.
AiSeams ai_with_defaults(AiSeams seams) {
    if (!seams.available)
        seams.available = [] {
            return plx_const::capabilities().HAS_ARRAYS && !plx_hashing::_cnn_model_path().isEmpty();
        };
    if (!seams.make_pool) seams.make_pool = [](int workers) { return make_deep_process_pool(workers, POOL_TASK_CNN); };
    if (!seams.save) seams.save = [](const PhotoList& records) { plx_persist::save_deep_results_async(records); };
    return seams;
}

// Both caps read the same user setting: a value of 500 limits the photos to embed and the photos
// to compare alike.
long long ai_photo_cap() { return cap_or(plx_hashing::AI_MAX_PHOTOS); }
long long ai_match_cap() { return cap_or(plx_hashing::AI_MATCH_MAX); }

// The video test comes first, so an extension that also appears in the image lists still counts as
// video.
bool is_ai_photo(const plx_models::PhotoInfo& p) {
    // A member key ends with the member's name, so its extension is the member's.
    if (plx_const::_is_video(p.path)) return false;
    const QString ext = plx_const::lower_ext(p.path);
    return plx_const::IMAGE_EXTS().contains(ext) || plx_const::RAW_EXTS().contains(ext);
}

// For A, B, a copy of A, and C without a pHash list, reps becomes A, B, C and copies holds only A
// with its one copy.
DupReps _exact_dup_reps(const PhotoList& need) {
    DupReps out;
    std::unordered_map<DupKey, std::size_t, DupKeyHash> slot;   // key → index in out.copies
    for (const PhotoPtr& p : need) {
        if (!p) continue;
        // Without a pHash list, size alone would be the evidence of equality, so such a photo is
        // embedded on its own.
        if (p->phash_ints.empty()) {
            out.reps.push_back(p);
            continue;
        }
        // The stored number is the position the new entry is about to take in copies; for a known
        // key, try_emplace leaves the old position in place.
        auto [it, fresh] = slot.try_emplace(DupKey{p->size, p->phash_ints, p->dhash_ints}, out.copies.size());
        if (fresh) {
            out.reps.push_back(p);
            out.copies.emplace_back(p, PhotoList{});
        } else {
            out.copies[it->second].second.push_back(p);
        }
    }
    // Must wait until the loop is over, since erasing shifts the entries that slot points to by
    // index.
    std::erase_if(out.copies, [](const auto& entry) { return entry.second.empty(); });
    return out;
}

void share_embeddings(const DupReps& reps) {
    for (const auto& [rep, copies] : reps.copies) {
        const FloatVec v = rep->cnn_emb();
        // If the representative got no vector, its copies stay without one too.
        if (v.empty()) continue;
        for (const PhotoPtr& c : copies) c->set_cnn_emb(v);
    }
}

// Returns true after a pool failure as well, so callers must check the records for missing
// embeddings rather than rely on the result.
bool run_embedding_pool(const PhotoList& photos, const AiSeams& seams, const EmbedControl& c) {
    RecordsByPath by_path;
    QStringList paths;
    for (const PhotoPtr& p : photos)
        if (!by_path.contains(p->path)) {
            by_path.insert(p->path, p);
            paths << p->path;
        }
    PoolRun<DeepOutcome> run;
    run.total = std::int64_t(paths.size());
    run.wait_step = POOL_WAIT;
    run.should_stop = [&c] { return c.stop && c.stop(); };
    bool died = false;
    run.on_outcome = [&](DeepOutcome& o) {
        fill_deep_fields(by_path, o);
        // A broken pool can report many outcomes; the first one is logged and the rest stay quiet.
        // They also bypass on_failed, which is for single tasks that failed.
        if (o.broken) {
            if (!died) PLX_WARNING("[ai] embed pool died — continuing with partial embeddings: %1", o.error);
            died = true;
        } else if (!o.analysis && c.on_failed) {
            c.on_failed(o.error);
        }
    };
    run.progress_every = 1;
    run.on_progress = [&](std::int64_t handled) {
        if (c.on_result) c.on_result(handled, run.total);
    };
    // No pool is started for an empty list, but a stop request still has to reach the caller.
    if (run.total == 0) return !run.should_stop();
    try {
        std::unique_ptr<DeepPool> pool = seams.make_pool(deep_worker_count(run.total));
        // Published before the tasks are queued, so another thread can already reach the pool
        // while they are being submitted.
        if (c.publish) c.publish(pool->process_pool());
        // Declared after the pool, so it is destroyed first: the published pointer is withdrawn
        // before the pool goes, on a normal return, a stop or an exception.
        const struct Unpublish {
            const EmbedControl& c;
            ~Unpublish() {
                if (c.publish) c.publish(nullptr);
            }
        } unpublish{c};
        for (const QString& path : paths) pool->submit(path);
        if (!run_pool(*pool, run)) return false;
    } catch (...) {
        // An exception is treated like a broken pool: what has arrived is kept, and only a stop
        // request makes the result false.
        PLX_EXCEPTION("[ai] embed pool died — continuing with partial embeddings");
    }
    return !run.should_stop();
}

void _ai_discover(ScanWorker& w, const PhotoList& infos, ScanResult& groups, QSet<QString>& covered) {
    try {
        const AiSeams seams = ai_with_defaults(w._ai_seams());
        if (!seams.available()) {
            PLX_INFO("[ai] no image model — AI similar pass skipped");
            return;
        }
        ai_pass(w, seams, infos, groups, covered);
    } catch (...) {
        PLX_EXCEPTION("AI similar pass failed (see trace)");
    }
}

// ---- AIDiscoverWorker --------------------------------------------------------------------

AIDiscoverWorker::AIDiscoverWorker(PhotoList infos, QSet<QString> covered_paths, QObject* parent, AiSeams seams)
    : QThread(parent), infos_(std::move(infos)), covered_(std::move(covered_paths)), seams_(ai_with_defaults(std::move(seams))) {
    // The done signal carries this type to a receiver in another thread, and a queued connection
    // needs it registered.
    qRegisterMetaType<plx_models::ScanResult>();
}

AIDiscoverWorker::~AIDiscoverWorker() = default;

std::shared_ptr<ProcessPool> AIDiscoverWorker::_active_executor() const { return active_pool_.get(); }

// Does not set the abort flag; a caller that also wants the thread to finish without done must
// call abort.
void AIDiscoverWorker::kill_active_executor() { active_pool_.kill(); }

void AIDiscoverWorker::run() {
    plx_log::guard_thread([this] { discover(); });
}

// Ends with one done signal, empty when there is no model or a cap is exceeded; after an abort it
// returns without one.
void AIDiscoverWorker::discover() {
    if (!seams_.available()) {
        emit done({});
        return;
    }
    PhotoList photos, need;
    for (const PhotoPtr& p : infos_) {
        if (!p || !is_ai_photo(*p)) continue;
        photos.push_back(p);
        if (!has_embedding(*p)) need.push_back(p);
    }
    const auto n_photos = std::int64_t(photos.size());
    if (std::int64_t(need.size()) > ai_photo_cap() || n_photos > ai_match_cap()) {
        emit progress(tr_n("w_ai_cap", n_photos, {{"n", group_num(n_photos)}}));
        emit done({});
        return;
    }

    if (!need.empty()) {
        // Only representatives are embedded and counted: 100 photos of which 30 are copies give a
        // total of 70.
        const DupReps reps = _exact_dup_reps(need);
        const auto total = std::int64_t(reps.reps.size());
        if (total > 0 && total < std::int64_t(need.size()))
            PLX_INFO("[ai] exact-dup dedup: %1 photos → %2 embeds (%3 copies reused)", std::int64_t(need.size()), total,
                     std::int64_t(need.size()) - total);
        emit progress(tr_n("w_ai_embed_n", total, {{"n", group_num(total)}}));
        emit counted(0, total);
        EmbedControl c;
        c.stop = [this] { return abort_.load(); };
        c.on_result = [this](std::int64_t done, std::int64_t all) {
            if (done % AI_PROGRESS_EVERY != 0) return;
            emit progress(tr_n("w_ai_embed_prog", done, {{"n", group_num(done)}, {"total", group_num(all)}}));
            emit counted(done, all);
        };
        c.on_failed = [](const QString& error) { PLX_DEBUG("[ai] embed failed: %1", error); };
        c.publish = [this](std::shared_ptr<ProcessPool> pool) { active_pool_.set(std::move(pool)); };
        if (!run_embedding_pool(reps.reps, seams_, c)) return;
        // Stored only when the embedding step was not stopped. Both numbers count representatives,
        // so a failed one with five copies adds one, not six.
        embed_tried_.store(total);
        embed_failed_.store(std::int64_t(std::count_if(reps.reps.begin(), reps.reps.end(),
                                                       [](const PhotoPtr& p) { return !has_embedding(*p); })));
        // Sharing comes before saving, because the save goes through the full list and so stores
        // the copies' vectors as well.
        share_embeddings(reps);
        save_quietly(seams_, need);
    }
    if (abort_.load()) return;

    const PhotoList embedded = with_embedding(photos);
    emit progress(tr_n("w_ai_compare_n", std::int64_t(embedded.size()), {{"n", group_num(embedded.size())}}));
    // The comparison has no count to report, so the numbers of the embedding step are reset.
    emit counted(0, 0);
    std::vector<PhotoList> found = plx_hashing::_cnn_cosine_groups(embedded, &covered_, [this] { return abort_.load(); });
    // Clustering may have been cut short by the abort, so its sets are discarded instead of being
    // sent.
    if (abort_.load()) return;
    ScanResult sets;
    sets.reserve(found.size());
    for (PhotoList& s : found) sets.push_back(PhotoSet::plain(std::move(s)));
    emit done(sets);
}

}  // namespace plx_workers
