/*
 * Drives the animated widgets of the kit by hand: a fake clock is moved, tick() is called, and the
 * angle or phase is compared with the seconds passed times the widget's speed. The fixture resets
 * the process-wide scan and scroll state and the PLX_NO_AURORA variable around each test, since
 * these decide whether a widget may move. Further tests cover the busy state of buttons, size
 * limits in painting, and the theme orb, whose morph is stepped through its animation's current
 * time instead of the clock.
 */
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/animated.h"
#include "ui/services/ui_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace plx_ui;
using plx_test::MotionScope;

namespace {

// Monotonic seconds the test moves by hand; far from 0, where the scroll
// stamp starts.
struct FakeClock {
    double now = 5000.0;
    // The returned function keeps a pointer to this object, so the clock must outlive the widgets
    // using it. As a fixture member it does: widgets local to a test body are destroyed first.
    MonotonicClock fn() {
        return [this] { return now; };
    }
};

// The process-wide cells and the environment put back after each test.
class Moving : public ::testing::Test {
protected:
    void SetUp() override {
        ui_state().scan_active = false;
        ui_state().last_scroll_ms = 0;
        // Saved before the variable is removed, so that TearDown can put back what the process was
        // started with.
        had_env_ = qEnvironmentVariableIsSet("PLX_NO_AURORA");
        env_ = qgetenv("PLX_NO_AURORA");
        qunsetenv("PLX_NO_AURORA");
    }
    void TearDown() override {
        ui_state().scan_active = false;
        ui_state().last_scroll_ms = 0;
        if (had_env_) qputenv("PLX_NO_AURORA", env_);
        else qunsetenv("PLX_NO_AURORA");
    }
    // Holds reduced motion off during each test, whatever the setting was; tests that need it on
    // open an inner scope.
    MotionScope motion_{false};
    FakeClock clock_;

private:
    // Kept apart from the value, because a variable set to an empty string must be restored as
    // set, not removed.
    bool had_env_ = false;
    QByteArray env_;
};

// One of the three moving widgets, shown, on the fake clock.
struct Mover {
    const char* name;
    std::function<QWidget*()> make;
    // The table hands out plain QWidget pointers, so each row casts back to its own class to reach
    // the motion and the phase.
    std::function<Animated&(QWidget*)> motion;
    std::function<double(QWidget*)> phase;
    double per_second;   // phase gained per second of motion
    // Whether the widget keeps moving while a scan is active; in the table below this holds for
    // the ring alone.
    bool turns_during_scans;
};

const Mover MOVERS[] = {
    {"spinner", [] { return new BtnSpinner; }, [](QWidget* w) -> Animated& { return static_cast<BtnSpinner*>(w)->motion(); },
     [](QWidget* w) { return static_cast<BtnSpinner*>(w)->angle(); }, 450.0, false},
    {"ring", [] { return new DualRing; }, [](QWidget* w) -> Animated& { return static_cast<DualRing*>(w)->motion(); },
     [](QWidget* w) { return static_cast<DualRing*>(w)->angle(); }, 400.0, true},
    {"aurora", [] { return new AuroraButton(QStringLiteral("Scan")); },
     [](QWidget* w) -> Animated& { return static_cast<AuroraButton*>(w)->motion(); },
     [](QWidget* w) { return static_cast<AuroraButton*>(w)->phase(); }, 0.55, false},
};

TEST_F(Moving, ALateTickAdvancesByAQuarterSecondOnlyAndSkippedTicksKeepTheLastTime) {
    BtnSpinner spinner;
    spinner.motion().set_clock(clock_.fn());
    EXPECT_FALSE(spinner.motion().running());   // construction never starts it
    spinner.show();
    ASSERT_TRUE(spinner.motion().running());
    EXPECT_EQ(spinner.motion().interval_ms(), 60);

    // The gap of 2 s is cut to 0.25 s, and 0.25 × 450 degrees per second gives 112.5.
    clock_.now += 2.0;
    EXPECT_TRUE(spinner.motion().tick());
    EXPECT_DOUBLE_EQ(spinner.angle(), 112.5);   // not 900 degrees

    ui_state().scan_active = true;   // the spinner freezes: this tick is skipped
    clock_.now += 0.1;
    EXPECT_FALSE(spinner.motion().tick());
    EXPECT_DOUBLE_EQ(spinner.angle(), 112.5);
    ui_state().scan_active = false;
    clock_.now += 0.1;
    // The skipped tick must not have moved the stored time: 0.2 × 450 = 90 degrees, where 0.1 s
    // would give 45.
    spinner.motion().tick();   // 0.2 s since the last real tick
    EXPECT_NEAR(spinner.angle(), 112.5 + 90.0, 1e-6);

    spinner.hide();
    EXPECT_FALSE(spinner.motion().running());
    // Time spent hidden must not count. Measured from before the hide, the step would be the
    // capped 112.5 degrees instead of 0.1 × 450 = 45.
    clock_.now += 30.0;
    spinner.show();   // the next tick measures from the new start
    clock_.now += 0.1;
    spinner.motion().tick();
    EXPECT_NEAR(spinner.angle(), 112.5 + 90.0 + 45.0, 1e-6);
}

TEST_F(Moving, WhichWidgetsStandStillDuringScansAfterAScrollAndWhileMinimised) {
    for (const Mover& m : MOVERS) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<QWidget> w(m.make());
        m.motion(w.get()).set_clock(clock_.fn());
        w->resize(120, 30);
        w->show();
        // Moves the clock by 0.1 s before ticking, then tells whether the phase changed. Every
        // call therefore costs 100 ms of fake time, which the scroll check below has to allow for.
        const auto advances = [&] {
            const double before = m.phase(w.get());
            clock_.now += 0.1;
            m.motion(w.get()).tick();
            return m.phase(w.get()) != before;
        };
        EXPECT_TRUE(advances());
        // The phase starts at 0, so the first step alone gives it: 45 degrees for the spinner, 40
        // for the ring, 0.055 for the aurora.
        EXPECT_NEAR(m.phase(w.get()), 0.1 * m.per_second, 1e-9);

        ui_state().scan_active = true;
        EXPECT_EQ(advances(), m.turns_during_scans);
        ui_state().scan_active = false;

        // Within 400 ms of a scroll every class stands still; at 400 ms it moves.
        ui_state().last_scroll_ms = static_cast<long long>(clock_.now * 1000.0) + 100 - 399;
        // The stamp was set 299 ms before the present time; the 100 ms added inside advances()
        // make it 399 at the tick.
        EXPECT_FALSE(advances());
        clock_.now += 0.001;
        EXPECT_TRUE(advances());
        ui_state().last_scroll_ms = 0;

        w->showMinimized();
        EXPECT_FALSE(advances());
        w->showNormal();
        EXPECT_TRUE(advances());

        {
            // The inner block ends the reduced motion before the next widget's turn.
            MotionScope reduced(true);
            EXPECT_FALSE(advances());
        }
    }
}

