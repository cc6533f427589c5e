/*
 * Checks the style sheet text itself, without widgets. build_stylesheet fills rule templates from
 * a palette, and the tests read the result as one rule per line: its order and counts, the form of
 * its declarations, and some rules word for word. The steps around it are tried on small inputs of
 * their own: the filler that replaces placeholders, the compile-time check of the rule tables, and
 * the rescale that rewrites font sizes in a finished sheet. The counts are exact, so adding a rule
 * or a font size to the sheet means changing the numbers here too.
 */
#include "theme_test_support.h"
#include "ui/theme/sheet_rules.h"
#include "ui/theme/stylesheet.h"

#include <QRegularExpression>

namespace {

using plx_theme::SheetRule;
using plx_theme::SheetValues;
namespace detail = plx_theme::sheet_detail;

// For the tests that build a whole sheet. Those of the filler and of the sizes work on their own
// texts and are plain TESTs.
class StyleSheetTest : public plx_test::LivePaletteTest {};

// One line of the sheet taken apart: "A, B { color: red; }" gives the selectors "A, B" and the
// declarations "color: red;". The selector list stays one text.
struct ParsedRule {
    QString selectors;
    QString declarations;
};

// The sheet's rules in order; a line that is not one whole rule fails.
std::vector<ParsedRule> rules_of(const QString& sheet) {
    // Neither part may hold a brace, so two rules on one line or a placeholder left unfilled do
    // not match. The spaces count: a rule without declarations has two between its braces.
    static const QRegularExpression RULE(QStringLiteral("^([^{}]+) \\{ ([^{}]*) \\}$"));
    std::vector<ParsedRule> out;
    for (const QString& line : sheet.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = RULE.match(line);
        // ASSERT cannot be used in a function that returns a value. A bad line is reported and
        // still adds an entry, an empty one, so the rules after it keep their positions.
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        out.push_back({m.captured(1), m.captured(2)});
    }
    return out;
}

// Every area's rules, in the sheet's order of areas, counted and bounded by
// their first and last selectors.
TEST_F(StyleSheetTest, HoldsEveryAreaInItsOrder) {
    // The seven counts add up to the 818 checked below, so a new rule changes its area's number
    // and that total. A new first or last rule changes the selector here as well.
    const struct {
        const char* block;
        int rules;
        const char* first;   // the first selector of the first rule's list
        const char* last;
    } areas[] = {
        {"standard controls", 100, "QMainWindow", "QTabBar::tab:selected"},
        {"window chrome", 144, "#Empty", "QLabel#ResultTabCount[off=\"true\"]"},
        {"cards and viewers", 81, "#GroupCard", "#DriveBar::chunk"},
        {"buttons and focus rings", 111, "QPushButton#ScanBtn", "#ActionRow QPushButton#BreakdownBtn"},
        {"panel frame", 72, "QFrame#CentralRoot", "#Sidebar QScrollArea"},
        {"panel controls", 146, "#Sidebar #PanelHeadHost", "#Sidebar #KitField[focused=\"true\"]"},
        {"dialogs and kit", 164, "#ConfirmHeader", "QDialog#UnreadFiles"},
    };
    // Kept across the palettes: empty for the first, then each sheet is compared with the one
    // before it.
    std::vector<QString> selectors_before;
    for (const plx_theme::Palette& palette :
         {plx_theme::make_dark(), plx_theme::make_light(), plx_theme::make_high_contrast()}) {
        const std::vector<ParsedRule> rules = rules_of(plx_theme::build_stylesheet(palette));
        // Stops the test on a wrong total, because the indexing below relies on every area's rules
        // being there.
        ASSERT_EQ(rules.size(), 818u);
        std::size_t at = 0;
        for (std::size_t b = 0; b < std::size(areas); ++b) {
            const auto& area = areas[b];
            EXPECT_EQ(plx_theme::SHEET_BLOCKS[b].name, area.block);
            EXPECT_EQ(plx_theme::SHEET_BLOCKS[b].rules->size(), std::size_t(area.rules)) << area.block;
            // Here at is the index of the area's first rule: 0 for the standard controls, then 100
            // for the window chrome. Only the first selector of the list is compared.
            EXPECT_EQ(rules[at].selectors.section(QLatin1String(", "), 0, 0), QLatin1String(area.first)) << area.block;
            at += area.rules;
            // After the step, at - 1 is the area's last rule, 99 for the standard controls. This
            // time the whole selector list must match.
            EXPECT_EQ(rules[at - 1].selectors, QLatin1String(area.last)) << area.block;
        }
        // No theme adds or drops a rule.
        std::vector<QString> selectors;
        for (const ParsedRule& r : rules) selectors.push_back(r.selectors);
        if (!selectors_before.empty()) {
            EXPECT_EQ(selectors, selectors_before);
        }
        selectors_before = selectors;
    }
}

// Each declaration ends with ';', and every font size is written in the one
// form the text-size rescale rewrites.
TEST_F(StyleSheetTest, DeclarationsAreWholeAndFontSizesInOneForm) {
    const QString sheet = plx_theme::build_stylesheet(plx_theme::make_dark());
    static const QRegularExpression SIZE(QStringLiteral("font-size:[^;]*;"));
    int sizes = 0;
    // The search takes whatever stands between font-size: and the semicolon, so a size such as
    // 12.5px or 12pt is found here and then fails the stricter pattern.
    for (auto it = SIZE.globalMatch(sheet); it.hasNext(); ++sizes) {
        const QString d = it.next().captured();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^font-size: \\d+px;$")).match(d).hasMatch()) << d.toStdString();
    }
    EXPECT_EQ(sizes, 220);
    for (const ParsedRule& r : rules_of(sheet)) {
        if (r.declarations.isEmpty()) continue;
        EXPECT_TRUE(r.declarations.endsWith(u';')) << r.selectors.toStdString();
        // A doubled semicolon would appear where a filled-in value brings its own and the template
        // adds another.
        EXPECT_FALSE(r.declarations.contains(QLatin1String(";;"))) << r.selectors.toStdString();
    }
}

// A few whole rules, filled: tokens, sizes, capsule radii, inks over a
// colour, the panel edge and a mark.
TEST_F(StyleSheetTest, RulesAreFilledFromThePalette) {
    const QString dark = plx_theme::build_stylesheet(plx_theme::make_dark());
    const QString contrast = plx_theme::build_stylesheet(plx_theme::make_high_contrast());
    const struct {
        const QString* sheet;
        const char* line;
    } rows[] = {
        {&dark, "#Sidebar { background-color: #242423; border: none; border-radius: 24px; }"},
        {&contrast, "#Sidebar { background-color: #000000; border: 1px solid #7C7C8A; border-radius: 24px; }"},
        {&dark,
         "#FolderList QLabel#FolderDot { background-color: #8F8AB5; border-radius: 4px; min-width: 8px; "
         "max-width: 8px; min-height: 8px; max-height: 8px; }"},
        {&dark, "QLabel#ViewSegText[sel=\"true\"] { color: #0A0A0C; }"},
        {&dark, "#Footer QPushButton#Danger:focus:enabled { padding: 5px 12px; }"},
        {&dark, "QPushButton#ScanStop:pressed { background-color: #904852; color: white; }"},
        {&dark, "QComboBox QAbstractItemView { border-radius: 12px; }"},
    };
    // The added line break ties the match to the end of the rule, so nothing may follow the
    // closing brace.
    for (const auto& row : rows) EXPECT_TRUE(row.sheet->contains(QLatin1String(row.line) + u'\n')) << row.line;
    // The leading line break lets only a rule that starts with #LockChip match, not one where it
    // follows another selector.
    static const QRegularExpression LOCK_CHIP(QStringLiteral("\n#LockChip \\{ ([^}]*) \\}"));
    const QString chip = LOCK_CHIP.match(dark).captured(1);
    // The radius fits the box: 22 px and a 1 px border on both sides make 24, and half of that is
    // 12.
    for (const char* part : {"border-radius: 12px;", "min-width: 22px;", "max-height: 22px;", "color: #0A0A0C;",
                             "border: 1px solid rgba(0,0,0,0.28);"})
        EXPECT_TRUE(chip.contains(QLatin1String(part))) << part << " in " << chip.toStdString();
    static const QRegularExpression CHECKED(QStringLiteral("\nQCheckBox::indicator:checked \\{ ([^}]*) \\}"));
    // The folder before _ui and the digest are left open. The mark's ink is 0A0A0C, the same that
    // ink_over gives for this accent in the filler test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^background: #B9B4D9; border-color: #B9B4D9; image: url\\(\".*/"
                                                  "_ui/check_0A0A0C_[0-9a-f]{8}\\.svg\"\\);$"))
                    .match(CHECKED.match(dark).captured(1))
                    .hasMatch())
        << CHECKED.match(dark).captured(1).toStdString();
}

