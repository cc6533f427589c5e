#pragma once
// The frameless main window's own frame on Windows: which part of the window
// a pointer is over (resize edges and corners, the caption that drags and
// snaps, the band of the window's own buttons), and how far a maximised
// window's client area is pulled in so that nothing spills past the screen.
// The arithmetic is plain and tested on every system; the message handling
// that uses it is Windows-only (window_frame_windows.cpp).

#include <cstdint>
#include <optional>

namespace plx_platform {

// Hit-test answers, with the numbers Windows gives them.
inline constexpr int HIT_PASS = 0;   // not answered here: the message goes on to Qt
inline constexpr int HIT_CLIENT = 1;
inline constexpr int HIT_CAPTION = 2;
inline constexpr int HIT_LEFT = 10;
inline constexpr int HIT_RIGHT = 11;
inline constexpr int HIT_TOP = 12;
inline constexpr int HIT_TOPLEFT = 13;
inline constexpr int HIT_TOPRIGHT = 14;
inline constexpr int HIT_BOTTOM = 15;
inline constexpr int HIT_BOTTOMLEFT = 16;
inline constexpr int HIT_BOTTOMRIGHT = 17;

inline constexpr int BASE_DPI = 96;
inline constexpr int BORDER_PX = 7;         // resize band along each edge at 100 %
inline constexpr int TITLE_PX = 32;         // the title band that drags the window
inline constexpr int BUTTON_BAND_PX = 182;  // the window's own buttons at the title band's right end

// Sizes in device pixels, taken once from the window's first screen.
struct FrameSizes {
    int border = BORDER_PX;
    int title_h = TITLE_PX;
    int button_band = BUTTON_BAND_PX;
    bool operator==(const FrameSizes&) const = default;
};
// For a screen of `dpi` dots per inch (not positive: 96): each size scaled
// by dpi / 96 and cut to a whole number, the border at least 1.
FrameSizes frame_sizes(int dpi);

// A window rectangle in screen coordinates, right and bottom exclusive.
struct FrameRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const FrameRect&) const = default;
};
struct FramePoint {
    int x = 0, y = 0;
    bool operator==(const FramePoint&) const = default;
};

// The pointer position of a hit-test message's long parameter: x from its
// low 16 bits and y from the next 16, each a signed number (screens left
// of or above the main one have negative positions).
FramePoint point_from_param(std::int64_t lparam);

// What the pointer at `p` is over in `window`: a corner, then an edge, then
// within the title band the window's buttons (HIT_CLIENT, so Qt gets their
// clicks) or the caption; HIT_PASS below the title band.
int frame_hit(const FrameSizes& sizes, const FrameRect& window, FramePoint p);

// The system's frame metrics a maximised window is pulled in by.
struct FrameMetrics {
    int frame_x = 0;    // SM_CXFRAME
    int frame_y = 0;    // SM_CYFRAME
    int padded = 0;     // SM_CXPADDEDBORDER
};
// The client area of a window proposed at `proposed`: the whole window,
// except that a maximised one is pulled in by its frame on every side, as
// Windows places it that far beyond the screen's edges.
FrameRect client_area(const FrameRect& proposed, bool maximised, const FrameMetrics& metrics);

// ---- Windows only ------------------------------------------------------------------
// Gives the native window `handle` back the styles of a framed window
// (thick frame, caption, system menu, minimise and maximise boxes) and has
// the frame recomputed; answers the sizes for the window's screen, or
// nothing when the window could not be changed. Nothing off Windows.
std::optional<FrameSizes> install_frame_styles(std::uintptr_t handle);
// Answers the non-client size and hit-test messages of a window whose
// styles install_frame_styles set: true with *result set when answered,
// false to let the message go on. Always false off Windows.
bool answer_frame_message(void* message, const FrameSizes& sizes, std::intptr_t* result);

}  // namespace plx_platform
