/*
 * Checks the PanelTabs strip through its real geometry: where the spans lie, how the pill moves,
 * and which index each call, key or press ends on. MotionScope fixes at the start of a test
 * whether the pill may slide, and most geometry checks use a width of 206, where four tabs get
 * round numbers. The ResultTabsFit tests need no widget: they feed plain numbers to the functions
 * that choose tab widths, count texts, tips and the runs of the bottom line.
 */
#include "kit_events.h"
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/panel_tabs.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::MotionScope;

namespace {

// Four names go with the width 206 used below: less an inset of 3 on either side it leaves 200, so
// 50 for each tab.
const QStringList FOUR = {QStringLiteral("Result"), QStringLiteral("Filter"), QStringLiteral("Choices"),
                          QStringLiteral("Toolbox")};

// Runs `act` and returns the indexes sent meanwhile, in order. The lambda writes to the local
// `said`, so the connection has to end before the function returns; a later signal would write to
// a vector that is gone.
std::vector<int> said_by(PanelTabs& tabs, const std::function<void()>& act) {
    std::vector<int> said;
    auto c = QObject::connect(&tabs, &PanelTabs::changed, [&](int i) { said.push_back(i); });
    act();
    QObject::disconnect(c);
    return said;
}

// Shown, so that resizes reach the strip.
void show_at(PanelTabs& tabs, int width) {
    tabs.resize(width, PanelTabs::H);
    tabs.show();
}

// A null slide() counts as standing still, so this can be asked before any slide has been made.
bool sliding(const PanelTabs& tabs) {
    return tabs.slide() && tabs.slide()->state() == QAbstractAnimation::Running;
}

}  // namespace

// A span is a left edge and a width. The edges are rounded, not the widths, which is why
// neighbours always meet: for 3 tabs at 100 the inner 94 px are cut at 31 and 63, giving widths of
// 31, 32 and 31. Where the insets leave nothing, widths stop at 0 instead of going negative.
TEST(PanelTabs, SpansShareTheInnerWidthWithoutGaps) {
    struct Case {
        int n, width;
        std::vector<std::pair<int, int>> spans;
    };
    const Case cases[] = {
        {4, 206, {{3, 50}, {53, 50}, {103, 50}, {153, 50}}},
        {3, 100, {{3, 31}, {34, 32}, {66, 31}}},   // 31.33 and 62.67 rounded
        {2, 5, {{3, 0}, {3, 0}}},                  // narrower than the insets
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < c.n; ++i) got.push_back(PanelTabs::span_of(i, c.n, c.width));
        EXPECT_EQ(got, c.spans) << c.n << " at " << c.width;
    }

    // The pill is placed in the strip, so its x includes the inset of 3. The labels are placed in
    // their own row, so the third starts at 100 where its span starts at 103. The height of 24 is
    // 30 less both insets.
    PanelTabs tabs(FOUR);
    show_at(tabs, 206);
    EXPECT_EQ(tabs.height(), 30);
    EXPECT_EQ(tabs.pill()->geometry(), QRect(3, 3, 50, 24));
    EXPECT_EQ(tabs.tab_labels()[2]->geometry(), QRect(100, 0, 50, 24));
    EXPECT_EQ(tabs.pill_labels()[2]->geometry(), tabs.tab_labels()[2]->geometry());
}

// With MotionScope(true) the pill is at its goal as soon as set_index returns, so its geometry can
// be read without waiting.
TEST(PanelTabs, IndexesClampAndJumpWhenNotAnimated) {
    MotionScope still(true);
    PanelTabs tabs(FOUR);
    show_at(tabs, 206);
    // The signal carries the index after clamping: 7 is asked for, 3 is said.
    EXPECT_EQ(said_by(tabs, [&] { tabs.set_index(7); }), std::vector<int>{3});
    EXPECT_EQ(tabs.index(), 3);
    EXPECT_FALSE(sliding(tabs));
    EXPECT_EQ(tabs.pill()->geometry(), QRect(153, 3, 50, 24));
    // The copy under the pill sits exactly over the names beneath it.
    EXPECT_EQ(tabs.copy_row()->x(), PanelTabs::PAD - tabs.pill()->x());
    EXPECT_EQ(said_by(tabs, [&] { tabs.set_index(-2, true, true); }), std::vector<int>{0});
    // The second argument turns the signal off; the pill still moves.
    EXPECT_TRUE(said_by(tabs, [&] { tabs.set_index(1, false); }).empty());
    EXPECT_EQ(tabs.pill()->x(), 53);

    // With no tabs there is no last index to clamp to, so the index stays 0.
    PanelTabs none({});
    none.set_index(2);
    EXPECT_EQ(none.index(), 0);
    EXPECT_EQ(none.natural_width(), 0);
}

