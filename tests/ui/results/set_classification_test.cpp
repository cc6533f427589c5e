/*
 * Checks how a set of photo records is turned into a kind, a badge, a confidence level, a
 * similarity figure and the number of bytes a removal would free. Most tests build their records
 * from short brace lists through make_set and hand the resulting PhotoSet to the free functions
 * under test. Where an answer depends on pair scores or on file identities, a lambda supplies
 * them, so no listed path has to exist on disk. The tests share no mutable state.
 */
#include "ui/results/set_classification.h"

#include "support/widget_application.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using namespace plx_ui;
using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoFields;
using plx_platform::FileIdentity;

// The field order matters, as the tests fill it by position: path, size, width, height, hash,
// sharpness. An entry with just a path and a size gets 4000 by 3000 pixels, so two such entries
// agree in both pixel size and aspect.
struct Rec {
    const char* path;
    std::int64_t size;
    int w = 4000, h = 3000;
    std::optional<Hash> phash = std::nullopt;
    std::optional<double> sharpness = std::nullopt;
};

// An empty label means a plain set, so a related set with an empty label cannot be built here. A
// hash list is assigned just when a hash was given, which keeps a member without a hash distinct
// from one whose hash is 0.
PhotoSet make_set(std::initializer_list<Rec> recs, QString label = {}) {
    PhotoList members;
    for (const auto& r : recs) {
        PhotoFields f;
        f.path = QString::fromUtf8(r.path);
        f.size = r.size;
        f.width = r.w;
        f.height = r.h;
        if (r.phash) f.phash_ints = HashList{*r.phash};
        f.sharpness = r.sharpness;
        members.push_back(plx_models::make_photo(std::move(f)));
    }
    return label.isEmpty() ? PhotoSet::plain(members) : PhotoSet::related(members, label);
}

constexpr std::int64_t MB = 1'000'000;

TEST(SetClassification, KindAndBadgeFromSizesAndDimensions) {
    struct Case {
        const char* what;
        PhotoSet set;
        const char* kind;
        const char* badge;
    };
    // Kind and badge are checked separately because they may disagree: the second case has sizes
    // within 0.9 % and so the badge "Same size", while its 2000 by 1500 copy makes the kind
    // "resized".
    const Case cases[] = {
        {"sizes within 1 %, one pixel size",
         make_set({{"/a/1.jpg", 1'000'000}, {"/b/1.jpg", 1'005'000}, {"/c/1.jpg", 1'009'000}}), "exact", "Exact copy"},
        {"same sizes, one copy at half the pixels",
         make_set({{"/a/1.jpg", 1'000'000}, {"/b/1.jpg", 1'005'000}, {"/c/1.jpg", 1'009'000, 2000, 1500}}), "resized",
         "Same size"},
        {"equal TIFF files", make_set({{"/a/1.tif", 5 * MB}, {"/b/1.TIFF", 5 * MB}}), "similar", "Same size"},
        {"3 MB and 1 MB at one aspect", make_set({{"/a/1.jpg", 3 * MB}, {"/b/1.jpg", 1 * MB, 2000, 1500}}), "resized",
         "Resized"},
        {"3 MB and 1 MB at one pixel size", make_set({{"/a/1.jpg", 3 * MB}, {"/b/1.jpg", 1 * MB}}), "compressed",
         "Compressed"},
        {"videos, byte-identical", make_set({{"/a/c.mp4", 9 * MB}, {"/b/c.MOV", 9 * MB}}), "video", "Videos"},
        {"different aspects, close sizes", make_set({{"/a/1.jpg", 3 * MB}, {"/b/1.jpg", 2 * MB, 3000, 3000}}),
         "similar", "Similar"},
        // 1.125 rounds to 1.12 (ties to even), not to the 1.13 of the other copy.
        {"aspects differing only after rounding", make_set({{"/a/1.jpg", 3 * MB, 1125, 1000}, {"/b/1.jpg", 2 * MB, 1130, 1000}}),
         "similar", "Similar"},
        {"a zero height leaves the member out of the aspect",
         make_set({{"/a/1.jpg", 3 * MB}, {"/b/1.jpg", 2 * MB, 2000, 1500}, {"/c/1.jpg", 2 * MB, 0, 0}}), "resized",
         "Resized"},
        {"all sizes zero", make_set({{"/a/1.jpg", 0}, {"/b/1.jpg", 0}}), "similar", "Similar"},
        {"empty", make_set({}), "similar", "Similar"},
        {"labelled", make_set({{"/a/1.jpg", 3 * MB}, {"/b/1.jpg", 3 * MB}}, "burst"), "burst", "Burst shots"},
        {"unknown label", make_set({{"/a/1.jpg", 3 * MB}}, "unreadable-label"), "unreadable-label", "Unknown kind"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_detection_kind(c.set), QString::fromUtf8(c.kind)) << c.what;
        EXPECT_EQ(_relationship_label(c.set).first, QString::fromUtf8(c.badge)) << c.what;
    }
    EXPECT_EQ(_relationship_label(make_set({{"/a/x", 1}}, "no-such-label")),
              (TextAndColour{"no-such-label", "#A78BFA"}));
    EXPECT_EQ(_detect_kind_label("raw+jpeg"), "RAW+JPEG pairs");
    EXPECT_EQ(_detect_kind_label("false-positive"), "Not a duplicate");
    EXPECT_EQ(_detect_kind_label("nonsense"), "nonsense");
    EXPECT_TRUE(_kind_explainer(u"exact").startsWith("Byte-for-byte"));
    EXPECT_TRUE(_kind_explainer(u"burst").isEmpty());
}

