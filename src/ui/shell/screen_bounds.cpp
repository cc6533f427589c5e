/*
 * Clamps a wanted size to the area a replaceable callback reports, each side on its own, and falls
 * back to the wanted size.
 */
#include "ui/shell/screen_bounds.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace plx_ui {

std::optional<QSize> primary_available_area() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry().size();
}

QSize _screen_bounded(int w, int h, const AvailableArea& area) {
    const std::optional<QSize> avail = area ? area() : std::nullopt;
    if (!avail || avail->width() <= 0 || avail->height() <= 0) return {w, h};
    // On a 1366 by 728 area, 1400 by 700 becomes 1366 by 700.
    return {std::min(w, avail->width()), std::min(h, avail->height())};
}

}  // namespace plx_ui
