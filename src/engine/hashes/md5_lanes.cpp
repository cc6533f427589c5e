#include "engine/hashes/md5_lanes.h"

#include "core/cpu_paths.h"
#include "core/file_identity.h"
#include "core/member_key.h"
#include "platform/files.h"

#include <QFile>

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PLX_MD5_LANES 1
#else
#define PLX_MD5_LANES 0
#endif

namespace plx_grouping {

using plx_const::Digest;

namespace {

constexpr std::size_t BLOCK = 64;
constexpr std::size_t LANE_BUFFER = 16 << 10;
constexpr std::array<std::uint32_t, 4> IV = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// One lane's stream of 64-byte blocks, the MD5 padding included: from a file
// or from a buffer.
struct Lane {
    bool active = false;
    bool failed = false;
    std::size_t item = 0;
    // Read by position: no seek, no buffer and no status calls beyond the
    // opening's, which count for much when the files are many and small.
    plx_platform::PositionedFile file;
    std::int64_t file_pos = 0;
    const QByteArray* bytes = nullptr;
    std::size_t bytes_pos = 0;
    std::vector<unsigned char> buf;
    std::size_t pos = 0, len = 0;
    std::uint64_t total = 0;
    std::int64_t expected = -1;   // bytes the stream must hold; -1: any
    bool eof = false;
    std::array<unsigned char, 2 * BLOCK> tail{};
    int tail_blocks = 0, tail_next = 0;
    bool in_tail = false;

    void reset() {
        failed = eof = in_tail = false;
        pos = len = bytes_pos = 0;
        total = 0;
        tail_blocks = tail_next = 0;
        expected = -1;
        bytes = nullptr;
        file.close();
        file_pos = 0;
    }

    bool refill() {
        const std::size_t left = len - pos;
        std::memmove(buf.data(), buf.data() + pos, left);
        pos = 0;
        len = left;
        while (len < BLOCK && !eof) {
            if (bytes) {
                const std::size_t n = std::min(std::size_t(bytes->size()) - bytes_pos, buf.size() - len);
                std::memcpy(buf.data() + len, bytes->constData() + bytes_pos, n);
                bytes_pos += n;
                len += n;
                eof = bytes_pos == std::size_t(bytes->size());
            } else {
                const std::int64_t n =
                    file.read_some_at(file_pos, {reinterpret_cast<char*>(buf.data() + len), buf.size() - len});
                if (n < 0) return false;
                if (n == 0) eof = true;
                file_pos += n;
                len += std::size_t(n);
            }
        }
        return true;
    }

    // Blocks in a row from the one next_block gave last: it and those still
    // whole in the buffer behind it.
    std::size_t blocks_in_a_row() const { return in_tail ? 1 : 1 + (len - pos) / BLOCK; }
    // Passes over n of them (already digested).
    void skip(std::size_t n) {
        pos += n * BLOCK;
        total += n * BLOCK;
    }

