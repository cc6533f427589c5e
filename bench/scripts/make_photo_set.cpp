// Writes a folder of photo-like 12-megapixel pictures for the similar-scan
// benchmark: each scene is a smooth sky-and-ground gradient with soft shapes
// and sensor-like grain. Every second scene also gets near-duplicate variants
// (re-encoded, resized, cropped, rotated, mirrored, recoloured, another
// format) and a look-alike negative: the same light and layout with other
// shapes, which must not match.
//
//     make_photo_set OUT_DIR SCENES [WIDTH HEIGHT]
//
// Prints the number of files written and the number of variant groups.

#include "../../tests/support/photo_scene.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR SCENES [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int scenes = std::atoi(argv[2]);
    const int w = argc > 4 ? std::atoi(argv[3]) : 4000;
    const int h = argc > 4 ? std::atoi(argv[4]) : 3000;
    QDir().mkpath(out);
    int files = 0, groups = 0;
    const auto save = [&](const QImage& img, const QString& name, const char* format, int quality) {
        if (!img.save(out + u'/' + name, format, quality)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(name));
            std::exit(1);
        }
        ++files;
    };
    std::mt19937 rnd(2024);
    for (int s = 0; s < scenes; ++s) {
        const plx_test::PhotoScene scene = plx_test::random_photo_scene(rnd);
        const QImage photo = plx_test::paint_photo(scene, std::uint32_t(s) * 7919u + 1u, w, h);
        const QString base = QStringLiteral("IMG_%1").arg(s, 5, 10, QChar(u'0'));
        save(photo, base + QStringLiteral(".jpg"), "JPG", 92);
        if (s % 2) continue;
        ++groups;
        for (const plx_test::PhotoCopy& c : plx_test::photo_copies(photo, scene, std::uint32_t(s) * 7919u + 2u, w, h))
            save(c.make(), base + u'_' + QLatin1String(c.kind) + u'.' + QLatin1String(c.ext), c.format, c.quality);
    }
    std::printf("%d files, %d variant groups\n", files, groups);
    return 0;
}
