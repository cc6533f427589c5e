/*
 * Groups audio files that sound alike, by comparing fingerprints instead of names or tags.
 * _audio_acoustic_groups puts the uncovered candidates and one anchor for each existing plain set
 * into a single list, then fills one fingerprint row per readable file, from the store or by
 * decoding. similar_components links the matching rows, and a greedy pass cuts each component into
 * cliques. A clique without an anchor becomes a new group, while the candidates of the others are
 * queued for the sets of their anchors. That queue is applied as the last step, so each earlier
 * return leaves the existing sets as they were.
 */
#include "engine/audio/audio_acoustic.h"
#include "core/union_find.h"
#include "core/capabilities.h"
#include "core/kinds.h"
#include "core/log.h"

#include <Eigen/Core>

#include <algorithm>
#include <cstdint>

namespace plx_media {
namespace {

using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Progress of the acoustic pass: from this many files on, every PROGRESS_EVERY.
constexpr std::size_t PROGRESS_MIN_FILES = 20;
constexpr std::size_t PROGRESS_EVERY = 10;
// Clique tests between two asks of the abort callback.
constexpr std::size_t CLIQUE_ABORT_EVERY = 64;

struct Entry {
    PhotoPtr file;
    // For an anchor, the index of its set in result_groups, which is where matching candidates are
    // sent.
    std::ptrdiff_t anchor_set;   // -1 for a candidate
};

// fingerprint_of_signal scales each fingerprint to length 1, so this plain dot product is the
// cosine and can be held against the threshold directly.
float dot(const float* a, const float* b) {
    float sum = 0.0f;
    for (int k = 0; k < AUDIO_FP_LEN; ++k) sum += a[k] * b[k];
    return sum;
}

// Candidates and anchors both pass through this test, so a file gets the same answer in either
// role. The extension decides for audio formats; a video container also needs zero dimensions and
// no picture hashes, and counts only where the media framework can read it.
bool is_acoustic_audio(const PhotoInfo& info, const plx_const::ExtSet& skip, bool msmf) {
    const QString ext = lower_ext(info.path);
    if (plx_const::AUDIO_EXTS().contains(ext) && !skip.contains(ext)) return true;
    // A video container that holds only sound (no picture was found in it).
    return msmf && plx_const::VIDEO_EXTS().contains(ext) && MSMF_AUDIO_EXTS().contains(ext) && info.width == 0 &&
           info.height == 0 && info.phash_ints.empty();
}

}  // namespace

// Lists the media framework's formats too. Callers take MSMF_AUDIO_EXTS out again where the
// framework is there to read them.
const plx_const::ExtSet& ACOUSTIC_UNSUPPORTED_EXTS() {
    static const plx_const::ExtSet s{".ra",  ".wv",  ".aac", ".ac3", ".amr", ".ape", ".dff",
                                     ".dsf", ".dts", ".m4a", ".m4b", ".m4p", ".mid", ".mka",
                                     ".mp2", ".mp4", ".mpc", ".tta", ".wma", ".alac", ".midi"};
    return s;
}

bool acoustic_available() {
    const auto& caps = plx_const::capabilities();
    return caps.HAS_ARRAYS && (caps.HAS_SNDFILE || _msmf_available());
}

std::int64_t acoustic_unsupported_count(const PhotoList& infos, const PathSet& covered_paths) {
    const plx_const::ExtSet& all = ACOUSTIC_UNSUPPORTED_EXTS();
    // Removing twice gives the intersection. With all = {a, b, c} and audio = {b, c, d}, the inner
    // call leaves {a} and the outer one {b, c}: the unsupported formats that are also audio
    // formats.
    plx_const::ExtSet unsupported = all.without(all.without(plx_const::AUDIO_EXTS()));
    if (_msmf_available()) {
        QStringList paths;
        paths.reserve(qsizetype(infos.size()));
        for (const PhotoPtr& info : infos)
            if (info) paths << info->path;
        // An available framework is not enough here: a trial decode has to succeed. One success
        // takes all its formats off the list, not just that of the file that decoded.
        if (_msmf_decodes(paths)) unsupported = unsupported.without(MSMF_AUDIO_EXTS());
    }
    std::int64_t count = 0;
    for (const PhotoPtr& info : infos)
        if (info && !covered_paths.contains(info->path) && unsupported.contains(lower_ext(info->path))) ++count;
    return count;
}

std::vector<PhotoSet> _audio_acoustic_groups(const PhotoList& infos, const PathSet& covered_paths,
                                             const AcousticOptions& options) {
    if (!acoustic_available()) return {};
    const bool msmf = _msmf_available();
    const plx_const::ExtSet skip =
        msmf ? ACOUSTIC_UNSUPPORTED_EXTS().without(MSMF_AUDIO_EXTS()) : ACOUSTIC_UNSUPPORTED_EXTS();

    // Candidates go in first and anchors after them. Later code relies on this order: an index
    // below `candidates` is a candidate, and cutting the list to that length drops the anchors
    // alone.
    std::vector<Entry> files;
    for (const PhotoPtr& info : infos)
        if (info && !covered_paths.contains(info->path) && is_acoustic_audio(*info, skip, msmf))
            files.push_back({info, -1});
    const std::size_t candidates = files.size();
    std::size_t anchors = 0;
    if (options.result_groups) {
        const auto& sets = *options.result_groups;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            // Related sets get no anchor, so nothing is attached to them by this pass.
            if (sets[s].is_related) continue;
            for (const PhotoPtr& member : sets[s]) {
                if (member && covered_paths.contains(member->path) && is_acoustic_audio(*member, skip, msmf)) {
                    files.push_back({member, std::ptrdiff_t(s)});
                    ++anchors;
                    // One anchor stands for the whole set, which keeps the comparison small
                    // however many members the set has.
                    break;
                }
            }
        }
    }
    // Anchors are never regrouped, so without a candidate there is nothing to do. A single
    // candidate is enough when there is an anchor to match.
    if (candidates == 0 || candidates + anchors < 2) return {};
    if (std::int64_t(candidates) > options.cap) {
        _log_cap_skip(QStringLiteral("audio acoustic"), std::int64_t(candidates), options.cap, options.cap_cb);
        return {};
    }
    // The candidates fit the cap but the anchors would exceed it, so all the anchors go. With a
    // cap of 5000, 4990 candidates and 20 anchors make 5010: the candidates are still compared
    // with each other, but none is attached to a set.
    if (std::int64_t(candidates + anchors) > options.cap) files.resize(candidates);

