/*
 * Decides which members of each set really belong together and rebuilds the sets from the answers.
 * judge_sets passes related and identical sets through, splits large ones around anchor photos and
 * compares the members of the rest pair by pair. DeepJudge::pair_check settles a pair from the
 * stored signatures or leaves it to ORB. For the pairwise sets those open pairs are gathered over
 * all sets and sorted before any is asked, so the shared budget goes to the highest scores first.
 * _emit_refined then turns the parts of each set into plain sets, one related set or nothing.
 */
#include "pipeline/deep_judge.h"

#include "core/file_identity.h"
#include "core/kinds.h"
#include "core/union_find.h"
#include "engine/deep/deep_score.h"
#include "engine/media/media_pass.h"
#include "engine/orb/orb_cache.h"
#include "engine/orb/orb_verify.h"
#include "engine/match/similarity_pair.h"
#include "pipeline/pool_analysis.h"
#include "pipeline/scan_worker.h"

#include <algorithm>
#include <tuple>

namespace plx_workers {

namespace {

bool is_raw(const QString& path) { return plx_const::RAW_EXTS().contains(plx_media::lower_ext(path)); }

bool has_frames(const PhotoInfo& p) { return !p.video_temporal.empty(); }

// Members grouped by byte size, sizes in the order first met.
std::vector<std::pair<std::int64_t, PhotoList>> by_size(const PhotoList& members) {
    std::vector<std::pair<std::int64_t, PhotoList>> out;
    for (const plx_models::PhotoPtr& p : members) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == p->size; });
        if (it == out.end()) out.emplace_back(p->size, PhotoList{p});
        else it->second.push_back(p);
    }
    return out;
}

// Compares addresses, not paths, so the list must share its records with the caller's set.
bool holds(const PhotoList& list, const PhotoInfo* p) {
    return std::any_of(list.begin(), list.end(), [p](const plx_models::PhotoPtr& q) { return q.get() == p; });
}

}  // namespace

