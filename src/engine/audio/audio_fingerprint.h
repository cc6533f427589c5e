#pragma once
// The acoustic fingerprint of an audio file: 504 values describing the
// spectrum of its first 12 seconds, L2-normalised so that the dot product of
// two fingerprints is their cosine similarity. Copies of one recording
// (re-encoded, resampled, re-tagged) give fingerprints whose cosine is close
// to 1.
//
// Layout: the 24 band values of each of 20 frames (frame 0 first), then for
// each band twice its mean over the frames; every value v is replaced by
// ln(1 + v) before normalising. Stored in the hash cache under the media
// signature kind AUDIO_FP_KIND as 2,016 bytes of little-endian float32.

#include "engine/audio/audio_decode.h"
#include "engine/media/media_sig_kinds.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace plx_media {

inline constexpr int AUDIO_FP_LEN = 504;
inline constexpr double AUDIO_FP_SECS = 12.0;

// Registers AUDIO_FP_KIND as a live media signature kind, so the hash cache
// keeps its rows. Call once at start-up, before the cache is pruned.
void register_audio_sig_kinds();

// The fingerprint of the file's first `max_secs` seconds; nothing when the
// file cannot be decoded, is shorter than half a second, or is silent.
std::optional<std::vector<float>> _audio_fingerprint(const QString& path, double max_secs = AUDIO_FP_SECS);

// The stored form of a fingerprint, and back: a payload that does not hold
// exactly AUDIO_FP_LEN values gives false and leaves `out` unspecified.
QByteArray audio_fp_payload(std::span<const float> fp);
bool audio_fp_from_payload(const QByteArray& payload, std::span<float, AUDIO_FP_LEN> out);

namespace detail {

// Buffers one pass reuses from file to file.
struct FingerprintScratch {
    MonoAudio audio;
    std::vector<float> interleaved;
};

// As _audio_fingerprint, into `out`.
bool audio_fingerprint_into(const QString& path, double max_secs, std::span<float, AUDIO_FP_LEN> out,
                            FingerprintScratch& scratch);

// The fingerprint of a mono signal at `rate` samples per second, of which at
// most `max_secs` seconds are used; false when there is none.
bool fingerprint_of_signal(std::span<const float> mono, int rate, double max_secs,
                           std::span<float, AUDIO_FP_LEN> out);

}  // namespace detail
}  // namespace plx_media
