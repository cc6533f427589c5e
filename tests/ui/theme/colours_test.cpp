/*
 * Checks the colour arithmetic of the theme against fixed hex results: lightness, blending, inks
 * for icons, notices and file tiles, and the CSS rgba text. Most tests walk a table of rows, and
 * many ask the same question twice, once with a palette handed in and once against the live one
 * set by apply_palette. Those live checks depend on order, since an answer without a palette
 * argument follows the last palette applied. The final test feeds malformed input and counts the
 * log lines it leaves.
 */
#include "theme_test_support.h"
#include "ui/services/tile_inks.h"
#include "ui/theme/colours.h"

#include <cmath>
#include <limits>

using plx_theme::Palette;
using plx_theme::Token;

namespace {

class Colours : public plx_test::LivePaletteTest {};

TEST_F(Colours, LightnessOfPalettesAndColours) {
    EXPECT_FALSE(plx_theme::is_light(plx_theme::make_dark()));
    EXPECT_TRUE(plx_theme::is_light(plx_theme::make_light()));
    EXPECT_FALSE(plx_theme::is_light(plx_theme::make_high_contrast()));
    EXPECT_TRUE(plx_theme::is_light(u"#FFFFFF"));
    EXPECT_TRUE(plx_theme::is_light(u"#ffffff"));
    // The WCAG threshold is 0.03928, not sRGB's 0.04045: #0A0A0A lies between.
    EXPECT_DOUBLE_EQ(plx_theme::_relative_luminance(u"#0A0A0A"), 10 / 255.0 / 12.92);
    EXPECT_NEAR(plx_theme::_relative_luminance(u"#0E0E0D"), 0.0044, 0.0001);
    EXPECT_NEAR(plx_theme::_relative_luminance(u"#DEDCD7"), 0.716, 0.001);
    EXPECT_DOUBLE_EQ(plx_theme::_relative_luminance(u"#000000"), 0.0);
    EXPECT_DOUBLE_EQ(plx_theme::_relative_luminance(u"#FFFFFF"), 1.0);

    // Without an argument is_light judges the live palette, so this first answer needs a dark one
    // to be in force when the test starts. Applying the light palette must then flip it, which
    // shows that the answer is not kept from the first call.
    EXPECT_FALSE(plx_theme::is_light());
    plx_theme::apply_palette(plx_theme::make_light());
    EXPECT_TRUE(plx_theme::is_light());
}

TEST_F(Colours, SemanticInkFollowsTheLivePalette) {
    const struct {
        const char16_t* kind;
        const char* on_light;
        const char* on_dark;
    } rows[] = {{u"ok", "#145737", "#7BD0A6"}, {u"warn", "#774D00", "#F0C36B"}, {u"gold", "#6A5200", "#F4D06F"}};
    // Each row goes light, then dark, then asks for the light ink while dark is still live. The
    // last step proves that a palette handed in wins over the live one; with light live it would
    // pass even if the argument were ignored.
    for (const auto& row : rows) {
        plx_theme::apply_palette(plx_theme::make_light());
        EXPECT_EQ(plx_theme::semantic_ink(row.kind), QLatin1String(row.on_light));
        plx_theme::apply_palette(plx_theme::make_dark());
        EXPECT_EQ(plx_theme::semantic_ink(row.kind), QLatin1String(row.on_dark));
        EXPECT_EQ(plx_theme::semantic_ink(row.kind, plx_theme::make_light()), QLatin1String(row.on_light));
    }
}

TEST_F(Colours, BlendTruncatesAndClamps) {
    const struct {
        const char16_t *a, *b;
        double amount;
        const char* want;
    } rows[] = {
        {u"#000000", u"#FFFFFF", 0.5, "#7F7F7F"},   // truncation, not rounding
        {u"#000000", u"#FFFFFF", 0.0, "#000000"},
        {u"#000000", u"#ffffff", 1.0, "#FFFFFF"},
        {u"#1e1e1d", u"#B9B4D9", 0.34, "#52515C"},
        {u"#808080", u"#FFFFFF", 2.0, "#FFFFFF"},   // beyond b: clamped
        {u"#808080", u"#FFFFFF", -2.0, "#000000"},
        {u"#808080", u"#FFFFFF", std::numeric_limits<double>::quiet_NaN(), "#000000"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(plx_theme::_blend(row.a, row.b, row.amount), QLatin1String(row.want))
            << QString::fromUtf16(row.a).toStdString() << " " << row.amount;
}

// The second argument asks for the strong ink, which is the palette's text colour untouched; the
// third switches from the text tokens to the panel ones.
TEST_F(Colours, IconInkIsStrongTextOrTextTowardDim) {
    const struct {
        Palette (*make)();
        const char* weak;
    } rows[] = {{plx_theme::make_dark, "#CECECD"}, {plx_theme::make_light, "#353432"},
                {plx_theme::make_high_contrast, "#EAEAEE"}};
    for (const auto& row : rows) {
        const Palette p = row.make();
        EXPECT_EQ(plx_theme::icon_ink(p), QLatin1String(row.weak));
        EXPECT_EQ(plx_theme::icon_ink(p, true), p[Token::text]);
    }
    // Black text and white dim make the blend readable from the result: 72 in hex is 114 of 255,
    // so the weak ink lies about 45 percent of the way from panel_text to panel_dim. The normal
    // text tokens keep their dark theme values, so a mix-up of the two pairs would show here.
    Palette panel = plx_theme::make_dark();
    panel[Token::panel_text] = QStringLiteral("#000000");
    panel[Token::panel_dim] = QStringLiteral("#FFFFFF");
    EXPECT_EQ(plx_theme::icon_ink(panel, false, true), QLatin1String("#727272"));
    EXPECT_EQ(plx_theme::icon_ink(panel, true, true), QLatin1String("#000000"));
    plx_theme::apply_palette(plx_theme::make_light());
    EXPECT_EQ(plx_theme::icon_ink(), QLatin1String("#353432"));
}

// Only a full #RRGGBB is relit, and only for a light palette. On a dark one the string must come
// back exactly as given, lower case included, which is why the second check compares with the
// input and not with an upper-case form.
TEST_F(Colours, OnGroundRelightsOnlyOnLightPalettes) {
    const Palette light = plx_theme::make_light(), dark = plx_theme::make_dark();
    const struct {
        const char* in;
        const char* on_light;
    } rows[] = {
        {"#A78BFA", "#260686"}, {"#94A3B8", "#20406D"},
        {"#a78bfa", "#260686"},                        // either case in
        {"#808080", "#6D2020"},                        // grey: hue 0 (red), saturation raised to 0.55
        {"red", "red"},         {"#A78BF", "#A78BF"},  // not #RRGGBB: unchanged
        {"#A78BFG", "#A78BFG"}, {"", ""},
    };
    for (const auto& row : rows) {
        const QString in = QString::fromLatin1(row.in);
        EXPECT_EQ(plx_theme::on_ground(in, light), QLatin1String(row.on_light)) << row.in;
        EXPECT_EQ(plx_theme::on_ground(in, dark), in) << row.in;
    }
    EXPECT_EQ(plx_theme::on_ground(QStringLiteral("#A78BFA")), QLatin1String("#A78BFA"));   // dark live
}

// The ink is whichever of white and #0A0A0C has the higher WCAG contrast with the ground. On
// #C42B1C white gets about 5.7 to 1 and the dark ink about 3.5, so white wins; on #F0798A white
// gets only about 2.7 against 7.4, so the dark ink does.
TEST_F(Colours, InkOverPicksTheBetterContrast) {
    const struct {
        const char16_t* ground;
        const char* ink;
    } rows[] = {{u"#C42B1C", "#FFFFFF"}, {u"#3F3A66", "#FFFFFF"}, {u"#A3202F", "#FFFFFF"},
                {u"#B9B4D9", "#0A0A0C"}, {u"#F0798A", "#0A0A0C"}, {u"#ffffff", "#0A0A0C"},
                {u"#000000", "#FFFFFF"}};
    for (const auto& row : rows)
        EXPECT_EQ(plx_theme::ink_over(row.ground), QLatin1String(row.ink)) << QString::fromUtf16(row.ground).toStdString();
}

TEST_F(Colours, FileTileInkPerPaletteAndKind) {
    const struct {
        Palette (*make)();
        const char16_t* kind;
        const char *ground, *ink;
    } rows[] = {
        {plx_theme::make_dark, u"audio", "#52515C", "#FFFFFF"},
        {plx_theme::make_dark, u"document", "#444250", "#FFFFFF"},
        {plx_theme::make_light, u"audio", "#ADAAB7", "#0A0A0C"},
        {plx_theme::make_light, u"", "#B6B3BF", "#0A0A0C"},
        {plx_theme::make_high_contrast, u"audio", "#4C4A56", "#FFFFFF"},
        {plx_theme::make_high_contrast, u"video", "#3D3C4A", "#FFFFFF"},
    };
    for (const auto& row : rows) {
        const plx_theme::TileInk want{QLatin1String(row.ground), QLatin1String(row.ink)};
        EXPECT_EQ(plx_theme::file_tile_ink(row.kind, row.make()), want) << row.ground;
        // With the same palette made live, the call without a palette must agree with the one
        // above.
        plx_theme::apply_palette(row.make());
        EXPECT_EQ(plx_theme::file_tile_ink(row.kind), want) << row.ground;
    }
    // An empty plate token makes the ground start from the card colour instead. The expected value
    // is worked out with _blend, so it follows the dark palette's card and accent if those change.
    Palette no_plate = plx_theme::make_dark();
    no_plate[Token::plate].clear();
    EXPECT_EQ(plx_theme::file_tile_ink(u"audio", no_plate).ground,
              plx_theme::_blend(no_plate[Token::card], no_plate[Token::accent], 0.34));
}

// The thumbnails' tiles must match file_tile_ink: the light audio ground is the #ADAAB7 of the
// table above, and "doc" gets the #444250 listed there for "document". Asking for "doc" under both
// palettes also catches a colour kept from the earlier theme.
TEST_F(Colours, TypeTilesOfTheThumbnailsFollowTheLivePalette) {
    plx_theme::apply_palette(plx_theme::make_light());
    EXPECT_EQ(plx_ui::tile_colours(u"audio").ground, qRgb(0xAD, 0xAA, 0xB7));
    EXPECT_EQ(plx_ui::tile_colours(u"doc").ink, qRgb(0x0A, 0x0A, 0x0C));
    plx_theme::apply_palette(plx_theme::make_dark());
    EXPECT_EQ(plx_ui::tile_colours(u"doc").ground, qRgb(0x44, 0x42, 0x50));
}

// The alpha is written without padding zeros, so 0.2 stays 0.2 and 1.0 becomes 1, while the
// channels turn into decimal: B9 is 185.
TEST_F(Colours, RgbaWritesTheShortestAlpha) {
    const struct {
        const char16_t* colour;
        double alpha;
        const char* want;
    } rows[] = {{u"#B9B4D9", 0.16, "rgba(185,180,217,0.16)"}, {u"#B9B4D9", 0.2, "rgba(185,180,217,0.2)"},
                {u"#b9b4d9", 1.0, "rgba(185,180,217,1)"},     {u"#000000", 0.0, "rgba(0,0,0,0)"},
                {u"#0A0B0C", 0.125, "rgba(10,11,12,0.125)"}};
    for (const auto& row : rows) EXPECT_EQ(plx_ui::_rgba(row.colour, row.alpha), QLatin1String(row.want));
}

// A colour that is not #RRGGBB counts as black, hence luminance 0, "not light", white ink and a
// blend of #7F7F7F halfway to white; an unknown kind gets the palette's text colour. The short
// form #FFF is refused too, so a light palette with that background reads as dark. Seven calls
// here meet bad input and seven [theme] lines are expected, so a new bad call needs the count
// raised.
TEST_F(Colours, MalformedColoursAndKindsFallBackWithADebugLine) {
    plx_test::LogLines log;
    const Palette dark = plx_theme::make_dark();
    EXPECT_EQ(plx_theme::semantic_ink(u"danger", dark), dark[Token::text]);
    EXPECT_DOUBLE_EQ(plx_theme::_relative_luminance(u"#12345"), 0.0);
    EXPECT_FALSE(plx_theme::is_light(u"white"));
    EXPECT_EQ(plx_theme::_blend(u"oops", u"#FFFFFF", 0.5), QLatin1String("#7F7F7F"));
    EXPECT_EQ(plx_theme::ink_over(u"#ZZZZZZ"), QLatin1String("#FFFFFF"));
    EXPECT_EQ(plx_ui::_rgba(u"rgb(1,2,3)", 0.5), QLatin1String("rgba(0,0,0,0.5)"));
    Palette broken = plx_theme::make_light();
    broken[Token::bg] = QStringLiteral("#FFF");
    EXPECT_FALSE(plx_theme::is_light(broken));
    EXPECT_EQ(log.lines().filter(QStringLiteral("[theme]")).size(), 7) << log.lines().join(u'\n').toStdString();
}

}  // namespace