TEST(SheetTemplates, FillerFillsKnownPlaceholdersAndReportsTheRest) {
    const SheetValues values = {{QStringLiteral("accent"), QStringLiteral("#B9B4D9")},
                                {QStringLiteral("UI_DOT"), QStringLiteral("8")},
                                {QStringLiteral("chk_img"), QString()}};
    // capsule halves a size and rounds a half up: 30 gives 15, 3 gives 2, and UI_DOT, being 8,
    // gives 4. A placeholder that cannot be filled leaves nothing in the text and is reported
    // without its braces, in order of appearance. An unclosed one ends the output at its brace and
    // is reported with it.
    const struct {
        const char* in;
        const char* out;
        const char* unknown;
    } rows[] = {
        {"color: {accent};", "color: #B9B4D9;", ""},
        {"border-radius: {capsule(30)}px; x: {capsule(3)}px;", "border-radius: 15px; x: 2px;", ""},
        {"border-radius: {capsule(UI_DOT)}px;", "border-radius: 4px;", ""},
        {"color: {ink_over(accent)};", "color: #0A0A0C;", ""},
        {"background: {accent}; {chk_img}", "background: #B9B4D9; ", ""},   // an empty mark adds nothing
        {"color: {acent}; border: {capsule(UI_NONE)}px; x: {ink_over(UI_DOT)};", "color: ; border: px; x: ;",
         "acent,capsule(UI_NONE),ink_over(UI_DOT)"},
        {"color: {accent", "color: ", "{accent"},
    };
    for (const auto& row : rows) {
        // New for each row, so one row's unknown names cannot show up in the next.
        QStringList unknown;
        EXPECT_EQ(plx_theme::fill_sheet_template(row.in, values, &unknown), QLatin1String(row.out)) << row.in;
        EXPECT_EQ(unknown.join(u','), QLatin1String(row.unknown)) << row.in;
    }
}

