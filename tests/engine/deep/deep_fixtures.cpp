/*
 * Draws reproducible test scenes and writes test files. A scene is built in three passes over one
 * RGB image: a shaded ground, 400 random shapes, then optional grain. Shapes draw from a generator
 * seeded by the caller, while grain is hashed from position and seed, so asking for noise leaves
 * the shapes where they were.
 */
#include "deep_fixtures.h"

#include <QFile>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdlib>

namespace plx_test {

QImage textured_scene(int w, int h, std::uint32_t seed, int noise) {
    QImage image(w, h, QImage::Format_RGB888);
    std::uint32_t state = seed * 2654435761U + 97U;
    const auto next = [&](int bound) {
        state = state * 1664525U + 1013904223U;
        // The low bits of such a generator repeat after short periods, so eight are dropped. The
        // bound is raised to at least 1 to keep the modulo from dividing by zero.
        return int((state >> 8) % std::uint32_t(std::max(bound, 1)));
    };
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = uchar(40 + 120 * x / std::max(1, w));
            row[3 * x + 1] = uchar(60 + 100 * y / std::max(1, h));
            row[3 * x + 2] = uchar(90);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    // Shape size follows the shorter side: 300 × 180 gives a unit of 15, and sides of 3 to 17
    // pixels.
    const int unit = std::max(4, std::min(w, h) / 12);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor(next(256), next(256), next(256)));
        const int x = next(w), y = next(h), sw = unit / 4 + next(unit), sh = unit / 4 + next(unit);
        switch (next(3)) {
        case 0: painter.drawRect(x, y, sw, sh); break;
        case 1: painter.drawEllipse(x, y, sw, sh); break;
        default: painter.drawPolygon(QPolygon({QPoint(x, y), QPoint(x + sw, y + next(sh + 1)), QPoint(x + next(sw + 1), y + sh)}));
        }
    }
    // The painter must let go of the image before its rows are written directly.
    painter.end();
    if (noise > 0)
        for (int y = 0; y < h; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < 3 * w; ++x) {
                std::uint32_t g = std::uint32_t(x) * 73856093U ^ std::uint32_t(y) * 19349663U ^ seed;
                g = (g ^ (g >> 15)) * 0x2c1b3c6dU;
                g ^= g >> 12;
                // The remainder is shifted to be symmetric: noise 3 gives g % 7 − 3, from −3 to 3.
                // Clamping keeps 254 + 3 at 255 instead of wrapping to 1.
                row[x] = uchar(std::clamp(int(row[x]) + int(g % std::uint32_t(2 * noise + 1)) - noise, 0, 255));
            }
        }
    return image;
}

QString write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as a failure too. The file is closed when f goes out of scope, before
    // the caller uses the returned path.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
    return path;
}

}  // namespace plx_test
