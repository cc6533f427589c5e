// The bit-count filter of the vectorised evaluation: the hash lists of all
// records laid out as matrices, and the loops that test a block of record
// pairs against them. The x86-64 baseline has no population-count
// instruction, so the loops come in three builds picked at run time: AVX-512
// VPOPCNTQ (eight distances a step), POPCNT, and shifts and adds.

#include "engine/match/similarity_detail.h"

#include "core/cpu_paths.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// On other targets the macro stays undefined, so #if PLX_X86_KERNELS reads it as 0 and only the
// portable loop is built.
#define PLX_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace plx_similarity::detail {

namespace {

// Inlining is forced so that a helper is compiled with the instruction set of the function it
// lands in: the body of pop<true> can become the POPCNT instruction only inside a function whose
// target allows it.
#define PLX_INLINE [[gnu::always_inline]] inline

constexpr std::size_t round_up8(std::size_t v) { return (v + 7) / 8 * 8; }

// A list laid into a row of `stride` cells, padded with its own first value.
void lay_row(Hash* row, std::size_t stride, std::span<const Hash> values) {
    // Values past the stride are cut off. Padding with the first value only repeats a comparison
    // the row already makes, so it can't add a hit, whereas zero padding would match a hash with
    // few bits set. An empty list has no first value and leaves a row of zeros.
    const std::size_t k = std::min(values.size(), stride);
    std::copy_n(values.begin(), k, row);
    std::fill(row + k, row + stride, k > 0 ? values[0] : Hash(0));
}

// Counting without the instruction: no library call, no table.
PLX_INLINE int swar_popcount(Hash x) {
    // Each two-bit field becomes the count of its own bits: 11 is 3, minus its upper bit 1, which
    // gives 2. The next two steps add neighbouring fields into four-bit and then byte counts.
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    // The multiplication adds all eight byte counts into the top byte. The sum is at most 64, so
    // it can't overflow that byte.
    return int((x * 0x0101010101010101ull) >> 56);
}

template <bool Hw>
PLX_INLINE int pop(Hash x) {
    if constexpr (Hw) return __builtin_popcountll(x);
    else return swar_popcount(x);
}

// A bar of -1 rejects every pair, since a count is never negative, and a zero na or nb returns
// false without a test.
template <bool Hw>
PLX_INLINE bool any_within(const Hash* a, int na, const Hash* b, int nb, int bar) {
    for (int i = 0; i < na; ++i) {
        const Hash x = a[i];
        for (int j = 0; j < nb; ++j)
            if (pop<Hw>(x ^ b[j]) <= bar) return true;
    }
    return false;
}

constexpr std::size_t PREFETCH_AHEAD = 8;

PLX_INLINE void prefetch_row(const HashMatrices& m, RecordIndex r) {
    const Hash* row = m.ph_row(r);
    for (std::size_t c = 0; c < m.ph_stride; c += 8) __builtin_prefetch(row + c);
    __builtin_prefetch(m.flags.data() + r);
}

template <bool Hw>
PLX_INLINE void filter_scalar(const HashMatrices& m, std::span<const RecordPair> pairs, int d,
                              std::vector<RecordPair>& out) {
    const std::uint8_t* flags = m.flags.data();
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k + PREFETCH_AHEAD < pairs.size()) prefetch_row(m, pairs[k + PREFETCH_AHEAD].j);
        const RecordPair& p = pairs[k];
        const std::uint8_t both = flags[p.i] & flags[p.j];
        if (!(both & HashMatrices::HAS_DHASH)) continue;
        bool candidate = any_within<Hw>(m.ph_row(p.i), m.ph_cols, m.ph_row(p.j), m.ph_cols, d);
        if (!candidate && (both & HashMatrices::HAS_ROTATIONS))
            candidate = any_within<Hw>(m.rot_row(p.i), 4, m.rot_row(p.j), 4, d);
        // The dhash test is an extra condition with its own bar, not another way in: with d = 5, a
        // phash or rotation hit within 5 still needs some dhash pair within 5 + DHASH_SLACK.
        if (candidate && any_within<Hw>(m.dh_row(p.i), m.dh_cols, m.dh_row(p.j), m.dh_cols, d + DHASH_SLACK))
            out.push_back(p);
    }
}

void filter_portable(const HashMatrices& m, std::span<const RecordPair> pairs, int d, std::vector<RecordPair>& out) {
    filter_scalar<false>(m, pairs, d, out);
}

