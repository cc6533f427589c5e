#include "ui/kit/brand_mark.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

// The mark is designed on a square of 100 units.
constexpr double UNITS = 100.0;
// A side far beyond any use (4096 device pixels, 64 MiB); keeps the image
// one that can be allocated and the conversion to int defined.
constexpr double LARGEST_PX = 2048.0;

// The tile: a continuous-curvature rounded square touching all four sides,
// from the top centre clockwise, as (control 1, control 2, end) per segment.
constexpr double LOGO_SQUIRCLE[8][6] = {
    {77.6, 0, 88.2, 1.4, 93.4, 6.6},     {98.6, 11.8, 100, 22.4, 100, 50},
    {100, 77.6, 98.6, 88.2, 93.4, 93.4}, {88.2, 98.6, 77.6, 100, 50, 100},
    {22.4, 100, 11.8, 98.6, 6.6, 93.4},  {1.4, 88.2, 0, 77.6, 0, 50},
    {0, 22.4, 1.4, 11.8, 6.6, 6.6},      {11.8, 1.4, 22.4, 0, 50, 0},
};

const QColor LOGO_GRAD_START(0x7B, 0x34, 0xE8);
const QColor LOGO_GRAD_END(0xDE, 0x3E, 0x9B);
constexpr double LOGO_SHEEN = 0.3;
constexpr double LOGO_EDGE = 0.26;

// The glyph: a flat back, flat top and bottom arms and a half-round bowl,
// of even weight, with a counter of the same shape.
struct GlyphCut {
    double width, height, weight;
};
constexpr GlyphCut FULL_GLYPH = {61, 66, 15};
constexpr double LOGO_OVERLAP = 27;   // the second copy's shift at full detail
constexpr double FULL_SCALE = 0.79;   // tile units per glyph unit
constexpr GlyphCut MID_GLYPH = {52, 58, 14};
constexpr double MID_SHIFT = 34;
constexpr double MID_SCALE = 0.86;

QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return c;
}

QPainterPath tile_path(double k) {
    QPainterPath path(QPointF(50 * k, 0));
    for (const auto& s : LOGO_SQUIRCLE)
        path.cubicTo(s[0] * k, s[1] * k, s[2] * k, s[3] * k, s[4] * k, s[5] * k);
    path.closeSubpath();
    return path;
}

// The glyph in its own units with its top left at the origin; even-odd, so
// the counter stays clear.
QPainterPath glyph_path(const GlyphCut& g) {
    const double r_out = g.height / 2;
    const double bowl_x = g.width - r_out;   // where the arms meet the bowl
    const double r_in = r_out - g.weight;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(0, 0);
    path.lineTo(bowl_x, 0);
    path.arcTo(QRectF(bowl_x - r_out, 0, 2 * r_out, 2 * r_out), 90, -180);
    path.lineTo(0, g.height);
    path.closeSubpath();
    path.moveTo(g.weight, g.weight);
    path.lineTo(bowl_x, g.weight);
    path.arcTo(QRectF(bowl_x - r_in, g.weight, 2 * r_in, 2 * r_in), 90, -180);
    path.lineTo(g.weight, g.height - g.weight);
    path.closeSubpath();
    return path;
}

// Two overlapping copies, centred in the tile; each is filled on its own so
// that the overlap reads brighter.
void paint_pair(QPainter& p, double k, const GlyphCut& g, double shift, double scale, double opacity) {
    const double pair_w = (g.width + shift) * scale;
    const double pair_h = g.height * scale;
    const QPainterPath glyph = glyph_path(g);
    for (double dx : {0.0, shift}) {
        QTransform t;
        t.translate((UNITS - pair_w) / 2 * k, (UNITS - pair_h) / 2 * k);
        t.scale(scale * k, scale * k);
        t.translate(dx, 0);
        p.fillPath(t.map(glyph), white(opacity));
    }
}

// Below the mid size the back copy is only its flat back, a bar beside the
// whole front glyph; together they span 12..88 across and 18..82 down.
void paint_small(QPainter& p, double k) {
    constexpr double top = 18, bottom = 82, left = 12, right = 88;
    constexpr double weight = 13;
    const GlyphCut front = {(bottom - top) * FULL_GLYPH.width / FULL_GLYPH.height, bottom - top, weight};
    QPainterPath bar;
    bar.addRoundedRect(QRectF(left * k, top * k, weight * k, (bottom - top) * k), 2 * k, 2 * k);
    p.fillPath(bar, white(0.62));
    QTransform t;
    t.translate((right - front.width) * k, top * k);
    t.scale(k, k);
    p.fillPath(t.map(glyph_path(front)), white(1.0));
}

}  // namespace

LogoDetail logo_detail(double px) {
    if (px >= LOGO_FULL_MIN) return LogoDetail::full;
    if (px >= LOGO_MID_MIN) return LogoDetail::mid;
    return LogoDetail::small;   // NaN too
}

QPixmap quobrix_mark_pixmap(double px) {
    const double whole = std::isnan(px) ? 1.0 : std::clamp(std::trunc(px), 1.0, LARGEST_PX);
    const int side = static_cast<int>(whole) * 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const double k = side / UNITS;
        const QPainterPath tile = tile_path(k);

        QLinearGradient fill(0, 0, 0.55 * side, side);
        fill.setColorAt(0, LOGO_GRAD_START);
        fill.setColorAt(1, LOGO_GRAD_END);
        p.fillPath(tile, fill);

        QRadialGradient sheen(QPointF(0.22 * side, 0.12 * side), 0.92 * side);
        sheen.setColorAt(0, white(LOGO_SHEEN));
        sheen.setColorAt(0.58, white(0));
        sheen.setColorAt(1, white(0));
        p.fillPath(tile, sheen);

        // Clipped to the tile, only the inner half of the pen shows.
        p.save();
        p.setClipPath(tile);
        p.setPen(QPen(white(LOGO_EDGE), 2.4 * k));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tile);
        p.restore();

        switch (logo_detail(px)) {
        case LogoDetail::full: paint_pair(p, k, FULL_GLYPH, LOGO_OVERLAP, FULL_SCALE, 0.58); break;
        case LogoDetail::mid: paint_pair(p, k, MID_GLYPH, MID_SHIFT, MID_SCALE, 0.62); break;
        case LogoDetail::small: paint_small(p, k); break;
        }
    }
    image.setDevicePixelRatio(2);
    return QPixmap::fromImage(std::move(image));
}

}  // namespace plx_ui
