// The scan as the window starts it by default (rotation and crop variants,
// the deep double-check, strength 90), over a small tree of the photo-set
// benchmark's kinds: scenes with rotated, mirrored, cropped, resized,
// recoloured and re-encoded copies, look-alikes and scenes of their own. The
// sets after the double-check are the ones recorded below, labels included,
// and a second scan over the warm cache gives them again. The real worker,
// its process pools (this executable serves as pool worker) and its ORB
// checks run.

#include "engine/decode/image_fixtures.h"
#include "support/photo_scene.h"
#include "support/temp_tree.h"
#include "window_scan_run.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using plx_models::ScanResult;

constexpr int SCENES = 8;
constexpr int WITH_COPIES = 6;   // the last scenes have none
constexpr int W = 640, H = 480;

// The photo-set benchmark's kinds at a small size: scene s as s<s>.jpg, its
// copies s<s>_<kind>, a look-alike among them.
void make_tree(plx_test::TempTree& tree) {
    std::mt19937 rnd(2024);
    for (int s = 0; s < SCENES; ++s) {
        const plx_test::PhotoScene scene = plx_test::random_photo_scene(rnd);
        const QImage photo = plx_test::paint_photo(scene, std::uint32_t(s) * 7919u + 1u, W, H);
        const QString base = QStringLiteral("s%1").arg(s);
        tree.write(base + QStringLiteral(".jpg"), plx_test::encode_jpeg(photo, 92));
        if (s >= WITH_COPIES) continue;
        for (const plx_test::PhotoCopy& c : plx_test::photo_copies(photo, scene, std::uint32_t(s) * 7919u + 2u, W, H)) {
            const QImage image = c.make();
            tree.write(base + u'_' + QLatin1String(c.kind) + u'.' + QLatin1String(c.ext),
                       c.quality < 0 ? plx_test::encode_png(image) : plx_test::encode_jpeg(image, c.quality));
        }
    }
}

// Each set as its sorted file names without extension, "U:" before a set
// the double-check could not confirm whole; the sets sorted.
QStringList described(const ScanResult& sets) {
    QStringList out;
    for (const auto& set : sets) {
        QStringList names;
        for (const auto& p : set) names << QFileInfo(p->path).completeBaseName();
        names.sort();
        out << (set.is_related ? set.label + u':' : QString()) + names.join(u',');
    }
    out.sort();
    return out;
}

// Runs one scan to its end; the sets of deep_done, or of done without one.
QStringList scan(const QString& root) { return described(plx_test::window_scan(root)); }

// As the scan gave them when they were recorded: every copy but one crop
// found, and a lone scene that the double-check could not part from a set
// of copies, which keeps that set whole under its label.
const QStringList EXPECTED = {
    QStringLiteral("s0,s0_cropped,s0_mirrored,s0_recoloured,s0_reencoded,s0_resized,s0_rotated,s0_small"),
    QStringLiteral("s1,s1_cropped,s1_mirrored,s1_recoloured,s1_reencoded,s1_resized,s1_rotated,s1_small"),
    QStringLiteral("s2,s2_cropped,s2_mirrored,s2_recoloured,s2_reencoded,s2_resized,s2_rotated,s2_small"),
    QStringLiteral("s3,s3_mirrored,s3_recoloured,s3_reencoded,s3_resized,s3_rotated,s3_small"),
    QStringLiteral("s4,s4_cropped,s4_mirrored,s4_recoloured,s4_reencoded,s4_resized,s4_rotated,s4_small"),
    QStringLiteral("unverified:s5,s5_cropped,s5_mirrored,s5_recoloured,s5_reencoded,s5_resized,s5_rotated,s5_small,s7"),
};

TEST(WindowScanSets, TheDefaultScanKeepsItsSetsAndTheRescanToo) {
    plx_test::TempTree tree;
    make_tree(tree);
    const QStringList first = scan(tree.root());
    EXPECT_EQ(first, EXPECTED);
    EXPECT_EQ(scan(tree.root()), first) << "the rescan over the warm cache";
}

}  // namespace
