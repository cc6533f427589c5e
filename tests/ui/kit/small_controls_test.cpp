/*
 * Checks small painted controls through their state, their child labels and the pixels they draw.
 * Animated parts are run with MotionScope(false) and moved by setCurrentTime, so no test waits for
 * real time; MotionScope(true) stands for reduced motion, where the final state must be there at
 * once. Pixel checks place the widget on a black Ground, which makes the result of translucent
 * paint easy to calculate. Layout checks read which number cells remain after the column has
 * dropped those that do not fit.
 */
#include "kit_events.h"
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/small_controls.h"
#include "ui/theme/colours.h"
#include "ui/theme/motion.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace plx_ui;
using plx_test::MotionScope;
using plx_test::near;
using plx_theme::Token;

namespace {


// A ground of a known colour under the widget, so that translucent paint
// can be read back.
struct Ground {
    QWidget window;
    // The layout makes the child a child of window, which then deletes it, so the widget passed in
    // must be allocated with new and not be owned elsewhere.
    explicit Ground(QWidget* child, QColor colour = Qt::black) {
        QPalette p = window.palette();
        p.setColor(QPalette::Window, colour);
        window.setPalette(p);
        window.setAutoFillBackground(true);
        auto* box = new QVBoxLayout(&window);
        box->setContentsMargins(10, 10, 10, 10);
        box->addWidget(child);
        window.show();
    }
};

// Coordinates are the widget's own. grab() renders the widget on the spot, so a state change can
// be read without running the event loop first.
QColor pixel(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }

// Black adds nothing to the mix, so each channel is just scaled: a red of 200 at 0.45 gives 90.
QColor over_black(const QColor& c, double alpha) {
    return QColor(qRound(c.red() * alpha), qRound(c.green() * alpha), qRound(c.blue() * alpha));
}

}  // namespace

TEST(BlendQColor, RoundsHalvesToEvenClampsAndIsOpaque) {
    struct Row {
        const char* a;
        const char* b;
        double t;
        const char* want;
    };
    const Row rows[] = {
        {"#000000", "#FFFFFF", 0.5, "#808080"},   // 127.5 -> 128
        {"#000000", "#050505", 0.5, "#020202"},   // 2.5 -> 2
        {"#000000", "#030303", 0.5, "#020202"},   // 1.5 -> 2
        {"#102030", "#203040", -3.0, "#102030"},
        {"#102030", "#203040", 7.0, "#203040"},
        {"#FF0000", "#0000FF", 0.25, "#BF0040"},   // 191.25, 63.75
    };
    // A factor outside 0 to 1 gives the nearer end colour: -3.0 gives a and 7.0 gives b. At 0.25
    // from red to blue, 191.25 rounds to BF and 63.75 to 40.
    for (const Row& r : rows) {
        const QColor got = _blend_qcolor(QColor(r.a), QColor(r.b), r.t);
        EXPECT_EQ(got.name().toUpper(), QString(r.want)) << r.a << " " << r.b << " " << r.t;
    }
    QColor clear(Qt::red);
    clear.setAlpha(0);
    // At 0.0 the result is wholly the first colour, whose alpha is 0, yet it comes out opaque:
    // alpha is not blended.
    EXPECT_EQ(_blend_qcolor(clear, QColor(0, 0, 255, 10), 0.0).alpha(), 255);
}

