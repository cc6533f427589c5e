/*
 * Checks the pass that groups audio files by sound. Each candidate, and the first audio file of
 * each existing set as its anchor, gets a unit-length fingerprint from the store or by decoding;
 * similar ones are linked and cut into groups in which all members match one another. A candidate
 * that matches an anchor joins that anchor's set in place, while the other groups are returned.
 * The remaining tests cover the cap, aborts, progress reports and failing stores, and compare the
 * block-wise search with a plain search over all pairs.
 */
#include "audio_fixtures.h"
#include "engine/audio/audio_acoustic.h"
#include "platform/seam.h"
#include "support/temp_tree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <stdexcept>

using namespace plx_media;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::audio_info;
using plx_test::FakeSigStore;
using plx_test::melody;
using plx_test::TempTree;
using plx_test::write_audio;

namespace {

// A unit vector from a few (index, weight) pairs.
std::vector<float> direction(std::initializer_list<std::pair<int, double>> parts) {
    std::vector<float> v(AUDIO_FP_LEN, 0.0f);
    double norm = 0.0;
    // The full norm is needed before any weight is divided by it. Weights 1.0 and 0.1 become about
    // 0.995 and 0.0995, and the dot product of two such vectors is their cosine similarity.
    for (const auto& [i, w] : parts) norm += w * w;
    for (const auto& [i, w] : parts) v[std::size_t(i)] = float(w / std::sqrt(norm));
    return v;
}

// Files that exist only in the store: their fingerprints are whatever the
// test puts there.
struct StoredFiles {
    FakeSigStore store;
    PhotoPtr add(const QString& name, const std::vector<float>& fp) {
        // The path does not exist, so a missed store lookup cannot be made up for by decoding.
        const auto info = audio_info("/nowhere/" + name);
        store.put(*info, audio_fp_payload(fp));
        return info;
    }
};

TEST(AcousticPass, GroupsOneTuneAcrossFormatsAndReusesStoredFingerprints) {
    TempTree tree;
    const auto tune = melody(44100, 13.0, 1);
    PhotoList files;
    // The order matters below: indexes 0 to 3 are the one tune, 4 is another tune, and the last
    // two give no fingerprint.
    for (const char* ext : {".wav", ".flac", ".ogg", ".mp3"})
        files.push_back(audio_info(write_audio(tree.path(QString("tune") + ext), tune, 44100, 2)));
    files.push_back(audio_info(write_audio(tree.path("other.wav"), melody(44100, 13.0, 2), 44100, 2)));
    files.push_back(audio_info(tree.write("notes.txt", "not audio")));
    files.push_back(audio_info(write_audio(tree.path("silent.wav"), plx_test::silence(8000, 2.0), 8000)));

    FakeSigStore store;
    // A stored payload of the wrong length is replaced by a fresh one.
    store.put(*files[1], QByteArray(2012, '\x01'));
    const auto groups = _audio_acoustic_groups(files, {}, {.cache = &store});
    ASSERT_EQ(groups.size(), 1u);
    // Members keep the order in which the files were given.
    EXPECT_EQ(groups[0].members, (PhotoList(files.begin(), files.begin() + 4)));
    EXPECT_TRUE(groups[0].is_related);
    EXPECT_EQ(groups[0].label, "audio");
    EXPECT_EQ(store.sets, 5);   // the four, the other tune; the silent file stores nothing
    for (const auto& [key, row] : store.rows) EXPECT_EQ(row.sig.size(), 2016) << key.first.toStdString();

    // Nothing left to decode: the store answers for every file.
    for (int i = 0; i < 5; ++i) QFile::remove(files[std::size_t(i)]->path);
    const auto again = _audio_acoustic_groups(files, {}, {.cache = &store});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].members, groups[0].members);
    EXPECT_EQ(store.sets, 5);
}

TEST(AcousticPass, StoreFailuresNeverStopThePass) {
    TempTree tree;
    const auto tune = melody(22050, 4.0);
    const PhotoList files = {audio_info(write_audio(tree.path("a.wav"), tune, 22050)),
                             audio_info(write_audio(tree.path("b.flac"), tune, 22050))};
    FakeSigStore store;
    // Both directions fail, so each file has to be decoded and its fingerprint used straight from
    // memory.
    store.throw_on_get = store.throw_on_set = true;
    const auto groups = _audio_acoustic_groups(files, {}, {.cache = &store});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, files);
    // Each file is looked up and stored once: a failure on the first file does not switch the
    // store off for the second.
    EXPECT_EQ(store.gets, 2);
    EXPECT_EQ(store.sets, 2);
}