// The build-time check of the tables, on tables of its own.
constexpr SheetRule SOUND[] = {{"A", "border-radius: {capsule(UI_DOT)}px; color: {ink_over(lock)}; {chk_img}"},
                               {"B, C:hover", "color: white; font-size: 12px;"}};
// The first rule is sound and the second is not, so the check must answer 1, the index of the bad
// rule, and not merely that there is one.
constexpr SheetRule UNKNOWN_NAME[] = {{"A", "color: {text};"}, {"B", "color: {txet};"}};
constexpr SheetRule UNCLOSED[] = {{"A", "color: {text;"}};
// Declarations must end with a semicolon. SOUND shows the exception: its closing {chk_img} passes
// without one.
constexpr SheetRule NO_SEMICOLON[] = {{"A", "color: {text}"}};
constexpr SheetRule BRACE_IN_SELECTOR[] = {{"A {", "color: red;"}};
// Sizes and colours are not interchangeable: ink_over needs a colour and capsule a number or a
// size name. Either mistake alone would give 0, so the last assertion tries each by itself.
constexpr SheetRule SIZE_NAME_AS_COLOUR[] = {{"A", "color: {ink_over(UI_CTL)}; r: {capsule(accent)}px;"}};
// The answer is -1 when every rule passes. These run in the compiler, so a wrong answer stops the
// build.
static_assert(detail::first_unknown_placeholder(SOUND) == -1);
static_assert(detail::first_unknown_placeholder(UNKNOWN_NAME) == 1);
static_assert(detail::first_unknown_placeholder(UNCLOSED) == 0);
static_assert(detail::first_unknown_placeholder(NO_SEMICOLON) == 0);
static_assert(detail::first_unknown_placeholder(BRACE_IN_SELECTOR) == 0);
static_assert(detail::first_unknown_placeholder(SIZE_NAME_AS_COLOUR) == 0);
static_assert(!detail::is_known_placeholder("ink_over(UI_CTL)") && !detail::is_known_placeholder("capsule(accent)"));

