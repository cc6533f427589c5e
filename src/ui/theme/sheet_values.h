#pragma once
// The values the style sheet's rules are filled from, each under the name the
// rules use: the palette's tokens (the panel ones also under short pn_ names),
// the washes, hairlines, edges, readable inks and gradients derived from them,
// the marks, the two font stacks and the size tokens.
//
// Colour texts come in three forms: #RRGGBB in upper case (mixes),
// rgba(r,g,b,a) without spaces (washes, alpha with two decimals) and the
// spaced rgba(r, g, b, a) of pn_accent_soft and scrim.

#include "ui/theme/palette.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <string_view>

namespace plx_theme {

using SheetValues = QHash<QString, QString>;

// Every name a rule may put in braces. Beside these a rule may write
// capsule(h) (h a number or a size name) and ink_over(c) (c a colour name).
inline constexpr std::string_view SHEET_VALUE_NAMES[] = {
    // Palette tokens.
    "bg", "field", "surface", "plate", "card", "elevated", "hover", "border", "text", "text_dim", "disabled_ink",
    "delete", "lock", "accent", "accent2", "keep", "keep_text", "sidebar", "panel_surface", "panel_border",
    "panel_text", "panel_dim", "panel_field", "panel_accent", "panel_accent2", "panel_fill", "panel_track",
    // The panel tokens under their short names.
    "pn_surface", "pn_border", "pn_text", "pn_dim", "pn_field", "pn_accent", "pn_accent2", "pn_fill", "pn_track",
    // Derived values, in the order they are worked out.
    "pn_accent_soft", "accent_soft", "accent_dim", "accent_hover", "lock_soft", "lock_dim", "accent2_soft",
    "delete_soft", "delete_border", "accent_text", "quality_ink", "quality_warn", "on_accent", "on_delete", "win_close",
    "on_win_close", "toast_bg", "hair", "hair_strong", "viewer_bg", "ctl_edge", "pn_hair", "pn_on_accent", "pn_warn",
    "pn_seg2", "pn_seg4", "pn_seg5", "pn_locked", "pn_quiet", "ghost_off", "pn_edge", "ok_fg", "warn_fg", "gold_fg",
    "raw_bg", "vid_bg", "pn_hover", "pn_press", "pn_grad_v", "pn_grad_hover_v", "pn_fill_ink", "track", "ok_soft",
    "warn_soft", "warn_border", "scrim", "handle_hi", "fill_hi", "fill_lo", "grad_fill", "grad_fill_v", "grad_hover",
    "grad_hover_v", "del_hi", "del_lo",
    // Marks: a whole "image: url(…);" declaration, or nothing.
    "chk_img", "dot_img", "pn_chk_img", "del_chk_img", "dash_img", "pn_dash_img", "chev_img", "pn_chev_img",
    "chev_up_img", "menu_chk_img", "chev_r_img", "chev_d_img",
    // Font stacks.
    "font", "mono",
    // Sizes in px, without the unit; lock_chip_box is the lock chip inside its edge.
    "UI_PILL", "UI_CARD", "UI_CTL", "UI_PANEL", "UI_THUMB", "UI_DOCK", "UI_DOCK_CTL", "UI_MENU_ITEM", "UI_PAD_V",
    "UI_PAD_H", "UI_CTL_MIN_H", "UI_LOCK_CHIP", "UI_LOCK_CHIP_EDGE", "UI_DOT", "UI_GLYPH_BTN", "lock_chip_box"};

constexpr bool is_sheet_value_name(std::string_view name) {
    for (std::string_view known : SHEET_VALUE_NAMES)
        if (known == name) return true;
    return false;
}

// The values for a palette, which must hold every token. UI_FONT is read at
// the call. Writes each mark's file the first time its ink is seen; a mark
// that cannot be written is the empty text.
SheetValues sheet_values(const Palette& palette);

// The helpers of the derived values, open for their tests.
namespace sheet_detail {

// Each channel moved toward one grey (0 black, 255 white) by `amount`:
// c + (grey − c) × amount, truncated, clamped to 0..255.
QString _mix(QStringView colour, int grey, double amount);
// rgba(r,g,b,a) with the alpha printed with two decimals.
QString _alpha(QStringView colour, double alpha);
// The WCAG contrast ratio: (L1 + 0.05) / (L2 + 0.05), L1 the lighter.
double _contrast(QStringView a, QStringView b);
double _ratio(QStringView a, QStringView b);
// The first of base mixed 0/20, 1/20 … 20/20 toward `away` whose contrast
// against every ground reaches the target; base fully mixed when none does.
QString _edge_meeting(QStringView base, std::initializer_list<QStringView> grounds, int away, double target = 3.0);
// The ink blended toward `toward` in 2 % steps (at most 30) for as long as it
// keeps max(4.6, 0.55 × its lowest contrast) against every ground; the ink
// itself when the first step already falls short.
QString _dimmest_readable(QStringView ink, std::initializer_list<QStringView> grounds, QStringView toward);
// "image: <url>;" for a written mark, nothing for a mark that was not.
QString _mark(const QString& url);

}  // namespace sheet_detail

}  // namespace plx_theme