// A true answer lets a set through judge_sets unjudged and keeps its photos out of the deep
// analysis. One extension from _FIXED_SIZE_EXTS makes it false, since equal sizes then say nothing
// about the bytes. An exception also gives false, which sends the set to the full check.
bool _sizes_imply_identical(const PhotoSet& set) {
    try {
        if (set.empty()) return false;
        const std::int64_t size = set[0]->size;
        for (const plx_models::PhotoPtr& p : set) {
            if (p->size != size) return false;
            if (_FIXED_SIZE_EXTS().contains(plx_media::lower_ext(p->path))) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Half the normal distance, by integer division, but at least 2: a maximum of 9 gives 4, a maximum
// of 3 would give 1 and is raised to 2.
int tight_bound(double strength) { return std::max(2, plx_const::max_hamming_dist(strength) / 2); }

// ---- Byte identity ---------------------------------------------------------------

std::optional<QString> ByteDigests::digest(const QString& path) {
    if (auto it = memo_.constFind(path); it != memo_.constEnd()) return *it;
    ++reads_;
    std::optional<QString> md5 = plx_const::file_md5(path);
    // Only a digest that was obtained is kept. A file that could not be read is tried again the
    // next time, and each try adds to reads_.
    if (md5) memo_.insert(path, *md5);
    return md5;
}

bool ByteDigests::same_bytes(const PhotoInfo& a, const PhotoInfo& b) {
    try {
        const std::optional<QString> da = digest(a.path);
        if (!da) return false;
        const std::optional<QString> db = digest(b.path);
        return db && *da == *db;
    } catch (...) {
        return false;
    }
}

// ---- The judge -------------------------------------------------------------------

std::function<plx_hashing::OrbVerdict(const QString&, const QString&, plx_media::MediaSigStore*)> orb_judge_with(
    std::shared_ptr<plx_hashing::OrbFeatureMemo> memo) {
    // The function owns a share of the memo, so copies of it, such as the one SequentialOrb holds
    // through its seams, work on the same memo and keep it alive.
    return [memo = std::move(memo)](const QString& a, const QString& b, plx_media::MediaSigStore* store) {
        return plx_hashing::_orb_judge_cached(a, b, store, memo.get());
    };
}

DeepJudge::DeepJudge(double strength, const plx_hashing::PairCosineMap& ai_cos, bool has_opencv,
                     plx_media::MediaSigStore* orb_store, int& budget, JudgeSeams seams)
    : strength_(strength),
      tight_(tight_bound(strength)),
      ai_cos_(ai_cos),
      has_opencv_(has_opencv),
      orb_store_(orb_store),
      budget_(budget),
      seams_(std::move(seams)) {
    if (!seams_.score) seams_.score = [](const PhotoInfo& a, const PhotoInfo& b) { return plx_hashing::_unified_score(a, b); };
    if (!seams_.orb_judge_cached) seams_.orb_judge_cached = orb_judge_with(std::make_shared<plx_hashing::OrbFeatureMemo>());
}

// Goes from cheap tests to costly ones and stops at the first that settles the pair. It neither
// calls ORB nor spends budget; Alike and Orb leave that to the caller. A pair settled by its
// hashes carries score 0.0 because no score was worked out, and the sort in judge_sets ignores the
// score of such pairs.
PairVerdict DeepJudge::pair_check(const PhotoInfo& a, const PhotoInfo& b) const {
    // ORB cannot read RAW files or videos: such a pair would only spend budget.
    const bool orb_reads = has_opencv_ && !plx_const::_is_video(a.path) && !plx_const::_is_video(b.path) &&
                           !is_raw(a.path) && !is_raw(b.path);
    // Hashes, a score or a cosine say the pictures look alike, not that they
    // are one picture: frames of a video, a stereo pair or a render from the
    // mirrored side hash and score as close as copies. ORB tells them apart
    // where it can read both; elsewhere the likeness is all there is.
    const PairVerdict::Kind alike = orb_reads ? PairVerdict::Alike : PairVerdict::Ok;
    // Near-identical perceptual hashes settle a pair without the costlier terms.
    if (!a.phash_ints.empty() && !b.phash_ints.empty() && !a.dhash_ints.empty() && !b.dhash_ints.empty() &&
        _hash_is_informative(a.phash_ints.span()) && _hash_is_informative(b.phash_ints.span()) &&
        plx_const::_within(a.phash_ints.span(), b.phash_ints.span(), tight_) &&
        plx_const::_within(a.dhash_ints.span(), b.dhash_ints.span(), tight_ + 2))
        return {alike, 0.0};

    const double u = seams_.score(a, b);
    if (u >= strength_) return {alike, u};
    if (!ai_cos_.isEmpty()) {
        const auto it = ai_cos_.constFind(plx_hashing::pair_cosine_key(a.path, b.path));
        // A high cosine lowers the score needed but does not replace it: at strength 85 the pair
        // still needs 70 (65 raised to the floor), at strength 95 it needs 75.
        if (it != ai_cos_.constEnd() && *it >= DEEP_AI_COSINE && u >= std::max(70.0, strength_ - 20.0))
            return {alike, u};
    }
    // Matching frame signatures give Ok outright. The duration of both clips goes into the
    // comparison too.
    if (has_frames(a) && has_frames(b) &&
        plx_similarity::_video_temporal_match(a.video_temporal.span(), b.video_temporal.span(), a.video_secs,
                                              b.video_secs))
        return {PairVerdict::Ok, u};
    // The doubtful band below the strength: at 85 it starts at 60 (55 raised to the floor), at 95
    // it starts at 65. Below it, or where ORB cannot read both files, the answer is No.
    if (u >= std::max(60.0, strength_ - 30.0) && orb_reads) return {PairVerdict::Orb, u};
    return {PairVerdict::No, u};
}

// Settles one pair at once, for anchor mode. The two open kinds differ in what ORB must say: an
// Alike pair stands unless ORB finds two different pictures, and costs no budget; an Orb pair
// fails unless ORB confirms it, and costs one. two_pictures is written only when ORB splits an
// Alike pair, so the caller must set it to false beforehand.
bool DeepJudge::pair_ok(const PhotoInfo& a, const PhotoInfo& b, bool* two_pictures) {
    const PairVerdict v = pair_check(a, b);
    if (v.kind == PairVerdict::Ok) return true;
    if (v.kind == PairVerdict::Alike) {
        if (seams_.orb_judge_cached(a.path, b.path, orb_store_) != plx_hashing::OrbVerdict::Different) return true;
        if (two_pictures) *two_pictures = true;
        return false;
    }
    if (v.kind != PairVerdict::Orb || budget_ <= 0) return false;
    // Taken before the call, so a verdict that ends in an exception has still been paid for.
    --budget_;
    return bool(seams_.orb_judge_cached(a.path, b.path, orb_store_));
}

// ---- Anchor mode and the rescues -------------------------------------------------

std::pair<PhotoList, std::vector<PhotoList>> _rescue_byte_identical(PhotoList kept, const PhotoList& failed,
                                                                    ByteDigests& digests) {
    std::vector<PhotoList> extra;
    if (failed.empty()) return {std::move(kept), std::move(extra)};
    // Taken before kept grows in the loop. Twins added later need not be in it, because they have
    // the same bytes as a member that already is.
    const auto kept_by_size = by_size(kept);
    for (auto& [size, members] : by_size(failed)) {
        const PhotoList* same_size = nullptr;
        for (const auto& e : kept_by_size)
            if (e.first == size) same_size = &e.second;
        PhotoList rest;
        for (const plx_models::PhotoPtr& f : members) {
            // Files are hashed only against kept ones of the same size; a failed file whose size
            // is not among the kept is not read here at all.
            const bool twin_kept = same_size && std::any_of(same_size->begin(), same_size->end(),
                                                            [&](const auto& k) { return digests.same_bytes(*f, *k); });
            if (twin_kept) kept.push_back(f);
            else rest.push_back(f);
        }
        // Each pass takes the first file and everything with its bytes out of rest, so the loop
        // ends. For A, B, A2 with A2 a copy of A, the first pass yields the part {A, A2} and the
        // second finds B alone; B joins no part and stays with the failed.
        while (!rest.empty()) {
            const plx_models::PhotoPtr first = rest.front();
            PhotoList part{first}, others;
            for (std::size_t i = 1; i < rest.size(); ++i)
                (digests.same_bytes(*first, *rest[i]) ? part : others).push_back(rest[i]);
            if (part.size() > 1) extra.push_back(std::move(part));
            rest = std::move(others);
        }
    }
    return {std::move(kept), std::move(extra)};
}

// Avoids comparing every pair of a large set. Each round picks an anchor, gathers what matches it
// and puts the remainder back in the pool. The anchor leaves the pool even if nothing matched, so
// the pool shrinks every round. Members in no part when the rounds run out are not returned;
// judge_sets adds them as single parts.
std::vector<PhotoList> _anchor_mode_components(const PhotoList& members, const PairJudge& strict,
                                               ByteDigests& digests, const PairJudge& cheap, int rounds) {
    std::vector<PhotoList> parts;
    PhotoList pool = members;
    for (int round = 0; round < rounds; ++round) {
        if (pool.size() < 2) break;
        // The strict judge, which may spend ORB budget, serves the first two rounds at most and
        // stops as soon as a part has been found.
        const PairJudge& judge = (parts.empty() && round < 2) ? strict : cheap;
        std::size_t at = 0;
        // The sharpest photo becomes the anchor. A missing sharpness counts as 0, and on a tie the
        // earlier photo stays.
        for (std::size_t i = 1; i < pool.size(); ++i)
            if (pool[i]->sharpness.value_or(0.0) > pool[at]->sharpness.value_or(0.0)) at = i;
        const plx_models::PhotoPtr anchor = pool[at];

        PhotoList kept{anchor}, failed;
        for (const plx_models::PhotoPtr& p : pool) {
            if (p == anchor) continue;
            (judge(*anchor, *p) ? kept : failed).push_back(p);
        }
        // A photo that misses the anchor may still match something the anchor accepted, so it gets
        // a second chance against the first few of those. kept[0] is the anchor, hence the offset
        // of one. The probes are a copy because kept grows inside the loop.
        if (!failed.empty() && kept.size() > 1) {
            const std::size_t probes = std::min<std::size_t>(kept.size() - 1, ANCHOR_PROBES);
            const PhotoList probe_list(kept.begin() + 1, kept.begin() + 1 + std::ptrdiff_t(probes));
            PhotoList still;
            for (const plx_models::PhotoPtr& f : failed) {
                const bool taken = std::any_of(probe_list.begin(), probe_list.end(),
                                               [&](const auto& probe) { return judge(*probe, *f); });
                (taken ? kept : still).push_back(f);
            }
            failed = std::move(still);
        }
        auto [rescued, extra] = _rescue_byte_identical(std::move(kept), failed, digests);
        // What the parts placed leaves the pool before the parts are moved
        // out: a member judged again in a later round would stand in two parts.
        PhotoList next;
        for (const plx_models::PhotoPtr& f : failed) {
            const bool placed = holds(rescued, f.get()) ||
                                std::any_of(extra.begin(), extra.end(), [&](const PhotoList& e) { return holds(e, f.get()); });
            if (!placed) next.push_back(f);
        }
        pool = std::move(next);
        // A part of one is an anchor that found no match, and it is dropped here.
        if (rescued.size() >= 2) parts.push_back(std::move(rescued));
        for (PhotoList& e : extra) parts.push_back(std::move(e));
    }
    return parts;
}

// Gives members that no verdict joined a last chance through their bytes. Digests are taken only
// for members of equal size: with sizes 5, 5 and 7, all strays, the third file is not read.
void _union_byte_identical_strays(const PhotoSet& set, plx_const::UnionFind& parent, ByteDigests& digests) {
    const auto n = std::uint32_t(set.size());
    std::vector<std::uint32_t> members_in(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) ++members_in[parent.find(i)];
    std::vector<std::uint32_t> strays;
    for (std::uint32_t i = 0; i < n; ++i)
        if (members_in[parent.find(i)] == 1) strays.push_back(i);
    for (const std::uint32_t i : strays) {
        for (std::uint32_t j = 0; j < n; ++j) {
            if (j == i || set[j]->size != set[i]->size) continue;
            // Stray i began alone, so sharing a root with j means an earlier stray has already
            // joined it by its bytes, and no further search is needed.
            if (parent.find(i) == parent.find(j)) break;
            if (digests.same_bytes(*set[i], *set[j])) {
                parent.unite(i, j);
                break;
            }
        }
    }
}

// Parts of 3 and 2 give two plain sets and return 0. Parts of 3 and 1 give one related set with
// all four members and return 1. Parts of 1, 1 and 1 return 3 and give no set, unless looks_alike
// holds them together as a related one. A single orphan thus stops the whole set from being split.
int _emit_refined(const PhotoSet& set, const std::vector<PhotoList>& parts, ScanResult& out, bool looks_alike) {
    int orphans = 0, kept = 0;
    for (const PhotoList& part : parts) {
        if (part.size() == 1) ++orphans;
        else if (part.size() >= 2) ++kept;
    }
    if (orphans == 0) {
        for (const PhotoList& part : parts)
            if (part.size() >= 2) out.push_back(PhotoSet::plain(part));
        return 0;
    }
    if (kept > 0 || looks_alike)
        out.push_back(PhotoSet::related(set.members, QString::fromLatin1(DEEP_UNSURE_LABEL)));
    return orphans;
}

// ---- Judging the sets -------------------------------------------------------------

namespace {

// Works each verdict out at the moment it is asked for, on the caller's thread.
class SequentialOrb final : public OrbVerdicts {
public:
    SequentialOrb(std::vector<Pair> pairs, JudgeSeams seams, plx_media::MediaSigStore* store)
        : pairs_(std::move(pairs)), seams_(std::move(seams)), store_(store) {}
    plx_hashing::OrbVerdict verdict(std::size_t index) override {
        return seams_.orb_judge_cached(pairs_[index].first, pairs_[index].second, store_);
    }

private:
    std::vector<Pair> pairs_;
    JudgeSeams seams_;
    plx_media::MediaSigStore* store_;
};

struct Pairwise {
    const PhotoSet* set;
    plx_const::UnionFind parent;
    // Pairs that look alike and were not shown to be one picture.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alike;
};

// An open pair of a pairwise set. The set is named by index, not by pointer, because the pairwise
// list still grows while retries are collected and may move its elements.
struct OrbRetry {
    bool alike;           // the pair looks alike; no budget spent on it
    double score;
    std::size_t set_no;   // index into the pairwise list, which follows set order
    std::uint32_t i, j;
};

// The parts of the set's members by their roots, in the order of their
// first member.
std::vector<PhotoList> parts_of(const PhotoSet& set, plx_const::UnionFind& parent) {
    const auto n = std::uint32_t(set.size());
    std::vector<PhotoList> parts;
    // Indexed by root, with -1 for a root not met yet. Roots are member indices, so n entries are
    // enough.
    std::vector<std::int64_t> part_of_root(n, -1);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t root = parent.find(i);
        if (part_of_root[root] < 0) {
            part_of_root[root] = std::int64_t(parts.size());
            parts.emplace_back();
        }
        parts[std::size_t(part_of_root[root])].push_back(set[i]);
    }
    return parts;
}

// Whether some pair that only looks alike joins two parts.
bool links_parts(plx_const::UnionFind& parent, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& alike) {
    // The roots are looked up at the time of the call, so a pair that was split but later joined
    // through other members no longer counts. Call it after the last unite.
    return std::any_of(alike.begin(), alike.end(), [&](const auto& pair) {
        return parent.find(pair.first) != parent.find(pair.second);
    });
}

// Whether anchor mode's pairs that only look alike join two of its parts.
bool links_parts(const PhotoSet& set, const std::vector<PhotoList>& parts,
                 const std::vector<std::pair<const PhotoInfo*, const PhotoInfo*>>& likeness) {
    // Finds a record by address. One that is not in the set would give an index past the end, so
    // parts and likeness must come from this same set.
    const auto index_of = [&set](const PhotoInfo* p) {
        const auto it = std::find_if(set.begin(), set.end(), [p](const plx_models::PhotoPtr& q) { return q.get() == p; });
        return std::uint32_t(it - set.begin());
    };
    // Anchor mode returns lists, not a union-find, so one is rebuilt by joining each part's
    // members to its first.
    plx_const::UnionFind parent(set.size());
    for (const PhotoList& part : parts)
        for (std::size_t k = 1; k < part.size(); ++k) parent.unite(index_of(part[k].get()), index_of(part[0].get()));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alike;
    for (const auto& [a, b] : likeness) alike.emplace_back(index_of(a), index_of(b));
    return links_parts(parent, alike);
}

// Closes the verdict source on every way out, a throwing step included.
struct ClosesOrb {
    OrbVerdicts* source;
    ~ClosesOrb() {
        if (source) source->close();
    }
};

}  // namespace

OrbVerdictsFactory sequential_orb_verdicts(const DeepJudge& judge) {
    // Copies the seams and the store pointer, so the returned factory does not refer back to the
    // judge; the store itself must outlive the verdicts.
    return [seams = judge.seams(), store = judge.orb_store()](std::vector<OrbVerdicts::Pair> pairs) {
        return std::unique_ptr<OrbVerdicts>(new SequentialOrb(std::move(pairs), seams, store));
    };
}

// Works in three steps: sets that need no open pairs are settled in the first loop, the open pairs
// of the others then go to ORB, and last those sets are emitted. Their place in the result is
// therefore behind the others, whatever the order in sets. An abort gives nothing at all, not a
// partial result. The sets must outlive the call, as the pairwise entries point at them.
std::optional<JudgeOutcome> judge_sets(const ScanResult& sets, DeepJudge& judge, ByteDigests& digests,
                                       const std::function<bool()>& abort, const OrbVerdictsFactory& orb_source,
                                       const JudgeReport& report) {
    JudgeOutcome out;
    std::vector<Pairwise> pairwise;
    std::vector<OrbRetry> retries;
    JudgeProgress progress;
    progress.sets_total = std::int64_t(sets.size());
    const int budget_at_start = judge.budget();
    const auto tell = [&] {
        if (!report) return;
        progress.orb_spent = std::max(0, budget_at_start - judge.budget());
        report(progress);
    };
    // Anchor mode's pairs that look alike and that ORB showed to be two pictures.
    std::vector<std::pair<const PhotoInfo*, const PhotoInfo*>> likeness;
    const PairJudge strict = [&judge, &tell, &likeness](const PhotoInfo& a, const PhotoInfo& b) {
        const int before = judge.budget();
        bool two_pictures = false;
        const bool ok = judge.pair_ok(a, b, &two_pictures);
        // Keeps addresses of records owned by the set being judged; links_parts turns them back
        // into indices.
        if (two_pictures) likeness.emplace_back(&a, &b);
        if (judge.budget() != before) tell();
        return ok;
    };
    const PairJudge cheap = [&judge](const PhotoInfo& a, const PhotoInfo& b) { return judge.cheap_ok(a, b); };
    // After each set, whichever way it leaves the loop's body.
    struct SetDone {
        JudgeProgress& p;
        const decltype(tell)& told;
        ~SetDone() {
            ++p.sets_done;
            // A destructor is noexcept by default, so an exception from the report that got out of
            // here would end the program.
            try {
                told();
            } catch (...) {   // a report lost changes no verdict
            }
        }
    };

    tell();
    for (const PhotoSet& set : sets) {
        if (abort()) return std::nullopt;
        const SetDone set_done{progress, tell};
        if (set.is_related) {
            out.refined.push_back(set);
            continue;
        }
        // A plain set with fewer than two members has nothing to compare and does not appear in
        // the result.
        if (set.size() < 2) continue;
        if (_sizes_imply_identical(set)) {
            out.refined.push_back(set);
            continue;
        }
        // The number of pairs grows with the square of the size, 100 members making 4950, so above
        // this limit the set goes to anchor mode.
        if (set.size() > std::size_t(DEEP_PAIRWISE_MAX)) {
            // The strict judge adds to this list for whichever set is current, so it must start
            // empty for each one.
            likeness.clear();
            std::vector<PhotoList> parts =
                _anchor_mode_components(set.members, strict, digests, cheap, ANCHOR_MAX_ROUNDS);
            // A member in no part is an orphan: the set stays whole, unverified.
            for (const plx_models::PhotoPtr& p : set)
                if (std::none_of(parts.begin(), parts.end(), [&](const PhotoList& part) { return holds(part, p.get()); }))
                    parts.push_back(PhotoList{p});
            const bool looks_alike = !likeness.empty() && links_parts(set, parts, likeness);
            out.orphans += _emit_refined(set, parts, out.refined, looks_alike);
            continue;
        }
        // The reference holds only until the next emplace_back, so it is used within this set
        // alone; retries record the index instead.
        Pairwise& pw = pairwise.emplace_back(Pairwise{&set, plx_const::UnionFind(set.size())});
        const auto n = std::uint32_t(set.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            if (abort()) return std::nullopt;
            for (std::uint32_t j = i + 1; j < n; ++j) {
                // Members already joined through others need no verdict: once 0-1 and 0-2 are
                // joined, 1-2 is skipped.
                if (pw.parent.find(i) == pw.parent.find(j)) continue;
                const PairVerdict v = judge.pair_check(*set[i], *set[j]);
                if (v.kind == PairVerdict::Ok) pw.parent.unite(i, j);
                else if (v.kind == PairVerdict::Orb || v.kind == PairVerdict::Alike)
                    retries.push_back({v.kind == PairVerdict::Alike, v.score, pairwise.size() - 1, i, j});
            }
        }
    }

    if (!retries.empty()) {
        // The pairs that look alike first, in set order, so that the files of
        // one set are read one after another; then the others by score.
        std::sort(retries.begin(), retries.end(), [](const OrbRetry& a, const OrbRetry& b) {
            // Putting Alike pairs first matters beyond reading order. The loop below stops at the
            // first paid pair without budget, and the one after it picks up leftover Alike pairs
            // until it meets another kind; both rely on none coming later.
            if (a.alike != b.alike) return a.alike;
            if (a.alike) return std::tie(a.set_no, a.i, a.j) < std::tie(b.set_no, b.i, b.j);
            return std::tie(a.score, a.set_no, a.i, a.j) > std::tie(b.score, b.set_no, b.i, b.j);
        });
        std::vector<OrbVerdicts::Pair> pairs;
        pairs.reserve(retries.size());
        for (const OrbRetry& r : retries) {
            // pairs is built after the sort and in the same order, because verdict, prefetch and
            // pass_over all use the index into retries.
            const PhotoSet& set = *pairwise[r.set_no].set;
            pairs.emplace_back(set[r.i]->path, set[r.j]->path);
        }
        std::unique_ptr<OrbVerdicts> source = orb_source(std::move(pairs));
        // Declared after source and so destroyed first, which means close is called while the
        // source still exists.
        ClosesOrb closing{source.get()};
        // Members are only ever joined: a pair joined meanwhile is never asked for.
        source->pass_over([&retries, &pairwise](std::size_t k) {
            const OrbRetry& r = retries[k];
            plx_const::UnionFind& parent = pairwise[r.set_no].parent;
            return parent.find(r.i) == parent.find(r.j);
        });
        progress.retries_total = std::int64_t(retries.size());
        tell();
        std::size_t k = 0;
        for (; k < retries.size(); ++k) {
            const OrbRetry& r = retries[k];
            // Alike pairs cost nothing and are checked even with the budget at zero. At the first
            // other pair the rest are paid ones too, so breaking loses no free verdict.
            if ((!r.alike && judge.budget() <= 0) || abort()) break;
            source->prefetch(k);
            Pairwise& pw = pairwise[r.set_no];
            progress.retries_done = std::int64_t(k) + 1;
            // Earlier verdicts may have joined this pair since it was collected. It still counts
            // as done in the progress but takes nothing from the budget.
            if (pw.parent.find(r.i) == pw.parent.find(r.j)) {
                tell();
                continue;
            }
            if (!r.alike) --judge.budget();
            const plx_hashing::OrbVerdict v = source->verdict(k);
            // When ORB cannot tell, the first evidence decides: an Alike pair is joined, a pair
            // from the doubtful band is not. An Alike pair that ORB splits is remembered, so that
            // its set can still be kept as related.
            if (v || (r.alike && v == plx_hashing::OrbVerdict::CannotTell)) pw.parent.unite(r.i, r.j);
            else if (r.alike) pw.alike.emplace_back(r.i, r.j);
            tell();
        }
        // Pairs that look alike and were never verified still hold their set.
        for (; k < retries.size() && retries[k].alike; ++k)
            pairwise[retries[k].set_no].alike.emplace_back(retries[k].i, retries[k].j);
    }
    // The loop above leaves on an abort with a plain break; this turns that into an empty result
    // before half-judged sets are emitted.
    if (abort()) return std::nullopt;

    for (Pairwise& pw : pairwise) {
        // The byte check must come before links_parts and parts_of, as both read the final joins:
        // a stray rescued here is no longer an orphan.
        _union_byte_identical_strays(*pw.set, pw.parent, digests);
        const bool looks_alike = links_parts(pw.parent, pw.alike);
        out.orphans += _emit_refined(*pw.set, parts_of(*pw.set, pw.parent), out.refined, looks_alike);
    }
    return out;
}

}  // namespace plx_workers