TEST_F(Moving, ReduceMotionStopsTheTimerAndLettingGoRestartsItOnlyInAVisibleWidget) {
    DualRing ring(22);
    EXPECT_EQ(ring.size(), QSize(22, 22));
    EXPECT_TRUE(ring.testAttribute(Qt::WA_TransparentForMouseEvents));
    ring.show();
    ASSERT_TRUE(ring.motion().running());
    ring.set_reduce_motion(true);
    EXPECT_FALSE(ring.motion().running());
    ring.set_reduce_motion(false);
    EXPECT_TRUE(ring.motion().running());
    ring.hide();
    // Letting go in a hidden widget must not start the timer, or it would run with nothing to
    // show.
    ring.set_reduce_motion(false);
    EXPECT_FALSE(ring.motion().running());
}

TEST_F(Moving, NoAuroraInTheEnvironmentStartsNoTimerAndMakesTheOrbJump) {
    qputenv("PLX_NO_AURORA", "0");   // any non-empty value, though the user's setting is off
    ASSERT_FALSE(REDUCE_MOTION().get());
    AuroraButton aurora(QStringLiteral("Scan"));
    aurora.show();
    EXPECT_FALSE(aurora.motion().running());
    // Lifting reduced motion on the widget does not override the environment.
    aurora.set_reduce_motion(false);
    EXPECT_FALSE(aurora.motion().running());

    ThemeOrbButton orb;
    orb.show();
    // The orb is visible here, so it is the variable alone that makes it go straight to the end
    // value without an animation.
    orb.play(true);
    EXPECT_EQ(orb.morph(), nullptr);
    EXPECT_EQ(orb.value(), 1.0);
}

