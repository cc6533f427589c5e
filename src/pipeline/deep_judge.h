#pragma once
// The deep judge: how the scan's deep refine and the deep-analysis worker test
// every plain duplicate set again, member against member, once deep
// signatures are filled. Both use everything here; they differ only in where
// the ORB retries come from (fetched ahead on "plx-orb" threads, or one after
// another) and in what they report.
//
//     DeepJudge judge(strength, ai_cos, has_opencv, orb_store, budget);
//     ByteDigests digests;                                   // private to one run
//     auto out = judge_sets(sets, judge, digests, abort, orb_source);
//     if (out) deliver(out->refined);                        // nothing: aborted
//
// Outcome of a set: it holds together (kept), falls into sound parts (each a
// plain set), keeps some member alone (the whole set as delivered becomes a
// related group labelled DEEP_UNSURE_LABEL), or holds nowhere (dropped) but
// where pairs that only look alike join its members, which then need a look
// as a related group too.
//
// Threads: all of it runs on the calling (worker) thread; only the ORB
// verification itself may run elsewhere (orb_prefetch.h). Records are read,
// never written. Nothing throws except bad_alloc and what a seam throws.

#include "core/models.h"
#include "engine/deep/cnn_groups.h"
#include "engine/orb/orb_verify.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plx_media {
class MediaSigStore;
}

namespace plx_const {
class UnionFind;
}

namespace plx_workers {

using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;

inline constexpr int DEEP_ORB_BUDGET = 200;   // ORB verifications per run
inline constexpr int ANCHOR_PROBES = 5;
inline constexpr float DEEP_AI_COSINE = 0.95f;

// True when every member has one byte size and none has an extension of
// _FIXED_SIZE_EXTS (sizes then imply nothing about content); false for an
// empty set and on any error.
bool _sizes_imply_identical(const PhotoSet& set);

// max(2, D div 2), D the Hamming distance of the strength.
int tight_bound(double strength);

// The run's byte-identity memo: path → MD5 of the whole file or member,
// computed once per file and only for members of equal size.
class ByteDigests {
public:
    // Both digests known and equal; false when either file cannot be read.
    bool same_bytes(const PhotoInfo& a, const PhotoInfo& b);
    // Files read so far (tests: a digest is made once per file).
    int files_read() const { return reads_; }

private:
    std::optional<QString> digest(const QString& path);
    QHash<QString, QString> memo_;
    int reads_ = 0;
};

// Ok: the pair is one picture. Alike: the pair looks alike (near-identical
// hashes, the unified score or the AI cosine accept it) and ORB can read
// both files: ORB tells whether it is one picture, and where ORB cannot tell
// the likeness stands; pictures ORB shows to differ only keep their set
// whole, unverified. Orb: below the strength, ORB may still show one
// picture. No: nothing holds.
struct PairVerdict {
    enum Kind { No, Ok, Orb, Alike };
    Kind kind = No;
    double score = 0.0;   // the unified score, for Orb
};

// What the judge computes with; tests replace the costly parts.
struct JudgeSeams {
    std::function<double(const PhotoInfo&, const PhotoInfo&)> score;   // _unified_score
    // _orb_judge_cached; the store may be null. Empty: orb_judge_with a memo
    // of the judge's own.
    std::function<plx_hashing::OrbVerdict(const QString&, const QString&, plx_media::MediaSigStore*)> orb_judge_cached;
};

// _orb_judge_cached taking each file's ORB features from `memo`, which the
// verifications of one run share (a file in several pairs is described once).
std::function<plx_hashing::OrbVerdict(const QString&, const QString&, plx_media::MediaSigStore*)> orb_judge_with(
    std::shared_ptr<plx_hashing::OrbFeatureMemo> memo);

class DeepJudge {
public:
    // `ai_cos` and `budget` must outlive the judge; `orb_store` may be null
    // (verdicts are then computed and not kept).
    DeepJudge(double strength, const plx_hashing::PairCosineMap& ai_cos, bool has_opencv,
              plx_media::MediaSigStore* orb_store, int& budget, JudgeSeams seams = {});

    // "ok", "alike" or "orb" with the unified score, or "no" (see deep_judge.cpp).
    PairVerdict pair_check(const PhotoInfo& a, const PhotoInfo& b) const;
    // Ok passes; Alike asks the cached ORB verdict and passes unless ORB
    // shows the pictures to differ (then `two_pictures`, when given, is set);
    // Orb asks it while the budget lasts, spending a unit, and passes on one
    // picture; otherwise false.
    bool pair_ok(const PhotoInfo& a, const PhotoInfo& b, bool* two_pictures = nullptr);
    // pair_check says Ok.
    bool cheap_ok(const PhotoInfo& a, const PhotoInfo& b) const { return pair_check(a, b).kind == PairVerdict::Ok; }

