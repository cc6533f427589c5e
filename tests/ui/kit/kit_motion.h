#pragma once
// Shared by the kit's tests of moving and painted controls: the reduce-motion
// switch set for one scope, and colours compared within a rounding tolerance.

#include "ui/theme/motion.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace plx_test {

// Reduce motion set for a scope and put back after it.
class MotionScope {
public:
    explicit MotionScope(bool reduce) : was_(plx_ui::REDUCE_MOTION().chosen()) { plx_ui::REDUCE_MOTION().set(reduce); }
    ~MotionScope() { plx_ui::REDUCE_MOTION().set(was_); }
    MotionScope(const MotionScope&) = delete;
    MotionScope& operator=(const MotionScope&) = delete;

private:
    bool was_;
};

// The red, green and blue of both within the tolerance (antialiasing and
// blending round differently by a step or two).
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// What the widget and its children paint, over a transparent ground (a
// grab of a top-level widget would fill the window colour first).
inline QImage paint_alone(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

}  // namespace plx_test
