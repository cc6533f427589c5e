#pragma once
// The first seconds of an audio file as samples, as the acoustic fingerprint
// needs them: libsndfile for the formats it reads (WAV, FLAC, Ogg, MP3 and
// kin), the system's media framework for the others where one exists
// (Windows; elsewhere it is never available).
//
// Files are untrusted. A path is handed to a decoder only after it has been
// opened as a regular file (a named pipe or a folder fails at once), and
// libsndfile reads from that same open file. A header's rate and channel
// count are claims: a rate of 0 or less reads nothing, and a rate above
// AUDIO_MAX_RATE or a channel count above AUDIO_MAX_CHANNELS decodes nothing,
// so no header can ask for a huge allocation. Frame counts in headers are
// never trusted: reading stops at the wanted length or the end of the data.
//
// Decoding runs in the calling process and thread; every routine catches its
// own errors and returns nothing.

#include "core/kinds.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plx_media {

inline constexpr int AUDIO_MAX_RATE = 768'000;
inline constexpr int AUDIO_MAX_CHANNELS = 64;

// Formats the media framework decodes.
const plx_const::ExtSet& MSMF_AUDIO_EXTS();
// Most files tried when probing whether the media framework really decodes.
inline constexpr int MSMF_PROBE_MAX = 3;

struct DecodedAudio {
    std::vector<float> samples;   // frames × channels, interleaved, in -1..1
    int channels = 0;
    int rate = 0;
};

// Whether the media framework offers audio decoding here (OpenCV present and
// the platform's answer, fixed for the process). Any error gives false.
bool _msmf_available();

// At most `max_secs` seconds from the start through the media framework, as
// samples by channels with their rate; nothing when it is not available, the
// file cannot be opened, the rate is 0 or less or out of bounds, or no chunk
// decodes.
std::optional<DecodedAudio> _decode_msmf(const QString& path, double max_secs = 12.0);

// True when the media framework decodes one second of one of the paths whose
// extension is in MSMF_AUDIO_EXTS; gives up after MSMF_PROBE_MAX failures.
bool _msmf_decodes(const QStringList& paths);

namespace detail {

// rate × max_secs frames, or 0 when either is not a usable number.
std::int64_t wanted_frames(int rate, double max_secs);

// A decoded signal mixed to mono (the mean over the channels of each frame).
// The buffer is reused from file to file and only grows, so a pass does not
// allocate or clear it again for each file.
struct MonoAudio {
    std::vector<float> buffer;   // at least `length` values
    std::size_t length = 0;
    int rate = 0;
    std::span<const float> samples() const { return {buffer.data(), length}; }
};

// The first `max_secs` seconds through libsndfile into `out` (its buffers are
// reused; `scratch` holds one interleaved chunk). False when the file cannot
// be opened or its header is refused; a file that opens but yields few or no
// samples is a success with what it gave.
bool decode_mono_sndfile(const QString& path, double max_secs, MonoAudio& out, std::vector<float>& scratch);

// The same through the media framework; false where _decode_msmf gives nothing.
bool decode_mono_msmf(const QString& path, double max_secs, MonoAudio& out);

}  // namespace detail

}  // namespace plx_media
