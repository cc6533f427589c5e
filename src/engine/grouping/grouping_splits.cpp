#include "engine/grouping/grouping_splits.h"

#include "core/capabilities.h"
#include "core/cpu_paths.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "engine/grouping/grouping_detail.h"
#include "engine/match/similarity_detail.h"
#include "engine/match/similarity_pair.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace plx_grouping {

using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_similarity::_pair_matches;
using detail::stop;

namespace {

// The filter's scalar loops come in a build with the POPCNT instruction as
// well, taken where the processor has it (core/cpu_paths.h), as the pair
// test does.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLX_X86_BUILDS 1
#else
#define PLX_X86_BUILDS 0
#endif

bool has_colour(const PhotoInfo& p) { return p.video_color.size() == 3; }
bool has_duration(const PhotoInfo& p) { return p.video_secs.has_value() && *p.video_secs > 0.0; }
bool has_rotations(const PhotoInfo& p) { return !p.phash_rotations.empty(); }

// Compatible clips: no video veto, given whether their motion agrees.
bool clips_compatible(const PhotoInfo& a, const PhotoInfo& b) {
    const bool vt_agrees = !a.video_temporal.empty() && !b.video_temporal.empty() &&
                           plx_similarity::_video_temporal_match(a.video_temporal.span(), b.video_temporal.span(),
                                                                 a.video_secs, b.video_secs);
    return !plx_similarity::_video_vetoes(a, b, vt_agrees);
}

// Positions of a set under a union-find that knows each component's size.
class SizedUnion {
public:
    explicit SizedUnion(int n) : parent_(std::size_t(n)), size_(std::size_t(n), 1) {
        for (int i = 0; i < n; ++i) parent_[std::size_t(i)] = i;
    }
    int find(int x) {
        while (parent_[std::size_t(x)] != x) {
            parent_[std::size_t(x)] = parent_[std::size_t(parent_[std::size_t(x)])];
            x = parent_[std::size_t(x)];
        }
        return x;
    }
    // The root of x goes under the root of y.
    bool unite(int x, int y) {
        const int rx = find(x), ry = find(y);
        if (rx == ry) return false;
        parent_[std::size_t(rx)] = ry;
        size_[std::size_t(ry)] += size_[std::size_t(rx)];
        return true;
    }
    std::int64_t size_of(int x) { return size_[std::size_t(find(x))]; }

private:
    std::vector<int> parent_;
    std::vector<std::int64_t> size_;
};

// ⌈⌊√(s₁ × s₂)⌋ / 6⌉: weak links two components need to be voted together.
std::int64_t votes_needed(std::int64_t s1, std::int64_t s2) {
    const std::int64_t product = s1 * s2;
    auto r = std::int64_t(std::sqrt(double(product)));
    while (r > 0 && r * r > product) --r;
    while ((r + 1) * (r + 1) <= product) ++r;
    return (r + BRIDGE_DIVISOR - 1) / BRIDGE_DIVISOR;
}

// Where an orphan goes: the first part with every member of which it
// matches, else the first with any member of which it matches; -1: none.
int home_for(const PhotoInfo& orphan, const std::vector<PhotoList>& parts, int max_dist) {
    const auto matches = [&](const PhotoPtr& p) { return _pair_matches(orphan, *p, max_dist); };
    for (std::size_t k = 0; k < parts.size(); ++k)
        if (std::all_of(parts[k].begin(), parts[k].end(), matches)) return int(k);
    for (std::size_t k = 0; k < parts.size(); ++k)
        if (std::any_of(parts[k].begin(), parts[k].end(), matches)) return int(k);
    return -1;
}

// ---- step 1 ---------------------------------------------------------------------------

// The parts of a clip set, or nothing when aborted.
std::optional<std::vector<PhotoList>> coherent_parts(const PhotoSet& g, Md5Cache* md5_cache,
                                                     const AbortCallback& abort) {
    std::vector<PhotoList> parts;
    PhotoList remaining = g.members;
    while (!remaining.empty()) {
        if (stop(abort)) return std::nullopt;
        PhotoList part{remaining.front()}, rest;
        for (std::size_t i = 1; i < remaining.size(); ++i) {
            const PhotoPtr& m = remaining[i];
            const bool fits =
                std::all_of(part.begin(), part.end(), [&](const PhotoPtr& p) { return clips_compatible(*m, *p); }) ||
                std::any_of(part.begin(), part.end(), [&](const PhotoPtr& p) {
                    return m->size == p->size && _same_bytes(m->path, p->path, md5_cache);
                });
            (fits ? part : rest).push_back(m);
        }
        parts.push_back(std::move(part));
        remaining = std::move(rest);
    }
    return parts;
}

// ---- step 2 ---------------------------------------------------------------------------

// The kept parts of a set split at its weak bridges, or nothing when it
// stays whole (or on abort).
std::optional<std::vector<PhotoList>> bridge_parts(PhotoSet& g, int max_dist, const AbortCallback& abort,
                                                   bool use_candidates, bool& aborted) {
    const int n = int(g.size());
    SizedUnion links(n);
    PhotoList bare;
    bare.reserve(g.size());
    for (const auto& p : g) bare.push_back(_strip_variants(p));
    std::optional<std::vector<std::vector<int>>> candidates;
    if (use_candidates) {
        candidates = _bridge_candidates(g, max_dist, abort);
        // The filter gives nothing on abort too.
        if (!candidates && g.size() >= BRIDGE_VECTOR_MIN && stop(abort)) {
            aborted = true;
            return std::nullopt;
        }
    }

    std::vector<std::pair<int, int>> weak;
    const auto consider = [&](int a, int b) {
        // A pair already inside one component decides nothing: its union
        // is void and a weak link inside a component is never counted.
        if (links.find(a) == links.find(b)) return;
        if (_pair_matches(*bare[std::size_t(a)], *bare[std::size_t(b)], max_dist))
            links.unite(a, b);
        else if (_pair_matches(*g[std::size_t(a)], *g[std::size_t(b)], max_dist))
            weak.emplace_back(a, b);
    };
    for (int a = 0; a < n; ++a) {
        if (a > 0 && a % 32 == 0) {
            if (stop(abort)) {
                aborted = true;
                return std::nullopt;
            }
            std::this_thread::yield();
        }
        if (candidates)
            for (const int b : (*candidates)[std::size_t(a)]) consider(a, b);
        else
            for (int b = a + 1; b < n; ++b) consider(a, b);
    }
    if (weak.empty()) return std::nullopt;

    for (bool united = true; united;) {
        united = false;
        std::vector<std::pair<int, int>> root_pairs;
        std::vector<std::int64_t> counts;
        std::unordered_map<std::uint64_t, std::size_t> slot_of;
        for (const auto& [a, b] : weak) {
            const int ra = links.find(a), rb = links.find(b);
            if (ra == rb) continue;
            const auto key = std::pair{std::min(ra, rb), std::max(ra, rb)};
            const auto [it, fresh] =
                slot_of.try_emplace((std::uint64_t(std::uint32_t(key.first)) << 32) | std::uint32_t(key.second),
                                    root_pairs.size());
            if (fresh) {
                root_pairs.push_back(key);
                counts.push_back(0);
            }
            ++counts[it->second];
        }
        for (std::size_t k = 0; k < root_pairs.size(); ++k) {
            const auto [r1, r2] = root_pairs[k];
            if (links.find(r1) == links.find(r2)) continue;
            const std::int64_t need = votes_needed(links.size_of(r1), links.size_of(r2));
            if (counts[k] >= std::max<std::int64_t>(1, need)) united = links.unite(r1, r2) || united;
        }
        std::erase_if(weak, [&](const auto& w) { return links.find(w.first) == links.find(w.second); });
    }

    // Components in the order of their smallest position.
    std::vector<int> part_of_root(std::size_t(n), -1);
    std::vector<std::vector<int>> parts;
    for (int p = 0; p < n; ++p) {
        int& k = part_of_root[std::size_t(links.find(p))];
        if (k < 0) {
            k = int(parts.size());
            parts.emplace_back();
        }
        parts[std::size_t(k)].push_back(p);
    }
    if (parts.size() == 1) return std::nullopt;
    PLX_INFO("[cluster] variant bridge too weak — split a %1-photo set into %2", n, parts.size());

    std::vector<std::vector<int>> kept;
    std::vector<int> orphans;
    for (auto& part : parts) {
        if (part.size() >= 2) kept.push_back(std::move(part));
        else orphans.push_back(part.front());
    }
    if (kept.empty()) return std::nullopt;
    std::vector<PhotoList> kept_members;
    for (const auto& part : kept) {
        PhotoList members;
        for (const int p : part) members.push_back(g[std::size_t(p)]);
        kept_members.push_back(std::move(members));
    }
    for (const int o : orphans) {
        const int k = home_for(*g[std::size_t(o)], kept_members, max_dist);
        if (k < 0) {
            PLX_WARNING("[cluster] the weak-bridge split left %1 with no surviving set it matches — not published",
                        detail::quoted_path(g[std::size_t(o)]->path));
            continue;
        }
        kept[std::size_t(k)].push_back(o);
        kept_members[std::size_t(k)].push_back(g[std::size_t(o)]);
    }
    // Re-homed orphans take their seed-order places.
    std::vector<PhotoList> out;
    for (auto& part : kept) {
        std::sort(part.begin(), part.end());
        PhotoList members;
        for (const int p : part) members.push_back(g[std::size_t(p)]);
        out.push_back(std::move(members));
    }
    return out;
}

// ---- step 3 ---------------------------------------------------------------------------

enum class Chain { Whole, Aborted, Split };

Chain chain_parts(const PhotoSet& g, int max_dist, const AbortCallback& abort, std::vector<PhotoList>& kept) {
    std::vector<PhotoList> parts;
    PhotoList remaining = g.members;
    while (!remaining.empty()) {
        PhotoList part{remaining.front()}, rest;
        for (std::size_t i = 1; i < remaining.size(); ++i) {
            const PhotoPtr& m = remaining[i];
            const bool fits = std::all_of(part.begin(), part.end(),
                                          [&](const PhotoPtr& p) { return _pair_matches(*m, *p, max_dist); });
            (fits ? part : rest).push_back(m);
        }
        parts.push_back(std::move(part));
        remaining = std::move(rest);
        if (stop(abort)) return Chain::Aborted;
    }
    if (parts.size() == 1) return Chain::Whole;
    PhotoList orphans;
    for (auto& part : parts) {
        if (part.size() >= 2) kept.push_back(std::move(part));
        else orphans.push_back(part.front());
    }
    if (kept.empty()) {
        PLX_INFO("[cluster] a %1-member set survived unchanged — complete linkage kept no part of it, which says "
                 "the pair test could not judge these members, not that they differ",
                 g.size());
        return Chain::Whole;
    }
    for (const PhotoPtr& o : orphans) {
        if (stop(abort)) return Chain::Aborted;
        const int k = home_for(*o, kept, max_dist);
        if (k < 0)
            PLX_WARNING("[cluster] chain collapse left %1 with no surviving set it matches — not published",
                        detail::quoted_path(o->path));
        else
            kept[std::size_t(k)].push_back(o);
    }
    return Chain::Split;
}

// ---- the candidate filter -------------------------------------------------------------

// The set's hashes column by column (column j of every row side by side),
// so that one hash of a row is tested against a run of rows in one
// branch-free loop.
struct FilterRows {
    std::size_t n = 0, lp = 0, ld = 0;
    std::vector<Hash> ph, dh, rot;   // [column × n + row]
    std::vector<std::uint8_t> has_d, has_rot;
    std::vector<int> bar;            // [i × lp + j]: the pHash bar of columns i and j
    int d = 0;
};

// One hash against a run of w hashes: bit k of mask (mask[k / 8], bit
// k % 8) is raised when hash k lies within `bar` bits. Eight hashes at a time
// through the vector bit count of AVX-512 (VPOPCNTDQ): one hash at a time
// the filter costs more than the pair tests it saves
// (bench/grouping_build_bench.cpp, BM_WeakBridges), so without that count
// there is no filter.
#if PLX_X86_BUILDS
__attribute__((target("popcnt,avx512f,avx512vpopcntdq"))) void mark_within(Hash a, const Hash* col, std::size_t w,
                                                                            int bar, std::uint8_t* mask) {
    const __m512i va = _mm512_set1_epi64(std::int64_t(a));
    const __m512i vbar = _mm512_set1_epi64(bar);
    std::size_t k = 0;
    for (; k + 8 <= w; k += 8) {
        const __m512i x = _mm512_xor_si512(va, _mm512_loadu_si512(col + k));
        mask[k >> 3] |= std::uint8_t(_mm512_cmple_epi64_mask(_mm512_popcnt_epi64(x), vbar));
    }
    for (; k < w; ++k) mask[k >> 3] |= std::uint8_t(std::uint8_t(std::popcount(a ^ col[k]) <= bar) << (k & 7));
}
#else
void mark_within(Hash, const Hash*, std::size_t, int, std::uint8_t*) {}
#endif

std::atomic<int> vector_count_override{-1};   // -1: ask the processor

// A test may turn the vector bit count off, never on where the processor
// lacks it. The run's tail in mark_within counts with POPCNT.
bool has_vector_bit_count() {
    if (vector_count_override.load(std::memory_order_relaxed) == 0) return false;
#if PLX_X86_BUILDS
    return plx_const::cpu_allows(plx_const::CPU_POPCNT | plx_const::CPU_AVX512F | plx_const::CPU_AVX512VPOPCNTDQ);
#else
    return false;
#endif
}

// The hit mask of the rows c in [c0, c1) against row r (bit c − c0): a pHash
// pair within its bar, or both rows with rotation hashes and a pair of them
// within D.
void phash_hits(const FilterRows& m, std::size_t r, std::size_t c0, std::size_t c1, std::uint8_t* mask,
                std::uint8_t* scratch) {
    const std::size_t w = c1 - c0, bytes = (w + 7) / 8;
    std::fill(mask, mask + bytes, std::uint8_t(0));
    for (std::size_t i = 0; i < m.lp; ++i) {
        const Hash a = m.ph[i * m.n + r];
        for (std::size_t j = 0; j < m.lp; ++j) mark_within(a, m.ph.data() + j * m.n + c0, w, m.bar[i * m.lp + j], mask);
    }
    if (m.rot.empty() || !m.has_rot[r]) return;
    std::fill(scratch, scratch + bytes, std::uint8_t(0));
    for (std::size_t i = 0; i < 4; ++i) {
        const Hash a = m.rot[i * m.n + r];
        for (std::size_t j = 0; j < 4; ++j) mark_within(a, m.rot.data() + j * m.n + c0, w, m.d, scratch);
    }
    for (std::size_t k = 0; k < w; ++k)
        if (m.has_rot[c0 + k]) mask[k >> 3] |= scratch[k >> 3] & std::uint8_t(1u << (k & 7));
}

[[gnu::always_inline]] inline bool dhash_hit_body(const FilterRows& m, std::size_t r, std::size_t c) {
    const int bar = m.d + plx_similarity::DHASH_SLACK;
    for (std::size_t i = 0; i < m.ld; ++i) {
        const Hash a = m.dh[i * m.n + r];
        for (std::size_t j = 0; j < m.ld; ++j)
            if (std::popcount(a ^ m.dh[j * m.n + c]) <= bar) return true;
    }
    return false;
}

#if PLX_X86_BUILDS
__attribute__((target("popcnt"))) bool dhash_hit_popcnt(const FilterRows& m, std::size_t r, std::size_t c) {
    return dhash_hit_body(m, r, c);
}
#endif

// Only reached with the vector bit count on, which implies POPCNT; asked
// again so that no path runs on a promise made elsewhere.
bool dhash_hit(const FilterRows& m, std::size_t r, std::size_t c) {
#if PLX_X86_BUILDS
    if (plx_const::cpu_allows(plx_const::CPU_POPCNT)) return dhash_hit_popcnt(m, r, c);
#endif
    return dhash_hit_body(m, r, c);
}

// Writes a hash list into column-major storage as row r, padded with its
// own first value (an empty list: zeros).
void put_row(std::vector<Hash>& cols, std::size_t n, std::size_t r, const HashList& list, std::size_t width) {
    const Hash pad = list.empty() ? 0 : list[0];
    for (std::size_t i = 0; i < width; ++i) cols[i * n + r] = i < list.size() ? list[i] : pad;
}

std::optional<FilterRows> filter_rows(const PhotoSet& g, int md) {
    FilterRows m;
    m.n = g.size();
    m.d = std::clamp(md, -1, 64);
    bool any_rot = false;
    for (const auto& p : g) {
        m.lp = std::max(m.lp, p->phash_ints.size());
        m.ld = std::max(m.ld, p->dhash_ints.size());
        any_rot = any_rot || p->phash_rotations.size() == plx_similarity::ROT_VARIANTS;
    }
    if (m.lp == 0 || m.ld == 0) return std::nullopt;
    try {
        m.ph.resize(m.n * m.lp);
        m.dh.resize(m.n * m.ld);
        m.has_d.resize(m.n);
        if (any_rot) {
            m.rot.resize(m.n * 4);
            m.has_rot.resize(m.n);
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (std::size_t r = 0; r < m.n; ++r) {
        const PhotoInfo& p = *g[r];
        put_row(m.ph, m.n, r, p.phash_ints, m.lp);
        put_row(m.dh, m.n, r, p.dhash_ints, m.ld);
        m.has_d[r] = !p.dhash_ints.empty();
        if (any_rot) {
            m.has_rot[r] = p.phash_rotations.size() == plx_similarity::ROT_VARIANTS;
            if (m.has_rot[r]) put_row(m.rot, m.n, r, p.phash_rotations, 4);
        }
    }
    // Crop columns only where every row has the same layout, so a column
    // means one crop window throughout.
    const auto crop = plx_similarity::_crop_span(*g[0]);
    const bool uniform = crop && std::all_of(g.begin(), g.end(), [&](const PhotoPtr& p) {
                             return p->phash_ints.size() == m.lp && p->dhash_ints.size() == m.ld &&
                                    plx_similarity::_crop_span(*p) == crop;
                         });
    const auto is_crop = [&](std::size_t i) { return uniform && int(i) >= crop->first && int(i) <= crop->second; };
    const int wb = plx_similarity::window_bar(m.d);
    m.bar.resize(m.lp * m.lp);
    for (std::size_t i = 0; i < m.lp; ++i)
        for (std::size_t j = 0; j < m.lp; ++j) m.bar[i * m.lp + j] = is_crop(i) && is_crop(j) ? wb : m.d;
    return m;
}

}  // namespace

// ---- public ---------------------------------------------------------------------------

std::optional<std::pair<int, int>> _variant_span(const PhotoInfo& info) {
    const std::size_t n = info.dhash_ints.size();
    if (n == 5 || n == 7 || n == 11) return std::pair{1, int(n) - 1};
    return std::nullopt;
}

PhotoPtr _strip_variants(const PhotoPtr& info) {
    if (!info) return info;
    const auto span = _variant_span(*info);
    if (!span && !has_rotations(*info)) return info;
    return plx_models::copy_photo_with(*info, [&](PhotoInfo& c) {
        if (span) {
            const auto ph = info->phash_ints.span();
            std::vector<Hash> kept;
            if (!ph.empty()) kept.push_back(ph[0]);
            for (std::size_t i = std::size_t(span->second) + 1; i < ph.size(); ++i) kept.push_back(ph[i]);
            c.phash_ints = HashList(kept);
            c.dhash_ints = HashList{info->dhash_ints[0]};
        }
        c.phash_rotations = HashList::empty_list();
    });
}

bool examined_for_coherence(const PhotoSet& g) {
    const auto all = [&](bool (*test)(const PhotoInfo&)) {
        return std::all_of(g.begin(), g.end(), [&](const PhotoPtr& p) { return p && test(*p); });
    };
    return !g.is_related && g.size() >= 3 && (all(has_colour) || all(has_duration));
}

namespace {

// A step's list of sets as it goes: the sets stay where they are until one
// is split; only then is a new list made, with the sets before it moved in.
// Most steps split nothing, and a list of a library's sets is a fresh block
// of memory each time.
class SetsOut {
public:
    explicit SetsOut(ScanResult& groups) : groups_(groups) {}
    // Set `i` goes on unchanged.
    void keep(std::size_t i) {
        if (out_) out_->push_back(std::move(groups_[i]));
    }
    // Set `i` is replaced by what `add` puts in the list it is given.
    template <class Add>
    void replace(std::size_t i, Add&& add) {
        if (!out_) {
            out_.emplace();
            out_->reserve(groups_.size());
            for (std::size_t k = 0; k < i; ++k) out_->push_back(std::move(groups_[k]));
        }
        add(*out_);
    }
    ScanResult finish() { return out_ ? std::move(*out_) : std::move(groups_); }

private:
    ScanResult& groups_;
    std::optional<ScanResult> out_;
};

}  // namespace

ScanResult _split_incoherent_video_groups(ScanResult groups, Md5Cache* md5_cache, const AbortCallback& abort_cb) {
    SetsOut out(groups);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        PhotoSet& g = groups[i];
        if (stop(abort_cb)) {
            out.keep(i);
            continue;
        }
        _seed_order(g);
        if (!examined_for_coherence(g)) {
            out.keep(i);
            continue;
        }
        const auto parts = coherent_parts(g, md5_cache, abort_cb);
        if (!parts || parts->size() == 1) {
            out.keep(i);
            continue;
        }
        out.replace(i, [&](ScanResult& list) {
            for (const auto& part : *parts)
                if (part.size() >= 2) list.push_back(PhotoSet::plain(part));
        });
    }
    return out.finish();
}

ScanResult _split_weak_variant_bridges(ScanResult groups, double sim_percent, const AbortCallback& abort_cb) {
    return detail::split_weak_variant_bridges(std::move(groups), sim_percent, abort_cb, true);
}

ScanResult detail::split_weak_variant_bridges(ScanResult groups, double sim_percent, const AbortCallback& abort_cb,
                                              bool use_candidates) {
    const int max_dist = plx_const::max_hamming_dist(sim_percent);
    SetsOut out(groups);
    bool aborted = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        PhotoSet& g = groups[i];
        const bool examined = !aborted && g.size() >= 3 &&
                              std::all_of(g.begin(), g.end(), [](const PhotoPtr& p) { return bool(p); }) &&
                              std::any_of(g.begin(), g.end(), [](const PhotoPtr& p) {
                                  return _variant_span(*p) || has_rotations(*p);
                              });
        if (!examined) {
            out.keep(i);
            continue;
        }
        _seed_order(g);
        const auto parts = bridge_parts(g, max_dist, abort_cb, use_candidates, aborted);
        if (!parts) {
            out.keep(i);
            continue;
        }
        out.replace(i, [&](ScanResult& list) {
            for (const auto& part : *parts) list.push_back(PhotoSet::plain(part));
        });
    }
    return out.finish();
}