TEST_F(Moving, AnAuroraMovesOnlyWhileVisibleAndEnabled) {
    AuroraButton aurora(QStringLiteral("Scan"));
    // Disabled before it is shown: showing alone must not start the timer, enabling afterwards
    // must.
    aurora.setEnabled(false);
    aurora.show();
    EXPECT_FALSE(aurora.motion().running());
    aurora.setEnabled(true);
    EXPECT_TRUE(aurora.motion().running());
    aurora.setEnabled(false);
    EXPECT_FALSE(aurora.motion().running());
}

TEST_F(Moving, BusyTwiceThenOffRestoresTheFirstTextAndLeavesNoSpinnerNorSheet) {
    QPushButton button(QStringLiteral("Optimise"));
    button.resize(160, 30);
    _set_btn_busy(&button, true, QStringLiteral("Optimising…"));
    BtnSpinner* first = busy_spinner(&button);
    ASSERT_NE(first, nullptr);
    _set_btn_busy(&button, true, QStringLiteral("Still optimising…"));
    EXPECT_EQ(busy_spinner(&button), first);   // one spinner
    EXPECT_EQ(button.text(), QStringLiteral("Still optimising…"));
    // The spinner sits 10 px from the left and is centred vertically by its height of 11: (30 -
    // 11) / 2 gives 9 in whole pixels.
    EXPECT_EQ(first->pos(), QPoint(10, (30 - 11) / 2));
    EXPECT_FALSE(first->isHidden());
    EXPECT_EQ(button.styleSheet(), QStringLiteral("text-align: center; padding-left: 26px;"));

    _set_btn_busy(&button, false);
    // The text from before the first call returns, so the second busy call must not have stored
    // "Optimising…" as the original.
    EXPECT_EQ(button.text(), QStringLiteral("Optimise"));
    EXPECT_EQ(busy_spinner(&button), nullptr);
    EXPECT_TRUE(button.styleSheet().isEmpty());
    // No event loop runs in the test, so deferred deletions have to be delivered by hand before
    // the children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(button.findChildren<BtnSpinner*>().isEmpty());

    // Off on a button that is not busy only clears its own sheet.
    button.setStyleSheet(QStringLiteral("color: red;"));
    // A text set after the busy state ended must survive: the remembered "Optimise" may not be
    // written back a second time.
    button.setText(QStringLiteral("Later text"));
    _set_btn_busy(&button, false);
    EXPECT_EQ(button.text(), QStringLiteral("Later text"));
    EXPECT_TRUE(button.styleSheet().isEmpty());

    // A spinner deleted behind the button's back is simply gone.
    _set_btn_busy(&button, true);
    delete busy_spinner(&button);
    EXPECT_EQ(busy_spinner(&button), nullptr);
    _set_btn_busy(&button, false);
    EXPECT_EQ(button.text(), QStringLiteral("Later text"));

    _set_btn_busy(nullptr, true, QStringLiteral("x"));   // nothing happens
}

// True when every pixel of the grabbed widget is fully transparent. It needs a translucent
// background, as otherwise the window's own fill would count as paint.
bool blank(QWidget& w) {
    const QImage shot = w.grab().toImage();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y).alpha() != 0) return false;
    return true;
}

