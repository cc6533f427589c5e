/*
 * Turns #RRGGBB texts and palette tokens into the inks and mixed colours that widgets paint with.
 * A text is parsed into channels, worked on as luminance, as a per-channel blend or as hue,
 * lightness and saturation, and written back by hex_colour, which clamps. Overloads that take no
 * palette read one snapshot of DARK() and hand it to the overload that does the work, so a single
 * answer does not mix two themes.
 */
#include "ui/theme/colours.h"

#include "core/log.h"
#include "core/number_text.h"
#include "ui/theme/live_palette.h"

#include <algorithm>
#include <cmath>

namespace plx_theme {

namespace {

// Answers -1 for anything but an ASCII hex digit, which parse_hex_colour takes as its sign to give
// up.
int hex_digit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// The colour's channels, or black with a debug line naming the helper.
QRgb rgb_or_black(QStringView colour, const char* helper) {
    if (const auto rgb = parse_hex_colour(colour)) return *rgb;
    PLX_DEBUG("[theme] %1: %2 is not a #RRGGBB colour; read as #000000", helper, colour.toString());
    return qRgb(0, 0, 0);
}

// The weights add up to 1, so white gives 1 and black 0. The power curve pulls middle tones down:
// #808080 is 128/255 = 0.502 per channel but only about 0.216 here, so is_light counts it as dark.
double luminance_of(QRgb rgb) {
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

// x modulo 1 with the sign of the divisor, as the hue arithmetic expects.
double mod1(double x) {
    // fmod keeps the sign of x, so a negative hue has to be lifted by one turn: -0.25 becomes
    // 0.75.
    double m = std::fmod(x, 1.0);
    if (m != 0.0) {
        if (m < 0) m += 1.0;
    } else {
        // Turns a negative zero, which fmod gives for -1.0, into plain zero.
        m = 0.0;
    }
    return m;
}

struct Hls {
    double h, l, s;
};

// The double-hexcone model, channels 0..1.
Hls rgb_to_hls(double r, double g, double b) {
    const double maxc = std::max({r, g, b});
    const double minc = std::min({r, g, b});
    const double sumc = maxc + minc;
    const double rangec = maxc - minc;
    const double l = sumc / 2.0;
    // A grey has no hue. Leaving here also keeps the divisions below from meeting a zero range,
    // and a zero divisor for pure black or white.
    if (minc == maxc) return {0.0, l, 0.0};
    // The range is measured against the widest one possible at this lightness, which shrinks
    // toward both black and white; hence the two divisors.
    const double s = l <= 0.5 ? rangec / sumc : rangec / (2.0 - maxc - minc);
    const double rc = (maxc - r) / rangec;
    const double gc = (maxc - g) / rangec;
    const double bc = (maxc - b) / rangec;
    double h;
    // The largest channel picks the third of the hue circle, in sixths: red lies around 0, green
    // around 2, blue around 4. Red with more blue than green goes negative, and mod1 wraps it:
    // #FF0080 gives about -0.498, so -0.083, so 0.917.
    if (r == maxc) h = bc - gc;
    else if (g == maxc) h = 2.0 + rc - bc;
    else h = 4.0 + gc - rc;
    return {mod1(h / 6.0), l, s};
}

// One channel's level around the hue circle: it climbs from m1 to m2 in the first sixth, stays at
// m2 up to one half, falls back by two thirds and rests at m1. hls_to_rgb gets red and blue from
// the same curve by shifting the hue a third of a turn either way.
double hue_channel(double m1, double m2, double hue) {
    hue = mod1(hue);
    if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
    if (hue < 0.5) return m2;
    if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
    return m1;
}

void hls_to_rgb(const Hls& c, double out[3]) {
    if (c.s == 0.0) {
        out[0] = out[1] = out[2] = c.l;
        return;
    }
    // m2 is the largest channel and m1 the smallest, with the lightness halfway between. Lightness
    // 0.275 and saturation 0.55 give 0.42625 and 0.12375.
    const double m2 = c.l <= 0.5 ? c.l * (1.0 + c.s) : c.l + c.s - c.l * c.s;
    const double m1 = 2.0 * c.l - m2;
    out[0] = hue_channel(m1, m2, c.h + 1.0 / 3.0);
    out[1] = hue_channel(m1, m2, c.h);
    out[2] = hue_channel(m1, m2, c.h - 1.0 / 3.0);
}

struct SemanticPair {
    QStringView kind, on_light, on_dark;
};
// A kind added here is accepted by semantic_ink_on without further change, since it searches this
// table.
constexpr SemanticPair SEMANTIC_INK[] = {
    {u"ok", u"#145737", u"#7BD0A6"},
    {u"warn", u"#774D00", u"#F0C36B"},
    {u"gold", u"#6A5200", u"#F4D06F"},
};

}  // namespace

std::optional<QRgb> parse_hex_colour(QStringView colour) {
    // The length is checked first, so the indexing below stays in range. Short forms such as #FFF
    // and forms with an alpha are refused.
    if (colour.size() != 7 || colour[0] != u'#') return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = hex_digit(colour[i + 1])) < 0) return std::nullopt;
    return qRgb(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
}

QString hex_colour(int r, int g, int b) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    QString out(7, u'#');
    const int channels[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        // Clamping comes before the table lookup, because a value outside 0 to 255 would index
        // past DIGITS: 300 is written as FF and -5 as 00.
        const int c = std::clamp(channels[i], 0, 255);
        out[1 + 2 * i] = QLatin1Char(DIGITS[c >> 4]);
        out[2 + 2 * i] = QLatin1Char(DIGITS[c & 15]);
    }
    return out;
}

double _relative_luminance(QStringView colour) { return luminance_of(rgb_or_black(colour, "_relative_luminance")); }