ScanResult _split_runaway_chains(ScanResult groups, double sim_percent, const AbortCallback& abort_cb) {
    if (groups.empty()) return groups;
    const int max_dist = plx_const::max_hamming_dist(sim_percent);
    SetsOut out(groups);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        PhotoSet& g = groups[i];
        if (g.size() <= CHAIN_RUNAWAY || stop(abort_cb) ||
            !std::all_of(g.begin(), g.end(), [](const PhotoPtr& p) { return p && !p->phash_ints.empty(); })) {
            out.keep(i);
            continue;
        }
        _seed_order(g);
        std::vector<PhotoList> kept;
        if (chain_parts(g, max_dist, abort_cb, kept) != Chain::Split) {
            out.keep(i);
            continue;
        }
        PLX_INFO("[cluster] chain collapse — a %1-photo set re-derived under complete linkage into %2 sets", g.size(),
                 kept.size());
        out.replace(i, [&](ScanResult& list) {
            for (auto& part : kept) list.push_back(PhotoSet::plain(std::move(part)));
        });
    }
    return out.finish();
}

std::optional<std::vector<std::vector<int>>> _bridge_candidates(const PhotoSet& g, int md,
                                                                const AbortCallback& abort_cb) {
    const bool has_arrays =
        plx_similarity::detail::seams().has_arrays.value_or(plx_const::capabilities().HAS_ARRAYS);
    if (!has_arrays || !has_vector_bit_count() || g.size() < BRIDGE_VECTOR_MIN) return std::nullopt;
    if (std::any_of(g.begin(), g.end(), [](const PhotoPtr& p) { return !p; })) return std::nullopt;
    const auto rows = filter_rows(g, md);
    if (!rows) return std::nullopt;
    plx_const::note_vector_path(plx_const::VP_SPLIT_MARK_AVX512);
    if (plx_const::cpu_allows(plx_const::CPU_POPCNT)) plx_const::note_vector_path(plx_const::VP_SPLIT_DHASH_POPCNT);
    const FilterRows& m = *rows;
    const std::size_t n = m.n;
    const std::size_t row_tile = std::min<std::size_t>(n, 309);   // ⌊√BRIDGE_TILE_ELEMS⌋
    const std::size_t col_tile = std::min<std::size_t>(n, BRIDGE_TILE_ELEMS / row_tile);

    std::vector<std::vector<int>> lists(n);
    std::vector<std::uint8_t> mask(col_tile / 8 + 1), scratch(col_tile / 8 + 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hits;
    const auto drain = [&] {
        for (std::size_t s = 0; s < hits.size(); s += BRIDGE_PAIR_CHUNK) {
            const std::size_t e = std::min(hits.size(), s + BRIDGE_PAIR_CHUNK);
            for (std::size_t k = s; k < e; ++k)
                if (dhash_hit(m, hits[k].first, hits[k].second)) lists[hits[k].first].push_back(int(hits[k].second));
        }
        hits.clear();
    };
    for (std::size_t r0 = 0; r0 < n; r0 += row_tile) {
        if (stop(abort_cb)) return std::nullopt;
        std::this_thread::yield();
        const std::size_t r1 = std::min(n, r0 + row_tile);
        for (std::size_t c0 = r0; c0 < n; c0 += col_tile) {
            const std::size_t c1 = std::min(n, c0 + col_tile);
            for (std::size_t r = r0; r < r1; ++r) {
                const std::size_t from = std::max(c0, r + 1);
                if (!m.has_d[r] || from >= c1) continue;
                phash_hits(m, r, from, c1, mask.data(), scratch.data());
                for (std::size_t c = from; c < c1; ++c)
                    if ((mask[(c - from) >> 3] >> ((c - from) & 7) & 1) && m.has_d[c])
                        hits.emplace_back(std::uint32_t(r), std::uint32_t(c));
            }
            // Each row's survivors of this tile follow those of earlier
            // tiles, so every list rises.
            drain();
        }
    }
    return lists;
}

void detail::set_vector_bit_count(std::optional<bool> present) {
    vector_count_override.store(present ? int(*present) : -1, std::memory_order_relaxed);
}

QString detail::quoted_path(const QString& path) {
    QString s = path;
    s.replace(u'\\', QStringLiteral("\\\\"));
    return u'\'' + s + u'\'';
}

}  // namespace plx_grouping
