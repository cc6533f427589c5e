#pragma once
// A 12-megapixel JPEG for the benches that decode, compare and diff
// pictures: a sky, a sun moved by `shift` pixels, and noise that keeps the
// encoder honest. Answers `path`.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

namespace plx_bench {

inline QString make_photo(const QString& path, int shift) {
    QImage img(4000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 3000);
    sky.setColorAt(0, QColor(120, 180, 230));
    sky.setColorAt(1, QColor(90, 110, 160));
    p.fillRect(img.rect(), sky);
    p.setBrush(QColor(250, 220, 120));
    p.drawEllipse(QPointF(2900 + shift, 900), 300, 300);
    QRandomGenerator rng(7);
    for (int i = 0; i < 4000; ++i) {
        p.setPen(QColor::fromRgb(rng.generate() | 0xFF000000u));
        p.drawPoint(int(rng.bounded(4000)), int(rng.bounded(3000)));
    }
    p.end();
    img.save(path, "JPG", 90);
    return path;
}

}  // namespace plx_bench