TEST(AcousticPass, ACandidateMatchingTheAnchorOfAnExactSetJoinsThatSet) {
    TempTree tree;
    const auto tune = melody(22050, 4.0);
    const auto kept = audio_info(write_audio(tree.path("set/a.wav"), tune, 22050));
    // This file is never written. Had the pass chosen it as the anchor, there would be no
    // fingerprint to match.
    const auto copy = audio_info(tree.path("set/copy.wav"));   // the anchor is the first member only
    const auto photo = audio_info(tree.write("set/cover.jpg", "x"));
    const auto candidate = audio_info(write_audio(tree.path("b.ogg"), tune, 22050));
    // The cover picture comes first, so the anchor is the first audio member and not simply the
    // first member.
    std::vector<PhotoSet> sets = {PhotoSet::plain({photo, kept, copy})};
    PhotoList attached;
    const auto groups = _audio_acoustic_groups({candidate}, {photo->path, kept->path, copy->path},
                                               {.result_groups = &sets, .attached_out = &attached});
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(sets[0].is_related);
    EXPECT_EQ(sets[0].label, "audio");
    // The candidate is added at the end and the existing order stays. It is also reported in
    // attached, since it appears in no returned group.
    EXPECT_EQ(sets[0].members, (PhotoList{photo, kept, copy, candidate}));
    EXPECT_EQ(attached, (PhotoList{candidate}));
}

TEST(AcousticPass, ACandidateGoesToTheMostSimilarAnchor) {
    StoredFiles f;
    const auto c = f.add("c.wav", direction({{0, 1.0}}));
    // The second weight fills the vector up to length 1, so the first weight is exactly the
    // similarity to c: 0.95 here and 0.97 for a1. The extra weights lie on different axes.
    const auto a0 = f.add("a0.wav", direction({{0, 0.95}, {1, std::sqrt(1 - 0.95 * 0.95)}}));
    const auto a1 = f.add("a1.wav", direction({{0, 0.97}, {2, std::sqrt(1 - 0.97 * 0.97)}}));
    std::vector<PhotoSet> sets = {PhotoSet::plain({a0}), PhotoSet::plain({a1})};
    const auto groups = _audio_acoustic_groups({c}, {a0->path, a1->path}, {.cache = &f.store, .result_groups = &sets});
    EXPECT_TRUE(groups.empty());
    // Both anchors are close enough to c, and a0 comes first, so only the higher similarity can
    // explain why a1 wins. The losing set must stay untouched.
    EXPECT_FALSE(sets[0].is_related);
    EXPECT_EQ(sets[1].members, (PhotoList{a1, c}));
}

TEST(AcousticPass, ChainsAreCutIntoCliques) {
    StoredFiles f;
    // a·b = 0.96 and b·c = 0.936 link all three; a·c = 0.8 keeps c out.
    const auto a = f.add("a.wav", direction({{0, 1.0}}));
    // With b = (0.96, 0.28) and c = (0.8, 0.6), b·c is 0.768 + 0.168 = 0.936.
    const auto b = f.add("b.wav", direction({{0, 0.96}, {1, 0.28}}));
    const auto c = f.add("c.wav", direction({{0, 0.8}, {1, 0.6}}));
    const auto d = f.add("d.wav", direction({{5, 1.0}}));
    // Scaled to unit length, e has a similarity of about 0.995 to d and of 0 to the first three,
    // so the two form a component of their own.
    const auto e = f.add("e.wav", direction({{5, 1.0}, {6, 0.1}}));
    const auto groups = _audio_acoustic_groups({a, b, c, d, e}, {}, {.cache = &f.store});
    ASSERT_EQ(groups.size(), 2u);
    // Once a and b are together, c has no partner left and ends up in no group; a single file is
    // not a group.
    EXPECT_EQ(groups[0].members, (PhotoList{a, b}));
    EXPECT_EQ(groups[1].members, (PhotoList{d, e}));
}

TEST(AcousticPass, OnlyAnchorsWithFingerprintsFormNothing) {
    StoredFiles f;
    const auto a0 = f.add("a0.wav", direction({{0, 1.0}}));
    const auto a1 = f.add("a1.wav", direction({{0, 1.0}}));
    const auto lost = audio_info("/nowhere/lost.wav");   // no file, nothing stored
    // The two anchors sound the same, but they belong to separate sets. Without a candidate to
    // attach, the pass must neither merge nor mark them.
    std::vector<PhotoSet> sets = {PhotoSet::plain({a0}), PhotoSet::plain({a1})};
    EXPECT_TRUE(
        _audio_acoustic_groups({lost}, {a0->path, a1->path}, {.cache = &f.store, .result_groups = &sets}).empty());
    EXPECT_FALSE(sets[0].is_related);
    EXPECT_FALSE(sets[1].is_related);
}

