/*
 * Checks a wrapping layout, a choice of minutes, a progress bar that eases and pulses, and two
 * scroll areas with their own wheel handling. Layout positions are worked out from fixed block
 * sizes. The progress bar reads its time from a FakeClock, so a test moves the clock and then
 * ticks or queries the bar. Wheel turns are sent straight to a viewport, and the glide they start
 * is moved on with setCurrentTime. MotionScope switches reduced motion, under which easing,
 * pulsing and gliding give way to immediate changes.
 */
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/glide_scroll.h"
#include "ui/theme/colours.h"
#include "ui/theme/motion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace plx_ui;
using plx_test::MotionScope;
using plx_test::near;
using plx_theme::Token;

namespace {


QWidget* block(QWidget* parent, int w, int h) {
    auto* b = new QWidget(parent);
    b->setFixedSize(w, h);
    return b;
}

}  // namespace

TEST(FlowLayout, RowsJustifiedGapAndWideItems) {
    struct Row {
        int width;
        bool justify;
        std::vector<QSize> items;
        std::vector<QPoint> at;
        int height;
    };
    // In the last case the rows are 20, 25 and 20 high, so they start at 0, 20 + 12 = 32 and 32 +
    // 25 + 12 = 69, and end at 89. Justifying widens the gaps across, not down: the second row in
    // that case still starts at 20 + 12 = 32.
    const Row rows[] = {
        // 40 + 12 + 40 = 92 fits in 100, the third wraps; rows of 30 and 20 high.
        {100, false, {{40, 30}, {40, 20}, {40, 20}}, {{0, 0}, {52, 0}, {0, 42}}, 30 + 12 + 20},
        // Justified: the first row's 8 pixels of slack widen its one gap to 20, on every row.
        {100, true, {{40, 20}, {40, 20}, {40, 20}, {40, 20}}, {{0, 0}, {60, 0}, {0, 32}, {60, 32}}, 52},
        // One row: the gap stays.
        {200, true, {{40, 20}, {40, 20}, {40, 20}}, {{0, 0}, {52, 0}, {104, 0}}, 20},
        // Wider than the layout: a row of its own, overflowing it.
        {100, false, {{30, 20}, {150, 25}, {30, 20}}, {{0, 0}, {0, 32}, {0, 69}}, 89},
    };
    for (const Row& r : rows) {
        QWidget host;
        auto* flow = new FlowLayout(&host, 12, r.justify);
        std::vector<QWidget*> blocks;
        for (QSize s : r.items) {
            blocks.push_back(block(&host, s.width(), s.height()));
            flow->addWidget(blocks.back());
        }
        EXPECT_EQ(flow->heightForWidth(r.width), r.height) << r.width << " " << r.justify;
        flow->setGeometry(QRect(0, 0, r.width, 400));
        for (std::size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(blocks[i]->pos(), r.at[i]) << "item " << i << " at width " << r.width << " " << r.justify;
    }
}

TEST(FlowLayout, MarginsHiddenItemsSizesAndOwnership) {
    QWidget host;
    auto* flow = new FlowLayout(&host, 6);
    EXPECT_EQ(flow->contentsMargins(), QMargins());
    EXPECT_EQ(flow->heightForWidth(100), 0);
    flow->setContentsMargins(5, 7, 5, 9);
    EXPECT_EQ(flow->heightForWidth(100), 16);   // no visible item: the margins
    QWidget* a = block(&host, 40, 20);
    QWidget* b = block(&host, 30, 50);
    QWidget* hidden = block(&host, 500, 500);
    // The host is never shown, so no block is visible; the explicit hide() is what makes the
    // layout skip this one.
    hidden->hide();
    flow->addWidget(a);
    flow->addWidget(hidden);
    flow->addWidget(b);
    EXPECT_EQ(flow->heightForWidth(100), 7 + 50 + 9);   // one row; the hidden item takes no room
    EXPECT_EQ(flow->minimumSize(), QSize(40 + 10, 50 + 16));   // a hidden widget's item asks for nothing
    EXPECT_EQ(flow->sizeHint(), flow->minimumSize());
    EXPECT_EQ(flow->expandingDirections(), Qt::Orientations());
    EXPECT_EQ(flow->count(), 3);
    // Qt's own walks over a layout end at the first null, so an index out of range has to return
    // it.
    EXPECT_EQ(flow->itemAt(3), nullptr);
    EXPECT_EQ(flow->itemAt(-1), nullptr);
    EXPECT_EQ(flow->takeAt(7), nullptr);
    QLayoutItem* taken = flow->takeAt(1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->widget(), hidden);
    EXPECT_EQ(flow->count(), 2);
    delete taken;   // ours now
}

TEST(MinutesChoice, NearestValueDefaultAndSignals) {
    MinutesChoice usual;
    EXPECT_EQ(usual.value(), 15);
    int emitted = 0;
    int last = 0;
    QObject::connect(&usual, &MinutesChoice::valueChanged, [&](int v) {
        ++emitted;
        last = v;
    });
    // 20 is 5 from 15 and 10 from 30; 23 is 8 from 15 and 7 from 30. The gaps of 5, 5 and 15 are
    // odd, so no whole number lies midway, and values outside go to the nearest end.
    const std::pair<int, int> near[] = {{20, 15}, {1000, 30}, {-4, 5}, {7, 5}, {8, 10}, {12, 10}, {13, 15}, {23, 30}};
    for (const auto& [asked, want] : near) {
        usual.setValue(asked);
        EXPECT_EQ(usual.value(), want) << asked;
    }
    usual.setValue(QStringLiteral("ten"));
    // The value was 30, so an unreadable text goes to the default rather than keeping the choice.
    EXPECT_EQ(usual.value(), 15);
    usual.setValue(QStringLiteral(" 30 "));
    EXPECT_EQ(usual.value(), 30);
    emitted = 0;
    usual.setValue(30);   // already checked
    EXPECT_EQ(emitted, 0);
    usual.button(5)->click();
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(last, 5);

    EXPECT_EQ(usual.button(5)->property("segpos").toString(), "left");
    EXPECT_EQ(usual.button(10)->property("segpos").toString(), "mid");
    EXPECT_EQ(usual.button(30)->property("segpos").toString(), "right");
    EXPECT_EQ(usual.button(10)->property("seg").toString(), "true");
    usual.setToolTip("How often");
    EXPECT_EQ(usual.button(15)->toolTip(), "How often");

    MinutesChoice odd({5, 10, 15, 30}, 7);
    EXPECT_EQ(odd.value(), 5);
    MinutesChoice single({60}, 60);
    EXPECT_EQ(single.button(60)->property("segpos").toString(), "left");
}

namespace {

// Time in seconds, moved by hand. The function holds this, so the clock must stay in place and
// outlive the bar.
struct FakeClock {
    double now = 100.0;
    ScanProgressBar::Clock fn() {
        return [this] { return now; };
    }
};

// A shown bar on a window, with a clock the test moves.
struct BarOnScreen {
    // Declared first so that it exists when the bar takes its function and is destroyed after the
    // window, which deletes the bar as its child.
    FakeClock clock;
    QWidget window;
    ScanProgressBar* bar = new ScanProgressBar(&window, clock.fn());
    BarOnScreen() {
        bar->setGeometry(0, 0, 200, 10);
        window.resize(220, 30);
        window.show();
    }
};

}  // namespace

TEST(ScanProgressBar, JumpsEasesNeverBackwardsAndJumpsOnSmallSteps) {
    MotionScope motion(false);
    BarOnScreen s;
    ScanProgressBar* bar = s.bar;
    bar->setRange(0, 100);
    bar->setValue(40);   // just rescaled: jumps
    EXPECT_EQ(bar->value(), 40);
    EXPECT_FALSE(bar->easing());

    bar->setValue(80);
    EXPECT_TRUE(bar->easing());
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(bar->target_value(), 80);
    // The ease takes 0.3 s, so from 40 to 80 this gives 40 + 0.875 × 40 = 75. The tick is called
    // by hand, since no event loop runs a timer here.
    s.clock.now += 0.150;   // half way: 1 - 0.5^3 of the way
    bar->ease_tick();
    EXPECT_EQ(bar->value(), 75);
    bar->setValue(30);   // ignored
    EXPECT_EQ(bar->target_value(), 80);
    bar->setValue(90);   // restarts from where the bar stands
    EXPECT_EQ(bar->target_value(), 90);
    s.clock.now += 0.150;
    bar->ease_tick();
    // The new ease has its own start time and start value: 75 + 13.125 rounds to 88, and 0.15 s
    // later it is at 90.
    EXPECT_EQ(bar->value(), 75 + qRound(0.875 * 15));
    s.clock.now += 0.150;
    bar->ease_tick();
    EXPECT_EQ(bar->value(), 90);
    EXPECT_FALSE(bar->easing());

    bar->setValue(91);   // within one: jumps
    EXPECT_EQ(bar->value(), 91);
    EXPECT_FALSE(bar->easing());
    bar->setValue(50);   // lower by more than one, not rescaled: ignored
    EXPECT_EQ(bar->value(), 91);
    bar->setRange(0, 200);   // rescaled: the next value jumps, backwards too
    bar->setValue(10);
    EXPECT_EQ(bar->value(), 10);

    bar->setValue(100);
    EXPECT_TRUE(bar->easing());
    bar->setRange(0, 200);   // finishes the ease at its target
    EXPECT_FALSE(bar->easing());
    EXPECT_EQ(bar->value(), 100);

    // The value after setRange jumps, as 40 and 10 did, so 102 comes first and 150 is the step
    // that has to ease.
    bar->setValue(102);
    bar->setValue(150);
    ASSERT_TRUE(bar->easing());
    bar->hide();   // hiding finishes the ease and stops the pulse
    EXPECT_EQ(bar->value(), 150);
    EXPECT_FALSE(bar->pulsing());
    bar->setValue(190);   // a hidden bar never eases
    EXPECT_EQ(bar->value(), 190);
    EXPECT_FALSE(bar->easing());
}

TEST(ScanProgressBar, ReduceMotionJumpsAndNeverPulses) {
    MotionScope motion(true);
    BarOnScreen s;
    EXPECT_FALSE(s.bar->pulsing());
    s.bar->setRange(0, 100);
    s.bar->setValue(10);
    s.bar->setValue(90);
    EXPECT_EQ(s.bar->value(), 90);
    EXPECT_FALSE(s.bar->easing());
    EXPECT_EQ(s.bar->pulse_level(), 1.0);
}

TEST(ScanProgressBar, PulseTimesTheCap) {
    MotionScope motion(false);
    BarOnScreen s;
    EXPECT_TRUE(s.bar->pulsing());
    EXPECT_NEAR(s.bar->pulse_level(), 1.0, 1e-9);
    // A full cycle is 1.3 s, and the level has gone from 1 down to 0.44 by its middle.
    s.clock.now += 0.65;   // half a cycle
    EXPECT_NEAR(s.bar->pulse_level(), 0.44, 1e-9);
}

TEST(ScanProgressBar, CapAtTheLeadingEdgeMirrored) {
    MotionScope motion(true);   // full strength: the cap in the text ink
    BarOnScreen s;
    s.bar->setRange(0, 100);
    s.bar->setValue(50);
    const QColor text(_pal(Token::text));
    // At 50 of 100 the fill ends at x = 100, with the cap just inside it. Mirrored in 200 pixels,
    // column 98 becomes 199 - 98 = 101.
    EXPECT_EQ(s.bar->grab().toImage().pixelColor(98, 5), text);
    EXPECT_NE(s.bar->grab().toImage().pixelColor(101, 5), text);
    s.bar->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(s.bar->grab().toImage().pixelColor(101, 5), text);
    EXPECT_NE(s.bar->grab().toImage().pixelColor(98, 5), text);
    EXPECT_EQ(s.bar->property("indet").toString(), "false");
}

TEST(ScanProgressBar, BusySweepGoesAndReturnsMirroredAndStillUnderReduceMotion) {
    MotionScope motion(false);
    BarOnScreen s;
    s.bar->setRange(0, 0);
    (void)s.bar->grab();
    EXPECT_EQ(s.bar->property("indet").toString(), "true");
    struct Row {
        double t;
        bool rtl;
        double x;
    };
    // A block of 76 leaves 200 - 76 = 124 to travel, covered in 1.7 s and back in another 1.7.
    // Right to left, the sweep starts at 124 instead.
    const double block = 200 * 0.38;
    const Row rows[] = {
        {0.0, false, 0.0},   {0.85, false, 62.0}, {1.7, false, 124.0}, {2.55, false, 62.0}, {3.4, false, 0.0},
        {0.0, true, 124.0},  {1.7, true, 0.0},
    };
    for (const Row& r : rows) {
        // The clock goes back before show() takes its start time from it, and moves on after;
        // otherwise r.t would not be the time since the start.
        s.clock.now = 100.0;
        s.bar->setLayoutDirection(r.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        s.bar->hide();
        s.bar->show();   // restarts the pulse clock
        s.clock.now += r.t;
        const auto [x, w] = s.bar->sweep_block();
        EXPECT_NEAR(x, r.x, 1e-6) << r.t << " " << r.rtl;
        EXPECT_NEAR(w, block, 1e-9);
    }
    MotionScope still(true);
    s.clock.now += 0.85;
    s.bar->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(s.bar->sweep_block().first, 0.0);
}

namespace {

// Sends one turn straight to the widget and tells whether it was taken. 120 is one notch and a
// negative dy scrolls down; the empty pixel delta makes it a plain mouse wheel.
bool wheel(QWidget* w, int dy, Qt::KeyboardModifiers mods = Qt::NoModifier, int dx = 0) {
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(dx, dy), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

struct ResultsList {
    // The setting belongs to the whole application, so it is saved before the constructor changes
    // it and put back at the end. Three lines of 20 make 60 pixels a notch.
    int lines_were = QApplication::wheelScrollLines();
    GlideScrollArea area;
    ResultsList() {
        QApplication::setWheelScrollLines(3);
        auto* content = new QWidget;
        content->setFixedSize(180, 2000);
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
        area.verticalScrollBar()->setSingleStep(20);
    }
    ~ResultsList() { QApplication::setWheelScrollLines(lines_were); }
    QScrollBar* bar() { return area.verticalScrollBar(); }
};

}  // namespace

TEST(GlideScrollArea, NotchesAddUpOnThePendingTarget) {
    MotionScope motion(false);
    ResultsList list;
    EXPECT_TRUE(wheel(list.area.viewport(), -120));
    EXPECT_TRUE(wheel(list.area.viewport(), -120));
    ASSERT_NE(list.area.glide(), nullptr);
    // The second notch adds to the target of the first, 60 + 60, although the bar has yet to move;
    // adding to the bar's own value would lose one.
    EXPECT_EQ(list.area.pending(), 120);
    EXPECT_EQ(list.area.glide()->duration(), 180);
    list.area.glide()->setCurrentTime(90);
    EXPECT_GT(list.bar()->value(), 0);
    EXPECT_LT(list.bar()->value(), 120);
    list.area.glide()->setCurrentTime(180);
    EXPECT_EQ(list.bar()->value(), 120);
    EXPECT_EQ(list.area.pending(), std::nullopt);

    // Up past the top: clamped, then the end is reached and the base takes it.
    EXPECT_TRUE(wheel(list.area.viewport(), 3 * 120));
    EXPECT_EQ(list.area.pending(), 0);
    list.area.glide()->setCurrentTime(180);
    EXPECT_EQ(list.bar()->value(), 0);
    EXPECT_FALSE(wheel(list.area.viewport(), 120));   // goes on to the parent
    EXPECT_EQ(list.area.pending(), std::nullopt);
}

TEST(GlideScrollArea, ModifiersReduceMotionAndOtherScrollsCancel) {
    MotionScope motion(false);
    ResultsList list;
    wheel(list.area.viewport(), -120, Qt::ControlModifier);
    EXPECT_EQ(list.area.glide(), nullptr);
    EXPECT_EQ(list.area.pending(), std::nullopt);

    wheel(list.area.viewport(), -120);
    ASSERT_EQ(list.area.pending(), list.bar()->value() + 60);
    list.bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);   // the user's own scroll
    EXPECT_EQ(list.area.pending(), std::nullopt);
    EXPECT_NE(list.area.glide()->state(), QAbstractAnimation::Running);

    wheel(list.area.viewport(), -120);
    ASSERT_TRUE(list.area.pending().has_value());
    list.bar()->setValue(500);   // the program scrolled elsewhere
    // Left running, the glide would pull the bar away from 500 to its own target.
    EXPECT_EQ(list.area.pending(), std::nullopt);
    EXPECT_EQ(list.bar()->value(), 500);

    MotionScope still(true);
    const int before = list.bar()->value();
    wheel(list.area.viewport(), -120);
    EXPECT_EQ(list.area.pending(), std::nullopt);
    EXPECT_EQ(list.bar()->value(), before + 60);   // the base scrolls at once
}

TEST(ChipScrollArea, WheelScrollsSidewaysAndTheHookFollowsItsOwner) {
    ChipScrollArea area;
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* chips = new QWidget;
    chips->setFixedSize(600, 30);
    area.setWidget(chips);
    area.resize(200, 40);
    area.show();
    EXPECT_TRUE(wheel(area.viewport(), -120));
    // One unit of turn is one pixel here, unlike the 60 a notch above: 120 moves 120, and the
    // sideways 60 takes it back to 60.
    EXPECT_EQ(area.horizontalScrollBar()->value(), 120);
    EXPECT_TRUE(wheel(area.viewport(), 0, Qt::NoModifier, 60));   // a sideways turn, the other way
    EXPECT_EQ(area.horizontalScrollBar()->value(), 60);

    chips->setFixedSize(100, 30);   // all chips fit
    QApplication::processEvents();
    EXPECT_FALSE(wheel(area.viewport(), -120));

    int calls = 0;
    // The hook runs once for a resize while the owner lives, and setting it calls nothing.
    // Deleting the owner is enough to end it, so a hook may use its owner without being removed
    // first.
    auto* owner = new QObject;
    area.set_resize_hook(owner, [&] { ++calls; });
    area.resize(220, 40);
    EXPECT_EQ(calls, 1);
    delete owner;
    area.resize(240, 40);
    EXPECT_EQ(calls, 1);   // the owner is gone: no call

    QObject thrower;
    // Qt does not support exceptions passing through its event handling, so the area must catch
    // them itself; the new width shows that the resize still went through.
    area.set_resize_hook(&thrower, [] { throw std::runtime_error("hook failed"); });
    area.resize(260, 40);   // swallowed
    EXPECT_EQ(area.width(), 260);
}
