/*
 * Clips by painting: a transparent pixmap takes the source through an antialiased rounded path,
 * and inputs with nothing to round come back unchanged.
 */
#include "ui/services/rounded_pixmap.h"

#include <QPainter>
#include <QPainterPath>

namespace plx_ui {

QPixmap rounded_pixmap(const QPixmap& pixmap, double radius) {
    if (radius <= 0 || pixmap.isNull()) return pixmap;
    QPixmap out(pixmap.size());
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painter units are logical: 200 pixels at ratio 2 give 100.
    const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), logical), radius, radius);
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, pixmap);
    painter.end();
    return out;
}

}  // namespace plx_ui