// A slide needs all of three things: motion allowed, an animated call and a pill that has
// somewhere to go. The first two steps each leave one out, and the third has them all.
TEST(PanelTabs, SlidesOnlyWhenMovedWithMotionAndAnimate) {
    MotionScope moving(false);
    PanelTabs tabs(FOUR);
    show_at(tabs, 206);

    tabs.set_index(0);   // unchanged: a jump, but still said
    EXPECT_FALSE(sliding(tabs));
    tabs.set_index(2, true, false);
    EXPECT_FALSE(sliding(tabs));
    EXPECT_EQ(tabs.pill()->x(), 103);

    // The signal is sent by set_index itself, not at the end of the slide: the slide is still
    // running on the next line.
    EXPECT_EQ(said_by(tabs, [&] { tabs.set_index(0); }), std::vector<int>{0});
    ASSERT_TRUE(sliding(tabs));
    QPropertyAnimation* slide = tabs.slide();
    EXPECT_EQ(slide->duration(), PanelTabs::MS);
    EXPECT_EQ(slide->startValue().toRect().x(), 103);
    EXPECT_EQ(slide->endValue().toRect(), QRect(3, 3, 50, 24));
    // Setting the time by hand moves the pill at once, so the test needs neither an event loop nor
    // a real wait.
    slide->setCurrentTime(PanelTabs::MS / 2);
    EXPECT_EQ(tabs.copy_row()->x(), PanelTabs::PAD - tabs.pill()->x());
    // A new slide starts where the pill stands, with the same animation.
    const int midway = tabs.pill()->x();
    tabs.set_index(3);
    EXPECT_EQ(tabs.slide(), slide);
    EXPECT_EQ(slide->startValue().toRect().x(), midway);
    slide->setCurrentTime(PanelTabs::MS);
    EXPECT_EQ(tabs.pill()->x(), 153);
    // The copied names sit inside the pill, so their row moves against it. With the pill at 153
    // the row is at -150, which puts it at 3 in the strip, just where the row beneath starts.
    EXPECT_EQ(tabs.copy_row()->x(), PanelTabs::PAD - 153);
}

TEST(PanelTabs, KeysWrapAndPressesPickTheSpan) {
    MotionScope still(true);
    PanelTabs tabs(FOUR);
    show_at(tabs, 206);
    struct Step {
        int key;
        int index;
    };
    // Each step starts from the index the last one left, so the order matters: Left wraps from 0
    // to 3, and Right wraps back to 0. A key the strip has no use for leaves the index alone.
    const Step steps[] = {{Qt::Key_Left, 3}, {Qt::Key_Right, 0}, {Qt::Key_Down, 1}, {Qt::Key_Up, 0},
                          {Qt::Key_End, 3},  {Qt::Key_Home, 0},  {Qt::Key_A, 0}};
    for (const Step& s : steps) {
        plx_test::press_key(&tabs, s.key);
        EXPECT_EQ(tabs.index(), s.index) << s.key;
    }
    // The spans start at 3, 53, 103 and 153, so 152 is the last pixel of the third. Both 204 and 1
    // lie in an inset, outside every span, and pick the last tab; the press at 3 comes between
    // them so that the last one has to move the selection from 0.
    const std::pair<int, int> presses[] = {{60, 1}, {152, 2}, {204, 3}, {3, 0}, {1, 3}};
    for (const auto& [x, index] : presses) {
        // The press alone picks the tab; no release is sent.
        const auto said = said_by(tabs, [&] {
            plx_test::send_mouse(&tabs, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(x, 10));
        });
        EXPECT_EQ(said, std::vector<int>{index}) << "press at " << x;
    }
}

