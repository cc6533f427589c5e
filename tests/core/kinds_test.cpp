/*
 * Pins down the extension tables and the lookups built on them. The first tests feed decoder flags
 * to compose_image_sets and check which extensions land in the image, exact-only and no-decoder
 * sets. Later ones check that the kinds do not overlap and that scan_kind finds them. Lookups go
 * through a map that rebuild_kind_map replaces, so one test steps two threads through a rebuild in
 * a fixed order.
 */
#include "core/kinds.h"
#include "core/path_text.h"

#include <QSet>

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

using namespace plx_const;

namespace {
Capabilities all_decoders() {
    Capabilities c;
    c.HAS_HEIF = c.HAS_AVIF = c.HAS_JXL = c.HAS_JP2 = c.HAS_EXR = c.HAS_QTSVG = true;
    return c;
}
}  // namespace

TEST(ImageExtSets, TableSizes) {
    // A table that gains or loses an entry fails here until its count is changed too; the 37 for
    // videos is repeated in the Lookup test.
    EXPECT_EQ(base_image_exts().size(), 63);
    EXPECT_EQ(RAW_EXTS().size(), 34);
    EXPECT_EQ(VIDEO_EXTS().size(), 37);
    EXPECT_EQ(AUDIO_EXTS().size(), 38);
    EXPECT_EQ(LOSSLESS_AUDIO_EXTS().size(), 12);
    EXPECT_EQ(DOC_EXTS().size(), 189);
    EXPECT_EQ(DOC_TEXT_EXTS().size(), 58);
    EXPECT_EQ(SKIP_DIR_NAMES().size(), 19);
    EXPECT_EQ(JUNK_FILE_NAMES().size(), 14);
    EXPECT_EQ(PARTIAL_EXTS().size(), 7);
    for (const auto& e : LOSSLESS_AUDIO_EXTS().items()) EXPECT_TRUE(AUDIO_EXTS().contains(e)) << e.toStdString();
    for (const auto& e : DOC_TEXT_EXTS().items()) EXPECT_TRUE(DOC_EXTS().contains(e)) << e.toStdString();
}

TEST(ImageExtSets, EveryDecoderPresent) {
    const auto s = compose_image_sets(all_decoders());
    EXPECT_EQ(s.image.size(), 71);
    // These four stay exact-only even with all six flags on, so none of those flags moves them
    // into the image set.
    EXPECT_EQ(s.exact_only, ExtSet({".ai", ".hdp", ".jxr", ".wdp"}));
    EXPECT_EQ(s.no_decoder.size(), 0);
}

TEST(ImageExtSets, NoOptionalDecoder) {
    const auto s = compose_image_sets(Capabilities{});
    EXPECT_EQ(s.no_decoder, ExtSet({".heic", ".heif", ".avif"}));
    for (const char* e : {".heic", ".heif", ".avif", ".jxl", ".exr", ".hdr", ".j2k", ".jp2", ".jpx", ".svg", ".svgz"}) {
        EXPECT_FALSE(s.image.contains(e)) << e;
        EXPECT_TRUE(s.exact_only.contains(e)) << e;
    }
    // Only .heic, .heif and .avif ever leave the image set.
    for (const char* e : {".hif", ".heics", ".heifs", ".avifs"}) EXPECT_TRUE(s.image.contains(e)) << e;
    // The eleven extensions in the first loop are what the set loses against the run with all
    // flags on: 71 - 11 = 60.
    EXPECT_EQ(s.image.size(), 60);
}

TEST(ImageExtSets, SvgFollowsQtSvg) {
    auto caps = all_decoders();
    EXPECT_TRUE(compose_image_sets(caps).image.contains(".svg"));
    EXPECT_FALSE(compose_image_sets(caps).exact_only.contains(".svg"));
    caps.HAS_QTSVG = false;
    EXPECT_FALSE(compose_image_sets(caps).image.contains(".svg"));
    EXPECT_TRUE(compose_image_sets(caps).exact_only.contains(".svgz"));
}

// What the walk can tell without asking the image decoders: every other
// extension has its final kind, and the known set is the same whatever the
// decoders answer.
TEST(ImageExtSets, BeforeTheDecodersAreAsked) {
    const ImageExtSets before = image_sets_before_probe();
    for (const bool decoders : {false, true}) {
        Capabilities caps = fixed_capabilities();
        // These four flags are varied together while the others keep their fixed_capabilities
        // values, so a difference between the two rounds can come from the probed decoders alone.
        caps.HAS_HEIF = caps.HAS_AVIF = caps.HAS_JXL = caps.HAS_JP2 = decoders;
        const ImageExtSets probed = compose_image_sets(caps);
        EXPECT_EQ(before.image, probed.image.without(PROBED_IMAGE_EXTS())) << decoders;
        EXPECT_EQ(before.exact_only, probed.exact_only.without(PROBED_IMAGE_EXTS())) << decoders;
        // This is a set difference: what the composed sets hold beyond the early ones must be
        // exactly the probed extensions, whether they ended up in image or in exact_only.
        EXPECT_EQ((probed.image | probed.exact_only).without(before.image | before.exact_only), PROBED_IMAGE_EXTS());
    }
    EXPECT_EQ(KNOWN_EXTS(), IMAGE_EXTS() | EXACT_IMAGE_EXTS() | RAW_EXTS() | VIDEO_EXTS() | AUDIO_EXTS() | DOC_EXTS());
    const ExtSet asked = KNOWN_EXTS() | ExtSet({".bin", ""});
    for (const auto& e : asked.items())
        EXPECT_EQ(in_image_exts(e), IMAGE_EXTS().contains(e)) << e.toStdString();
}