// Sizes from 10 to 13 px are multiplied by text_px / 12, rounded with halves to even, and kept at
// 9 or more. At 13, 11 px becomes 11.92 and so 12. Sizes outside that band stay, even where a
// scaled one overtakes them: at 18, 13 px becomes 20 while 14 px remains 14.
TEST(SheetRescale, SizesInTheBandScaleHalvesToEvenOthersStay) {
    const struct {
        int text_px;
        int sizes[8];   // 8, 9, 10, 11, 12, 13, 14, 15 px become
    } rows[] = {
        {12, {8, 9, 10, 11, 12, 13, 14, 15}}, {13, {8, 9, 11, 12, 13, 14, 14, 15}},
        {14, {8, 9, 12, 13, 14, 15, 14, 15}}, {15, {8, 9, 12, 14, 15, 16, 14, 15}},   // 10 × 1.25 = 12.5 goes to 12
        {18, {8, 9, 15, 16, 18, 20, 14, 15}},                                         // 16.5 to 16, 19.5 to 20
        {10, {8, 9, 9, 9, 10, 11, 14, 15}},   // 8.33 and 9.17 stop at the 9 px floor
        {6, {8, 9, 9, 9, 9, 9, 14, 15}},
    };
    QString sheet;
    // The original size is also in the selector, which the rescale must leave alone, so #A10 still
    // names the rule that began at 10 px.
    for (int px = 8; px <= 15; ++px) sheet += QStringLiteral("#A%1 { color: red; font-size: %1px; }\n").arg(px);
    for (const auto& row : rows) {
        QString expected;
        for (int i = 0; i < 8; ++i)
            expected += QStringLiteral("#A%1 { color: red; font-size: %2px; }\n").arg(8 + i).arg(row.sizes[i]);
        EXPECT_EQ(plx_theme::rescale_sheet_fonts(sheet, row.text_px), expected) << row.text_px;
    }
    // Only the exact declaration form is rewritten (white space after the
    // colon allowed); other numbers stay.
    EXPECT_EQ(
        plx_theme::rescale_sheet_fonts(QStringLiteral("a { font-size:11px; padding: 11px; font-size: 11pt; }"), 15),
        QStringLiteral("a { font-size: 14px; padding: 11px; font-size: 11pt; }"));
}

TEST_F(StyleSheetTest, WholeSheetAtTheLargestTextSize) {
    // At 15 the factor is 1.25: 11 px gives 13.75 and so 14, 10 px gives 12.5 and so 12.
    const QString sheet = plx_theme::rescale_sheet_fonts(plx_theme::build_stylesheet(plx_theme::make_dark()), 15);
    const struct {
        const char* rule_start;
        const char* size;
    } rows[] = {{"#DialogTitle { ", "font-size: 15px;"},   // outside the band: kept
                {"#NumKey { ", "font-size: 9px;"},
                {"QToolTip { ", "font-size: 14px;"},   // 11 px grows
                {"#Eyebrow { ", "font-size: 12px;"},   // 10 px grows, half to even
                {"#SummaryLabel { ", "font-size: 16px;"}};
    for (const auto& row : rows) {
        // The line break in front makes the rule start its line, so a longer selector that merely
        // ends in #Eyebrow is passed over. The index found is that of the line break.
        const qsizetype at = sheet.indexOf(u'\n' + QLatin1String(row.rule_start));
        ASSERT_GE(at, 0) << row.rule_start;
        // Takes the one line without its line breaks: with at 100 and the next break at 140, the
        // 39 characters from 101 on. A size in a neighbouring rule therefore cannot satisfy the
        // check.
        const QString rule = sheet.mid(at + 1, sheet.indexOf(u'\n', at + 1) - at - 1);
        EXPECT_TRUE(rule.contains(QLatin1String(row.size))) << rule.toStdString();
    }
}

}  // namespace
