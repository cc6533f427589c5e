#pragma once
// Photo-like pictures and their copies, for the whole-scan benchmark's
// photo set (bench/scripts/make_photo_set.cpp) and the scan tests that run
// over the same kinds at a small size: a smooth sky-and-ground gradient with
// soft shapes and sensor-like grain, the same on every machine. Header only
// (QtGui), so that the benchmark's generator builds from this file alone.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace plx_test {

struct PhotoScene {
    QColor sky, ground, sun;
    double horizon;
};

// The light of a scene, drawn from `rnd`.
inline PhotoScene random_photo_scene(std::mt19937& rnd) {
    std::uniform_real_distribution<double> u(0, 1);
    return PhotoScene{QColor::fromHsvF(0.5 + 0.2 * u(rnd), 0.2 + 0.5 * u(rnd), 0.6 + 0.4 * u(rnd)),
                      QColor::fromHsvF(0.1 + 0.3 * u(rnd), 0.3 + 0.6 * u(rnd), 0.2 + 0.5 * u(rnd)),
                      QColor::fromHsvF(0.1 * u(rnd), 0.2, 1.0), 0.35 + 0.3 * u(rnd)};
}

// The scene's light with fourteen soft shapes placed by `shapes_seed`.
inline QImage paint_photo(const PhotoScene& scene, std::uint32_t shapes_seed, int w, int h) {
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

inline QImage recolour_photo(const QImage& src) {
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

// One copy to write: the kind that ends its name, its extension, format and
// quality, and how it is made (one at a time: a 12-megapixel picture is
// large).
struct PhotoCopy {
    const char* kind;
    const char* ext;
    const char* format;
    int quality;
    std::function<QImage()> make;
};

// The near-duplicate copies of `photo` (w × h) of a scene, and a look-alike
// negative painted with `lookalike_seed`: the same light and layout with
// other shapes, which must not match.
inline std::vector<PhotoCopy> photo_copies(const QImage& photo, const PhotoScene& scene, std::uint32_t lookalike_seed,
                                           int w, int h) {
    return {
        {"reencoded", "jpg", "JPG", 70, [photo] { return photo; }},
        {"resized", "jpg", "JPG", 88,
         [photo, w, h] { return photo.scaled(w / 2, h / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }},
        {"cropped", "jpg", "JPG", 90, [photo, w, h] { return photo.copy(w / 20, h / 20, w * 9 / 10, h * 9 / 10); }},
        {"rotated", "jpg", "JPG", 90, [photo] { return photo.transformed(QTransform().rotate(90)); }},
        {"mirrored", "jpg", "JPG", 90, [photo] { return photo.mirrored(true, false); }},
        {"recoloured", "jpg", "JPG", 90, [photo] { return recolour_photo(photo); }},
        {"small", "png", "PNG", -1,
         [photo, w, h] { return photo.scaled(w / 4, h / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }},
        {"lookalike", "jpg", "JPG", 92, [scene, lookalike_seed, w, h] { return paint_photo(scene, lookalike_seed, w, h); }},
    };
}

}  // namespace plx_test