TEST(SetClassification, ConfidenceFromMeanPairScore) {
    // The score is captured by value, since the returned PairScore is called after the parameter
    // is gone. With two members there is one pair, so the mean is this number itself.
    const auto fixed = [](double s) { return PairScore([s](const auto&, const auto&) { return s; }); };
    const PhotoSet hashed = make_set({{"/a/1.jpg", MB, 10, 10, 1}, {"/b/1.jpg", MB, 10, 10, 1}});
    // Both limits belong to the upper level: 95.0 is high and 94.99 medium, 82.0 is medium and
    // 81.9 uncertain.
    EXPECT_EQ(_confidence_key(hashed, fixed(95.0)), "high");
    EXPECT_EQ(_confidence_key(hashed, fixed(94.99)), "medium");
    EXPECT_EQ(_confidence_key(hashed, fixed(82.0)), "medium");
    EXPECT_EQ(_confidence_key(hashed, fixed(81.9)), "uncertain");
    // Bytes-only matches are sure; a labelled group is always scored.
    EXPECT_EQ(_confidence_key(make_set({{"/a/1.pdf", MB}, {"/b/1.pdf", MB}})), "high");
    EXPECT_EQ(_confidence_key(make_set({{"/a/1.pdf", MB}, {"/b/2.pdf", 2 * MB}}, "document")), "uncertain");
    EXPECT_EQ(_confidence_key(make_set({{"/a/1.jpg", MB, 10, 10, 1}})), "high");
    EXPECT_EQ(_confidence_level(hashed, fixed(90)), (TextAndColour{"Medium", "#FBBF24"}));
    EXPECT_TRUE(_confidence_explainer(u"uncertain").contains("below 82%"));
    EXPECT_TRUE(_confidence_explainer(u"other").isEmpty());
}

