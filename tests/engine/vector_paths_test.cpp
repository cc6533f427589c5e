// The engine's vector paths against their plain forms, and the switch that
// turns them all off (PLX_PLAIN_CPU). ctest runs this suite a second time
// under the switch, where the first test below proves that no vector path ran.

#include "core/cpu_paths.h"
#include "core/md5.h"
#include "engine/documents/document_pass.h"
#include "engine/grouping/grouping_splits.h"
#include "engine/hashes/md5_lanes.h"
#include "engine/hashes/resample.h"
#include "engine/match/similarity_detail.h"
#include "engine/match/similarity_pair.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

using plx_hashing::GreyImage;
using plx_hashing::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoSet;

// A library of near and far hash lists, with rotation and crop layouts
// mixed, enough members for the split step's vector filter.
PhotoList library(std::uint64_t seed, int n) {
    std::mt19937_64 rng(seed);
    const auto near = [&](Hash h, int bits) {
        for (int i = 0; i < bits; ++i) h ^= Hash(1) << (rng() % 64);
        return h;
    };
    const Hash centres[] = {rng(), rng(), rng()};
    PhotoList out;
    for (int i = 0; i < n; ++i) {
        const Hash c = centres[rng() % 3];
        std::vector<Hash> ph, dh, rot;
        const int count = (i % 3 == 0) ? 1 + plx_similarity::CROP_VARIANTS : 1 + int(rng() % 4);
        for (int k = 0; k < count; ++k) ph.push_back(near(c, int(rng() % 14)));
        for (int k = 0; k < count; ++k) dh.push_back(near(c, int(rng() % 14)));
        if (i % 2)
            for (int k = 0; k < plx_similarity::ROT_VARIANTS; ++k) rot.push_back(near(c, int(rng() % 14)));
        out.push_back(plx_models::make_photo({.path = QStringLiteral("/lib/f%1.jpg").arg(i),
                                              .size = 1000 + i,
                                              .phash_ints = HashList(ph),
                                              .dhash_ints = HashList(dh),
                                              .phash_rotations = rot.empty() ? HashList::null_list() : HashList(rot)}));
    }
    return out;
}

GreyImage noise_image(int w, int h, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    GreyImage img(w, h);
    for (auto& p : img.pixels) p = std::uint8_t(rng());
    return img;
}

std::vector<std::uint64_t> doc_signatures(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> sigs;
    for (int i = 0; i < 300; ++i) sigs.push_back(i % 4 ? sigs.empty() ? rng() : sigs.back() ^ (1ull << (rng() % 64)) : rng());
    return sigs;
}

// Everything the vector paths compute, from fixed inputs: the same value
// from a vector path and from its plain form means the path is right.
struct Outputs {
    std::vector<bool> pairs;
    std::vector<plx_similarity::detail::RecordPair> filtered;
    bool bridges_filtered = false;
    std::vector<GreyImage> images;
    std::optional<std::vector<std::vector<std::uint32_t>>> components;
    std::vector<plx_const::Digest> digests;
    friend bool operator==(const Outputs&, const Outputs&) = default;
};

Outputs run_every_path() {
    namespace sd = plx_similarity::detail;
    Outputs out;
    const PhotoList lib = library(7, 140);
    std::vector<sd::RecordPair> all;
    for (std::size_t i = 0; i < lib.size(); ++i)
        for (std::size_t j = i + 1; j < lib.size(); ++j) {
            out.pairs.push_back(plx_similarity::_pair_matches(*lib[i], *lib[j], 8));
            all.push_back({plx_similarity::RecordIndex(i), plx_similarity::RecordIndex(j)});
        }
    sd::filter_pairs(sd::build_hash_matrices(lib), all, 8, sd::pick_bit_kernel(), out.filtered);
    out.bridges_filtered = plx_grouping::_bridge_candidates(PhotoSet::plain(lib), 6).has_value();
    // Lanczos and bicubic, down and up, whole rows and padded squares: the
    // 32-bit loops serve each.
    const GreyImage img = noise_image(333, 217, 3);
    for (const auto f : {plx_hashing::Resample::Lanczos, plx_hashing::Resample::Bicubic}) {
        out.images.push_back(plx_hashing::resize(img, 64, 48, f));
        out.images.push_back(plx_hashing::resize(img, 500, 400, f));
        out.images.push_back(plx_hashing::resize_padded(img, 333, 17, 32, f));
    }
    out.components = plx_media::detail::near_components(doc_signatures(5), 6, {});
    std::vector<QByteArray> buffers;
    for (const int n : {0, 63, 64, 65, 5000, 70000}) buffers.push_back(plx_test::patterned_bytes(n, quint32(n)));
    out.digests = plx_grouping::detail::md5_buffers(buffers);
    return out;
}