TEST_F(Moving, PaintersRespectTheirSizeLimits) {
    DualRing tiny(7), normal(18);
    tiny.setAttribute(Qt::WA_TranslucentBackground);
    normal.setAttribute(Qt::WA_TranslucentBackground);
    EXPECT_TRUE(blank(tiny));
    EXPECT_FALSE(blank(normal));

    // Below 40 px wide an aurora paints only the plain button.
    const auto same_as_plain = [](AuroraButton& aurora) {
        // The reference is an ordinary button with the same text, size and enabled state, compared
        // pixel for pixel, so any trace of the aurora shows up as a difference.
        QPushButton plain(aurora.text());
        plain.resize(aurora.size());
        plain.setEnabled(aurora.isEnabled());
        aurora.set_phase(0.8);
        return aurora.grab().toImage() == plain.grab().toImage();
    };
    AuroraButton narrow(QStringLiteral("Go")), wide(QStringLiteral("Go")), off(QStringLiteral("Go"));
    narrow.resize(39, 30);
    wide.resize(40, 30);
    off.resize(120, 30);
    // Wide enough for the effect, but a disabled aurora paints as a plain button too.
    off.setEnabled(false);
    EXPECT_TRUE(same_as_plain(narrow));
    EXPECT_FALSE(same_as_plain(wide));
    EXPECT_TRUE(same_as_plain(off));
}

TEST_F(Moving, TheOrbMorphsFromWhatItShowsAndJumpsWhenHidden) {
    ThemeOrbButton orb;
    orb.play(true);   // hidden
    EXPECT_EQ(orb.morph(), nullptr);
    EXPECT_EQ(orb.value(), 1.0);

    orb.resize(34, 26);
    orb.show();
    orb.play(false, 300);
    QVariantAnimation* first = orb.morph();
    ASSERT_NE(first, nullptr);
    // Steps the animation to a third of its 300 ms without waiting, which leaves the orb between
    // its two ends.
    first->setCurrentTime(100);
    const double shown = orb.value();
    EXPECT_GT(shown, 0.0);
    EXPECT_LT(shown, 1.0);
    orb.play(true, 300);   // turns back from where it stands
    QVariantAnimation* second = orb.morph();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_DOUBLE_EQ(second->startValue().toDouble(), shown);
    // Reaching the end finishes the morph, after which the orb no longer reports one.
    second->setCurrentTime(300);
    EXPECT_EQ(orb.morph(), nullptr);
    EXPECT_EQ(orb.value(), 1.0);

    // Sets the orb to the 0 end, so the following play() runs from 0 to 0: an animation exists,
    // but the value stays put.
    orb.set_mode(false);
    orb.play(false);   // already there: it does not move
    ASSERT_NE(orb.morph(), nullptr);
    EXPECT_EQ(orb.morph()->startValue().toDouble(), 0.0);
    EXPECT_EQ(orb.morph()->endValue().toDouble(), 0.0);

    MotionScope reduced(true);
    orb.play(true);
    EXPECT_EQ(orb.morph(), nullptr);
    EXPECT_EQ(orb.value(), 1.0);
}

TEST(OrbBox, AtMost22PixelsCentredAndScaledDownInSmallButtons) {
    struct Row {
        QSize button;
        QRectF box;
    };
    // The side is the smallest of 22, the width and the height, and the rest is split evenly. For
    // 34 × 26 that leaves (34 - 22) / 2 = 6 and (26 - 22) / 2 = 2; for 30 × 11 the left edge falls
    // on the half pixel 9.5.
    const Row rows[] = {
        {{34, 26}, {6, 2, 22, 22}},
        {{22, 22}, {0, 0, 22, 22}},
        {{16, 30}, {0, 7, 16, 16}},
        {{30, 11}, {9.5, 0, 11, 11}},
    };
    for (const Row& r : rows) EXPECT_EQ(orb_box(r.button), r.box) << r.button.width() << "x" << r.button.height();
}

}  // namespace