// The comparison is strict, so a luminance of exactly LIGHT_LUMINANCE is dark; so is a malformed
// colour, being read as black.
bool is_light(QStringView colour) { return _relative_luminance(colour) > LIGHT_LUMINANCE; }
bool is_light(const Palette& palette) { return is_light(palette[Token::bg]); }
bool is_light() { return is_light(*DARK().snapshot()); }

QString semantic_ink(QStringView kind, const Palette& palette) {
    return semantic_ink_on(kind, is_light(palette), palette);
}

QString semantic_ink_on(QStringView kind, bool light_ground, const Palette& palette) {
    for (const SemanticPair& pair : SEMANTIC_INK)
        if (pair.kind == kind) return (light_ground ? pair.on_light : pair.on_dark).toString();
    PLX_DEBUG("[theme] semantic_ink: unknown kind %1; the text ink stands in", kind.toString());
    return palette[Token::text];
}
QString semantic_ink(QStringView kind) { return semantic_ink(kind, *DARK().snapshot()); }

QString _blend(QStringView a, QStringView b, double amount) {
    const QRgb ca = rgb_or_black(a, "_blend");
    const QRgb cb = rgb_or_black(b, "_blend");
    const auto mix = [amount](int x, int y) {
        // An amount outside 0 to 1 overshoots the two ends. The range tests come before the cast
        // because casting a double that does not fit an int is undefined. 10 toward 200 by 0.45 is
        // 95.5, stored as 95.
        const double v = x + (y - x) * amount;
        // Truncated, then clamped; NaN (a NaN amount) gives 0.
        return v >= 255.0 ? 255 : v > 0.0 ? static_cast<int>(v) : 0;
    };
    return hex_colour(mix(qRed(ca), qRed(cb)), mix(qGreen(ca), qGreen(cb)), mix(qBlue(ca), qBlue(cb)));
}

QString icon_ink(const Palette& palette, bool strong, bool panel) {
    const QString& ink = palette[panel ? Token::panel_text : Token::text];
    if (strong) return ink;
    return _blend(ink, palette[panel ? Token::panel_dim : Token::text_dim], 0.45);
}
QString icon_ink(bool strong, bool panel) { return icon_ink(*DARK().snapshot(), strong, panel); }

QString on_ground(const QString& colour, const Palette& palette) {
    // The text goes back exactly as given here, lower case included, while the path below answers
    // in upper case.
    const auto rgb = parse_hex_colour(colour);
    if (!rgb || !is_light(palette)) return colour;
    Hls hls = rgb_to_hls(qRed(*rgb) / 255.0, qGreen(*rgb) / 255.0, qBlue(*rgb) / 255.0);
    // #00FF00 has hue 1/3 and saturation 1; at this lightness its channels become 0, 0.55 and 0,
    // which gives #008C00.
    hls.l = 0.275;
    hls.s = std::max(hls.s, 0.55);
    double out[3];
    hls_to_rgb(hls, out);
    // Ties to even, as the default rounding mode does.
    const auto byte = [](double v) { return static_cast<int>(std::nearbyint(v * 255.0)); };
    return hex_colour(byte(out[0]), byte(out[1]), byte(out[2]));
}
QString on_ground(const QString& colour) { return on_ground(colour, *DARK().snapshot()); }

QString ink_over(QStringView colour) {
    // INK_DARK is constant, so its luminance is worked out once.
    static const double dark_luminance = _relative_luminance(INK_DARK);
    const double l = luminance_of(rgb_or_black(colour, "ink_over"));
    // The contrast ratio is the lighter luminance plus 0.05 over the darker plus 0.05; white's
    // luminance of 1 gives the 1.05 below. On #808080 the dark ink reaches about 5.0 and white
    // 3.9, so dark wins, although is_light calls that ground dark.
    const double with_dark = (l + 0.05) / (dark_luminance + 0.05);
    const double with_white = 1.05 / (l + 0.05);
    return with_white >= with_dark ? QStringLiteral("#FFFFFF") : INK_DARK.toString();
}

TileInk file_tile_ink(QStringView kind, const Palette& palette) {
    const QString& hue = palette[kind == u"audio" ? Token::accent : Token::accent2];
    const QString& base = palette[Token::plate].isEmpty() ? palette[Token::card] : palette[Token::plate];
    QString ground = _blend(base, hue, 0.34);
    // The ink is chosen against the blended ground, not the base, since the hue can tip the
    // contrast the other way.
    QString ink = ink_over(ground);
    return {std::move(ground), std::move(ink)};
}
TileInk file_tile_ink(QStringView kind) { return file_tile_ink(kind, *DARK().snapshot()); }

}  // namespace plx_theme

namespace plx_ui {

QString _pal(plx_theme::Token token) {
    const QString& live = (*plx_theme::DARK().snapshot())[token];
    if (!live.isEmpty()) return live;
    const QString& fallback = THEME_DEFAULT()[token];
    return fallback.isEmpty() ? QStringLiteral("#000000") : fallback;
}

QString _pal(QStringView token_name) {
    const auto token = plx_theme::token_named(token_name);
    return token ? _pal(*token) : QStringLiteral("#000000");
}

QString _rgba(QStringView colour, double alpha) {
    const auto parsed = plx_theme::parse_hex_colour(colour);
    if (!parsed) PLX_DEBUG("[theme] _rgba: %1 is not a #RRGGBB colour; read as #000000", colour.toString());
    const QRgb rgb = parsed.value_or(qRgb(0, 0, 0));
    QString a = plx_const::float_repr(alpha);
    // A whole alpha loses its decimal part, so 1.0 is written as 1.
    if (a.endsWith(QLatin1String(".0"))) a.chop(2);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb)).arg(a);
}

}  // namespace plx_ui
