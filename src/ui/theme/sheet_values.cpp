/*
 * Turns one palette into a map from placeholder name to style sheet text, whose keys are the names
 * the rule tables write in braces. The helpers in sheet_detail read a colour's channels, mix it
 * toward a grey, give it an alpha or measure its contrast, and two of them search step by step for
 * a shade that stays distinct enough. sheet_values copies the palette's own colours first, then
 * adds the shades derived from them, the pictures for marks and arrows, the fonts and the pixel
 * sizes. Nothing here is kept between calls, so a changed palette needs a new map.
 */
#include "ui/theme/sheet_values.h"

#include "ui/theme/colours.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style_assets.h"

#include <algorithm>
#include <cmath>

namespace plx_theme {

namespace sheet_detail {

namespace {

// Text that doesn't parse as a hex colour counts as black instead of failing. An empty token
// passed to _alpha with 0.45 thus gives "rgba(0,0,0,0.45)", which is still valid in a style sheet.
QRgb channels(QStringView colour) { return parse_hex_colour(colour).value_or(qRgb(0, 0, 0)); }

// rgba(r, g, b, a) with spaces, the alpha as written.
QString spaced_rgba(QStringView colour, QStringView alpha) {
    const QRgb c = channels(colour);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(alpha);
}

}  // namespace

// Moves each channel the given share of the way toward one grey level, so 0.0 keeps the colour and
// 1.0 gives the pure grey. With grey 0 it darkens and with 255 it lightens. A channel of 50 moved
// 0.07 toward 255 becomes 50 + 205 * 0.07 = 64.35, stored as 64.
QString _mix(QStringView colour, int grey, double amount) {
    const QRgb c = channels(colour);
    const auto move = [&](int v) {
        const double moved = v + (grey - v) * amount;
        // The limits are tested before the cast, because converting a double that int can't hold
        // is undefined. An amount outside 0 to 1 therefore ends at 0 or 255, and the cast drops
        // the fraction rather than rounding.
        return moved >= 255.0 ? 255 : moved > 0.0 ? static_cast<int>(moved) : 0;
    };
    return hex_colour(move(qRed(c)), move(qGreen(c)), move(qBlue(c)));
}

QString _alpha(QStringView colour, double alpha) {
    const QRgb c = channels(colour);
    // The alpha is written with two decimals, so 0.3 becomes "0.30" and a third decimal would be
    // rounded away. QString::number uses a point whatever the system locale, which the style sheet
    // syntax needs.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(qRed(c))
        .arg(qGreen(c))
        .arg(qBlue(c))
        .arg(QString::number(alpha, 'f', 2));
}

// The WCAG contrast ratio. The lighter colour goes on top, so the order of the arguments doesn't
// matter, and with luminances from 0 to 1 the result runs from 1 for equal ones to 1.05 / 0.05 =
// 21 for black on white.
double _contrast(QStringView a, QStringView b) {
    const double la = _relative_luminance(a);
    const double lb = _relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double _ratio(QStringView a, QStringView b) { return _contrast(a, b); }

// Returns the smallest change of base, in steps of 5 percent toward the away grey, that reaches
// the target contrast against all the grounds at once. Step 0 is base itself, so a colour that
// already meets the target isn't moved. An empty list of grounds also ends at step 0, as there is
// nothing to fail.
QString _edge_meeting(QStringView base, std::initializer_list<QStringView> grounds, int away, double target) {
    for (int i = 0; i <= 20; ++i) {
        QString c = _mix(base, away, i / 20.0);
        if (std::all_of(grounds.begin(), grounds.end(), [&](QStringView g) { return _contrast(c, g) >= target; }))
            return c;
    }
    // Reached when even the full move misses the target on some ground. The pure away grey is
    // returned then, so a caller can't take the result as proof that the target was met.
    return _mix(base, away, 1.0);
}

// Fades an ink in steps of 2 percent, at most 60 percent, and keeps the last shade that is still
// readable on its worst ground. When the very first step falls short, the ink comes back as it was
// given.
QString _dimmest_readable(QStringView ink, std::initializer_list<QStringView> grounds, QStringView toward) {
    const auto lowest = [&](QStringView c) {
        // The start value lies far above any real ratio, so the first ground replaces it. With no
        // grounds it stays, no candidate falls below the target, and the search runs to its last
        // step.
        double low = 1e9;
        for (QStringView g : grounds) low = std::min(low, _ratio(c, g));
        return low;
    };
    // The fade may cost up to 45 percent of the ink's own worst contrast but may not go below 4.6.
    // An ink at 12 gets a target of 6.6; one at 6 would get 3.3 and is held to 4.6.
    const double target = std::max(4.6, 0.55 * lowest(ink));
    QString best = ink.toString();
    for (int step = 1; step <= 30; ++step) {
        // Each candidate is blended from the original ink, not from the step before, so rounding
        // of the channels doesn't add up over the loop.
        QString candidate = _blend(ink, toward, 0.02 * step);
        // Stops at the first miss instead of trying further steps, which relies on contrast
        // falling as the ink nears the colour it fades to.
        if (lowest(candidate) < target) break;
        best = std::move(candidate);
    }
    return best;
}

// Builds the complete declaration, semicolon included, so a rule can place it between others. The
// argument must already have its url(...) form, as just the property name is added. Empty text
// stays empty, which keeps a bare "image: ;" out of the sheet.
QString _mark(const QString& url) { return url.isEmpty() ? QString() : QStringLiteral("image: %1;").arg(url); }

}  // namespace sheet_detail

// Keys are matched by spelling, so a name put here must equal the one between the braces,
// including case, as with UI_PILL and lock_chip_box. The references taken from the palette are
// used during the call and not stored; the map holds its own strings.
SheetValues sheet_values(const Palette& p) {
    using namespace sheet_detail;
    SheetValues v;
    v.reserve(160);
    // Stores the palette's colours unchanged under their token names. Placeholders such as {bg},
    // {text} and {card} have no line of their own below and depend on this loop.
    for (Token t : ALL_TOKENS) v.insert(token_name(t).toString(), p[t]);
    const std::pair<const char*, Token> short_names[] = {
        {"pn_surface", Token::panel_surface}, {"pn_border", Token::panel_border}, {"pn_text", Token::panel_text},
        {"pn_dim", Token::panel_dim},         {"pn_field", Token::panel_field},   {"pn_accent", Token::panel_accent},
        {"pn_accent2", Token::panel_accent2}, {"pn_fill", Token::panel_fill},     {"pn_track", Token::panel_track}};
    for (const auto& [name, t] : short_names) v.insert(QLatin1String(name), p[t]);

    const bool light = is_light(p);
    // The grey that lies opposite the theme's ground: black for a light palette, white for a dark
    // one. Mixing a colour toward it makes the colour stand out more in both.
    const int away = light ? 0 : 255;
    // Soft tints are laid over the ground with this alpha, and a light palette gets the stronger
    // one.
    const double soft = light ? 0.24 : 0.16;
    const auto put = [&v](const char* name, QString value) { v.insert(QLatin1String(name), std::move(value)); };
    const QString& accent = p[Token::accent];
    const QString& del = p[Token::delete_];
    const QString& lock = p[Token::lock];
    const QString& border = p[Token::border];
    const QString& sidebar = p[Token::sidebar];
    const QString& pn_accent = p[Token::panel_accent];
    const QString& pn_dim = p[Token::panel_dim];
    const QString& pn_fill = p[Token::panel_fill];
    // Builds a gradient from the element's top left; the axis text sets where it ends, at the
    // lower right corner for DIAGONAL and straight down for VERTICAL. The three texts go in with
    // one arg call, so what is inserted isn't scanned again for place markers.
    const auto gradient = [](const char* axis, const QString& a, const QString& b) {
        return QStringLiteral("qlineargradient(x1:0, y1:0, %1, stop:0 %2, stop:1 %3)").arg(QLatin1String(axis), a, b);
    };
    constexpr const char* DIAGONAL = "x2:1, y2:1";
    constexpr const char* VERTICAL = "x2:0, y2:1";

    put("pn_accent_soft", spaced_rgba(pn_accent, u"0.18"));
    put("accent_soft", _alpha(accent, soft));
    put("accent_dim", _alpha(accent, 0.45));
    put("accent_hover", _alpha(accent, 0.30));
    put("lock_soft", _alpha(lock, soft));
    put("lock_dim", _alpha(lock, 0.45));
    // Half the soft alpha, 0.12 in light and 0.08 in dark. Rounding to three decimals clears
    // floating-point residue before _alpha cuts the number to two.
    put("accent2_soft", _alpha(p[Token::accent2], std::round(soft / 2 * 1000) / 1000));
    put("delete_soft", _alpha(del, light ? 0.09 : 0.12));
    put("delete_border", _alpha(del, 0.38));
    put("accent_text", accent);
    put("quality_ink", _mix(accent, away, light ? 0.04 : 0.19));
    put("quality_warn", _mix(del, away, light ? 0.10 : 0.30));
    put("on_accent", ink_over(accent));
    put("on_delete", ink_over(del));
    put("win_close", WIN_CLOSE.toString());
    put("on_win_close", ink_over(WIN_CLOSE));
    put("toast_bg", _mix(p[Token::elevated], away, 0.20));
    put("hair", _alpha(border, 0.38));
    put("hair_strong", _alpha(border, 0.60));
    put("viewer_bg", VIEWER_BG.toString());
    // The border colour is moved just far enough to stand out on the window, surface and card
    // grounds together, so one edge colour serves controls on any of the three.
    put("ctl_edge", _edge_meeting(border, {p[Token::bg], p[Token::surface], p[Token::card]}, away));
    put("pn_hair", _alpha(p[Token::panel_border], 0.38));
    put("pn_on_accent", ink_over(pn_accent));
    // The panel's own ground picks its warning ink, at 0.5 rather than the
    // 0.45 of the light test.
    put("pn_warn", semantic_ink_on(u"warn", _relative_luminance(sidebar) > 0.5, p));
    put("pn_seg2", _alpha(pn_accent, 0.50));
    put("pn_seg4", _alpha(pn_dim, 0.50));
    put("pn_seg5", _alpha(pn_dim, 0.28));
    // Locked text is faded toward the panel's ground but measured against both that ground and the
    // track, because it has to stay readable on either.
    put("pn_locked", _dimmest_readable(pn_dim, {sidebar, p[Token::panel_track]}, sidebar));
    put("pn_quiet", _blend(pn_dim, p[Token::panel_text], 0.7));
    put("ghost_off", _dimmest_readable(p[Token::text_dim], {p[Token::bg], p[Token::card]}, sidebar));
    const QString& edge_ink = p[Token::panel_border].isEmpty() ? border : p[Token::panel_border];
    // The value is a whole border shorthand for the rule "border: {pn_edge};". At a contrast of
    // 1.18 or more the panel and window separate by colour alone and no line is drawn; at 1.05,
    // for example, the result is "1px solid" with the edge colour.
    put("pn_edge",
        _contrast(sidebar, p[Token::bg]) >= 1.18 ? QStringLiteral("none") : QStringLiteral("1px solid ") + edge_ink);
    put("ok_fg", semantic_ink(u"ok", p));
    put("warn_fg", semantic_ink(u"warn", p));
    put("gold_fg", semantic_ink(u"gold", p));
    put("raw_bg", light ? QStringLiteral("#DCEFE4") : QStringLiteral("#1B4332"));
    // The badge writes its text in the lock colour itself, so the ground is the same hue pulled
    // well away from it: 80 percent toward white in light, 66 percent toward black in dark.
    put("vid_bg", light ? _mix(lock, 255, 0.80) : _mix(lock, 0, 0.66));
    // The direction follows the panel's own luminance, not the light flag of the palette, so a
    // dark panel inside a light theme still gets a lighter hover.
    put("pn_hover", _mix(p[Token::panel_surface], _relative_luminance(sidebar) > LIGHT_LUMINANCE ? 0 : 255, 0.07));
    put("pn_press", _mix(pn_fill, 0, 0.18));
    // The top stop is the fill moved 16 percent toward white, and it is kept in a variable because
    // the ink below is chosen against it.
    const QString pn_top = _mix(pn_fill, 255, 0.16);
    put("pn_grad_v", gradient(VERTICAL, pn_top, pn_fill));
    put("pn_grad_hover_v", gradient(VERTICAL, _mix(pn_fill, 255, 0.28), _mix(pn_fill, 255, 0.10)));
    // Text on the gradient takes its ink from the lighter, upper stop. The panel rules use this
    // one ink for the resting and hover fills alike, so it doesn't change as the pointer enters.
    put("pn_fill_ink", ink_over(pn_top));
    {
        const QRgb c = parse_hex_colour(border).value_or(qRgb(0, 0, 0));
        put("track", QStringLiteral("rgba(%1,%2,%3,0.35)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)));
    }
    // This tint and the two warning ones below are fixed pairs chosen by the light flag alone.
    // They don't follow the palette's colours, so a new palette that changes its inks needs them
    // adjusted here.
    put("ok_soft", light ? QStringLiteral("rgba(27,107,69,0.12)") : QStringLiteral("rgba(116,198,157,0.13)"));
    put("warn_soft", light ? QStringLiteral("rgba(214,158,46,0.14)") : QStringLiteral("rgba(240,195,107,0.10)"));
    put("warn_border", light ? QStringLiteral("rgba(138,90,0,0.30)") : QStringLiteral("rgba(240,195,107,0.28)"));
    put("scrim", spaced_rgba(p[Token::bg], light ? u"0.88" : u"0.82"));
    put("handle_hi", _mix(p[Token::text], away, 0.25));
    // Both stops are darker than the keep colour, by 10 and 30 percent: a channel of 200 gives 180
    // and 140.
    const QString fill_hi = _mix(p[Token::keep], 0, 0.10);
    const QString fill_lo = _mix(p[Token::keep], 0, 0.30);
    put("fill_hi", fill_hi);
    put("fill_lo", fill_lo);
    // The keep fill darkens toward the lower right in light and lightens in dark.
    const QString& rest0 = light ? fill_hi : fill_lo;
    const QString& rest1 = light ? fill_lo : fill_hi;
    put("grad_fill", gradient(DIAGONAL, rest0, rest1));
    put("grad_fill_v", gradient(VERTICAL, rest0, rest1));
    // Both stops are lifted by the same share toward white, so the hover gradient keeps the
    // direction of the resting one.
    const QString hover0 = _mix(rest0, 255, 0.22);
    const QString hover1 = _mix(rest1, 255, 0.22);
    put("grad_hover", gradient(DIAGONAL, hover0, hover1));
    put("grad_hover_v", gradient(VERTICAL, hover0, hover1));
    put("del_hi", _mix(del, 0, 0.28));
    put("del_lo", _mix(del, 0, 0.40));

    const QString& text_dim = p[Token::text_dim];
    // A tick or dash is drawn on top of an accent fill, so it takes the ink meant for that fill
    // and not the accent, which would vanish on it. The panel and delete boxes pair their marks
    // with their own fills in the same way.
    const QString on_accent = ink_over(accent);
    put("chk_img", _mark(_check_mark(on_accent)));
    // The radio dot is drawn in the accent itself, since a checked radio button changes its border
    // but keeps the field colour behind the dot. The menu tick below follows the same reasoning on
    // its transparent ground.
    put("dot_img", _mark(_radio_dot(accent)));
    put("pn_chk_img", _mark(_check_mark(ink_over(pn_accent))));
    put("del_chk_img", _mark(_check_mark(ink_over(del))));
    put("dash_img", _mark(_dash_mark(on_accent)));
    put("pn_dash_img", _mark(_dash_mark(ink_over(pn_accent))));
    put("chev_img", _mark(_chevron(text_dim, ChevronDirection::down)));
    put("pn_chev_img", _mark(_chevron(pn_dim, ChevronDirection::down)));
    put("chev_up_img", _mark(_chevron(text_dim, ChevronDirection::up)));
    put("menu_chk_img", _mark(_check_mark(accent)));
    put("chev_r_img", _mark(_tree_chevron(text_dim, TreeChevronDirection::right)));
    put("chev_d_img", _mark(_tree_chevron(text_dim, TreeChevronDirection::down)));

    put("font", UI_FONT());
    put("mono", UI_MONO.toString());

    // Sizes are stored as bare numbers, and the rules add "px" after the brace. lock_chip_box is
    // the chip's inner size: Qt applies min-width and max-width to the content without the border,
    // so the edge is taken off on both sides. A chip of 22 with an edge of 2 would need a box of
    // 18 to measure 22 outside.
    const std::pair<const char*, int> sizes[] = {{"UI_PILL", UI_PILL},
                                                 {"UI_CARD", UI_CARD},
                                                 {"UI_CTL", UI_CTL},
                                                 {"UI_PANEL", UI_PANEL},
                                                 {"UI_THUMB", UI_THUMB},
                                                 {"UI_DOCK", UI_DOCK},
                                                 {"UI_DOCK_CTL", UI_DOCK_CTL},
                                                 {"UI_MENU_ITEM", UI_MENU_ITEM},
                                                 {"UI_PAD_V", UI_PAD_V},
                                                 {"UI_PAD_H", UI_PAD_H},
                                                 {"UI_CTL_MIN_H", UI_CTL_MIN_H},
                                                 {"UI_LOCK_CHIP", UI_LOCK_CHIP},
                                                 {"UI_LOCK_CHIP_EDGE", UI_LOCK_CHIP_EDGE},
                                                 {"UI_DOT", UI_DOT},
                                                 {"UI_GLYPH_BTN", UI_GLYPH_BTN},
                                                 {"lock_chip_box", UI_LOCK_CHIP - 2 * UI_LOCK_CHIP_EDGE}};
    for (const auto& [name, px] : sizes) put(name, QString::number(px));
    return v;
}

}  // namespace plx_theme