#if PLX_X86_KERNELS

// May run only after CPU_POPCNT was checked, as filter_pairs does; a processor without the
// instruction would stop with an illegal instruction.
__attribute__((target("popcnt"))) void filter_popcnt(const HashMatrices& m, std::span<const RecordPair> pairs, int d,
                                                     std::vector<RecordPair>& out) {
    filter_scalar<true>(m, pairs, d, out);
}

#define PLX_AVX512 __attribute__((target("avx512f,avx512vl,avx512vpopcntdq")))

// One value of a against the row b, eight columns a step (the row's stride
// is a multiple of 8, its padding repeats its first value).
PLX_AVX512 PLX_INLINE bool row_within_512(const Hash* a, int na, const Hash* b, std::size_t stride, __m512i bar) {
    // With strides of 8 and 16 the whole row b stays in one or two registers across the loop over
    // a, so it is loaded once instead of once per value of a.
    if (stride == 8) {
        const __m512i b0 = _mm512_loadu_si512(b);
        for (int i = 0; i < na; ++i) {
            const __m512i x = _mm512_set1_epi64(std::int64_t(a[i]));
            // The mask has one bit per column and is nonzero as soon as one distance is within the
            // bar. The comparison is signed, so a bar of -1 matches no column.
            if (_mm512_cmple_epi64_mask(_mm512_popcnt_epi64(_mm512_xor_si512(x, b0)), bar)) return true;
        }
        return false;
    }
    if (stride == 16) {
        const __m512i b0 = _mm512_loadu_si512(b), b1 = _mm512_loadu_si512(b + 8);
        for (int i = 0; i < na; ++i) {
            const __m512i x = _mm512_set1_epi64(std::int64_t(a[i]));
            const __mmask8 hit = _mm512_cmple_epi64_mask(_mm512_popcnt_epi64(_mm512_xor_si512(x, b0)), bar) |
                                 _mm512_cmple_epi64_mask(_mm512_popcnt_epi64(_mm512_xor_si512(x, b1)), bar);
            if (hit) return true;
        }
        return false;
    }
    for (int i = 0; i < na; ++i) {
        const __m512i x = _mm512_set1_epi64(std::int64_t(a[i]));
        for (std::size_t c = 0; c < stride; c += 8)
            if (_mm512_cmple_epi64_mask(_mm512_popcnt_epi64(_mm512_xor_si512(x, _mm512_loadu_si512(b + c))), bar))
                return true;
    }
    return false;
}

PLX_AVX512 void filter_avx512(const HashMatrices& m, std::span<const RecordPair> pairs, int d,
                              std::vector<RecordPair>& out) {
    const __m512i bar = _mm512_set1_epi64(d), dbar = _mm512_set1_epi64(d + DHASH_SLACK);
    const __m256i rbar = _mm256_set1_epi64x(d);
    const std::uint8_t* flags = m.flags.data();
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        // Rows of far-apart records: fetch a few pairs ahead.
        if (k + PREFETCH_AHEAD < pairs.size()) prefetch_row(m, pairs[k + PREFETCH_AHEAD].j);
        const RecordPair& p = pairs[k];
        const std::uint8_t both = flags[p.i] & flags[p.j];
        if (!(both & HashMatrices::HAS_DHASH)) continue;
        // The list of a stops at ph_cols, as its padding would only repeat a test, but b is given
        // its full stride because whole groups of eight are loaded.
        bool candidate = row_within_512(m.ph_row(p.i), m.ph_cols, m.ph_row(p.j), m.ph_stride, bar);
        if (!candidate && (both & HashMatrices::HAS_ROTATIONS)) {
            const Hash* a = m.rot_row(p.i);
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.rot_row(p.j)));
            for (int i = 0; i < 4 && !candidate; ++i) {
                const __m256i x = _mm256_xor_si256(_mm256_set1_epi64x(std::int64_t(a[i])), b);
                candidate = _mm256_cmple_epi64_mask(_mm256_popcnt_epi64(x), rbar) != 0;
            }
        }
        if (candidate && row_within_512(m.dh_row(p.i), m.dh_cols, m.dh_row(p.j), m.dh_stride, dbar))
            out.push_back(p);
    }
}

#endif

}  // namespace

