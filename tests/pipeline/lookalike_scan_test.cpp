// The window's default scan (rotation and crop variants, the deep
// double-check, strength 90) over real photographs: a stereo pair, two
// frames of a video and one model rendered from two sides look alike but
// are not copies, so they never stand in a set the double-check confirms;
// a photograph's true copies (a 5 % crop, a turn, a re-encode, a resize) do.
// The real worker, its pools and its ORB checks run.

#include "engine/decode/image_fixtures.h"
#include "support/temp_tree.h"
#include "window_scan_run.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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

}  // namespace
