/*
 * Reduces the start of a recording to a unit vector that can be compared by dot product. A signal
 * decoded by libsndfile, or failing that by the media framework, is viewed at 16 kHz through 20
 * windowed frames spread over its length. Each frame's spectrum is averaged into 24 bands, and the
 * mean of each band over the frames is appended. Logarithms and a division by the vector's length
 * finish it. The payload functions turn the vector into bytes for the signature store and back.
 */
#include "engine/audio/audio_fingerprint.h"

#include "core/capabilities.h"
#include "core/file_identity.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace plx_media {
namespace {

constexpr int TARGET_RATE = 16'000;
constexpr int FRAME = 512;
constexpr int FRAMES = 20;
constexpr int BANDS = 24;
constexpr int BINS = FRAME / 2 + 1;   // 31.25 Hz apart at 16 kHz
constexpr std::int64_t MIN_RESAMPLED = 256;
// 20 × 24 band values plus 24 band means make 504 floats, so a payload is 2016 bytes. Changing the
// frame or band count changes that length, and stored payloads of the old length are then refused.
static_assert(FRAMES * BANDS + BANDS == AUDIO_FP_LEN);

// floor(2^(k/3)) for k = 0..24: logarithmic slices from bin 1 to bin 256.
constexpr std::array<int, BANDS + 1> BAND_EDGES = {1,  1,  1,  2,  2,  3,   4,   5,   6,   8,   10,  12, 16,
                                                   20, 25, 32, 40, 50, 64, 80, 101, 128, 161, 203, 256};

struct Tables {
    std::array<double, FRAME> hann{};        // symmetric: 0 at both ends
    std::array<double, FRAME / 2> cos_w{};   // twiddles e^(-2πik/512)
    std::array<double, FRAME / 2> sin_w{};
    std::array<std::uint16_t, FRAME> bit_reversed{};
    Tables() {
        for (int n = 0; n < FRAME; ++n) hann[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (FRAME - 1));
        for (int k = 0; k < FRAME / 2; ++k) {
            cos_w[k] = std::cos(2.0 * std::numbers::pi * k / FRAME);
            sin_w[k] = -std::sin(2.0 * std::numbers::pi * k / FRAME);
        }
        for (int i = 0; i < FRAME; ++i) {
            int r = 0;
            // Reverses the nine bits of the index: 1 becomes 256 and 3 becomes 384.
            for (int b = 1, v = i; b < FRAME; b <<= 1, v >>= 1) r = (r << 1) | (v & 1);
            bit_reversed[i] = std::uint16_t(r);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// Magnitudes of the discrete Fourier transform of 512 real values (bins 0 to
// 256), by an in-place radix-2 transform.
void magnitudes(const std::array<double, FRAME>& x, std::array<double, BINS>& mag) {
    const Tables& t = tables();
    std::array<double, FRAME> re, im{};
    // Storing the input in bit-reversed order lets the stages below work in place and leave the
    // bins in natural order.
    for (int i = 0; i < FRAME; ++i) re[t.bit_reversed[i]] = x[i];
    for (int len = 2; len <= FRAME; len <<= 1) {
        // One twiddle table serves every stage. At len = 2 the stride is 256 and only entry 0 is
        // used; at len = 512 the stride is 1 and all 256 are.
        const int half = len / 2, stride = FRAME / len;
        for (int start = 0; start < FRAME; start += len) {
            for (int k = 0; k < half; ++k) {
                const double wr = t.cos_w[k * stride], wi = t.sin_w[k * stride];
                const int a = start + k, b = a + half;
                const double vr = re[b] * wr - im[b] * wi;
                const double vi = re[b] * wi + im[b] * wr;
                // The lower half must be written first, as it needs the old values at `a`, which
                // the next lines overwrite.
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
        }
    }
    // For real input the bins above 256 mirror those below, so they are not computed.
    for (int k = 0; k < BINS; ++k) mag[k] = std::hypot(re[k], im[k]);
}

}  // namespace

void register_audio_sig_kinds() { plx_const::register_media_sig_kind(QString::fromLatin1(AUDIO_FP_KIND)); }

// Fixed little-endian byte order, so a payload reads the same on any machine.
QByteArray audio_fp_payload(std::span<const float> fp) {
    QByteArray out(qsizetype(fp.size() * 4), Qt::Uninitialized);
    for (std::size_t i = 0; i < fp.size(); ++i)
        qToLittleEndian(std::bit_cast<std::uint32_t>(fp[i]), out.data() + i * 4);
    return out;
}

bool audio_fp_from_payload(const QByteArray& payload, std::span<float, AUDIO_FP_LEN> out) {
    // Only the length is checked. A refused payload leaves `out` untouched, and the acoustic pass
    // then computes the fingerprint afresh.
    if (payload.size() != qsizetype(AUDIO_FP_LEN) * 4) return false;
    for (int i = 0; i < AUDIO_FP_LEN; ++i)
        out[i] = std::bit_cast<float>(qFromLittleEndian<std::uint32_t>(payload.constData() + i * 4));
    return true;
}

std::optional<std::vector<float>> _audio_fingerprint(const QString& path, double max_secs) {
    std::vector<float> fp(AUDIO_FP_LEN);
    detail::FingerprintScratch scratch;
    if (!detail::audio_fingerprint_into(path, max_secs, std::span<float, AUDIO_FP_LEN>(fp), scratch))
        return std::nullopt;
    return fp;
}

namespace detail {

bool audio_fingerprint_into(const QString& path, double max_secs, std::span<float, AUDIO_FP_LEN> out,
                            FingerprintScratch& scratch) {
    try {
        if (!plx_const::capabilities().HAS_ARRAYS) return false;
        // The media framework is tried only after libsndfile has failed, and it resets the shared
        // audio buffer before filling it.
        if (!decode_mono_sndfile(path, max_secs, scratch.audio, scratch.interleaved) &&
            !decode_mono_msmf(path, max_secs, scratch.audio))
            return false;
        return fingerprint_of_signal(scratch.audio.samples(), scratch.audio.rate, max_secs, out);
    } catch (...) {
        return false;
    }
}

// `out` is also the working space, so after a false return it may hold half-finished values and
// must be discarded.
bool fingerprint_of_signal(std::span<const float> mono, int rate, double max_secs,
                           std::span<float, AUDIO_FP_LEN> out) {
    if (rate <= 0) return false;
    // Tested on the whole signal, before max_secs shortens it: at 44100 Hz at least 22050 samples
    // are needed.
    if (std::int64_t(mono.size()) < rate / 2) return false;   // under half a second
    const std::int64_t kept = std::min<std::int64_t>(std::int64_t(mono.size()), wanted_frames(rate, max_secs));
    if (kept <= 0) return false;

    // The signal at 16 kHz, as linear interpolation at evenly spaced points
    // from the first sample to the last. Only the 20 × 512 samples the frames
    // look at are ever computed.
    std::int64_t length = kept;
    double spacing = 1.0;
    const bool resampled = rate != TARGET_RATE;
    if (resampled) {
        // 12 s at 44100 Hz are 529200 samples and become 192000, with a spacing of about 2.7563.
        length = std::int64_t(double(kept) * TARGET_RATE / double(rate));
        // Reached when max_secs is very small: 441 samples at 44100 Hz become 160 and are refused.
        // It also keeps the divisor below above zero.
        if (length < MIN_RESAMPLED) return false;
        spacing = double(kept - 1) / double(length - 1);
    }
    auto sample_at = [&](std::int64_t j) -> double {
        if (!resampled) return mono[std::size_t(j)];
        if (j == length - 1) return mono[std::size_t(kept - 1)];
        const double x = double(j) * spacing;
        const auto i = std::int64_t(x);
        // Rounding in x could reach the last sample, where i + 1 would read past the end.
        if (i >= kept - 1) return mono[std::size_t(kept - 1)];
        const double left = mono[std::size_t(i)], right = mono[std::size_t(i + 1)];
        return (right - left) * (x - double(i)) + left;
    };

    const Tables& t = tables();
    // For 192000 samples the step is 9574, and the last frame ends at 182418, inside the signal.
    // At 512 samples or fewer the quotient is zero or negative, so the step is held at 1 and the
    // frames overlap almost entirely.
    const std::int64_t step = std::max<std::int64_t>(1, (length - FRAME) / FRAMES);
    std::array<double, FRAME> frame;
    std::array<double, BINS> mag;
    std::array<double, BANDS> band_sum{};
    for (int f = 0; f < FRAMES; ++f) {
        const std::int64_t start = f * step;
        for (int n = 0; n < FRAME; ++n) {
            const std::int64_t j = start + n;
            // Frames that run past the end of a short signal are filled with zeros.
            frame[n] = j < length ? sample_at(j) * t.hann[n] : 0.0;
        }
        magnitudes(frame, mag);
        for (int b = 0; b < BANDS; ++b) {
            // The lowest bands have equal edges, so each is given at least one bin: bands 0, 1 and
            // 2 all read bin 1. The last band covers 203 to 255, so bins 0 and 256 are never read.
            const int lo = BAND_EDGES[b], hi = std::max(BAND_EDGES[b] + 1, BAND_EDGES[b + 1]);
            double sum = 0.0;
            for (int k = lo; k < hi; ++k) sum += mag[k];
            const float value = float(sum / (hi - lo));
            out[f * BANDS + b] = value;
            band_sum[b] += value;
        }
    }
    // The means are doubled before the logarithm, which gives the overall spectrum more weight
    // against the single frames.
    for (int b = 0; b < BANDS; ++b) out[FRAMES * BANDS + b] = float(band_sum[b] / FRAMES) * 2.0f;

    double norm = 0.0;
    for (float& v : out) {
        // Compresses loud bands so that they do not drown the others; a band of 0 stays 0.
        v = std::log1p(v);
        norm += double(v) * double(v);
    }
    norm = std::sqrt(norm);
    // Silence has no direction; a signal of non-finite samples has none either.
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    // In double: the length of a near-silent signal need not be a float.
    for (float& v : out) v = float(double(v) / norm);
    return true;
}

}  // namespace detail
}  // namespace plx_media
