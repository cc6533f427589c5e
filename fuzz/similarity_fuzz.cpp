// Any small library of records, however hostile (empty, short or over-long
// lists, NaN or infinite colours and durations, temporal lists of zeros,
// null records), gives answers and never a fault, and every mode of the
// candidate index unites exactly the components of the candidate pairs that
// pass the pair test. A candidate pair is two records sharing a band value of
// some pHash, worked out here from _hash_bands; below the recall clamp every
// pair of pHashes within D must be one. Input: a strength byte, a flags byte
// (bits 0 and 7 both set: run the disk index too, which costs a database;
// bits 1 to 4: the variant kinds of a downgrade), a byte of known singletons
// among the first eight records, then records (see read_record).

#include "engine/match/similarity_index.h"

#include "core/file_identity.h"

#include <QDir>
#include <QSet>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <set>
#include <vector>

namespace {

using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using namespace plx_similarity;

class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A few bases so that near copies are common: a base with a run of up to 11
// flipped bits at any position.
Hash hash_from(Cursor& in) {
    static constexpr Hash BASES[8] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                      0xD6E8FEB86659FD93ull, 0x0ull,                 ~0x0ull,
                                      0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull};
    const std::uint8_t a = in.byte(), b = in.byte();
    const int flips = (a >> 3) % 12;
    return BASES[a & 7] ^ std::rotl((Hash(1) << flips) - 1, b % 64);
}

double real_from(std::uint8_t b) {
    if (b == 255) return std::numeric_limits<double>::quiet_NaN();
    if (b == 254) return std::numeric_limits<double>::infinity();
    if (b == 253) return -1.0;
    return double(b);
}

// Header bytes: pHash count (0..13), dHash count (0..12), flags (bit 0 null
// record, 1 four rotation hashes, 2 three, 3 a colour, 4 a duration, 5
// temporal hashes), then the values.
PhotoPtr read_record(Cursor& in, int number) {
    const int n_ph = in.byte() % 14, n_dh = in.byte() % 13;
    const std::uint8_t flags = in.byte();
    if (flags & 1) return nullptr;
    std::vector<Hash> ph, dh, rot, vt;
    for (int i = 0; i < n_ph; ++i) ph.push_back(hash_from(in));
    for (int i = 0; i < n_dh; ++i) dh.push_back(hash_from(in));
    const int n_rot = flags & 2 ? 4 : flags & 4 ? 3 : 0;
    for (int i = 0; i < n_rot; ++i) rot.push_back(hash_from(in));
    std::vector<double> colour;
    if (flags & 8)
        for (int i = 0; i < 3; ++i) colour.push_back(real_from(in.byte()));
    plx_models::OptReal secs;
    if (flags & 16) {
        const std::uint8_t s = in.byte();
        secs = s >= 253 ? real_from(s) : 60.0 + double(s);
    }
    if (flags & 32) {
        const int n_vt = in.byte() % 16;
        for (int i = 0; i < n_vt; ++i) vt.push_back(flags & 64 ? 0 : hash_from(in));
    }
    return plx_models::make_photo({.path = QStringLiteral("/f/%1").arg(number),
                                   .phash_ints = HashList(ph),
                                   .dhash_ints = HashList(dh),
                                   .phash_rotations = HashList(rot),
                                   .video_temporal = HashList(vt),
                                   .video_color = plx_models::RealList(colour),
                                   .video_secs = secs});
}

struct UnionFind {
    std::vector<RecordIndex> parent;
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    RecordIndex find(RecordIndex i) {
        while (parent[std::size_t(i)] != i) i = parent[std::size_t(i)];
        return i;
    }
    void unite(RecordIndex a, RecordIndex b) { parent[std::size_t(find(a))] = find(b); }
    std::vector<RecordIndex> labels() {
        std::vector<RecordIndex> smallest(parent.size(), -1), out(parent.size());
        for (std::size_t i = 0; i < parent.size(); ++i) {
            RecordIndex& s = smallest[std::size_t(find(RecordIndex(i)))];
            if (s < 0) s = RecordIndex(i);
        }
        for (std::size_t i = 0; i < parent.size(); ++i) out[i] = smallest[std::size_t(find(RecordIndex(i)))];
        return out;
    }
};