TEST(ToggleSwitch, SlidesOnAProgrammaticCheckAndReversesFromWhereTheKnobStands) {
    MotionScope motion(false);
    ToggleSwitch sw;
    EXPECT_EQ(sw.size(), QSize(30, 17));
    EXPECT_TRUE(sw.isCheckable());
    EXPECT_EQ(sw.knob_pos(), 0.0);
    sw.setChecked(true);   // before it is shown
    // The animation is used through this pointer from here on, so a missing one must end the test.
    ASSERT_NE(sw.slide(), nullptr);
    EXPECT_EQ(sw.slide()->duration(), 140);
    EXPECT_EQ(sw.knob_pos(), 0.0);
    // Moves the animation to 40 of its 140 ms by hand, which leaves the knob somewhere between the
    // ends whatever the easing.
    sw.slide()->setCurrentTime(40);
    const double mid = sw.knob_pos();
    EXPECT_GT(mid, 0.0);
    EXPECT_LT(mid, 1.0);

    QPropertyAnimation* first = sw.slide();
    sw.setChecked(false);   // within the 140 ms
    EXPECT_EQ(sw.slide(), first);   // one animation, reused
    EXPECT_EQ(sw.slide()->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(sw.knob_pos(), mid);   // no jump back
    // The time now counts from the reversal, so 20 ms in the knob is already on its way back from
    // mid.
    sw.slide()->setCurrentTime(20);
    EXPECT_LT(sw.knob_pos(), mid);
    sw.slide()->setCurrentTime(140);
    EXPECT_EQ(sw.knob_pos(), 0.0);   // where it started
}

TEST(ToggleSwitch, JumpsUnderReduceMotionAndAClickToggles) {
    MotionScope motion(true);
    ToggleSwitch sw;
    sw.setChecked(true);
    EXPECT_EQ(sw.knob_pos(), 1.0);
    // With reduced motion the animation is not even created, so callers of slide() must expect
    // null.
    EXPECT_EQ(sw.slide(), nullptr);
    plx_test::click(&sw);
    EXPECT_FALSE(sw.isChecked());
    EXPECT_EQ(sw.knob_pos(), 0.0);
}

TEST(ToggleSwitch, PaintsTrackKnobDisabledAndFocusRing) {
    MotionScope motion(true);
    // Allocated with new because Ground's window takes it over.
    auto* sw = new ToggleSwitch;
    Ground ground(sw);
    const QColor off_track(_pal(Token::elevated));
    const QColor accent(_pal(Token::accent));
    // Off: the track at (22, 8), right of the knob; the knob at (7, 8).
    EXPECT_TRUE(near(pixel(sw, 22, 8), off_track));
    EXPECT_TRUE(near(pixel(sw, 7, 8), QColor(_pal(Token::text_dim))));
    sw->setChecked(true);
    EXPECT_TRUE(near(pixel(sw, 7, 8), accent));   // the knob has moved right
    // The spot that showed bare track before is now under the knob, painted in the ink colour that
    // goes over the accent.
    EXPECT_TRUE(near(pixel(sw, 22, 8), QColor(plx_theme::ink_over(accent.name()))));

    sw->setEnabled(false);
    // A disabled switch is painted at 0.45 opacity; over black that is the accent with each
    // channel scaled by 0.45.
    EXPECT_TRUE(near(pixel(sw, 7, 8), over_black(accent, 0.45)));
    // A disabled widget cannot take focus, so it is enabled again before the ring is checked.
    sw->setEnabled(true);

    // The focus ring runs along row 1, inside the edge.
    const QColor before = pixel(sw, 15, 1);
    // Plain track before the focus arrives, so the different colour afterwards can only come from
    // the ring.
    EXPECT_TRUE(near(before, accent));
    QApplication::setActiveWindow(&ground.window);
    sw->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(sw->hasFocus());
    EXPECT_TRUE(near(pixel(sw, 15, 1), QColor(plx_theme::ink_over(accent.name()))));
}

TEST(PhaseSteps, StatesAndBadges) {
    PhaseSteps steps({"wiz_choose_folder", "what_to_keep", "wiz_review"});
    ASSERT_EQ(steps.steps().size(), 3u);
    EXPECT_EQ(steps.steps()[0].text->text(), "Choose a folder");
    // Lines stand between steps, so three steps have two.
    EXPECT_EQ(steps.findChildren<QWidget*>("StepLine").size(), 2);
    struct Row {
        int phase;
        QStringList badges;
        QStringList states;
    };
    // Steps before the phase are done and show a tick, the phase itself is on and keeps its
    // number, later ones are plain; -1 comes before the first step. Going from 2 back to 0 shows
    // that ticks turn into numbers again.
    const Row rows[] = {
        {-1, {"1", "2", "3"}, {"", "", ""}},
        {1, {"✓", "2", "3"}, {"done", "on", ""}},
        {2, {"✓", "✓", "3"}, {"done", "done", "on"}},
        {0, {"1", "2", "3"}, {"on", "", ""}},
    };
    for (const Row& r : rows) {
        steps.set_phase(r.phase);
        for (int i = 0; i < 3; ++i) {
            const PhaseSteps::Step& s = steps.steps()[static_cast<std::size_t>(i)];
            EXPECT_EQ(s.badge->text(), r.badges[i]) << r.phase << " " << i;
            EXPECT_EQ(s.badge->property("step").toString(), r.states[i]) << r.phase << " " << i;
            EXPECT_EQ(s.text->property("step").toString(), r.states[i]) << r.phase << " " << i;
        }
    }
}

namespace {

// Lists the keys of the cells left showing, in column order. It asks isHidden() because the
// columns tested with it are never put on screen, where isVisible() would be false for each cell.
QString shown_keys(const NumberColumn& col) {
    QStringList keys;
    for (int i = 0; i < NumberColumn::NUM_CELLS; ++i)
        if (!col.cell(i)->isHidden()) keys << col.cell(i)->key_label()->text();
    return keys.join(u',');
}

}  // namespace

TEST(NumberColumn, ShowsFourCellsPadsKindsAndDropsInOrder) {
    MotionScope motion(true);
    NumberColumn col;
    // Six entries for four cells: the surplus is cut from the end. The third member is the kind,
    // empty when left out.
    const std::vector<NumberCellText> six = {{"a", "1"}, {"b", "2", "n"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}};
    col.show_cells(six);
    EXPECT_EQ(shown_keys(col), "a,b,c,d");
    EXPECT_EQ(col.cell(0)->value_label()->property("kind").toString(), "");
    EXPECT_EQ(col.cell(1)->value_label()->property("kind").toString(), "n");
    EXPECT_EQ(col.cell(0)->key_label()->font().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(col.cell(0)->key_label()->text(), "a");   // capitals through the font only

    // Wide values that cannot all fit: plain first, then "n", then "d"; "a" stays.
    const QString wide(30, u'8');
    // Listed in the reverse of the drop order, so cutting from either end would not give the same
    // result: p1 goes first, then n1, then d1.
    const std::vector<NumberCellText> cells = {
        {"d1", wide, "d"}, {"n1", wide, "n"}, {"p1", wide, ""}, {"a1", wide, "a"}};
    col.show_cells(cells);
    EXPECT_EQ(shown_keys(col), "a1");   // even the payoff alone may not fit; it stays
    col.show_cells({{"d1", wide, "d"}, {"n1", wide, "n"}, {"p1", wide, ""}});
    EXPECT_EQ(shown_keys(col), "d1");   // the last shown cell is never hidden
    col.show_cells({{"a1", wide, "a"}, {"a2", wide, "a"}});
    EXPECT_EQ(shown_keys(col), "a1,a2");   // payoffs are never dropped
    col.show_cells({{"x", "1"}, {"y", "2", "n"}});
    EXPECT_EQ(shown_keys(col), "x,y");     // what fits is kept
}

TEST(NumberColumn, DropsOnlyUntilTheRestFits) {
    MotionScope motion(true);
    NumberColumn col;
    // Measures a real cell with the same value text, so the test holds for whatever font the
    // platform supplies.
    NumberCell probe;
    probe.fill("k", "8888888888");
    const int cell_w = probe.sizeHint().width();
    // Room for exactly two such cells.
    col.setFixedWidth(2 * cell_w + NumberColumn::NUM_GAP);
    // Four equally wide values in room for two: the plain p and q go first, and then n and d fit,
    // so dropping stops before their kinds are touched.
    col.show_cells({{"p", "8888888888"}, {"n", "8888888888", "n"}, {"d", "8888888888", "d"}, {"q", "8888888888"}});
    EXPECT_EQ(shown_keys(col), "n,d");
}

TEST(NumberColumn, WidthFollowsTheFont) {
    NumberColumn col;
    // The width is 15.6 line heights, rounded: a line height of 20 gives 312.
    EXPECT_EQ(col.width(), qRound(col.fontMetrics().height() * 15.6));
    QFont big = col.font();
    big.setPointSize(big.pointSize() * 2);
    col.setFont(big);
    // Setting a font must work out the width again, not only the first construction.
    EXPECT_EQ(col.width(), qRound(QFontMetrics(big).height() * 15.6));
}

TEST(NumberColumn, RailHidesEmptyTextsAndFadesOnlyOnAPageChange) {
    MotionScope motion(false);
    QWidget host;
    auto* col = new NumberColumn(&host);
    col->show_rail("1,204 files");
    // Page 1 is the rail and page 0 the number cells. Texts that are not given count as empty, so
    // their labels are hidden.
    EXPECT_EQ(col->currentIndex(), 1);
    EXPECT_FALSE(col->rail_label(0)->isHidden());
    EXPECT_TRUE(col->rail_label(1)->isHidden());
    EXPECT_TRUE(col->rail_label(2)->isHidden());
    QWidget* rail = col->currentWidget();
    ASSERT_NE(rail->graphicsEffect(), nullptr);   // fading in
    auto* fade = rail->findChild<QPropertyAnimation*>();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 200);
    // Jumps to the end of the 200 ms, where the opacity effect must be taken off the page again.
    fade->setCurrentTime(200);
    EXPECT_EQ(rail->graphicsEffect(), nullptr);   // ends without an effect

    col->show_rail("2,000 files", "3 folders");
    EXPECT_EQ(rail->graphicsEffect(), nullptr);   // same page: no fade
    EXPECT_FALSE(col->rail_label(1)->isHidden());
    {
        // Reduced motion for this block only: the page changes, which would otherwise start a
        // fade.
        MotionScope still(true);
        col->show_cells({{"k", "v"}});
        EXPECT_EQ(col->currentIndex(), 0);
        EXPECT_EQ(col->currentWidget()->graphicsEffect(), nullptr);
    }
}

TEST(PhaseTicks, TooltipAndTickStates) {
    PhaseTicks ticks({"step_walk", "step_hash", "step_group", "step_verify"});
    EXPECT_EQ(ticks.toolTip(), "Find › Read › Match › Double-check");
    ASSERT_EQ(ticks.ticks().size(), 4u);
    EXPECT_EQ(ticks.ticks()[0]->size(), QSize(18, 3));
    const auto states = [&] {
        QStringList out;
        for (QWidget* t : ticks.ticks()) out << t->property("tick").toString();
        return out;
    };
    EXPECT_EQ(states(), QStringList({"", "", "", ""}));
    // Ticks before the phase are "on" and the phase itself is "now". Phase 4 is one past the last
    // tick, so nothing is "now" and all four are "on".
    ticks.set_phase(2);
    EXPECT_EQ(states(), QStringList({"on", "on", "now", ""}));
    ticks.set_phase(4);
    EXPECT_EQ(states(), QStringList({"on", "on", "on", "on"}));
}

namespace {

// Counts the paint events a widget receives. The filter returns false, so the events still reach
// the widget and it paints as usual.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(SigMeter, ClampsLightsBarsAndRepaintsOnlyOnAChange) {
    // The count is cut and not rounded, so 2.9 lights two bars. NaN and 1e300 are here because
    // casting them straight to int is undefined in C++; they must be caught while still a double.
    const std::pair<double, int> rows[] = {{7, 3}, {-1, 0}, {2.9, 2}, {1, 1}, {3, 3}, {std::nan(""), 0}, {1e300, 3}, {0, 0}};
    SigMeter m;
    EXPECT_EQ(m.size(), QSize(13, 9));
    for (const auto& [n, want] : rows) EXPECT_EQ(m.set_bars(n)->bars(), want) << n;

    auto* meter = new SigMeter;
    Ground ground(meter);
    meter->set_bars(2);
    const QColor accent(_pal(Token::accent));
    // Bar 0 at x 1, bar 1 at x 6 lit; bar 2 at x 11 dim; all at the bottom row.
    EXPECT_TRUE(near(pixel(meter, 1, 7), accent));
    EXPECT_TRUE(near(pixel(meter, 6, 7), accent));
    EXPECT_TRUE(near(pixel(meter, 11, 7), over_black(QColor(_pal(Token::border)), 0.4)));
    EXPECT_TRUE(near(pixel(meter, 1, 2), Qt::black));   // above the shortest bar
    // The second argument changes the lit colour from the accent to the delete colour.
    meter->set_bars(1, true);
    EXPECT_TRUE(near(pixel(meter, 1, 7), QColor(_pal(Token::delete_))));

    PaintCounter counter;
    // Delivers repaints still pending from the calls above before the counter is installed, so
    // that they are not counted.
    QApplication::processEvents();
    meter->installEventFilter(&counter);
    // One bar becomes three, which is one change; the second call repeats it and must add no
    // paint.
    meter->set_bars(3, true);
    meter->set_bars(3, true);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    // 3.5 clamps to the three bars already lit. It gets its own round of events, so a needless
    // repaint would raise the count to 2.
    meter->set_bars(3.5, true);   // still three bars
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}
