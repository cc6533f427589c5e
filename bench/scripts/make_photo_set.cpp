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

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

struct Scene {
    QColor sky, ground, sun;
    double horizon;
};

QImage paint(const Scene& scene, std::uint32_t shapes_seed, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient light(0, 0, 0, h);
    light.setColorAt(0, scene.sky.lighter(130));
    light.setColorAt(scene.horizon, scene.sky);
    light.setColorAt(scene.horizon + 0.01, scene.ground);
    light.setColorAt(1, scene.ground.darker(160));
    p.fillRect(img.rect(), light);
    QRadialGradient sun(w * 0.7, h * scene.horizon * 0.5, h * 0.12);
    sun.setColorAt(0, scene.sun);
    sun.setColorAt(1, Qt::transparent);
    p.fillRect(img.rect(), sun);
    std::mt19937 rnd(shapes_seed);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 14; ++i) {
        const QColor c = QColor::fromHsvF(u(rnd), 0.3 + 0.6 * u(rnd), 0.2 + 0.7 * u(rnd));
        QRadialGradient g(w * u(rnd), h * (0.3 + 0.7 * u(rnd)), h * (0.05 + 0.2 * u(rnd)));
        g.setColorAt(0, c);
        g.setColorAt(0.8, c.darker(150));
        g.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        const QPointF centre = g.center();
        const double rx = g.radius() * (0.6 + u(rnd)), ry = g.radius() * (0.4 + u(rnd));
        p.drawEllipse(centre, rx, ry);
    }
    p.end();
    // Grain: cheap per-row noise so the JPEG sizes look like a camera's.
    std::uniform_int_distribution<int> grain(-6, 6);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = grain(rnd);
            const QRgb v = line[x];
            line[x] = qRgb(std::clamp(qRed(v) + n, 0, 255), std::clamp(qGreen(v) + n, 0, 255),
                           std::clamp(qBlue(v) + n, 0, 255));
        }
    }
    return img;
}

QImage recolour(const QImage& src) {
    QImage out = src.copy();
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb v = line[x];
            line[x] = qRgb(std::min(255, qRed(v) * 11 / 10 + 8), qGreen(v), std::max(0, qBlue(v) * 9 / 10));
        }
    }
    return out;
}

}  // namespace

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
    std::uniform_real_distribution<double> u(0, 1);
    for (int s = 0; s < scenes; ++s) {
        const Scene scene{QColor::fromHsvF(0.5 + 0.2 * u(rnd), 0.2 + 0.5 * u(rnd), 0.6 + 0.4 * u(rnd)),
                          QColor::fromHsvF(0.1 + 0.3 * u(rnd), 0.3 + 0.6 * u(rnd), 0.2 + 0.5 * u(rnd)),
                          QColor::fromHsvF(0.1 * u(rnd), 0.2, 1.0), 0.35 + 0.3 * u(rnd)};
        const QImage photo = paint(scene, std::uint32_t(s) * 7919u + 1u, w, h);
        const QString base = QStringLiteral("IMG_%1").arg(s, 5, 10, QChar(u'0'));
        save(photo, base + QStringLiteral(".jpg"), "JPG", 92);
        if (s % 2) continue;
        ++groups;
        save(photo, base + QStringLiteral("_reencoded.jpg"), "JPG", 70);
        save(photo.scaled(w / 2, h / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
             base + QStringLiteral("_resized.jpg"), "JPG", 88);
        save(photo.copy(w / 20, h / 20, w * 9 / 10, h * 9 / 10), base + QStringLiteral("_cropped.jpg"), "JPG", 90);
        save(photo.transformed(QTransform().rotate(90)), base + QStringLiteral("_rotated.jpg"), "JPG", 90);
        save(photo.mirrored(true, false), base + QStringLiteral("_mirrored.jpg"), "JPG", 90);
        save(recolour(photo), base + QStringLiteral("_recoloured.jpg"), "JPG", 90);
        save(photo.scaled(w / 4, h / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
             base + QStringLiteral("_small.png"), "PNG", -1);
        // Same light and layout, other shapes: a look-alike, not a copy.
        save(paint(scene, std::uint32_t(s) * 7919u + 2u, w, h), base + QStringLiteral("_lookalike.jpg"), "JPG", 92);
    }
    std::printf("%d files, %d variant groups\n", files, groups);
    return 0;
}