    // Fingerprints of the files that have one, one row each.
    std::vector<float> fps;
    std::vector<std::size_t> kept;   // row → index into files
    detail::FingerprintScratch scratch;
    const QString kind = QString::fromLatin1(AUDIO_FP_KIND);
    const std::size_t total = files.size();
    std::size_t from_cache = 0;
    for (std::size_t n = 0; n < total; ++n) {
        if (_stop(options.abort_cb)) return {};
        if (total >= PROGRESS_MIN_FILES && (n % PROGRESS_EVERY == 0 || n == total - 1))
            _emit(options.progress_cb, std::int64_t(n + 1), std::int64_t(total));
        const PhotoInfo& info = *files[n].file;
        const std::size_t at = fps.size();
        // The row is added before it is known whether the file has a fingerprint, and cut off
        // again on failure, so row r of `fps` stays in step with kept[r]. The span is taken after
        // the resize, which may move the buffer.
        fps.resize(at + AUDIO_FP_LEN);
        const std::span<float, AUDIO_FP_LEN> row(fps.data() + at, AUDIO_FP_LEN);
        bool have = false;
        if (const auto payload = read_media_sig(options.cache, info.path, info.size, info.mtime, kind))
            have = audio_fp_from_payload(*payload, row);
        if (have) {
            ++from_cache;
        } else {
            have = detail::audio_fingerprint_into(info.path, AUDIO_FP_SECS, row, scratch);
            if (have) write_media_sig(options.cache, info.path, info.size, info.mtime, kind, audio_fp_payload(row));
        }
        if (have) kept.push_back(n);
        else fps.resize(at);
    }
    // Counted again because files without a fingerprint have dropped out, perhaps all the
    // candidates.
    const auto kept_candidates = std::count_if(kept.begin(), kept.end(), [&](std::size_t i) { return i < candidates; });
    if (kept.size() < 2 || kept_candidates == 0) return {};

    const float thr = float(options.thr);
    const auto components =
        detail::similar_components(fps, kept.size(), thr, detail::ROW_BLOCK, detail::COL_BLOCK, options.abort_cb);
    if (!components) return {};