    // The next block, or null when the stream is done (or failed).
    const unsigned char* next_block() {
        if (in_tail) return tail_next < tail_blocks ? tail.data() + BLOCK * std::size_t(tail_next++) : nullptr;
        if (len - pos < BLOCK && !eof && !refill()) {
            failed = true;
            return nullptr;
        }
        if (len - pos >= BLOCK) {
            const unsigned char* p = buf.data() + pos;
            pos += BLOCK;
            total += BLOCK;
            return p;
        }
        const std::size_t r = len - pos;
        tail.fill(0);
        std::memcpy(tail.data(), buf.data() + pos, r);
        tail[r] = 0x80;
        tail_blocks = r + 9 > BLOCK ? 2 : 1;
        if (expected >= 0 && total + r != std::uint64_t(expected)) {
            failed = true;
            return nullptr;
        }
        const std::uint64_t bits = (total + r) * 8;
        for (int i = 0; i < 8; ++i) tail[BLOCK * std::size_t(tail_blocks) - 8 + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
        in_tail = true;
        tail_next = 1;
        return tail.data();
    }
};

constexpr std::array<std::uint32_t, 64> K = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

#if PLX_MD5_LANES

// GCC 12 warns that its own AVX-512 headers read an undefined vector
// (_mm512_undefined_epi32, by design).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"


#define PLX_AVX512 __attribute__((target("avx512f")))

// One step of every lane: b + rotl(a + f(b, c, d) + m + k, s). The four
// round functions are one ternary-logic instruction each.
template <int Round, int S>
PLX_AVX512 [[gnu::always_inline]] inline __m512i step(__m512i a, __m512i b, __m512i c, __m512i d, __m512i m,
                                                       std::uint32_t k) {
    __m512i f;
    if constexpr (Round == 0) f = _mm512_ternarylogic_epi32(b, c, d, 0xCA);        // b ? c : d
    else if constexpr (Round == 1) f = _mm512_ternarylogic_epi32(d, b, c, 0xCA);   // d ? b : c
    else if constexpr (Round == 2) f = _mm512_ternarylogic_epi32(b, c, d, 0x96);   // b ^ c ^ d
    else f = _mm512_ternarylogic_epi32(b, c, d, 0x39);                              // c ^ (b | ~d)
    const __m512i t = _mm512_add_epi32(_mm512_add_epi32(a, f), _mm512_add_epi32(m, _mm512_set1_epi32(int(k))));
    return _mm512_add_epi32(b, _mm512_rol_epi32(t, S));
}

// Two groups of sixteen lanes step by step side by side: each step waits on
// the one before in its own group, so the other group fills the wait. The
// groups [HB, HE) are stepped: one alone when the other holds no file.
template <int I, int HB, int HE>
PLX_AVX512 [[gnu::always_inline]] inline void steps(__m512i (&x)[2][4], const __m512i (&m)[2][16]) {
    if constexpr (I < 64) {
        constexpr int round = I / 16;
        constexpr int g = round == 0 ? I : round == 1 ? (5 * I + 1) % 16 : round == 2 ? (3 * I + 5) % 16 : (7 * I) % 16;
        for (int h = HB; h < HE; ++h) {
            __m512i& a = x[h][0];
            __m512i& b = x[h][1];
            __m512i& c = x[h][2];
            __m512i& d = x[h][3];
            const __m512i next = step<round, SHIFTS[round][I % 4]>(a, b, c, d, m[h][g], K[I]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
        steps<I + 1, HB, HE>(x, m);
    }
}

// One block of every active lane; `state` holds the lanes' A, B, C and D.
// `count` consecutive blocks of every active lane, lane l's from blocks[l]
// on; `state` holds the lanes' A, B, C and D. Several blocks per call keep
// the lanes' bookkeeping out of the loop.
template <int HB, int HE>
PLX_AVX512 void md5_blocks_in(std::uint32_t (&state)[4][MD5_LANES], const unsigned char* const (&blocks)[MD5_LANES],
                              std::uint32_t active, std::size_t count) {
    alignas(64) static constexpr unsigned char ZERO[BLOCK] = {};
    __m512i x0[2][4];
    for (int h = HB; h < HE; ++h)
        for (int w = 0; w < 4; ++w) x0[h][w] = _mm512_loadu_si512(state[w] + h * 16);
    for (std::size_t n = 0; n < count; ++n) {
        __m512i m[2][16], x[2][4];
        for (int h = HB; h < HE; ++h) {
            // Lane l's block is row l; its transpose gives word j of every
            // lane in m[h][j].
            __m512i r[16], t[16];
            for (int l = 0; l < 16; ++l) {
                const unsigned char* b = blocks[h * 16 + l];
                r[l] = _mm512_loadu_si512(b ? b + n * BLOCK : ZERO);
            }
            for (int i = 0; i < 16; i += 2) {
                t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
                t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
            }
            for (int i = 0; i < 16; i += 4) {
                r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
                r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
                r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
                r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
            }
            for (int i = 0; i < 16; i += 8)
                for (int k = 0; k < 4; ++k) {
                    t[i + k] = _mm512_shuffle_i32x4(r[i + k], r[i + k + 4], 0x88);
                    t[i + k + 4] = _mm512_shuffle_i32x4(r[i + k], r[i + k + 4], 0xDD);
                }
            for (int k = 0; k < 8; ++k) {
                m[h][k] = _mm512_shuffle_i32x4(t[k], t[k + 8], 0x88);
                m[h][k + 8] = _mm512_shuffle_i32x4(t[k], t[k + 8], 0xDD);
            }
            for (int w = 0; w < 4; ++w) x[h][w] = x0[h][w];
        }
        steps<0, HB, HE>(x, m);
        for (int h = HB; h < HE; ++h) {
            const auto mask = __mmask16(active >> (16 * h));
            for (int w = 0; w < 4; ++w) x0[h][w] = _mm512_mask_add_epi32(x0[h][w], mask, x0[h][w], x[h][w]);
        }
    }
    for (int h = HB; h < HE; ++h)
        for (int w = 0; w < 4; ++w) _mm512_storeu_si512(state[w] + h * 16, x0[h][w]);
}

// Lanes end at different times, and a thread seldom holds 32 files: a group
// of sixteen without a file is not stepped (half the vector work).
void md5_blocks(std::uint32_t (&state)[4][MD5_LANES], const unsigned char* const (&blocks)[MD5_LANES],
                std::uint32_t active, std::size_t count) {
    if ((active >> 16) == 0) md5_blocks_in<0, 1>(state, blocks, active, count);
    else if ((active & 0xFFFFu) == 0) md5_blocks_in<1, 2>(state, blocks, active, count);
    else md5_blocks_in<0, 2>(state, blocks, active, count);
}

#pragma GCC diagnostic pop

#endif

bool cpu_has_lanes() {
#if PLX_MD5_LANES
    return plx_const::cpu_allows(plx_const::CPU_AVX512F);
#else
    return false;
#endif
}

// The same blocks lane by lane, for a processor without AVX-512 (and under
// PLX_PLAIN_CPU): RFC 1321's compression on each active lane in turn.
void md5_blocks_plain(std::uint32_t (&state)[4][MD5_LANES], const unsigned char* const (&blocks)[MD5_LANES],
                      std::uint32_t active, std::size_t count) {
    const auto rotl = [](std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); };
    for (int l = 0; l < MD5_LANES; ++l) {
        if (!(active >> l & 1u)) continue;
        for (std::size_t n = 0; n < count; ++n) {
            const unsigned char* b = blocks[l] + n * BLOCK;
            std::uint32_t m[16];
            for (int j = 0; j < 16; ++j)
                m[j] = std::uint32_t(b[4 * j]) | std::uint32_t(b[4 * j + 1]) << 8 | std::uint32_t(b[4 * j + 2]) << 16 |
                       std::uint32_t(b[4 * j + 3]) << 24;
            std::uint32_t a = state[0][l], bb = state[1][l], c = state[2][l], d = state[3][l];
            for (int i = 0; i < 64; ++i) {
                const int round = i / 16;
                std::uint32_t f;
                int g;
                if (round == 0) f = (bb & c) | (~bb & d), g = i;
                else if (round == 1) f = (d & bb) | (~d & c), g = (5 * i + 1) % 16;
                else if (round == 2) f = bb ^ c ^ d, g = (3 * i + 5) % 16;
                else f = c ^ (bb | ~d), g = (7 * i) % 16;
                const std::uint32_t t = d;
                d = c;
                c = bb;
                bb = bb + rotl(a + f + K[std::size_t(i)] + m[g], SHIFTS[round][i % 4]);
                a = t;
            }
            state[0][l] += a;
            state[1][l] += bb;
            state[2][l] += c;
            state[3][l] += d;
        }
    }
}

Digest lane_digest(const std::uint32_t (&state)[4][MD5_LANES], int l) {
    Digest d;
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) d.bytes[std::size_t(w * 4 + i)] = std::uint8_t(state[w][l] >> (8 * i));
    return d;
}

std::optional<Digest> one_by_one(const QString& path) {
    const auto hex = plx_const::file_md5(path);
    return hex ? Digest::from_hex(*hex) : std::nullopt;
}

}  // namespace

struct Md5LaneSet::Impl {
    std::array<Lane, MD5_LANES> lanes;
    std::array<std::uint64_t, MD5_LANES> tags{};
    std::uint32_t state[4][MD5_LANES] = {};
    const unsigned char* blocks[MD5_LANES] = {};
    std::vector<Finished> done_early;   // unreadable files and member keys
    int active = 0;

