// The window's default scan (rotation and crop variants, the deep
// double-check, strength 90) over real photographs: a stereo pair, two
// frames of a video and one model rendered from two sides look alike but
// are not copies, so they never stand in a set the double-check confirms;
// a photograph's true copies (a 5 % crop, a turn, a re-encode, a resize) do.
// The real worker, its pools and its ORB checks run.

#include "engine/decode/image_fixtures.h"
#include "engine/orb/orb_verify.h"
#include "support/photo_scene.h"
#include "support/temp_tree.h"
#include "window_scan_run.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string_view>

namespace {

using plx_models::ScanResult;

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(PLX_LOOKALIKES_DIR "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ScanResult checked_sets(const QString& root) {
    bool deep = false;
    ScanResult sets = plx_test::window_scan(root, &deep);
    EXPECT_TRUE(deep) << "the double-check ran";
    return sets;
}

// The label of the set holding every one of `names` ("" for a plain set),
// or nothing when no set holds them all.
std::optional<QString> set_holding(const ScanResult& sets, const QStringList& names) {
    for (const auto& set : sets) {
        QStringList in;
        for (const auto& p : set) in << QFileInfo(p->path).completeBaseName();
        if (std::all_of(names.begin(), names.end(), [&](const QString& n) { return in.contains(n); }))
            return set.is_related ? set.label : QString();
    }
    return std::nullopt;
}

TEST(LookalikeScan, LookalikesNeedALookWhileTrueCopiesStayConfirmed) {
    plx_test::TempTree tree;
    for (const char* name :
         {"stereo_left.jpg", "stereo_right.jpg", "frame_1.jpg", "frame_2.jpg", "render_1.jpg", "render_2.jpg", "photo.jpg"}) {
        const QByteArray bytes = fixture(name);
        ASSERT_FALSE(bytes.isEmpty()) << name;
        tree.write(QLatin1String(name), bytes);
    }
    const QImage photo = QImage::fromData(fixture("photo.jpg"));
    ASSERT_FALSE(photo.isNull());
    const int w = photo.width(), h = photo.height();
    tree.write("photo_cropped.jpg", plx_test::encode_jpeg(photo.copy(w / 40, h / 40, w - w / 20, h - h / 20), 90));
    tree.write("photo_rotated.jpg", plx_test::encode_jpeg(photo.transformed(QTransform().rotate(90)), 90));
    tree.write("photo_reencoded.jpg", plx_test::encode_jpeg(photo, 70));
    tree.write("photo_resized.jpg",
               plx_test::encode_jpeg(photo.scaled(w / 2, h / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 88));

    const ScanResult sets = checked_sets(tree.root());
    for (const QStringList& lookalikes : {QStringList{QStringLiteral("stereo_left"), QStringLiteral("stereo_right")},
                                          QStringList{QStringLiteral("frame_1"), QStringLiteral("frame_2")},
                                          QStringList{QStringLiteral("render_1"), QStringLiteral("render_2")}}) {
        const std::optional<QString> label = set_holding(sets, lookalikes);
        // Together they need a look; apart they are no claim at all.
        if (label) {
            EXPECT_EQ(*label, QStringLiteral("unverified")) << lookalikes.join(u',').toStdString();
        }
    }
    EXPECT_EQ(set_holding(sets, {QStringLiteral("photo"), QStringLiteral("photo_cropped"), QStringLiteral("photo_rotated"),
                                 QStringLiteral("photo_reencoded"), QStringLiteral("photo_resized")}),
              QString())
        << "the copies stand confirmed in one plain set";
}

// A smooth painted scene and its 5 % crop at full size (the photo-set
// benchmark's scene 26): ORB matches too few points to line them up either
// way, which shows no second picture, so the pair's likeness stands.
TEST(LookalikeScan, ACopyOrbCannotLineUpIsNotTwoPictures) {
    std::mt19937 rnd(2024);
    plx_test::PhotoScene scene;
    for (int s = 0; s <= 26; ++s) scene = plx_test::random_photo_scene(rnd);
    const QImage photo = plx_test::paint_photo(scene, 26u * 7919u + 1u, 4000, 3000);
    plx_test::TempTree tree;
    const QString original = tree.write("IMG_00026.jpg", plx_test::encode_jpeg(photo, 92));
    QString cropped;
    for (const plx_test::PhotoCopy& c : plx_test::photo_copies(photo, scene, 26u * 7919u + 2u, 4000, 3000))
        if (std::string_view(c.kind) == "cropped") cropped = tree.write("IMG_00026_cropped.jpg", plx_test::encode_jpeg(c.make(), c.quality));
    ASSERT_FALSE(cropped.isEmpty());
    EXPECT_NE(plx_hashing::_orb_judge(original, cropped, nullptr), plx_hashing::OrbVerdict::Different);
}

}  // namespace
