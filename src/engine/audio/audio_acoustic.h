#pragma once
// The acoustic pass of the audio near-duplicate search: files whose
// fingerprints (audio_fingerprint.h) have a cosine similarity of at least
// `thr` are one recording. Fingerprints are reused from the media signature
// store while a file's size and modification time are unchanged.
//
// Cost: one fingerprint per file not in the store (at most 12 s decoded), then
// every pair compared in float32 matrix products of ROW_BLOCK × COL_BLOCK, so
// memory is the fingerprints (2 KB a file) plus one 16 MB block, never n².
// Runs on the calling thread.

#include "engine/audio/audio_fingerprint.h"
#include "engine/media/media_pass.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plx_media {

// Formats the portable decoders are not relied on to read.
const plx_const::ExtSet& ACOUSTIC_UNSUPPORTED_EXTS();
// Default cap on acoustic candidates.
inline constexpr std::int64_t AUDIO_ACOUSTIC_MAX = 5000;
inline constexpr double AUDIO_ACOUSTIC_THR = 0.9;

// True when fingerprints can be computed here: the array facility and
// libsndfile or the media framework.
bool acoustic_available();

// How many uncovered files have a format the acoustic pass cannot read here.
// Where the media framework is available and really decodes one of the
// files (at most MSMF_PROBE_MAX tried), its formats count as readable.
std::int64_t acoustic_unsupported_count(const plx_models::PhotoList& infos, const PathSet& covered_paths = {});

struct AcousticOptions {
    double thr = AUDIO_ACOUSTIC_THR;                   // cosine at or above which two files match
    std::int64_t cap = AUDIO_ACOUSTIC_MAX;             // more candidates skip the pass
    MediaSigStore* cache = nullptr;                    // fingerprints read and written here
    AbortFn abort_cb;                                  // before each file, each row block, every 64 clique tests
    ProgressFn progress_cb;                            // every 10 files, from 20 files on
    CapFn cap_cb;                                      // told (n, cap) when the pass is skipped
    std::vector<plx_models::PhotoSet>* result_groups = nullptr;   // anchors; receives attachments
    plx_models::PhotoList* attached_out = nullptr;     // every file attached to an existing set
};

// New "audio" groups of uncovered audio files whose fingerprints match. The
// first covered audio member of each plain set of `result_groups` is that
// set's anchor; a candidate that matches anchors goes to the set of the one
// it is most similar to, which becomes an "audio" group in place. Groups are
// cut into cliques, so every two files of a group match. An abort returns an
// empty list with every set unchanged; a store that fails is a miss.
std::vector<plx_models::PhotoSet> _audio_acoustic_groups(const plx_models::PhotoList& infos,
                                                          const PathSet& covered_paths = {},
                                                          const AcousticOptions& options = {});

namespace detail {

inline constexpr std::size_t ROW_BLOCK = 1024;
inline constexpr std::size_t COL_BLOCK = 4096;

// The components of the graph linking every two of the `n` rows of `fps`
// (row-major, AUDIO_FP_LEN values each) whose dot product is at least `thr`,
// computed block by block above the diagonal: those of two or more rows,
// ordered by their lowest row, rows ascending. Nothing when `abort_cb`
// stops it (asked before each row block).
std::optional<std::vector<std::vector<std::uint32_t>>> similar_components(std::span<const float> fps,
                                                                          std::size_t n, float thr,
                                                                          std::size_t row_block,
                                                                          std::size_t col_block,
                                                                          const AbortFn& abort_cb);

}  // namespace detail
}  // namespace plx_media