    int free_lane() const {
        for (int l = 0; l < MD5_LANES; ++l)
            if (!blocks[l]) return l;
        return -1;
    }
    // Readies lane l, opened by `open`; false when it gave no first block.
    template <class Open>
    bool begin(int l, std::uint64_t tag, Open&& open) {
        Lane& lane = lanes[std::size_t(l)];
        lane.reset();
        if (lane.buf.empty()) lane.buf.resize(LANE_BUFFER);
        if (!open(lane)) return false;
        for (int w = 0; w < 4; ++w) state[w][l] = IV[std::size_t(w)];
        blocks[l] = lane.next_block();
        if (!blocks[l]) {
            lane.reset();
            return false;
        }
        tags[std::size_t(l)] = tag;
        ++active;
        return true;
    }
};

Md5LaneSet::Md5LaneSet() : impl_(std::make_unique<Impl>()) {}
Md5LaneSet::~Md5LaneSet() = default;

int Md5LaneSet::free_lanes() const { return MD5_LANES - impl_->active; }
int Md5LaneSet::active() const { return impl_->active; }

void Md5LaneSet::start(const QString& path, std::uint64_t tag, std::int64_t expected_size) {
    const int l = impl_->free_lane();
    // A member key is never opened as a file: a file of that name could
    // exist and is not the member.
    if (l < 0 || plx_const::is_member_key(path)) {
        impl_->done_early.push_back({tag, one_by_one(path)});
        return;
    }
    const auto open = [&](Lane& lane) {
        if (!lane.file.open(path)) return false;
        if (expected_size >= 0 && lane.file.size() != expected_size) return false;
        lane.expected = expected_size;
        return true;
    };
    if (!impl_->begin(l, tag, open))
        impl_->done_early.push_back({tag, std::nullopt});
}

void Md5LaneSet::start_bytes(const QByteArray& bytes, std::uint64_t tag) {
    const int l = impl_->free_lane();
    const auto open = [&](Lane& lane) {
        lane.bytes = &bytes;
        lane.eof = bytes.isEmpty();
        return true;
    };
    if (l < 0 || !impl_->begin(l, tag, open)) impl_->done_early.push_back({tag, std::nullopt});
}

void Md5LaneSet::run(int max_blocks, std::vector<Finished>& finished) {
    Impl& m = *impl_;
    finished.insert(finished.end(), m.done_early.begin(), m.done_early.end());
    m.done_early.clear();
    const bool vector = cpu_has_lanes();
    if (vector && m.active > 0) plx_const::note_vector_path(plx_const::VP_MD5_LANES);
    for (int k = 0; k < max_blocks && m.active > 0; ++k) {
        std::uint32_t active = 0;
        // Blocks every active lane holds in a row from its current one.
        std::size_t run = std::size_t(max_blocks - k);
        for (int l = 0; l < MD5_LANES; ++l) {
            if (!m.blocks[l]) continue;
            active |= 1u << l;
            run = std::min(run, m.lanes[std::size_t(l)].blocks_in_a_row());
        }
#if PLX_MD5_LANES
        if (vector) md5_blocks(m.state, m.blocks, active, run);
        else md5_blocks_plain(m.state, m.blocks, active, run);
#else
        md5_blocks_plain(m.state, m.blocks, active, run);
#endif
        k += int(run) - 1;
        bool ended = false;
        for (int l = 0; l < MD5_LANES; ++l) {
            if (!m.blocks[l]) continue;
            Lane& lane = m.lanes[std::size_t(l)];
            lane.skip(run - 1);
            m.blocks[l] = lane.next_block();
            if (m.blocks[l]) continue;
            finished.push_back({m.tags[std::size_t(l)],
                                lane.failed ? std::nullopt : std::optional<Digest>(lane_digest(m.state, l))});
            lane.reset();
            --m.active;
            ended = true;
        }
        if (ended) break;
    }
}

namespace {

// Every item through one lane set, refilling lanes as they end.
template <class Start>
void run_all(std::size_t count, std::vector<std::optional<Digest>>& out, const std::atomic_bool* aborted,
             Start&& start) {
    Md5LaneSet lanes;
    std::vector<Md5LaneSet::Finished> finished;
    std::size_t next = 0;
    for (;;) {
        while (next < count && lanes.free_lanes() > 0) start(lanes, next++);
        if (aborted && aborted->load(std::memory_order_relaxed)) return;
        finished.clear();
        lanes.run(1 << 20, finished);
        for (const auto& f : finished) out[f.tag] = f.digest;
        if (lanes.active() == 0 && next >= count && finished.empty()) return;
    }
}

}  // namespace

bool md5_lanes_available() { return cpu_has_lanes(); }

std::vector<std::optional<Digest>> md5_files(std::span<const QString> paths, const std::atomic_bool* aborted) {
    std::vector<std::optional<Digest>> out(paths.size());
    if (!md5_lanes_available() || paths.size() < 2) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (aborted && aborted->load(std::memory_order_relaxed)) break;
            out[i] = one_by_one(paths[i]);
        }
        return out;
    }
    run_all(paths.size(), out, aborted, [&](Md5LaneSet& lanes, std::size_t i) { lanes.start(paths[i], i); });
    return out;
}

std::vector<Digest> detail::md5_buffers(std::span<const QByteArray> buffers) {
    std::vector<std::optional<Digest>> out(buffers.size());
    run_all(buffers.size(), out, nullptr, [&](Md5LaneSet& lanes, std::size_t i) { lanes.start_bytes(buffers[i], i); });
    std::vector<Digest> digests;
    for (const auto& d : out) digests.push_back(d.value_or(Digest{}));
    return digests;
}

}  // namespace plx_grouping
