#pragma once
// Line icons: 49 named drawings on a 24 × 24 grid, stroked (never filled)
// with round caps and joins, made in any colour and size and sharp on
// high-density screens. GUI thread only (icons are pixmaps; the cache and the
// set of warned names have no locks).

#include <QIcon>
#include <QString>
#include <QStringView>

#include <array>

namespace plx_theme {

struct IconDrawing {
    QStringView name;
    QStringView shapes;   // SVG elements, drawn with the document's stroke
};
extern const std::array<IconDrawing, 49> ICON_PATHS;

// True when the SVG renderer is available; it is linked into the program, so
// make_icon only returns null for an unknown name.
inline constexpr bool ICONS_OK = true;

// At most this many icons stay cached; the earliest made leaves first (a hit
// does not refresh its place).
inline constexpr int ICON_CACHE_MAX = 512;

// The icon `name` in `colour` (any colour text SVG accepts) at size × size
// logical pixels, rendered at the screen ratio. Null for a name that is not
// in ICON_PATHS, after one warning per name for the run. Shared through the
// cache: callers do not change it.
QIcon make_icon(QStringView name, const QString& colour, int size = 18);

// Stroke width in grid units: 2.0 at 14 and below, 1.9 at 16, 1.75 at 18,
// 1.65 at 22, 1.5 at 32 and above, straight between; 1.75 for NaN.
double _icon_stroke(double size);

// The device-pixel ratio icons are rendered at: the application's ratio
// (the highest among its screens) held to 1..4; 1 without a GUI application.
double _screen_ratio();
double clamp_screen_ratio(double ratio);

// The glyph a text-less button shows when it gets no icon; empty for names
// without one.
QString icon_text_fallback(QStringView name);

}  // namespace plx_theme
