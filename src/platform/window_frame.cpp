/*
 * Works out the frame's sizes, hit areas and client area with plain arithmetic and no system
 * calls. frame_sizes scales the bands, and frame_hit tests a point from point_from_param against
 * them.
 */
#include "platform/window_frame.h"

#include <algorithm>

namespace plx_platform {

FrameSizes frame_sizes(int dpi) {
    const double scale = (dpi > 0 ? dpi : BASE_DPI) / double(BASE_DPI);
    FrameSizes s;
    // At 144 dpi the scale is 1.5, so the 7-pixel border becomes 10.5 and is cut to 10.
    s.border = std::max(1, int(BORDER_PX * scale));
    s.title_h = int(TITLE_PX * scale);
    s.button_band = int(BUTTON_BAND_PX * scale);
    return s;
}

FramePoint point_from_param(std::int64_t lparam) {
    // The signed 16-bit step restores negative positions: 0xFFF6 becomes -10, not 65526.
    const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(lparam & 0xFFFF));
    const auto high = static_cast<std::int16_t>(static_cast<std::uint16_t>((lparam >> 16) & 0xFFFF));
    return {low, high};
}

int frame_hit(const FrameSizes& sizes, const FrameRect& window, FramePoint p) {
    const bool left = p.x - window.left < sizes.border;
    const bool right = window.right - p.x < sizes.border;
    const bool top = p.y - window.top < sizes.border;
    const bool bottom = window.bottom - p.y < sizes.border;
    // Corners come before edges, since a point in a corner also satisfies both edge tests.
    if (top && left) return HIT_TOPLEFT;
    if (top && right) return HIT_TOPRIGHT;
    if (bottom && left) return HIT_BOTTOMLEFT;
    if (bottom && right) return HIT_BOTTOMRIGHT;
    if (top) return HIT_TOP;
    if (bottom) return HIT_BOTTOM;
    if (left) return HIT_LEFT;
    if (right) return HIT_RIGHT;
    // The title band starts below the resize edge: at 96 dpi the top 7 rows are already answered,
    // leaving rows 7 to 38, which is 32 rows.
    if (p.y - window.top < sizes.title_h + sizes.border)
        return window.right - p.x <= sizes.button_band ? HIT_CLIENT : HIT_CAPTION;
    return HIT_PASS;
}

FrameRect client_area(const FrameRect& proposed, bool maximised, const FrameMetrics& metrics) {
    if (!maximised) return proposed;
    const int dx = metrics.frame_x + metrics.padded;
    const int dy = metrics.frame_y + metrics.padded;
    return {proposed.left + dx, proposed.top + dy, proposed.right - dx, proposed.bottom - dy};
}

#ifndef _WIN32
std::optional<FrameSizes> install_frame_styles(std::uintptr_t) { return std::nullopt; }
bool answer_frame_message(void*, const FrameSizes&, std::intptr_t*) { return false; }
#endif

}  // namespace plx_platform