TEST(AcousticPass, OneCandidateOverTheCapSkipsThePass) {
    StoredFiles f;
    const auto fp = direction({{0, 1.0}});
    const PhotoList files = {f.add("a.wav", fp), f.add("b.wav", fp), f.add("c.wav", fp)};
    std::vector<std::pair<std::int64_t, std::int64_t>> told;
    const auto groups = _audio_acoustic_groups(
        files, {}, {.cap = 2, .cache = &f.store, .cap_cb = [&](std::int64_t n, std::int64_t cap) {
                        told.push_back({n, cap});
                    }});
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(told, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 2}}));
    // The cap is checked before any fingerprint is looked up, so a skipped pass costs no reads.
    EXPECT_EQ(f.store.gets, 0);

    // At the cap, the candidates run but the anchor that would exceed it is dropped.
    const auto anchor = f.add("anchor.wav", fp);
    std::vector<PhotoSet> sets = {PhotoSet::plain({anchor})};
    const auto within = _audio_acoustic_groups({files[0], files[1]}, {anchor->path},
                                               {.cap = 2, .cache = &f.store, .result_groups = &sets});
    // Two candidates fill the cap, so the anchor has no place. They still match each other and
    // form a new group instead of joining the set they also resemble.
    ASSERT_EQ(within.size(), 1u);
    EXPECT_EQ(within[0].members, (PhotoList{files[0], files[1]}));
    EXPECT_FALSE(sets[0].is_related);
}

TEST(AcousticPass, AnAbortAtAnyPointLeavesEverySetAsItWas) {
    StoredFiles f;
    const auto fp = direction({{0, 1.0}});
    const auto anchor = f.add("anchor.wav", fp);
    const PhotoList files = {f.add("a.wav", fp), f.add("b.wav", fp)};
    // Asked before each of the three files, then before the one row block.
    for (int stop_at = 1; stop_at <= 4; ++stop_at) {
        std::vector<PhotoSet> sets = {PhotoSet::plain({anchor})};
        PhotoList attached;
        int asked = 0;
        const auto groups = _audio_acoustic_groups(files, {anchor->path},
                                                   {.cache = &f.store, .abort_cb = [&] { return ++asked == stop_at; },
                                                    .result_groups = &sets, .attached_out = &attached});
        EXPECT_TRUE(groups.empty()) << stop_at;
        EXPECT_FALSE(sets[0].is_related) << stop_at;
        EXPECT_TRUE(attached.empty()) << stop_at;
    }
    // A callback that throws counts as no request to stop: the pass runs on and both files join
    // the anchor's set.
    std::vector<PhotoSet> sets = {PhotoSet::plain({anchor})};
    _audio_acoustic_groups(files, {anchor->path},
                           {.cache = &f.store, .abort_cb = []() -> bool { throw std::runtime_error("x"); },
                            .result_groups = &sets});
    EXPECT_EQ(sets[0].members, (PhotoList{anchor, files[0], files[1]}));
}

TEST(AcousticPass, ReportsBeforeEveryTenthFileFromTwentyFilesOn) {
    for (const int count : {19, 20, 25}) {
        StoredFiles f;
        PhotoList files;
        // Each file points along its own axis, so no two are similar and only the reports matter.
        for (int i = 0; i < count; ++i) files.push_back(f.add(QString("f%1.wav").arg(i), direction({{i, 1.0}})));
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        _audio_acoustic_groups(files, {}, {.cache = &f.store, .progress_cb = [&](std::int64_t d, std::int64_t t) {
                                               calls.push_back({d, t});
                                           }});
        // For 25 files the reports come before the files at 0, 10 and 20, counted from one as 1,
        // 11 and 21, and a last one gives the total. With 19 files the expected list stays empty.
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
        if (count == 20) expected = {{1, 20}, {11, 20}, {20, 20}};
        if (count == 25) expected = {{1, 25}, {11, 25}, {21, 25}, {25, 25}};
        EXPECT_EQ(calls, expected) << count << " files";
    }
}