TEST(PanelTabs, NamesFitWholeAtTheNaturalWidthAndAreCutBelowIt) {
    PanelTabs tabs(FOUR);
    // A sheet font for the names, as the application's gives them: measured
    // before the strip is first shown.
    tabs.setStyleSheet(QStringLiteral("QLabel { font-size: 24px; font-weight: 600; }"));
    show_at(tabs, tabs.natural_width());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs.tab_labels()[i]->text(), FOUR[i]);
        EXPECT_EQ(tabs.pill_labels()[i]->text(), FOUR[i]);
    }
    // At half the width the labels' own text is replaced by a cut one ending in an ellipsis, so
    // text() no longer gives the whole name.
    tabs.resize(tabs.natural_width() / 2, PanelTabs::H);
    EXPECT_TRUE(tabs.tab_labels()[3]->text().endsWith(QChar(0x2026)));
}

TEST(ResultTabsFit, DropsCountsThenScalesDownToTheMinimum) {
    // Natural widths: the word plus twice the margin, plus 30 with a count.
    const std::vector<int> words = {70, 80, 40, 60, 40};
    // One entry for each time the measure is called, so that the cases can also check how often
    // the tabs are measured.
    std::vector<std::pair<int, bool>> asked;
    const ResultTabMeasure measure = [&](int pad, bool counts) {
        asked.emplace_back(pad, counts);
        std::vector<int> out;
        for (int w : words) out.push_back(w + 2 * pad + (counts ? 30 : 0));
        return out;
    };
    struct Case {
        int room;
        std::vector<int> widths;
        int pad;
        bool counts;
        std::size_t passes;
    };
    // At margin 14 with counts the first word takes 70 + 28 + 30 = 128; at margin 9 without, 70 +
    // 18 = 88. The tight widths sum to 380, so 388 with the gaps is the last room that needs no
    // scaling. Scaling works on the second measurement and asks for no third. Lifting tabs to 44
    // can push the sum past the goal: the last case adds up to 239, not 220.
    const Case cases[] = {
        {0, {128, 138, 98, 118, 98}, 14, true, 1},      // no room yet: natural, counts shown
        {588, {128, 138, 98, 118, 98}, 14, true, 1},    // 580 and four gaps fit exactly
        {587, {88, 98, 58, 78, 58}, 9, false, 2},       // counts go, margins tighten
        {388, {88, 98, 58, 78, 58}, 9, false, 2},
        {300, {67, 75, 44, 59, 44}, 9, false, 2},       // scaled by 292 / 380, cut; 58 would be 44.6
        {100, {50, 56, 44, 45, 44}, 9, false, 2},       // no room for 5 × 44: scaled to 220, none below 44
    };
    for (const Case& c : cases) {
        asked.clear();
        const ResultTabsFit fit = fit_result_tabs(c.room, measure);
        EXPECT_EQ(fit.widths, c.widths) << "room " << c.room;
        EXPECT_EQ(fit.pad, c.pad) << "room " << c.room;
        EXPECT_EQ(fit.counts_shown, c.counts) << "room " << c.room;
        EXPECT_EQ(asked.size(), c.passes) << "room " << c.room;
    }
}

// A run names its first and last pixel, both included, so a width of 600 ends at 599. The tab's
// own pair ends one past its last pixel: (100, 180) leaves 100 to 179 open. A run with no pixels
// is left out, as for a tab that starts at 0.
TEST(ResultTabsFit, CountsAndTipsAreGroupedAndTheLineStopsAtTheSelectedTab) {
    EXPECT_EQ(result_tab_count(0), QString());
    EXPECT_EQ(result_tab_count(12345), QStringLiteral("12,345"));
    EXPECT_EQ(result_tab_tip(QStringLiteral("Confirmed"), 12345), QStringLiteral("Confirmed  12,345"));
    EXPECT_EQ(result_tab_tip(QStringLiteral("Needs a look"), 0), QStringLiteral("Needs a look"));

    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(result_tabs_line(600, std::nullopt), (Runs{{0, 599}}));
    EXPECT_EQ(result_tabs_line(600, std::make_pair(100, 180)), (Runs{{0, 99}, {180, 599}}));
    EXPECT_EQ(result_tabs_line(600, std::make_pair(0, 90)), (Runs{{90, 599}}));
    EXPECT_EQ(result_tabs_line(0, std::nullopt), Runs{});
}