TEST(SetClassification, MinimumSimilarityToTheSharpest) {
    const Hash ref = 0;
    // Subtracting 1 leaves the low 24 or 56 bits set, which is the distance to the zero reference.
    // Of 64 bits, 24 differing ones leave 40/64 = 62.5 % and 56 leave 8/64 = 12.5 %. The cast
    // comes before the shift because a plain int is too narrow for a shift by 56.
    const Hash d24 = (Hash(1) << 24) - 1, d56 = (Hash(1) << 56) - 1;
    // The sharpest (second) is the reference; distances 24 and 56 give 62 and 12 (halves to even).
    EXPECT_EQ(_group_min_sim(make_set({{"/a", 1, 1, 1, d24, 5.0}, {"/b", 1, 1, 1, ref, 9.0}})), 62);
    EXPECT_EQ(_group_min_sim(make_set({{"/a", 1, 1, 1, d24, 5.0}, {"/b", 1, 1, 1, ref, 9.0}, {"/c", 1, 1, 1, d56}})), 12);
    // Equal sharpness: the earlier member is the reference.
    EXPECT_EQ(_group_min_sim(make_set({{"/a", 1, 1, 1, ref}, {"/b", 1, 1, 1, d24}, {"/c", 1, 1, 1, ref}})), 62);
    EXPECT_EQ(_group_min_sim(make_set({{"/a", 1, 1, 1, ref}})), std::nullopt);
    // Two members but a single hash: there is nothing to compare, so no figure rather than 0.
    EXPECT_EQ(_group_min_sim(make_set({{"/a", 1, 1, 1, ref, 1.0}, {"/b", 1, 1, 1, std::nullopt, 9.0}})), std::nullopt);
    EXPECT_EQ(_group_min_sim(make_set({})), std::nullopt);
}

TEST(SetClassification, ReclaimableCountsEachPhysicalFileOnce) {
    // One file under three names (link count 3) and a separate 1 MB copy.
    const PhotoSet set = make_set({{"/a/x.jpg", 3 * MB}, {"/b/x.jpg", 3 * MB}, {"/c/x.jpg", 3 * MB}, {"/d/y.jpg", MB},
                                   {"/z.zip>x.jpg", 3 * MB}});
    const LinkReader reader = [](const QString& path) -> std::optional<FileIdentity> {
        // The archive member also ends in x.jpg, so the '>' test is what keeps it from sharing the
        // linked file's identity.
        if (path.endsWith("x.jpg") && !path.contains('>')) return FileIdentity{7, 42, 3};
        if (path == "/d/y.jpg") return FileIdentity{7, 43, 1};
        return std::nullopt;
    };
    EXPECT_EQ(_one_per_physical_file(set, reader).size(), 3u);   // one linked name, the copy, the member
    EXPECT_EQ(_removable_members(set, reader).size(), 2u);        // never an archive member
    // The two removable files hold 3 MB and 1 MB; the largest is kept, which leaves 1 MB.
    EXPECT_EQ(_group_reclaimable(set, reader), MB);
    // Without identities the names count separately: 3 + 3 + 3 + 1 MB less the 3 MB that is kept.
    // The archive member stays out.
    EXPECT_EQ(_group_reclaimable(set), 3 * MB + 3 * MB + MB);    // all four names without a reader
    const PhotoSet burst = make_set({{"/a/x.jpg", 3 * MB}, {"/b/x.jpg", 3 * MB}}, "burst");
    EXPECT_FALSE(_group_is_removable(burst));
    EXPECT_EQ(_group_reclaimable(burst), 0);
    EXPECT_TRUE(_group_is_removable(make_set({{"/a", 1}}, "similar")));
    EXPECT_EQ(_group_reclaimable(make_set({{"/a", 5}})), 0);
}

