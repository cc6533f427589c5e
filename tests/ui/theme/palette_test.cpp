/*
 * Checks the three palettes and the live palette that the whole process shares. The makers return
 * separate values; apply_palette copies one into the live object that DARK returns, and _pal reads
 * from there with fallbacks. Order matters, because make_high_contrast looks at the live palette
 * for accents to keep, so its result depends on what was applied before. The tests therefore share
 * a fixture for the live palette and apply the palette they need first.
 */
#include "theme_test_support.h"
#include "ui/theme/colours.h"
#include "ui/theme/palette.h"

using plx_theme::DARK;
using plx_theme::Palette;
using plx_theme::Token;

namespace {

// Colours are compared as text, so the letter case in the table counts too.
struct TokenRow {
    const char* name;
    const char* dark;
    const char* light;
    const char* high_contrast;
};

// The three palettes as the interface's design gives them.
const TokenRow PALETTE_TABLE[] = {
    {"bg", "#0E0E0D", "#DEDCD7", "#000000"},          {"field", "#141413", "#FFFFFF", "#0A0A0A"},
    {"surface", "#1C1C1B", "#FFFFFF", "#0A0A0A"},     {"plate", "#1E1E1D", "#E7E5E1", "#141414"},
    {"card", "#262625", "#F7F6F4", "#0D0D0D"},        {"elevated", "#313130", "#FFFFFF", "#1C1C1C"},
    {"hover", "#363534", "#ECEAE6", "#1F1F1F"},       {"border", "#5E5D59", "#92908A", "#7C7C8A"},
    {"text", "#EDEDED", "#1B1A18", "#FFFFFF"},        {"text_dim", "#A9A9A7", "#565553", "#D2D2DA"},
    {"disabled_ink", "#676765", "#959493", "#9A9A98"}, {"delete", "#F0798A", "#A3202F", "#F0798A"},
    {"lock", "#7FB2D9", "#1F5FA8", "#7FB2D9"},        {"accent", "#B9B4D9", "#3F3A66", "#B9B4D9"},
    {"accent2", "#8F8AB5", "#57527F", "#8F8AB5"},     {"keep", "#413B6B", "#332E54", "#413B6B"},
    {"keep_text", "#FFFFFF", "#FFFFFF", "#FFFFFF"},   {"sidebar", "#242423", "#FFFFFF", "#000000"},
    {"panel_surface", "#313130", "#ECEAE6", "#1C1C1C"}, {"panel_border", "#5E5D59", "#92908A", "#7C7C8A"},
    {"panel_text", "#EDEDED", "#1B1A18", "#FFFFFF"},  {"panel_dim", "#A9A9A7", "#565553", "#D2D2DA"},
    {"panel_field", "#141413", "#FFFFFF", "#0A0A0A"}, {"panel_accent", "#B9B4D9", "#3F3A66", "#B9B4D9"},
    {"panel_accent2", "#8F8AB5", "#57527F", "#8F8AB5"}, {"panel_fill", "#413B6B", "#332E54", "#413B6B"},
    {"panel_track", "#141413", "#ECEAE6", "#1C1C1C"},
};

class PaletteTable : public plx_test::LivePaletteTest {};

TEST_F(PaletteTable, MakersGiveEveryTokenItsColour) {
    // Ties the table to the enum: a token added without a row here fails at once, before the
    // single colours are compared.
    ASSERT_EQ(std::size(PALETTE_TABLE), plx_theme::TOKEN_COUNT);
    const Palette dark = plx_theme::make_dark(), light = plx_theme::make_light(),
                  contrast = plx_theme::make_high_contrast();
    for (const TokenRow& row : PALETTE_TABLE) {
        const auto token = plx_theme::token_named(QString::fromLatin1(row.name));
        // The result is dereferenced below, so an unknown name has to end the test here.
        ASSERT_TRUE(token) << row.name;
        // Name to token and back must give the same text, or the two lookups disagree.
        EXPECT_EQ(plx_theme::token_name(*token), QLatin1String(row.name));
        EXPECT_EQ(dark[*token], QLatin1String(row.dark)) << row.name;
        EXPECT_EQ(light[*token], QLatin1String(row.light)) << row.name;
        EXPECT_EQ(contrast[*token], QLatin1String(row.high_contrast)) << row.name;
    }
    // The lookup heeds letter case, and empty text names no token.
    EXPECT_FALSE(plx_theme::token_named(u"Delete"));
    EXPECT_FALSE(plx_theme::token_named(u""));
}

// A caller may change a palette freely: neither a new colour nor a cleared one may show up in the
// next palette from the same maker.
TEST_F(PaletteTable, MakersReturnIndependentPalettes) {
    Palette first = plx_theme::make_dark();
    first[Token::bg] = QStringLiteral("#123456");
    EXPECT_EQ(plx_theme::make_dark()[Token::bg], QLatin1String("#0E0E0D"));
    Palette light = plx_theme::make_light();
    light[Token::accent].clear();
    EXPECT_EQ(plx_theme::make_light()[Token::accent], QLatin1String("#3F3A66"));
}

TEST_F(PaletteTable, EarlierHolderOfTheLivePaletteSeesEveryTheme) {
    // Taken before a theme is applied. The address check in the loop shows that apply_palette
    // changes this object in place and returns it, so references held elsewhere stay current.
    plx_theme::LivePalette& held = DARK();
    const struct {
        // A function pointer rather than a finished palette, so each one is made at its turn. That
        // matters for high contrast, which depends on the palette live at that moment.
        Palette (*make)();
        const char* bg;
    } themes[] = {{plx_theme::make_light, "#DEDCD7"},
                  {plx_theme::make_dark, "#0E0E0D"},
                  {plx_theme::make_high_contrast, "#000000"},
                  {plx_theme::make_light, "#DEDCD7"}};
    for (const auto& theme : themes) {
        EXPECT_EQ(&plx_theme::apply_palette(theme.make()), &held);
        EXPECT_EQ(held[Token::bg], QLatin1String(theme.bg));
        EXPECT_EQ(plx_ui::_pal(u"bg"), QLatin1String(theme.bg));
    }
}

TEST_F(PaletteTable, HighContrastKeepsACustomAccentOnlyFromADarkLivePalette) {
    Palette custom = plx_theme::make_dark();
    custom[Token::accent] = QStringLiteral("#4cc2ff");   // case as the user gave it
    custom[Token::accent2] = QStringLiteral("#3A9BD0");
    custom[Token::panel_accent] = QStringLiteral("#4CC2FF");
    // The near-black one of the four. It is not carried over, so the check below expects the
    // default #8F8AB5, while the other three come through with their letter case kept.
    custom[Token::panel_accent2] = QStringLiteral("#111111");
    plx_theme::apply_palette(custom);
    Palette contrast = plx_theme::make_high_contrast();
    EXPECT_EQ(contrast[Token::accent], QLatin1String("#4cc2ff"));
    EXPECT_EQ(contrast[Token::accent2], QLatin1String("#3A9BD0"));
    EXPECT_EQ(contrast[Token::panel_accent], QLatin1String("#4CC2FF"));
    EXPECT_EQ(contrast[Token::panel_accent2], QLatin1String("#8F8AB5"));

    // An absent live accent leaves the dark default in place.
    custom[Token::accent2].clear();
    // The live palette is still dark here, so the cleared token is the one thing that keeps
    // accent2 from being carried over.
    plx_theme::apply_palette(custom);
    EXPECT_EQ(plx_theme::make_high_contrast()[Token::accent2], QLatin1String("#8F8AB5"));

    // From high contrast itself (dark) to high contrast again: the accent stays.
    plx_theme::apply_palette(contrast);
    EXPECT_EQ(plx_theme::make_high_contrast()[Token::accent], QLatin1String("#4cc2ff"));

    // The same #4CC2FF that was kept from a dark palette. Only the light ground differs, and the
    // default #B9B4D9 comes back.
    Palette light = plx_theme::make_light();
    light[Token::accent] = QStringLiteral("#4CC2FF");
    plx_theme::apply_palette(light);
    contrast = plx_theme::make_high_contrast();
    EXPECT_EQ(contrast[Token::accent], QLatin1String("#B9B4D9"));
    EXPECT_EQ(contrast[Token::panel_accent2], QLatin1String("#8F8AB5"));
}

TEST_F(PaletteTable, AccentIsAppliedWholeOrNotAtAll) {
    plx_theme::LivePalette& live = DARK();
    // Both strings are stored as given, upper and lower case alike.
    EXPECT_TRUE(plx_theme::apply_accent(QStringLiteral("#4CC2FF"), QStringLiteral("#3a9bd0")));
    EXPECT_EQ(live[Token::accent], QLatin1String("#4CC2FF"));
    EXPECT_EQ(live[Token::accent2], QLatin1String("#3a9bd0"));
    // The test begins with the dark palette live, and setting the accents leaves its ground as it
    // was.
    EXPECT_EQ(live[Token::bg], QLatin1String("#0E0E0D"));

    // A hand-edited settings file: nothing changes, nothing half-changes.
    for (const auto& [a, b] : {std::pair{"#12345", "#000000"}, std::pair{"#FFFFFF", "red"},
                               std::pair{"#GGGGGG", "#000000"}, std::pair{"", ""}}) {
        // The pairs cover too few digits, a colour name, letters that are not hex digits, and
        // empty text. The first has a valid second value and the second a valid first one, so
        // checking or writing them one at a time would leave half a change behind.
        EXPECT_FALSE(plx_theme::apply_accent(QString::fromLatin1(a), QString::fromLatin1(b))) << a << " " << b;
        EXPECT_EQ(live[Token::accent], QLatin1String("#4CC2FF"));
        EXPECT_EQ(live[Token::accent2], QLatin1String("#3a9bd0"));
    }
}

TEST_F(PaletteTable, PalFallsBackToTheDarkDefaultThenBlack) {
    Palette partial = plx_theme::make_light();
    // An empty colour counts as missing for _pal, even though the token itself exists.
    partial[Token::lock].clear();
    plx_theme::apply_palette(partial);
    // The fallback is the dark default although the live palette is light: #7FB2D9, not the light
    // palette's #1F5FA8.
    EXPECT_EQ(plx_ui::_pal(Token::lock), QLatin1String("#7FB2D9"));   // the dark default's
    EXPECT_EQ(plx_ui::_pal(u"bg"), QLatin1String("#DEDCD7"));         // the live one's
    // An unknown name has no default to fall back on either, so black is the last resort.
    EXPECT_EQ(plx_ui::_pal(u"no_such_token"), QLatin1String("#000000"));
    EXPECT_EQ(plx_ui::THEME_DEFAULT()[Token::bg], QLatin1String("#0E0E0D"));   // untouched by themes
}

}  // namespace