// Every pair is linked wherever the block edges fall.
TEST(AcousticComponents, BlocksFindTheSamePairsAsAllPairs) {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const std::size_t n = 37;
    std::vector<float> fps(n * AUDIO_FP_LEN);
    // Fills one row with noise, or with a slightly disturbed copy of another row, and scales it to
    // unit length. Independent rows are nearly at right angles, while a copy stays close to its
    // source.
    auto unit_row = [&](std::size_t r, const float* near) {
        float* row = fps.data() + r * AUDIO_FP_LEN;
        double norm = 0.0;
        for (int k = 0; k < AUDIO_FP_LEN; ++k) {
            row[k] = near ? near[k] + 0.01f * noise(rng) : noise(rng);
            norm += double(row[k]) * row[k];
        }
        for (int k = 0; k < AUDIO_FP_LEN; ++k) row[k] = float(row[k] / std::sqrt(norm));
    };
    for (std::size_t r = 0; r < n; ++r) unit_row(r, nullptr);
    // The order of the pairs matters: row 5 is first made from row 4, and only then is row 30 made
    // from the new row 5. That gives the chain 4, 5, 30, and the pair 0 and 36 spans the first and
    // last rows.
    for (const auto& [a, b] :
         {std::pair{0, 36}, std::pair{4, 5}, std::pair{5, 30}, std::pair{12, 13}, std::pair{20, 33}})
        unit_row(std::size_t(b), fps.data() + std::size_t(a) * AUDIO_FP_LEN);

    // Components by brute force: repeated relaxation over every pair.
    std::vector<std::size_t> label(n);
    // Each row starts with its own index as label, and a linked pair takes the smaller of its two
    // labels. Once nothing changes, each component carries its smallest index, so row 30 ends with
    // label 4.
    for (std::size_t i = 0; i < n; ++i) label[i] = i;
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < AUDIO_FP_LEN; ++k)
                    s += double(fps[i * AUDIO_FP_LEN + k]) * fps[j * AUDIO_FP_LEN + k];
                if (i != j && s >= 0.9 && label[j] > label[i]) label[j] = label[i], changed = true;
            }
    }
    std::vector<std::vector<std::uint32_t>> expected;
    // Walking the labels upwards lists the components by their smallest member, the order in which
    // the blocked search must return them too. Rows without a partner are dropped.
    for (std::size_t root = 0; root < n; ++root) {
        std::vector<std::uint32_t> members;
        for (std::size_t i = 0; i < n; ++i)
            if (label[i] == root) members.push_back(std::uint32_t(i));
        if (members.size() >= 2) expected.push_back(members);
    }
    // Confirms that the random data holds just the planted links; otherwise the comparisons below
    // would test something else.
    ASSERT_EQ(expected, (std::vector<std::vector<std::uint32_t>>{{0, 36}, {4, 5, 30}, {12, 13}, {20, 33}}));

    // The block sizes run from a single pair per block to one block larger than all 37 rows. 3 × 5
    // and 7 × 4 do not divide 37, so their last blocks are partly filled.
    for (const auto& [rows, cols] :
         {std::pair{1, 1}, std::pair{3, 5}, std::pair{7, 4}, std::pair{16, 64}, std::pair{1024, 4096}}) {
        const auto got = detail::similar_components(fps, n, 0.9f, std::size_t(rows), std::size_t(cols), nullptr);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, expected) << rows << " x " << cols;
    }
    // Blocks of 10 need four rounds for 37 rows, so the third question arrives before the work is
    // done. An aborted search returns no value, which differs from an empty list of components.
    int blocks = 0;
    EXPECT_FALSE(detail::similar_components(fps, n, 0.9f, 10, 10, [&] { return ++blocks == 3; }));
}

TEST(AcousticPass, SoundOnlyVideosCountOnlyWhereTheMediaFrameworkDecodes) {
    StoredFiles f;
    const auto fp = direction({{0, 1.0}});
    const auto sound_only = f.add("a.mp4", fp);
    // A video with a picture size. It has the same stored fingerprint as the others, so only its
    // width and height can keep it out.
    const auto picture = plx_models::make_photo(
        {.path = "/nowhere/b.mp4", .size = 1000, .width = 640, .height = 360, .mtime = 1.0e9});
    f.store.put(*picture, audio_fp_payload(fp));
    const auto m4a = f.add("c.m4a", fp);
    const PhotoList files = {sound_only, picture, m4a};
    // The sound-only video does not count here, which leaves the m4a without a partner.
    EXPECT_TRUE(_audio_acoustic_groups(files, {}, {.cache = &f.store}).empty());

    plx_test::FakeMediaFramework fake;
    // Declared after the fake, so the override ends before the object it points to is destroyed.
    plx_platform::Seam<plx_platform::MediaFrameworkAudio>::ScopedOverride scope(&fake);
    const auto groups = _audio_acoustic_groups(files, {}, {.cache = &f.store});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, (PhotoList{sound_only, m4a}));
}

}  // namespace