bool indexable(const PhotoPtr& p, const QSet<QString>* singletons) {
    return p && !p->phash_ints.empty() && !_is_flat_frame(*p) && !(singletons && singletons->contains(p->path));
}

std::set<std::pair<int, Hash>> band_keys(const PhotoPtr& p, int bands) {
    std::set<std::pair<int, Hash>> out;
    for (const Hash v : p->phash_ints)
        for (const auto& kv : _hash_bands(v, bands)) out.insert(kv);
    return out;
}

std::vector<RecordIndex> expected(const PhotoList& infos, int d, int bands, const QSet<QString>* singletons) {
    UnionFind uf(infos.size());
    std::vector<std::set<std::pair<int, Hash>>> keys(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (indexable(infos[i], singletons)) keys[i] = band_keys(infos[i], bands);
    for (std::size_t i = 0; i < infos.size(); ++i)
        for (std::size_t j = i + 1; j < infos.size(); ++j) {
            if (keys[i].empty() || keys[j].empty()) continue;
            bool candidate = false;
            for (const auto& k : keys[i]) candidate = candidate || keys[j].count(k);
            if (candidate && _pair_matches(*infos[i], *infos[j], d)) uf.unite(RecordIndex(i), RecordIndex(j));
            // Full recall: every pair of pHashes within D shares a band.
            if (bands > d && !candidate)
                for (const Hash a : infos[i]->phash_ints)
                    for (const Hash b : infos[j]->phash_ints)
                        if (std::popcount(a ^ b) <= d) std::abort();
        }
    return uf.labels();
}

std::vector<RecordIndex> run(const PhotoList& infos, double p, bool arrays, bool disk, const QSet<QString>* singletons) {
    // Naps would only slow the run down.
    static Breather no_naps({}, [](std::chrono::nanoseconds) {});
    const detail::ScopedIndexSeams seams({.nap = &no_naps, .has_arrays = arrays});
    UnionFind uf(infos.size());
    const PassOutcome outcome = match_similar(
        infos, p, [&](RecordIndex i) { return uf.find(i); }, [&](RecordIndex a, RecordIndex b) { uf.unite(a, b); },
        {}, {}, 4.0, singletons, disk);
    if (outcome != PassOutcome::Done) std::abort();
    return uf.labels();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Cursor in(data, size);
    const double p = 50.0 + double(in.byte() % 51);
    const std::uint8_t flags = in.byte(), singleton_bits = in.byte();
    PhotoList infos;
    while (!in.done() && infos.size() < 40) infos.push_back(read_record(in, int(infos.size())));
    QSet<QString> singletons;
    for (int i = 0; i < 8; ++i)
        if (singleton_bits & (1 << i)) singletons.insert(QStringLiteral("/f/%1").arg(i));

    const int d = plx_const::max_hamming_dist(p);
    const int bands = _optimal_lsh_bands(p, 64, std::int64_t(infos.size()));
    const auto all = expected(infos, d, bands, nullptr);
    const auto without_singletons = expected(infos, d, bands, &singletons);
    if (run(infos, p, true, false, &singletons) != without_singletons) std::abort();
    if (run(infos, p, false, false, &singletons) != all) std::abort();   // chunked: singletons too
    if ((flags & 0x81) == 0x81 && run(infos, p, true, true, &singletons) != without_singletons) std::abort();

    // Downgrading the first record's lists gives the wanted layout or nothing.
    if (!infos.empty() && infos[0]) {
        const bool had_rot = flags & 2, had_crop = flags & 4, want_rot = flags & 8, want_crop = flags & 16;
        if (const auto cut = downgrade_variant_hashes(infos[0]->phash_ints, infos[0]->dhash_ints, had_rot, had_crop,
                                                      want_rot, want_crop)) {
            const std::size_t g = 1 + (want_rot ? 4 : 0) + (want_crop ? 6 : 0);
            const bool both_empty = cut->first.empty() && cut->second.empty();
            if (!both_empty && (cut->second.size() != g || cut->first.size() < g || cut->first.size() > g + 1))
                std::abort();
        }
    }
    return 0;
}
