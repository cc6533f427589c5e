// Any signal given to the fingerprint ends with 504 finite values of unit
// length or nothing: no read outside the samples, whatever the rate, the
// length or the values (NaN, infinities, huge numbers). Input: a 32-bit rate
// followed by float32 samples.

#include "engine/audio/audio_fingerprint.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t rate = 0;
    std::memcpy(&rate, data, 4);
    std::vector<float> samples((size - 4) / 4);
    if (!samples.empty()) std::memcpy(samples.data(), data + 4, samples.size() * 4);
    std::vector<float> fp(plx_media::AUDIO_FP_LEN);
    // Short rates stretch a few samples over many frames; keep the run fast.
    if (!plx_media::detail::fingerprint_of_signal(samples, rate % 200'000, 12.0,
                                                  std::span<float, plx_media::AUDIO_FP_LEN>(fp)))
        return 0;
    double norm = 0;
    for (const float v : fp) {
        if (!std::isfinite(v)) std::abort();
        norm += double(v) * v;
    }
    if (std::abs(norm - 1.0) > 1e-3) std::abort();
    return 0;
}