    std::vector<PhotoSet> groups;
    Attachments attachments;
    auto row_of = [&](std::uint32_t r) { return fps.data() + std::size_t(r) * AUDIO_FP_LEN; };
    std::size_t tested = 0;
    std::vector<std::uint32_t> left, waiting, clique;
    for (const auto& component : *components) {
        if (component.size() < 2) continue;
        left = component;
        while (left.size() >= 2) {
            // The lowest remaining row seeds a clique, and a later row joins only if it matches
            // every member so far. With A-B at 0.95, B-C at 0.93, A-C at 0.80 and a threshold of
            // 0.9, the component A, B, C gives the clique A, B. C waits, is left alone and ends
            // ungrouped. Each round uses up at least the seed, so the loop ends.
            clique.assign(1, left.front());
            waiting.clear();
            for (std::size_t k = 1; k < left.size(); ++k) {
                if (++tested % CLIQUE_ABORT_EVERY == 0 && _stop(options.abort_cb)) return {};
                const float* row = row_of(left[k]);
                const bool fits = std::all_of(clique.begin(), clique.end(),
                                              [&](std::uint32_t c) { return dot(row, row_of(c)) >= thr; });
                (fits ? clique : waiting).push_back(left[k]);
            }
            left.swap(waiting);
            if (clique.size() < 2) continue;

            PhotoList new_group;
            std::vector<std::uint32_t> clique_anchors;
            for (const std::uint32_t r : clique)
                if (files[kept[r]].anchor_set >= 0) clique_anchors.push_back(r);
            for (const std::uint32_t r : clique) {
                const Entry& e = files[kept[r]];
                if (e.anchor_set >= 0) continue;
                // With an anchor in the clique no new group forms: `new_group` stays empty and the
                // size test below passes it over.
                if (clique_anchors.empty()) {
                    new_group.push_back(e.file);
                    continue;
                }
                std::uint32_t best = clique_anchors.front();
                float best_sim = dot(row_of(r), row_of(best));
                for (std::size_t a = 1; a < clique_anchors.size(); ++a) {
                    const float sim = dot(row_of(r), row_of(clique_anchors[a]));
                    // Strictly greater, so on a tie the anchor with the lower row wins.
                    if (sim > best_sim) {
                        best_sim = sim;
                        best = clique_anchors[a];
                    }
                }
                attachments.add(std::size_t(files[kept[best]].anchor_set), e.file);
            }
            if (new_group.size() >= 2)
                groups.push_back(PhotoSet::related(std::move(new_group), QStringLiteral("audio")));
        }
    }
    attachments.apply(options.result_groups, QStringLiteral("audio"), options.attached_out);
    PLX_DEBUG("[media] audio acoustic: %1 of %2 files fingerprinted (%3 reused), %4 new groups", kept.size(), total,
              from_cache, groups.size());
    return groups;
}

namespace detail {

std::optional<std::vector<std::vector<std::uint32_t>>> similar_components(std::span<const float> fps,
                                                                          std::size_t n, float thr,
                                                                          std::size_t row_block,
                                                                          std::size_t col_block,
                                                                          const AbortFn& abort_cb) {
    if (fps.size() < n * AUDIO_FP_LEN || row_block == 0 || col_block == 0) return std::nullopt;
    plx_const::UnionFind links(n);
    if (n > 1) {
        const Eigen::Map<const RowMatrix> all(fps.data(), Eigen::Index(n), AUDIO_FP_LEN);
        // Sized for the largest block and reused for them all; blocks at the edges use only its
        // front.
        std::vector<float> block(std::min(row_block, n) * std::min(col_block, n));
        for (std::size_t r0 = 0; r0 < n; r0 += row_block) {
            if (_stop(abort_cb)) return std::nullopt;
            const std::size_t rows = std::min(row_block, n - r0);
            // Column blocks start at the row block: blocks wholly below the
            // diagonal hold only pairs already seen.
            for (std::size_t c0 = r0; c0 < n; c0 += col_block) {
                const std::size_t cols = std::min(col_block, n - c0);
                Eigen::Map<RowMatrix> sims(block.data(), Eigen::Index(rows), Eigen::Index(cols));
                sims.noalias() = all.middleRows(Eigen::Index(r0), Eigen::Index(rows)) *
                                 all.middleRows(Eigen::Index(c0), Eigen::Index(cols)).transpose();
                for (std::size_t i = 0; i < rows; ++i) {
                    const std::size_t gi = r0 + i;
                    const float* sim_row = block.data() + i * cols;
                    // Starts right of the diagonal, so no row meets itself and each pair is seen
                    // once. Row 5 starts at column 6 in the block at c0 = 0, but at column 0 in
                    // the block at c0 = 4096, where all columns lie beyond it.
                    for (std::size_t j = gi + 1 > c0 ? gi + 1 - c0 : 0; j < cols; ++j)
                        if (sim_row[j] >= thr) links.unite(std::uint32_t(gi), std::uint32_t(c0 + j));
                }
            }
        }
    }
    return links.components();
}

}  // namespace detail
}  // namespace plx_media