HashMatrices build_hash_matrices(const PhotoList& infos) {
    HashMatrices m;
    m.rows = infos.size();
    bool any_rot = false;
    for (const auto& p : infos) {
        if (!p) continue;
        // The widest list sets the columns for every record: a longest list of 5 hashes gives
        // ph_cols 5 and ph_stride 8.
        m.ph_cols = std::max(m.ph_cols, int(p->phash_ints.size()));
        m.dh_cols = std::max(m.dh_cols, int(p->dhash_ints.size()));
        any_rot |= p->phash_rotations.size() == ROT_VARIANTS;
    }
    m.ph_stride = round_up8(std::size_t(m.ph_cols));
    m.dh_stride = round_up8(std::size_t(m.dh_cols));
    const std::size_t n = m.rows;
    // Checked before the first resize, and in double so that the product can't wrap as a size_t
    // could. It throws std::bad_alloc when over budget.
    reserve_or_fail(double(n) * double(m.ph_stride + m.dh_stride + (any_rot ? 4 : 0)) * sizeof(Hash) + double(n));
    m.ph.resize(n * m.ph_stride);
    m.dh.resize(n * m.dh_stride);
    m.flags.assign(n, 0);
    // The rotation matrix stays empty when no record has a full set; HAS_ROTATIONS is then never
    // set, so the filters don't read it.
    if (any_rot) m.rot.resize(n * 4);
    for (std::size_t r = 0; r < n; ++r) {
        const auto& p = infos[r];
        if (!p) continue;   // zeros and no flags: never a candidate
        lay_row(m.ph.data() + r * m.ph_stride, m.ph_stride, p->phash_ints.span());
        lay_row(m.dh.data() + r * m.dh_stride, m.dh_stride, p->dhash_ints.span());
        if (!p->dhash_ints.empty()) m.flags[r] |= HashMatrices::HAS_DHASH;
        if (p->phash_rotations.size() == ROT_VARIANTS) {
            std::copy_n(p->phash_rotations.span().begin(), 4, m.rot.data() + r * 4);
            m.flags[r] |= HashMatrices::HAS_ROTATIONS;
        }
    }
    return m;
}

bool bit_kernel_supported(BitKernel kernel) {
    switch (kernel) {
    case BitKernel::Portable:
        return true;
#if PLX_X86_KERNELS
    case BitKernel::Popcnt:
        return plx_const::cpu_allows(plx_const::CPU_POPCNT);
    case BitKernel::Avx512:
        return plx_const::cpu_allows(plx_const::CPU_AVX512F | plx_const::CPU_AVX512VL |
                                     plx_const::CPU_AVX512VPOPCNTDQ);
#else
    case BitKernel::Popcnt:
    case BitKernel::Avx512:
        return false;
#endif
    }
    return false;
}

BitKernel pick_bit_kernel() {
    // A kernel forced through the seams counts only if the processor supports it; otherwise the
    // widest supported one is taken, trying AVX-512, then POPCNT, then portable.
    if (const auto wanted = seams().bit_kernel; wanted && bit_kernel_supported(*wanted)) return *wanted;
    return bit_kernel_supported(BitKernel::Avx512)   ? BitKernel::Avx512
           : bit_kernel_supported(BitKernel::Popcnt) ? BitKernel::Popcnt
                                                     : BitKernel::Portable;
}

void filter_pairs(const HashMatrices& m, std::span<const RecordPair> pairs, int max_dist, BitKernel kernel,
                  std::vector<RecordPair>& out) {
    // The pair test's own clamp: below 0 nothing is within, above 64 all is.
    const int d = std::clamp(max_dist, -1, 64);
#if PLX_X86_KERNELS
    // A kernel the processor lacks (or PLX_PLAIN_CPU refuses) is never run,
    // whatever the caller asked for.
    if (kernel == BitKernel::Avx512 && bit_kernel_supported(kernel)) {
        plx_const::note_vector_path(plx_const::VP_PAIR_FILTER_AVX512);
        return filter_avx512(m, pairs, d, out);
    }
    // An Avx512 request the processor can't meet also lands here, and drops on to the portable
    // loop when POPCNT is lacking as well. Survivors are appended to out in the order of pairs;
    // nothing clears it first.
    if (kernel != BitKernel::Portable && bit_kernel_supported(BitKernel::Popcnt)) {
        plx_const::note_vector_path(plx_const::VP_PAIR_FILTER_POPCNT);
        return filter_popcnt(m, pairs, d, out);
    }
#endif
    filter_portable(m, pairs, d, out);
}

}  // namespace plx_similarity::detail
