#pragma once
// A photo library made in code for the window tests that need results the
// way a real library gives them: several pictures, each as an original, its
// exact copies in three folders, re-encodes, resizes, crops, rotations, a
// mirror and other formats, so that byte-identical sets and large similar
// sets of one picture meet in one scan.

#include "support/temp_tree.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>

#include <gtest/gtest.h>

namespace plx_test {

// A picture of soft shapes that only `seed` decides: distinct seeds give
// pictures far apart to the perceptual hashes, while scaling, re-encoding,
// a small crop or a turn leave one picture recognisable.
inline QImage library_picture(int seed, QSize size = QSize(480, 360), int shot = 0) {
    QImage img(size, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(seed) * 7919u + 17u);
    QRandomGenerator moves(quint32(seed) * 104729u + quint32(shot) * 31u + 5u);
    img.fill(QColor::fromHsv(rng.bounded(360), 60 + rng.bounded(120), 60 + rng.bounded(160)));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        p.setBrush(QColor::fromHsv(rng.bounded(360), 80 + rng.bounded(175), 30 + rng.bounded(225)));
        const int w = 40 + rng.bounded(size.width() / 2), h = 40 + rng.bounded(size.height() / 2);
        QRect r(rng.bounded(size.width()) - w / 3, rng.bounded(size.height()) - h / 3, w, h);
        if (shot) r.translate(moves.bounded(2 * shot * 6 + 1) - shot * 6, moves.bounded(2 * shot * 6 + 1) - shot * 6);
        if (i % 2) p.drawEllipse(r);
        else p.drawRect(r);
    }
    return img;
}

struct LibraryCounts {
    int pictures = 0;
    int files = 0;
};

// Writes the library into `tree`: for each of `pictures` pictures the files
// below, 14 in all. Returns what it wrote.
//   orig/pN.jpg             the original
//   a/pN.jpg b/pN.jpg c/pN.jpg   byte copies of it in three folders
//   edits/pN_q55.jpg        a re-encode
//   edits/pN_half.jpg       half the size
//   edits/pN_crop.jpg       a crop of 8 % off each side
//   edits/pN_r90.jpg edits/pN_r180.jpg   turned
//   edits/pN_mirror.jpg     mirrored
//   formats/pN.png formats/pN.bmp        other formats
//   small/pN.jpg small2/pN.jpg           byte copies of a smaller re-encode
inline LibraryCounts write_photo_library(TempTree& tree, int pictures, int first_seed = 1, int shots = 1) {
    LibraryCounts out;
    const auto save = [&](const QImage& img, const QString& rel, const char* format, int quality = 92) {
        const QString path = tree.path(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(img.save(path, format, quality)) << rel.toStdString();
        ++out.files;
        return path;
    };
    const auto copy = [&](const QString& from, const QString& rel) {
        tree.write(rel, TempTree::read(from));
        ++out.files;
    };
    for (int k = 0; k < pictures * shots; ++k) {
        const int seed = first_seed + k / shots;
        const int shot = k % shots;
        const QString n = shots == 1 ? QStringLiteral("p%1").arg(seed) : QStringLiteral("p%1s%2").arg(seed).arg(shot);
        const QImage img = library_picture(seed, QSize(480, 360), shot);
        const QString orig = save(img, QStringLiteral("orig/%1.jpg").arg(n), "JPG");
        for (const char* folder : {"a", "b", "c"}) copy(orig, QStringLiteral("%1/%2.jpg").arg(QLatin1String(folder), n));
        save(img, QStringLiteral("edits/%1_q55.jpg").arg(n), "JPG", 55);
        save(img.scaled(img.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
             QStringLiteral("edits/%1_half.jpg").arg(n), "JPG");
        const QRect inner(img.width() * 8 / 100, img.height() * 8 / 100, img.width() * 84 / 100, img.height() * 84 / 100);
        save(img.copy(inner), QStringLiteral("edits/%1_crop.jpg").arg(n), "JPG");
        save(img.transformed(QTransform().rotate(90)), QStringLiteral("edits/%1_r90.jpg").arg(n), "JPG");
        save(img.transformed(QTransform().rotate(180)), QStringLiteral("edits/%1_r180.jpg").arg(n), "JPG");
        save(img.mirrored(true, false), QStringLiteral("edits/%1_mirror.jpg").arg(n), "JPG");
        save(img, QStringLiteral("formats/%1.png").arg(n), "PNG");
        save(img, QStringLiteral("formats/%1.bmp").arg(n), "BMP");
        const QString small =
            save(img.scaled(img.size() * 3 / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                 QStringLiteral("small/%1.jpg").arg(n), "JPG", 80);
        copy(small, QStringLiteral("small2/%1.jpg").arg(n));
        ++out.pictures;
    }
    return out;
}

}  // namespace plx_test
