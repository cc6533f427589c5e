#pragma once
// Colour helpers: inks derived from a palette. Colours in and out are
// #RRGGBB texts (either case in, upper case out); a helper without a palette
// reads one snapshot of the live palette.
//
// Never throws: a malformed colour is read as #000000 and an unknown semantic
// kind gives the palette's `text` ink, each with a debug line, so a bad value
// from a hand-edited settings file can only give a wrong colour.

#include "ui/theme/palette.h"

#include <QRgb>
#include <QString>
#include <QStringView>

#include <optional>

namespace plx_theme {

// Fixed colours that no palette changes.
inline constexpr QStringView INK_DARK = u"#0A0A0C";    // the dark ink of ink_over
inline constexpr QStringView WIN_CLOSE = u"#C42B1C";   // hovered window close button
inline constexpr QStringView VIEWER_BG = u"#131315";   // behind photos in the slideshow

// A ground (or colour) is light above this relative luminance.
inline constexpr double LIGHT_LUMINANCE = 0.45;

// The channels of "#RRGGBB" (hex digits in either case); nullopt otherwise.
std::optional<QRgb> parse_hex_colour(QStringView colour);
// "#RRGGBB" in upper case.
QString hex_colour(int r, int g, int b);

// WCAG 2.0 relative luminance, 0 to 1 (linearised below 0.03928).
double _relative_luminance(QStringView colour);

// The luminance of the palette's bg (or of the colour) is above 0.45.
bool is_light(const Palette& palette);
bool is_light(QStringView colour);
bool is_light();

// "ok", "warn" or "gold": the ink for light grounds on a light palette, else
// the ink for dark grounds.
QString semantic_ink(QStringView kind, const Palette& palette);
QString semantic_ink(QStringView kind);
// The same for a ground the caller judged light or dark.
QString semantic_ink_on(QStringView kind, bool light_ground, const Palette& palette);

// `a` moved toward `b` by `amount` (0 gives a, 1 gives b), per channel,
// truncated toward zero: #000000 toward #FFFFFF by 0.5 is #7F7F7F.
QString _blend(QStringView a, QStringView b, double amount);

// The ink of monochrome icons: text (panel_text) when strong, else that
// blended 0.45 toward text_dim (panel_dim).
QString icon_ink(const Palette& palette, bool strong = false, bool panel = false);
QString icon_ink(bool strong = false, bool panel = false);

// The colour at lightness 0.275 and saturation at least 0.55, its hue kept,
// on a light palette; unchanged on a dark one and when it is not #RRGGBB.
QString on_ground(const QString& colour, const Palette& palette);
QString on_ground(const QString& colour);

// "#FFFFFF" or INK_DARK, whichever contrasts more with the colour (ties go
// to white).
QString ink_over(QStringView colour);

// Ground and ink of a file-type placeholder tile: plate (card where plate is
// absent) blended 0.34 toward accent ("audio") or accent2 (other kinds).
struct TileInk {
    QString ground;
    QString ink;
    bool operator==(const TileInk&) const = default;
};
TileInk file_tile_ink(QStringView kind, const Palette& palette);
TileInk file_tile_ink(QStringView kind);

}  // namespace plx_theme

namespace plx_ui {

// The live palette's colour for a token; else the default dark palette's;
// else "#000000" (also for a name that is no token).
QString _pal(plx_theme::Token token);
QString _pal(QStringView token_name);

// "rgba(r,g,b,a)" for style sheets: channels in decimal, no spaces, the alpha
// in its shortest decimal form: rgba(185,180,217,0.16).
QString _rgba(QStringView colour, double alpha);

}  // namespace plx_ui