TEST(SetClassification, BytesReallyFreedWaitForTheLastName) {
    const LinkIdMap ids = {{"/a", FileIdentity{1, 9, 3}},
                           {"/b", FileIdentity{1, 9, 3}},
                           {"/c", FileIdentity{1, 9, 3}},
                           {"/zero", FileIdentity{1, 0, 1}},
                           {"/none", std::nullopt}};
    struct Case {
        std::vector<RemovedEntry> removed;
        std::int64_t freed;
    };
    // Two of three names gone free nothing, as the third still holds the data. With the third gone
    // the file counts once, at 120 and not 320. An entry with a zero in its identity, no identity
    // or no place in the map counts in full: 50 + 30 + 20.
    const Case cases[] = {
        {{{"/a", 100}, {"/b", 100}}, 0},
        {{{"/a", 100}, {"/b", 100}, {"/c", 120}}, 120},
        {{{"/zero", 50}, {"/none", 30}, {"/unknown", 20}}, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(_bytes_really_freed(c.removed, &ids), c.freed);
    EXPECT_EQ(_bytes_really_freed({{"/a", 100}, {"/b", 100}}, nullptr), 200);
}

TEST(SetClassification, KindDotAndTintedBadge) {
    const QPixmap dot = _kind_dot_icon("#34D399");
    // The size is in device pixels; at a ratio of 2.0 the dot takes 9 by 9 logical pixels. The
    // positions read from the image below are device pixels too.
    EXPECT_EQ(dot.size(), QSize(18, 18));
    EXPECT_EQ(dot.devicePixelRatio(), 2.0);
    const QImage img = dot.toImage();
    EXPECT_EQ(img.pixelColor(9, 9), QColor("#34D399"));
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    const QString style = _tint_badge_style("#34D399");
    EXPECT_TRUE(style.startsWith("QLabel {"));
    EXPECT_TRUE(style.contains("0.14)") && style.contains("0.42)") && style.contains("padding: 1px 9px"));
}

}  // namespace

namespace {

TEST(SetClassification, SimilarityToTheReferenceCopy) {
    const PhotoSet set = make_set({{"/a", 1, 1, 1, 0, 2.0}, {"/b", 1, 1, 1, 0, 7.0}, {"/c", 1, 1, 1, (Hash(1) << 24) - 1},
                                   {"/d", 1, 1, 1, std::nullopt, 9.0}});
    const auto best = _best_copy_for_sim(set);
    ASSERT_EQ(best, set.members[3]);   // sharpest, even without a hash
    EXPECT_EQ(_similarity_to_best(*set[0], *best), std::nullopt);
    const auto& hashed_best = *set[1];
    // A figure of 100 is kept for the reference itself; another file with the same hash gets 99.
    EXPECT_EQ(_similarity_to_best(hashed_best, hashed_best), 100);
    EXPECT_EQ(_similarity_to_best(*set[0], hashed_best), 99);   // identical hash, another copy
    EXPECT_EQ(_similarity_to_best(*set[2], hashed_best), 62);
    EXPECT_EQ(_best_copy_for_sim(make_set({})), nullptr);
}

}  // namespace

namespace {

// Large sets take another road to the same answer.
TEST(SetClassification, LargeSetsCountLinksOnceToo) {
    PhotoList members;
    for (int i = 0; i < 40; ++i) {
        PhotoFields f;
        f.path = QStringLiteral("/p/%1.jpg").arg(i);
        f.size = 10;
        members.push_back(plx_models::make_photo(std::move(f)));
    }
    // Names 0..19 are one file, the rest distinct files.
    const LinkReader reader = [](const QString& path) -> std::optional<FileIdentity> {
        // "/p/17.jpg" loses its first three characters and then everything from the dot on, giving
        // 17.
        const int n = path.mid(3).section('.', 0, 0).toInt();
        // Adding 100 puts the separate files at 120 to 139, clear of the shared 1. The link count
        // of 20 matches the 20 names in the set.
        return FileIdentity{1, std::uint64_t(n < 20 ? 1 : 100 + n), n < 20 ? 20u : 1u};
    };
    const PhotoSet set = PhotoSet::plain(members);
    EXPECT_EQ(_one_per_physical_file(set, reader).size(), 21u);
    // 21 files of 10 bytes are 210, less the one that stays.
    EXPECT_EQ(_group_reclaimable(set, reader), 200);
}

}  // namespace