    int& budget() { return budget_; }
    plx_media::MediaSigStore* orb_store() const { return orb_store_; }
    const JudgeSeams& seams() const { return seams_; }

private:
    double strength_;
    int tight_;
    const plx_hashing::PairCosineMap& ai_cos_;
    bool has_opencv_;
    plx_media::MediaSigStore* orb_store_;
    int& budget_;
    JudgeSeams seams_;
};

using PairJudge = std::function<bool(const PhotoInfo&, const PhotoInfo&)>;

// Anchor mode over `members` (a set too large to judge pair by pair): up to
// `rounds` rounds, each keeping the members its anchor (the sharpest) or one
// of up to ANCHOR_PROBES probes accepts, plus byte-identity rescues. The
// strict judge serves the first two rounds while no part exists, the cheap one
// after. Parts in the order made; members in no part are left out.
std::vector<PhotoList> _anchor_mode_components(const PhotoList& members, const PairJudge& strict,
                                               ByteDigests& digests, const PairJudge& cheap, int rounds);

// Failed members byte-identical to a kept one of their size join kept; other
// failed members with byte twins form extra parts. Returns (kept, extra parts).
std::pair<PhotoList, std::vector<PhotoList>> _rescue_byte_identical(PhotoList kept, const PhotoList& failed,
                                                                    ByteDigests& digests);

// Joins each member alone in its component to the first member of its size
// with the same bytes, unless one of its size met before it is already joined
// with it.
void _union_byte_identical_strays(const PhotoSet& set, plx_const::UnionFind& parent, ByteDigests& digests);

// Appends the outcome of `set` judged into `parts` to `out` and returns the
// number of orphans (parts of one member); empty parts are ignored.
// `looks_alike`: pairs that look alike and that ORB showed to be two
// pictures join some parts; a set of orphans alone then needs a look instead
// of being dropped (sound parts stay sets of their own: such a pair is no
// copy).
int _emit_refined(const PhotoSet& set, const std::vector<PhotoList>& parts, ScanResult& out, bool looks_alike = false);

// The verdicts of the ORB retries, asked for in retry order.
class OrbVerdicts {
public:
    using Pair = std::pair<QString, QString>;
    virtual ~OrbVerdicts() = default;
    // May work ahead up to (not including) index + its window + 1.
    virtual void prefetch(std::size_t index) { (void)index; }
    virtual plx_hashing::OrbVerdict verdict(std::size_t index) = 0;
    // `settled(index)`: the pair no longer needs a verdict, and never will
    // again; work ahead leaves it out.
    virtual void pass_over(std::function<bool(std::size_t)> settled) { (void)settled; }
    virtual void close() {}
};
// Makes the verdict source of a run's retries, their pairs in retry order.
using OrbVerdictsFactory = std::function<std::unique_ptr<OrbVerdicts>(std::vector<OrbVerdicts::Pair> pairs)>;
// Each verdict asked of the judge's cached ORB verification, one after another.
OrbVerdictsFactory sequential_orb_verdicts(const DeepJudge& judge);

struct JudgeOutcome {
    ScanResult refined;   // kept and anchor-mode sets in set order, then the pairwise ones
    int orphans = 0;      // members left without a partner, over all sets
};

// How far judging has come: the sets gone through, then the ORB retries
// (their number known once every set was gone through; the pairs that look
// alike first, in set order and spending no budget, then the others by
// score), and the ORB
// budget spent so far, anchor mode's verifications included.
struct JudgeProgress {
    std::int64_t sets_done = 0, sets_total = 0;
    std::int64_t retries_done = 0, retries_total = 0;
    std::int64_t orb_spent = 0;
};
// Told after each set, after each ORB verification anchor mode spends budget
// on, when the retries begin and after each retry. It must be cheap.
using JudgeReport = std::function<void(const JudgeProgress&)>;

// Judges every set of `sets` in order. `abort` is polled before each set,
// before each first member of a pair and before each ORB retry (it may wait
// while paused); true ends the run with nothing.
std::optional<JudgeOutcome> judge_sets(const ScanResult& sets, DeepJudge& judge, ByteDigests& digests,
                                       const std::function<bool()>& abort, const OrbVerdictsFactory& orb_source,
                                       const JudgeReport& report = {});

}  // namespace plx_workers