TEST(ScanKinds, KindsAreDisjointAndCoverTheKnownSet) {
    const QStringList groups[] = {(IMAGE_EXTS() | RAW_EXTS() | EXACT_IMAGE_EXTS()).items(),
                                  VIDEO_EXTS().items(), AUDIO_EXTS().items(), DOC_EXTS().items()};
    std::set<QString> seen;
    qsizetype total = 0;
    for (const auto& g : groups) {
        total += g.size();
        for (const auto& e : g) {
            // insert reports false for an extension met before, so an overlap is named here,
            // before the totals below disagree.
            EXPECT_TRUE(seen.insert(e).second) << "in two kinds: " << e.toStdString();
            EXPECT_TRUE(e.startsWith('.') && e == e.toLower()) << e.toStdString();
        }
    }
    // A map has one entry per extension, so its count equals the plain sum of the groups only
    // while no extension is repeated.
    EXPECT_EQ(rebuild_kind_map(), total);
    EXPECT_EQ(KNOWN_EXTS().size(), total);
    int counted = 0;
    for (const auto& k : SCAN_KINDS()) counted += scan_kind_count(k);
    EXPECT_EQ(counted, total);
}

TEST(ScanKinds, Lookup) {
    struct Row { const char* ext; const char* kind; };
    // The lookup does not fold case: .CR2 gives other where .cr2 gives photos, so a caller must
    // lower-case first. An exact-only format such as .ai still counts as photos.
    const Row rows[] = {{".cr2", "photos"}, {".CR2", "other"}, {".lrv", "videos"},
                        {".flac", "audio"}, {".pdf", "documents"}, {".ai", "photos"},
                        {".heic", "photos"}, {".zip", "other"}, {"", "other"}};
    for (const auto& r : rows) EXPECT_EQ(scan_kind(r.ext), r.kind) << r.ext;
    EXPECT_EQ(SCAN_KINDS(), QStringList({"photos", "videos", "audio", "documents", "other"}));
    EXPECT_EQ(scan_kind_count("other"), 0);
    EXPECT_EQ(scan_kind_count("nonsense"), 0);
    EXPECT_EQ(scan_kind_count("videos"), 37);
}

// scan_kind keeps a copy of the map per thread; a rebuild must reach every
// thread's next lookup, also on a thread that looked before it.
TEST(ScanKinds, EveryThreadUsesTheRebuiltMap) {
    const void* before_here = detail::kind_map_in_use();
    std::promise<void> looked, rebuilt;
    const void* seen_there = nullptr;
    const void* before_there = nullptr;
    std::thread other([&] {
        before_there = detail::kind_map_in_use();
        looked.set_value();
        rebuilt.get_future().wait();
        seen_there = detail::kind_map_in_use();
        EXPECT_EQ(scan_kind(".cr2"), "photos");
    });
    // The two promises force the order: the other thread looks, this one rebuilds, the other looks
    // again. Without this wait the rebuild could come before the other thread's first lookup, and
    // a map it had already kept would go untested.
    looked.get_future().wait();
    rebuild_kind_map();
    rebuilt.set_value();
    other.join();
    const void* after_here = detail::kind_map_in_use();
    EXPECT_EQ(before_there, before_here);
    EXPECT_NE(after_here, before_here);
    EXPECT_EQ(seen_there, after_here);
    EXPECT_EQ(scan_kind(".lrv"), "videos");
}

TEST(ScanKinds, SkipNamesMatchWholeLowerCaseNames) {
    EXPECT_TRUE(SKIP_DIR_NAMES().contains(QStringLiteral("Program Files (x86)").toLower()));
    EXPECT_FALSE(SKIP_DIR_NAMES().contains(QStringLiteral("program files old")));
    EXPECT_TRUE(JUNK_FILE_NAMES().contains("thumbs.db"));
    EXPECT_EQ(PARTIAL_EXTS().first(), ".part");
    EXPECT_EQ(PARTIAL_EXTS().last(), ".temp");
}

TEST(ExtSets, ExtensionOfAPathAgreesWithTheLowerCasedLookup) {
    const ExtSet set{".jpg", ".mp4", ".ärw"};
    const char16_t long_ext[] = u"/a/b.abcdefghijabcdefghijabcdefghijabcdefghij";
    // The paths cover mixed case, no dot, a dot only in the folder name, a name that starts with
    // its dot, a non-ASCII letter to fold and a 40-letter extension. The result itself is not
    // pinned, just that both ways agree.
    for (const QString path : {QStringLiteral("/p/IMG.JPG"), QStringLiteral("/p/clip.Mp4"), QStringLiteral("/p/x.jpeg"),
                               QStringLiteral("/p/noext"), QStringLiteral("/p.jpg/noext"), QStringLiteral("/p/.jpg"),
                               QStringLiteral("/p/raw.ÄRW"), QString::fromUtf16(long_ext)})
        EXPECT_EQ(set.contains_ext_of(path), set.contains(lower_ext(path))) << path.toStdString();
}