// The paths a processor with the sets cpu_allows() grants must take.
std::uint32_t paths_allowed() {
    using namespace plx_const;
    std::uint32_t expected = 0;
    if (cpu_allows(CPU_POPCNT)) expected |= VP_PAIR_TEST_POPCNT | VP_DOC_ROWS_POPCNT;
    if (cpu_allows(CPU_AVX2)) expected |= VP_RESAMPLE_AVX2;
    if (cpu_allows(CPU_AVX512F)) expected |= VP_MD5_LANES;
    if (cpu_allows(CPU_AVX512F | CPU_AVX512VL | CPU_AVX512VPOPCNTDQ)) expected |= VP_PAIR_FILTER_AVX512;
    else if (cpu_allows(CPU_POPCNT)) expected |= VP_PAIR_FILTER_POPCNT;
    // The split step's marks count a run's tail with POPCNT.
    if (cpu_allows(CPU_POPCNT | CPU_AVX512F | CPU_AVX512VPOPCNTDQ))
        expected |= VP_SPLIT_MARK_AVX512 | VP_SPLIT_DHASH_POPCNT;
    return expected;
}

// Processors played on this one by withholding sets (a set this one lacks
// is withheld in every row anyway): each takes exactly the paths its sets
// allow, and computes what this one does.
struct Processor {
    const char* name;
    std::uint32_t withheld;
};
constexpr std::uint32_t AVX512_SETS = plx_const::CPU_AVX512F | plx_const::CPU_AVX512VL | plx_const::CPU_AVX512VPOPCNTDQ;
const Processor PROCESSORS[] = {
    {"this one", 0},
    {"avx2 without avx-512", AVX512_SETS},
    {"popcnt without avx2", AVX512_SETS | plx_const::CPU_AVX2},
    {"bare x86-64", ~std::uint32_t(0)},
    {"avx-512 without popcnt", plx_const::CPU_POPCNT},
};

TEST(VectorPaths, NoneRunsUnderThePlainSwitchAndEachRunsWhereTheProcessorHasIt) {
    std::optional<Outputs> first;
    for (const Processor& cpu : PROCESSORS) {
        SCOPED_TRACE(cpu.name);
        const plx_const::detail::PlainCpuScope withheld(cpu.withheld);
        plx_const::forget_vector_paths();
        Outputs out = run_every_path();
        const std::uint32_t ran = plx_const::vector_paths_run();
        if (plx_const::plain_cpu_forced()) {
            EXPECT_EQ(ran, 0u) << plx_const::vector_path_names(ran);
            EXPECT_EQ(plx_const::cpu_set_names(), "none");
        }
        EXPECT_EQ(ran, paths_allowed()) << plx_const::vector_path_names(ran) << " vs "
                                        << plx_const::vector_path_names(paths_allowed());
        // Whether the split step filtered is no part of its answer.
        out.bridges_filtered = false;
        if (!first) first = out;
        EXPECT_TRUE(out == *first);
    }
}

TEST(VectorPaths, EachGivesWhatItsPlainFormGives) {
    const Outputs vector = run_every_path();
    Outputs plain;
    {
        plx_const::detail::PlainCpuScope scope;
        plx_const::forget_vector_paths();
        plain = run_every_path();
        EXPECT_EQ(plx_const::vector_paths_run(), 0u) << plx_const::vector_path_names(plx_const::vector_paths_run());
    }
    EXPECT_FALSE(plain.bridges_filtered) << "the split step's filter has no plain form: it stands aside";
    plain.bridges_filtered = vector.bridges_filtered;
    EXPECT_EQ(vector.pairs, plain.pairs);
    EXPECT_EQ(vector.filtered, plain.filtered);
    EXPECT_EQ(vector.images, plain.images);
    EXPECT_EQ(vector.components, plain.components);
    EXPECT_EQ(vector.digests, plain.digests);
    for (std::size_t i = 0; i < vector.digests.size(); ++i) EXPECT_FALSE(vector.digests[i] == plx_const::Digest{});
    EXPECT_GT(std::count(vector.pairs.begin(), vector.pairs.end(), true), 100) << "the library holds matches";
}

}  // namespace
