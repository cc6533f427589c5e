/*
 * Checks the values that sheet_values derives from a palette for the style sheets, and the colour
 * arithmetic in sheet_detail. One large table pins finished values for the three palettes. The
 * SheetInks tests then take mixing, contrast and the two stepwise searches singly with small
 * inputs, so a wrong table value can be traced to the rule behind it. Tests that build whole
 * palettes use the live palette fixture, because the high-contrast maker takes its accents from
 * the live one.
 */
#include "theme_test_support.h"
#include "ui/theme/colours.h"
#include "ui/theme/sheet_values.h"

#include <cmath>

namespace {

using plx_theme::Palette;
using plx_theme::SheetValues;
using plx_theme::Token;
namespace detail = plx_theme::sheet_detail;

class SheetValuesTest : public plx_test::LivePaletteTest {};

// The dark, light and high-contrast values (high contrast over the dark
// accents, which is what a dark live palette gives it).
TEST_F(SheetValuesTest, DerivedValuesOfTheThreePalettes) {
    const SheetValues dark = plx_theme::sheet_values(plx_theme::make_dark());
    const SheetValues light = plx_theme::sheet_values(plx_theme::make_light());
    const SheetValues contrast = plx_theme::sheet_values(plx_theme::make_high_contrast());
    // Many rows can be worked out by hand from the palettes. fill_hi is keep mixed a tenth toward
    // black: 65 × 0.9 = 58.5, cut to 58, turns #41 into #3A. fill_lo goes three tenths: 65 × 0.7 =
    // 45.5 gives #2D. The grad_fill gradients run from fill_lo to fill_hi in dark but from fill_hi
    // to fill_lo in light.
    const struct {
        // Some results return in the SheetInks tests below with their inputs spelled out: ctl_edge
        // in dark and high contrast are two rows of the edge test, and the dark pn_locked is the
        // dim ink found in ten steps.
        const char* name;
        // The texts are compared exactly, spacing included: scrim and pn_accent_soft have spaces
        // after their commas, the other washes have none. Each wash repeats its palette colour in
        // decimal, so track in dark is the border #5E5D59 as 94,93,89 with alpha 0.35.
        const char* dark;
        const char* light;
        const char* contrast;   // nullptr: as dark
    } rows[] = {
        {"quality_ink", "#C6C2E0", "#3C3761", nullptr},
        {"quality_warn", "#F4A1AD", "#921C2A", nullptr},
        {"toast_bg", "#5A5A59", "#CCCCCC", "#494949"},
        {"handle_hi", "#F1F1F1", "#141312", "#FFFFFF"},
        {"vid_bg", "#2B3C49", "#D2DFED", nullptr},
        {"raw_bg", "#1B4332", "#DCEFE4", nullptr},
        {"fill_hi", "#3A3560", "#2D294B", nullptr},
        {"fill_lo", "#2D294A", "#23203A", nullptr},
        {"grad_fill", "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2D294A, stop:1 #3A3560)",
         "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2D294B, stop:1 #23203A)", nullptr},
        {"grad_fill_v", "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2D294A, stop:1 #3A3560)",
         "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2D294B, stop:1 #23203A)", nullptr},
        {"grad_hover", "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #5B5871, stop:1 #656182)",
         "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #5B5872, stop:1 #535165)", nullptr},
        {"grad_hover_v", "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5B5871, stop:1 #656182)",
         "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5B5872, stop:1 #535165)", nullptr},
        {"del_hi", "#AC5763", "#751721", nullptr},
        {"del_lo", "#904852", "#61131C", nullptr},
        {"ctl_edge", "#767571", "#7C7A75", "#7C7C8A"},
        {"on_accent", "#0A0A0C", "#FFFFFF", nullptr},
        {"on_delete", "#0A0A0C", "#FFFFFF", nullptr},
        {"pn_on_accent", "#0A0A0C", "#FFFFFF", nullptr},
        {"win_close", "#C42B1C", "#C42B1C", nullptr},
        {"on_win_close", "#FFFFFF", "#FFFFFF", nullptr},
        {"pn_fill_ink", "#FFFFFF", "#FFFFFF", nullptr},
        {"viewer_bg", "#131315", "#131315", nullptr},
        {"ok_fg", "#7BD0A6", "#145737", nullptr},
        {"warn_fg", "#F0C36B", "#774D00", nullptr},
        {"gold_fg", "#F4D06F", "#6A5200", nullptr},
        {"pn_warn", "#F0C36B", "#774D00", nullptr},
        {"pn_locked", "#8E8E8C", "#666664", "#9F9FA5"},
        {"ghost_off", "#8E8E8C", "#605F5D", "#9F9FA5"},
        {"pn_quiet", "#D8D8D8", "#2C2B29", "#F1F1F3"},
        {"pn_edge", "none", "none", "1px solid #7C7C8A"},
        {"pn_hover", "#3F3F3E", "#DBD9D5", "#2B2B2B"},
        {"pn_press", "#353057", "#292544", nullptr},
        {"pn_grad_v", "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5F5A82, stop:1 #413B6B)",
         "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #534F6F, stop:1 #332E54)", nullptr},
        {"pn_grad_hover_v", "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #767194, stop:1 #544E79)",
         "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6C6883, stop:1 #474265)", nullptr},
        {"scrim", "rgba(14, 14, 13, 0.82)", "rgba(222, 220, 215, 0.88)", "rgba(0, 0, 0, 0.82)"},
        // Washes: two-decimal alphas, the soft alpha and the delete wash
        // switching between light and dark.
        {"pn_accent_soft", "rgba(185, 180, 217, 0.18)", "rgba(63, 58, 102, 0.18)", nullptr},
        {"accent_soft", "rgba(185,180,217,0.16)", "rgba(63,58,102,0.24)", nullptr},
        {"accent_dim", "rgba(185,180,217,0.45)", "rgba(63,58,102,0.45)", nullptr},
        {"accent_hover", "rgba(185,180,217,0.30)", "rgba(63,58,102,0.30)", nullptr},
        {"lock_soft", "rgba(127,178,217,0.16)", "rgba(31,95,168,0.24)", nullptr},
        {"accent2_soft", "rgba(143,138,181,0.08)", "rgba(87,82,127,0.12)", nullptr},
        {"delete_soft", "rgba(240,121,138,0.12)", "rgba(163,32,47,0.09)", nullptr},
        {"delete_border", "rgba(240,121,138,0.38)", "rgba(163,32,47,0.38)", nullptr},
        {"hair", "rgba(94,93,89,0.38)", "rgba(146,144,138,0.38)", "rgba(124,124,138,0.38)"},
        {"hair_strong", "rgba(94,93,89,0.60)", "rgba(146,144,138,0.60)", "rgba(124,124,138,0.60)"},
        {"pn_seg2", "rgba(185,180,217,0.50)", "rgba(63,58,102,0.50)", nullptr},
        {"pn_seg5", "rgba(169,169,167,0.28)", "rgba(86,85,83,0.28)", "rgba(210,210,218,0.28)"},
        {"track", "rgba(94,93,89,0.35)", "rgba(146,144,138,0.35)", "rgba(124,124,138,0.35)"},
        {"ok_soft", "rgba(116,198,157,0.13)", "rgba(27,107,69,0.12)", nullptr},
        {"warn_soft", "rgba(240,195,107,0.10)", "rgba(214,158,46,0.14)", nullptr},
        {"warn_border", "rgba(240,195,107,0.28)", "rgba(138,90,0,0.30)", nullptr},
        {"accent_text", "#B9B4D9", "#3F3A66", nullptr},
        {"pn_dim", "#A9A9A7", "#565553", "#D2D2DA"},
        {"lock_chip_box", "22", "22", nullptr},
    };
    for (const auto& row : rows) {
        const QString name = QLatin1String(row.name);
        EXPECT_EQ(dark.value(name), QLatin1String(row.dark)) << row.name;
        EXPECT_EQ(light.value(name), QLatin1String(row.light)) << row.name;
        EXPECT_EQ(contrast.value(name), QLatin1String(row.contrast ? row.contrast : row.dark)) << row.name;
    }
    // The panel's lift over the page: enough in dark and light, none in
    // high contrast, where both grounds are black.
    const auto lift = [](const Palette& p) {
        // Rounded to two decimals so the expected ratios can be written short. Two equal grounds
        // give exactly 1, which is the high-contrast case.
        return std::round(detail::_contrast(p[Token::sidebar], p[Token::bg]) * 100) / 100;
    };
    EXPECT_DOUBLE_EQ(lift(plx_theme::make_dark()), 1.24);
    EXPECT_DOUBLE_EQ(lift(plx_theme::make_light()), 1.37);
    EXPECT_DOUBLE_EQ(lift(plx_theme::make_high_contrast()), 1.00);
}

TEST_F(SheetValuesTest, EveryNameHasAValueAndNothingElseIsOffered) {
    for (const Palette& p : {plx_theme::make_dark(), plx_theme::make_light(), plx_theme::make_high_contrast()}) {
        const SheetValues values = plx_theme::sheet_values(p);
        for (std::string_view name : plx_theme::SHEET_VALUE_NAMES) {
            // A string_view need not end in a null character, so the length is passed along with
            // the pointer.
            const QString key = QString::fromLatin1(name.data(), qsizetype(name.size()));
            ASSERT_TRUE(values.contains(key)) << key.toStdString();
            // Names ending in _img hold a whole image declaration, so they must begin as one. For
            // the other names, text of some kind is enough here; the table above checks many of
            // them exactly.
            if (!key.endsWith(QLatin1String("_img"))) EXPECT_FALSE(values.value(key).isEmpty()) << key.toStdString();
            else EXPECT_TRUE(values.value(key).startsWith(QLatin1String("image: url(\""))) << key.toStdString();
        }
        // With each listed name already found, an equal count leaves no room for an unlisted one.
        // It also fails if the list names something twice, since the map would then be smaller
        // than the list.
        EXPECT_EQ(values.size(), qsizetype(std::size(plx_theme::SHEET_VALUE_NAMES)));
    }
}

TEST(SheetInks, MixAlphaAndContrast) {
    // The second argument is the grey level the channels move toward, the third the share of the
    // way. Green 46 becomes 41.4 and blue 84 becomes 75.6, cut to 41 and 75, which is #29 and #4B;
    // rounding would give #4C for blue.
    EXPECT_EQ(detail::_mix(u"#332E54", 0, 0.10), QStringLiteral("#2D294B"));   // 45.9 truncates to 45
    EXPECT_EQ(detail::_mix(u"#5E5D59", 255, 0.0), QStringLiteral("#5E5D59"));
    // A full share gives the target grey itself, whatever the colour was.
    EXPECT_EQ(detail::_mix(u"#5e5d59", 255, 1.0), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(detail::_mix(u"#102030", 0, 1.5), QStringLiteral("#000000"));   // clamped
    // The channels become decimal and the alpha has two places, so 0.3 is written as 0.30. Sheets
    // compared as text depend on that fixed form.
    EXPECT_EQ(detail::_alpha(u"#B9B4D9", 0.3), QStringLiteral("rgba(185,180,217,0.30)"));
    EXPECT_EQ(detail::_alpha(u"#000000", 1.0), QStringLiteral("rgba(0,0,0,1.00)"));
    // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21. The next
    // line swaps the arguments: the lighter colour goes on top whichever comes first.
    EXPECT_DOUBLE_EQ(detail::_contrast(u"#000000", u"#FFFFFF"), 21.0);
    EXPECT_DOUBLE_EQ(detail::_contrast(u"#FFFFFF", u"#000000"), 21.0);
    // Equal colours give 1, the lowest contrast there is.
    EXPECT_DOUBLE_EQ(detail::_ratio(u"#777777", u"#777777"), 1.0);
}

// The border moves toward the away grey in steps of 0.05 and stops once its contrast is 3.0 with
// the grounds listed. In the second row three steps make a share of 0.15: red goes from 94 to 94 +
// 161 × 0.15 = 118.15, cut to 118, which is #76.
TEST(SheetInks, EdgeMeetingStopsAtTheFirstStepThatReachesEveryGround) {
    const struct {
        const char16_t* base;
        std::initializer_list<QStringView> grounds;
        // The grey level to move toward, 255 for white or 0 for black. It is also the result when
        // no step is enough, as the last two rows show.
        int away;
        const char* expected;
    } rows[] = {
        // Already 3.0 against every ground: the border itself.
        {u"#7C7C8A", {u"#000000", u"#0A0A0A", u"#0D0D0D"}, 255, "#7C7C8A"},
        // Dark: three steps toward white.
        {u"#5E5D59", {u"#0E0E0D", u"#1C1C1B", u"#262625"}, 255, "#767571"},
        // No grey reaches 3.0 against all three grounds: the away grey itself.
        {u"#5E5D59", {u"#000000", u"#FFFFFF", u"#767676"}, 255, "#FFFFFF"},
        {u"#92908A", {u"#000000", u"#FFFFFF", u"#767676"}, 0, "#000000"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(detail::_edge_meeting(QStringView(row.base), row.grounds, row.away), QLatin1String(row.expected))
            << QString::fromUtf16(row.base).toStdString();
}

// The ink moves toward the last argument in steps of 0.02, and the last step that still meets the
// target against the listed grounds is kept. Ten steps take red from 169 toward 36: 169 - 133 ×
// 0.2 = 142.4, cut to 142, which is #8E. For white on black, step 12 leaves 255 × 0.76 = 193.8,
// cut to 193, which is #C1.
TEST(SheetInks, DimmestReadableNeverFallsBelowItsTarget) {
    // 4.6 is the floor of the target; an ink that fails it at the first
    // step comes back unchanged.
    EXPECT_EQ(detail::_dimmest_readable(u"#767676", {u"#000000"}, u"#000000"), QStringLiteral("#767676"));
    // The dark palette's dim ink toward the panel ground: ten steps.
    EXPECT_EQ(detail::_dimmest_readable(u"#A9A9A7", {u"#242423", u"#141413"}, u"#242423"), QStringLiteral("#8E8E8C"));
    // An ink far above 4.6 stops at 0.55 of its own contrast (11.55 for
    // white on black): step 12 keeps 11.67, step 13 would drop to 11.06.
    EXPECT_EQ(detail::_dimmest_readable(u"#FFFFFF", {u"#000000"}, u"#000000"), QStringLiteral("#C1C1C1"));
}

TEST(SheetInks, MarkIsAWholeDeclarationOrNothing) {
    // The property name and the semicolon belong to the value, so a sheet can place it as it is.
    // With no image the whole declaration disappears, rather than leaving "image: ;" behind.
    EXPECT_EQ(detail::_mark(QStringLiteral("url(\"/x/check.svg\")")), QStringLiteral("image: url(\"/x/check.svg\");"));
    EXPECT_EQ(detail::_mark(QString()), QString());
}

// The panel values follow the panel's own ground: the warning ink switches
// at luminance 0.5, the hover mix at 0.45, whatever the page ground is.
TEST_F(SheetValuesTest, PanelInksFollowTheSidebarGround) {
    const struct {
        const char* sidebar;   // a grey: 180 is about 0.456, 187 under 0.5, 188 over it
        const char* warn;
        bool hover_darkens;
    } rows[] = {{"#B4B4B4", "#F0C36B", true},
                {"#BBBBBB", "#F0C36B", true},
                {"#BCBCBC", "#774D00", true},
                {"#242423", "#F0C36B", false}};
    for (const auto& row : rows) {
        // Only the sidebar differs from the dark palette. The page ground stays dark in each row,
        // so a change in the results can't come from there.
        Palette p = plx_theme::make_dark();
        p[Token::sidebar] = QLatin1String(row.sidebar);
        const SheetValues v = plx_theme::sheet_values(p);
        // The first row lies between the two limits: 0.456 is above 0.45, so hovering darkens, but
        // below 0.5, so the warning ink is still the one for dark grounds. One limit for both
        // would fail it.
        EXPECT_EQ(v.value(QStringLiteral("pn_warn")), QLatin1String(row.warn)) << row.sidebar;
        const double hover = plx_theme::_relative_luminance(v.value(QStringLiteral("pn_hover")));
        // Compares luminance instead of a fixed colour, so the test pins the direction of the
        // hover mix and not its strength.
        EXPECT_EQ(hover < plx_theme::_relative_luminance(p[Token::panel_surface]), row.hover_darkens) << row.sidebar;
    }
}

}  // namespace
