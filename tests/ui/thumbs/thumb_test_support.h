#pragma once
// Pictures made in code for the thumbnail suites, and a fixture whose cache
// folder starts empty with the ratio and card size at their start values.

#include "core/data_home.h"
#include "platform/files.h"
#include "support/temp_tree.h"
#include "ui/services/thumb_cache.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace plx_test {

// Four quadrants of distinct colours, so a crop shows which part it kept.
inline QImage quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(230, 230, 30));
    return img;
}

inline QByteArray encoded(const QImage& img, const char* format, int quality = 90) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, quality);
    return out;
}

// A one-page PDF, A4 portrait, filled with `colour`.
inline QString write_pdf(const QString& path, QColor colour) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter p(&writer);
    p.fillRect(QRect(0, 0, 5000, 5000), colour);
    p.end();
    return path;
}

inline bool near(QRgb a, QColor b, int tol = 40) {
    return std::abs(qRed(a) - b.red()) <= tol && std::abs(qGreen(a) - b.green()) <= tol &&
           std::abs(qBlue(a) - b.blue()) <= tol;
}

// The cache folder's file names (no folders), sorted.
inline QStringList cache_names() {
    return QDir(plx_const::THUMB_DIR()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

class ThumbTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(plx_const::THUMB_DIR()).removeRecursively();
        plx_ui::set_thumb_dpr(1.0);
        plx_ui::set_cur_thumb({});
        plx_ui::detail::reset_thumb_memo_for_tests();
    }
    void TearDown() override {
        plx_ui::detail::set_pdf_engine_for_tests(std::nullopt);
        plx_ui::set_tile_ink_source(nullptr);
        plx_ui::detail::set_thumb_clock(nullptr);
    }
    // Keeps the file's size and time but not its content: a cache hit must
    // not need the source.
    static void spoil_keeping_status(const QString& path) {
        const auto st = plx_platform::entry_status(path, true);
        ASSERT_TRUE(st);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(int(st->size), 'x'));
        f.close();
        ASSERT_TRUE(plx_platform::set_times(path, st->atime, st->mtime));
    }
    TempTree tree;
};

}  // namespace plx_test
