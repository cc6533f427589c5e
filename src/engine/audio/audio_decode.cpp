/*
 * Decodes the start of an audio file along two routes, libsndfile and the platform's media
 * framework, both limited by wanted_frames. read_msmf does the framework's reading for two callers
 * and hands each chunk to their sink: _decode_msmf keeps the channels apart, decode_mono_msmf
 * averages them. decode_mono_sndfile reads and mixes in fixed chunks into a buffer the caller
 * reuses. Exceptions end as an empty result or false.
 */
#include "engine/audio/audio_decode.h"

#include "core/capabilities.h"
#include "engine/media/media_pass.h"
#include "platform/files.h"
#include "platform/media_framework_audio.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace plx_media {
namespace {

// Frames in one libsndfile read: big enough that call overhead vanishes,
// small enough that 64 channels stay at 1 MB.
constexpr sf_count_t SNDFILE_CHUNK_FRAMES = 4096;

// Confirms that `path` is a regular file before a library opens it by name.
bool is_regular_file(const QString& path) {
    QFile file;
    return plx_platform::open_regular_for_read(path, file);
}

// The mean over the channels of each frame.
void mix_to_mono(const float* __restrict in, std::size_t frames, int channels, float* __restrict mono) {
    // One and two channels get their own branches, which spares the common cases the inner loop.
    // The two buffers must not overlap, as __restrict promises.
    if (channels == 1) {
        std::copy(in, in + frames, mono);
    } else if (channels == 2) {
        for (std::size_t i = 0; i < frames; ++i) mono[i] = (in[2 * i] + in[2 * i + 1]) / 2.0f;
    } else {
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += in[i * std::size_t(channels) + std::size_t(c)];
            mono[i] = sum / float(channels);
        }
    }
}

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// Reads through the media framework and hands each chunk, channel-major with
// `take` of its `frames` frames wanted, to `sink(chunk, frames, channels,
// take)`. Returns the rate, or 0 when nothing could be decoded.
template <class Sink>
int read_msmf(const QString& path, double max_secs, Sink&& sink) {
    if (!_msmf_available() || !plx_const::capabilities().HAS_ARRAYS) return 0;
    if (!is_regular_file(path)) return 0;
    try {
        std::unique_ptr<plx_platform::MediaAudioCapture> capture = plx_platform::media_framework_audio().open(path);
        if (!capture) return 0;
        const double reported = capture->sample_rate();
        // Written as a negation so that NaN is refused as well. A rate between 0 and 1 would be
        // cut to 0, which means failure to the callers.
        if (!(reported >= 1) || reported > AUDIO_MAX_RATE) return 0;
        const int rate = int(reported);
        const std::int64_t wanted = detail::wanted_frames(rate, max_secs);
        std::int64_t got = 0;
        int channels = 0;
        bool any = false;
        std::vector<std::int16_t> chunk;
        while (got < wanted) {
            chunk.clear();
            int chunk_channels = 0;
            // A failed read or an empty chunk ends the loop without discarding what came before,
            // so a file that breaks off early still gives its first part.
            if (!capture->next_chunk(chunk, chunk_channels) || chunk.empty()) break;
            if (chunk_channels < 1 || chunk_channels > AUDIO_MAX_CHANNELS || chunk.size() % chunk_channels != 0)
                return 0;
            // The sink may already have received chunks by now. A return of 0 therefore tells the
            // caller to drop whatever it collected.
            if (channels != 0 && chunk_channels != channels) return 0;   // chunks that cannot be joined
            channels = chunk_channels;
            const std::int64_t frames = std::int64_t(chunk.size()) / channels;
            // The last chunk is usually cut. At 44100 Hz and 12 s, 529200 frames are wanted; with
            // chunks of 1024 frames, 516 of them give 528384, and 816 are taken from the next.
            const std::int64_t take = std::min(frames, wanted - got);
            sink(chunk.data(), frames, channels, take);
            got += take;
            any = true;
        }
        // Stays 0 when no frame was wanted, since the loop never ran.
        return any ? rate : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

const plx_const::ExtSet& MSMF_AUDIO_EXTS() {
    static const plx_const::ExtSet s{".aac", ".m4a", ".m4b", ".mp4", ".wma", ".alac"};
    return s;
}

bool _msmf_available() {
    try {
        return plx_const::capabilities().HAS_OPENCV && plx_platform::media_framework_audio().available();
    } catch (...) {
        return false;
    }
}

std::optional<DecodedAudio> _decode_msmf(const QString& path, double max_secs) {
    try {
        DecodedAudio out;
        const int rate = read_msmf(
            path, max_secs, [&](const std::int16_t* chunk, std::int64_t frames, int channels, std::int64_t take) {
                out.channels = channels;
                // Turns channel-major data into interleaved samples. The offset uses `frames`, the
                // chunk's full length, even when fewer are taken, because that is how far apart
                // the channels lie. Dividing by 32768 maps -32768 to -1 and 32767 to just under 1.
                for (std::int64_t i = 0; i < take; ++i)
                    for (int c = 0; c < channels; ++c) out.samples.push_back(float(chunk[c * frames + i]) / 32768.0f);
            });
        if (rate <= 0) return std::nullopt;
        out.rate = rate;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

bool _msmf_decodes(const QStringList& paths) {
    if (!_msmf_available()) return false;
    int failures = 0;
    for (const QString& path : paths) {
        // Paths with other extensions are passed over and do not count as failures.
        if (!MSMF_AUDIO_EXTS().contains(lower_ext(path))) continue;
        if (_decode_msmf(path, 1.0)) return true;
        if (++failures >= MSMF_PROBE_MAX) return false;
    }
    return false;
}

namespace detail {

std::int64_t wanted_frames(int rate, double max_secs) {
    // The negated comparison also catches NaN, and the finite test keeps infinity out of the
    // integer conversion below.
    if (rate <= 0 || !(max_secs > 0) || !std::isfinite(max_secs)) return 0;
    // Part frames are dropped: 11025 Hz for 0.5 s gives 5512.
    return std::int64_t(double(rate) * max_secs);
}

bool decode_mono_sndfile(const QString& path, double max_secs, MonoAudio& out, std::vector<float>& scratch) {
    out.length = 0;
    out.rate = 0;
    if (!plx_const::capabilities().HAS_SNDFILE) return false;
    try {
        // Declared before `sf` so that it is destroyed after it: sf_close then runs while the
        // descriptor is still open.
        QFile file;
        if (!plx_platform::open_regular_for_read(path, file)) return false;
        SF_INFO info{};
        // libsndfile reads from our descriptor, which stays ours to close.
        std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open_fd(file.handle(), SFM_READ, &info, SF_FALSE));
        if (!sf) return false;
        if (info.samplerate <= 0 || info.samplerate > AUDIO_MAX_RATE) return false;
        if (info.channels < 1 || info.channels > AUDIO_MAX_CHANNELS) return false;
        const int channels = info.channels;
        const std::int64_t wanted = detail::wanted_frames(info.samplerate, max_secs);
        out.rate = info.samplerate;
        scratch.resize(std::size_t(SNDFILE_CHUNK_FRAMES) * std::size_t(channels));
        // In a fresh buffer the size goes 4096, 8192, then 16384 when 12288 values are needed. A
        // buffer left larger by an earlier file is not shrunk, so `length`, not the buffer's size,
        // says how much is valid.
        std::size_t length = 0;
        while (std::int64_t(length) < wanted) {
            const sf_count_t ask =
                sf_count_t(std::min<std::int64_t>(SNDFILE_CHUNK_FRAMES, wanted - std::int64_t(length)));
            const sf_count_t n = sf_readf_float(sf.get(), scratch.data(), ask);
            // The end of the data and a read error are treated alike: what was read stands, and
            // even zero samples return true.
            if (n <= 0) break;
            // Grows by doubling up to what is wanted: a header's claims never size it.
            if (out.buffer.size() < length + std::size_t(n))
                out.buffer.resize(std::max(length + std::size_t(n),
                                           std::min(out.buffer.size() * 2, std::size_t(wanted))));
            mix_to_mono(scratch.data(), std::size_t(n), channels, out.buffer.data() + length);
            length += std::size_t(n);
        }
        out.length = length;
        return true;
    } catch (...) {
        out.length = 0;
        out.rate = 0;
        return false;
    }
}

bool decode_mono_msmf(const QString& path, double max_secs, MonoAudio& out) {
    out.length = 0;
    out.rate = 0;
    try {
        // Clearing keeps the capacity. This route appends, so unlike the libsndfile route its
        // buffer ends up exactly as long as the signal.
        out.buffer.clear();
        const int rate = read_msmf(
            path, max_secs, [&](const std::int16_t* chunk, std::int64_t frames, int channels, std::int64_t take) {
                for (std::int64_t i = 0; i < take; ++i) {
                    float sum = 0.0f;
                    for (int c = 0; c < channels; ++c) sum += float(chunk[c * frames + i]) / 32768.0f;
                    out.buffer.push_back(sum / float(channels));
                }
            });
        if (rate <= 0) return false;
        out.length = out.buffer.size();
        out.rate = rate;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace detail
}  // namespace plx_media
