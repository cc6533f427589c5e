/*
 * Builds the window's shared motion curve once and estimates AI time from photo and worker counts.
 */
#include "ui/services/ui_numbers.h"

#include <QPointF>

#include <algorithm>
#include <cmath>

namespace plx_ui {

QEasingCurve make_ease_move() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 1.0), QPointF(0.36, 1.0), QPointF(1.0, 1.0));
    // A spline Qt refused leaves no points; the curve would then be linear.
    if (curve.toCubicSpline().isEmpty()) return QEasingCurve(QEasingCurve::OutQuint);
    return curve;
}

const QEasingCurve& EASE_MOVE() {
    static const QEasingCurve curve = make_ease_move();
    return curve;
}

// Rounds down to whole seconds: 100 photos on 4 workers give 15.1 / 4 = 3.775, so 3. The outer max
// wins over the photo count, so a single photo is still divided by 2 workers.
long long ai_cost_seconds(long long photos, int adaptive_workers) {
    if (photos <= 0) return 0;
    const long long workers = std::max<long long>(2, std::min<long long>(adaptive_workers, photos));
    return static_cast<long long>(std::floor(double(photos) * AI_SECS_PER_PHOTO / double(workers)));
}

}  // namespace plx_ui
