/*
 * Makes random but repeatable photo records for the edge cache tests. Records are made one after
 * the other from a single generator: each is either a near copy of an earlier record or a new
 * original, and may then take over the size and digest of an earlier one. Later records read from
 * the earlier ones, and all draws share one sequence, so an added or moved draw changes the rest
 * of the library for the same seed.
 */
#include "edge_fixtures.h"

#include <random>
#include <vector>

namespace plx_test {

using plx_models::Hash;
using plx_models::HashList;

namespace {

// Flips at most k bits. The same bit can be drawn twice, which puts it back: k = 3 may end 3 bits
// away or just 1.
Hash flip_bits(Hash h, int k, std::mt19937_64& rng) {
    for (int i = 0; i < k; ++i) h ^= Hash(1) << (rng() % 64);
    return h;
}

// Each hash gets its own number of flips from 0 to `most`, so the variants of one copy lie at
// different distances from their source.
std::vector<Hash> flipped(const HashList& src, int most, std::mt19937_64& rng) {
    std::vector<Hash> out;
    for (const Hash h : src) out.push_back(flip_bits(h, int(rng() % std::uint64_t(most + 1)), rng));
    return out;
}

}  // namespace

EdgeLibrary edge_library(std::size_t n, std::uint64_t seed, int copy_percent, std::size_t variants,
                         const QString& ext) {
    const bool full_layout = variants > 0;
    std::mt19937_64 rng(seed);
    EdgeLibrary lib;
    static constexpr std::size_t LAYOUTS[] = {1, 5, 7, 11};
    for (std::size_t i = 0; i < n; ++i) {
        // Spreads the records over seven folders; i keeps the paths unique, as the digests are
        // looked up by path.
        const QString path = QStringLiteral("/edge/%1/%2").arg(i % 7).arg(i) + ext;
        // With just 50 possible sizes, many records share a size without being copies, so size
        // alone can't make an exact pair.
        plx_models::PhotoFields f{.path = path, .size = std::int64_t(100'000 + rng() % 50)};
        const std::uint64_t roll = rng() % 100;
        // The first record has nothing to copy from, and i > 0 also keeps rng() % i from dividing
        // by zero.
        if (i > 0 && roll < std::uint64_t(copy_percent)) {
            // The source may be a copy itself, so chains arise in which neighbours are close and
            // the ends are far apart.
            const plx_models::PhotoInfo& src = *lib.infos[rng() % i];
            // Flips spread so that pairs fall on both sides of every bar from
            // about 70 % to 100 %.
            const int most = int(rng() % 17);
            f.phash_ints = HashList(flipped(src.phash_ints, most, rng));
            f.dhash_ints = HashList(flipped(src.dhash_ints, most + 2, rng));
            f.phash_rotations = src.phash_rotations.size() == 4 ? HashList(flipped(src.phash_rotations, most, rng))
                                                                : src.phash_rotations;
            f.video_color = src.video_color;
            f.video_secs = src.video_secs;
            // About a third of the copied clips get a colour shift of 0 to 39 in the first
            // channel. Length is drawn separately below, up to 29 % longer, so either can differ
            // alone.
            if (!src.video_color.is_null() && rng() % 3 == 0) {
                const double shift = double(rng() % 40);
                f.video_color = plx_models::RealList(
                    std::vector<double>{src.video_color[0] + shift, src.video_color[1], src.video_color[2]});
            }
            if (src.video_secs && rng() % 3 == 0) f.video_secs = *src.video_secs * (1.0 + double(rng() % 30) / 100.0);
            f.size = src.size;
        } else {
            const std::size_t g = full_layout ? variants : LAYOUTS[rng() % 4];
            const bool block = full_layout || rng() % 2 == 0;
            // The block hash is one extra value at the end of the pHashes, without a dHash to
            // match: 7 variants give 8 pHashes and 7 dHashes.
            std::vector<Hash> ph(g + (block ? 1 : 0)), dh(g);
            for (Hash& h : ph) h = rng();
            for (Hash& h : dh) h = rng();
            f.phash_ints = HashList(ph);
            f.dhash_ints = HashList(dh);
            if (full_layout || rng() % 2 == 0)
                f.phash_rotations = HashList(std::vector<Hash>{rng(), rng(), rng(), rng()});
            if (!full_layout && rng() % 10 == 0) {
                f.video_color = plx_models::RealList(
                    std::vector<double>{double(rng() % 200), double(rng() % 200), double(rng() % 200)});
                f.video_secs = 10.0 + double(rng() % 100);
            }
            if (!full_layout && rng() % 40 == 0) {   // a blank picture
                f.phash_ints = HashList(std::vector<Hash>{0});
                f.dhash_ints = HashList(std::vector<Hash>{0});
                f.phash_rotations = HashList::null_list();
            }
        }
        // Byte-identical twins of an earlier record share its size and digest.
        plx_const::Digest digest;
        // Writing the bytes of i makes the digest different for each record, until a twin takes
        // over another one below.
        for (std::size_t b = 0; b < 8; ++b) digest.bytes[b] = std::uint8_t(i >> (8 * b));
        // About 5 in 100 records become twins. Their hashes stay as they are, so a twin may look
        // nothing like its partner and be found by digest alone. A twin of a twin makes a set of
        // three.
        if (i > 0 && rng() % 100 < 5) {
            const std::size_t twin = rng() % i;
            f.size = lib.infos[twin]->size;
            digest = lib.digests.value(lib.infos[twin]->path);
        }
        lib.digests.insert(path, digest);
        lib.infos.push_back(plx_models::make_photo(std::move(f)));
    }
    return lib;
}

}  // namespace plx_test
