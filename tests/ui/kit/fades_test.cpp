/*
 * Checks theme cross-fades, a widget's fade-in and pulsing glow, and a picture view that fits,
 * blends or shows a message. A MotionScope sets whether motion is reduced before an effect is
 * made, and both settings are covered. Animations are moved by hand with setCurrentTime, so
 * nothing waits for real time, and run_deletions then carries out the deletions an ended effect
 * has asked for. Blends are judged by one pixel of flat pictures.
 */
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/fades.h"
#include "ui/theme/colours.h"
#include "ui/theme/motion.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::MotionScope;
using plx_test::near;

namespace {

QPixmap filled(int w, int h, QColor c) {
    QPixmap pm(w, h);
    pm.fill(c);
    return pm;
}

// deleteLater posts an event, and no event loop runs in these tests to deliver it. A check that an
// object is gone must therefore come after this call.
void run_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

TEST(ThemeSnapshot, NoneUnderReduceMotionHiddenOrTinyElseTheWindow) {
    MotionScope motion(false);
    QWidget win;
    win.resize(120, 80);
    EXPECT_TRUE(_theme_snapshot(&win).isNull());   // hidden
    win.show();
    EXPECT_EQ(_theme_snapshot(&win).size(), QSize(120, 80));
    win.resize(1, 80);
    EXPECT_TRUE(_theme_snapshot(&win).isNull());
    // Back to a good size, so that the two null results below come from the null widget and from
    // reduced motion, not from the width of 1.
    win.resize(120, 80);
    EXPECT_TRUE(_theme_snapshot(nullptr).isNull());
    MotionScope still(true);
    EXPECT_TRUE(_theme_snapshot(&win).isNull());
}

TEST(ThemeCrossfade, BlendsTheBeforePictureOutAndDeletesItselfAtTheEnd) {
    MotionScope motion(false);
    QWidget win;
    win.resize(40, 30);
    win.show();
    QPointer<ThemeCrossfade> fade = new ThemeCrossfade(&win, filled(40, 30, QColor(255, 0, 0)), filled(40, 30, QColor(0, 0, 255)));
    EXPECT_EQ(fade->geometry(), win.rect());
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(fade->t(), 0.0);
    fade->set_t(0.5);
    // Half of 255 is 127.5, which may round either way in red and in blue, so the comparison
    // allows a small difference.
    EXPECT_TRUE(near(fade->grab().toImage().pixelColor(20, 15), QColor(128, 0, 127)));
    fade->set_t(1.0);
    EXPECT_EQ(fade->grab().toImage().pixelColor(20, 15), QColor(0, 0, 255));

    // start() goes back to 0 although set_t left it at 1. Jumping to 220 ends the animation within
    // that call, but the widget lives until run_deletions, so t() can still be read.
    QPropertyAnimation* anim = fade->start();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->duration(), 220);
    EXPECT_EQ(fade->t(), 0.0);
    anim->setCurrentTime(220);
    EXPECT_EQ(fade->t(), 1.0);
    run_deletions();
    EXPECT_TRUE(fade.isNull());
}

TEST(ThemeCrossfade, ReduceMotionEndsAtOnce) {
    MotionScope motion(true);
    QWidget win;
    win.resize(40, 30);
    QPointer<ThemeCrossfade> fade = new ThemeCrossfade(&win, filled(40, 30, Qt::red), filled(40, 30, Qt::blue));
    // No animation is made, so a caller must accept null; the fade still reaches its end state.
    EXPECT_EQ(fade->start(), nullptr);
    EXPECT_EQ(fade->t(), 1.0);
    run_deletions();
    EXPECT_TRUE(fade.isNull());
}

TEST(FadeIn, OnlyChildrenFadeAndEndWithoutAnEffect) {
    MotionScope motion(false);
    QWidget window;
    _fade_in_widget(&window);
    EXPECT_EQ(window.graphicsEffect(), nullptr);
    auto* child = new QWidget(&window);
    child->setGraphicsEffect(new QGraphicsDropShadowEffect);
    _fade_in_widget(child, 150);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(child->graphicsEffect());
    ASSERT_NE(effect, nullptr);   // replaced the shadow
    EXPECT_EQ(effect->opacity(), 0.0);
    auto* anim = child->findChild<QPropertyAnimation*>();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->duration(), 150);
    anim->setCurrentTime(75);
    EXPECT_GT(effect->opacity(), 0.5);   // out-cubic: most of the way at half time
    anim->setCurrentTime(150);
    // The effect pointer must not be read from here on. The animation, a child of the widget,
    // waits for run_deletions.
    EXPECT_EQ(child->graphicsEffect(), nullptr);
    run_deletions();
    EXPECT_EQ(child->findChild<QPropertyAnimation*>(), nullptr);

    MotionScope still(true);
    _fade_in_widget(child);
    EXPECT_EQ(child->graphicsEffect(), nullptr);
}

TEST(PulseGlow, SwellsAndEbbsForFourCyclesThenLeavesNoEffect) {
    MotionScope motion(false);
    QWidget window;
    auto* button = new QWidget(&window);
    QPropertyAnimation* anim = _pulse_glow(button);
    ASSERT_NE(anim, nullptr);
    // Four cycles of 1400 ms. The glow peaks in the middle of a cycle, at 700, and is back at 0
    // where one ends, at 2800.
    EXPECT_EQ(anim->totalDuration(), 5600);
    auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(button->graphicsEffect());
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->color(), QColor(_pal(plx_theme::Token::accent)));
    EXPECT_EQ(glow->offset(), QPointF(0, 0));
    anim->setCurrentTime(700);
    EXPECT_DOUBLE_EQ(glow->blurRadius(), 22.0);
    anim->setCurrentTime(1400 + 1400);
    EXPECT_NEAR(glow->blurRadius(), 0.0, 1e-9);
    anim->setCurrentTime(5600);
    EXPECT_EQ(button->graphicsEffect(), nullptr);

    EXPECT_EQ(_pulse_glow(&window), nullptr);   // a window of its own
    auto* other = _pulse_glow(button, 2, 4.0, 10.0, 200, QColor(Qt::green));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->totalDuration(), 400);
    EXPECT_EQ(qobject_cast<QGraphicsDropShadowEffect*>(button->graphicsEffect())->color(), QColor(Qt::green));

    MotionScope still(true);
    QWidget* plain = new QWidget(&window);
    EXPECT_EQ(_pulse_glow(plain), nullptr);
    EXPECT_EQ(plain->graphicsEffect(), nullptr);
}

namespace {

// A view whose viewport is exactly the asked size while no scroll bar shows.
struct View {
    OneView view;
    View(int w, int h) {
        view.setFrameShape(QFrame::NoFrame);
        view.resize(w, h);
        view.show();
    }
    QSize shown() const { return view.label()->pixmap().size(); }
};

}  // namespace

TEST(OneView, FitsSmallPicturesKeepsLargeOnesAndRefitsOnResize) {
    View v(400, 300);
    v.view.show_pixmap(filled(100, 50, Qt::red));
    // The width stops 8 short of the view's 400, and half of 392 gives the height of 196.
    EXPECT_EQ(v.shown(), QSize(392, 196));
    EXPECT_EQ(v.view.label()->text(), "");

    v.view.show_pixmap(filled(500, 50, Qt::red));
    EXPECT_EQ(v.shown(), QSize(500, 50));
    QApplication::processEvents();
    EXPECT_TRUE(v.view.horizontalScrollBar()->isVisible());
    EXPECT_GT(v.view.horizontalScrollBar()->maximum(), 0);

    v.view.show_pixmap(filled(100, 50, Qt::red));
    v.view.resize(200, 150);
    // Refitted from the 100 × 50 picture, to 200 - 8 wide; the copy already scaled to 392 would
    // count as too large and keep its size.
    EXPECT_EQ(v.shown(), QSize(192, 96));
    v.view.show_pixmap(filled(400, 100, Qt::red));   // as wide as the view: its own size
    EXPECT_EQ(v.shown(), QSize(400, 100));
}

TEST(OneView, MessagesArePlainAndSurviveAResize) {
    View v(400, 300);
    v.view.show_pixmap(filled(100, 50, Qt::red));
    v.view.show_message("No difference");
    // Dropping the picture keeps the next resize from putting it back over the message.
    EXPECT_TRUE(v.view.picture().isNull());
    EXPECT_TRUE(v.view.label()->pixmap().isNull());
    v.view.resize(300, 200);
    EXPECT_EQ(v.view.label()->text(), "No difference");
    v.view.show_message("<b>Tom & Jerry</b>");
    EXPECT_FALSE(v.view.label()->text().contains("<b>"));   // escaped, so shown literally
}

TEST(OneView, BlendSqueezesBothToTheSmallerSizeAndClampsT) {
    View v(600, 500);
    const QPixmap wide = filled(400, 300, QColor(255, 0, 0));
    const QPixmap tall = filled(300, 400, QColor(0, 0, 255));
    v.view.show_blend(wide, tall, 1.5);
    // The smaller width and the smaller height: 400 × 300 and 300 × 400 give 300 × 300. A t of 1.5
    // counts as 1, which leaves just the second picture.
    ASSERT_EQ(v.view.picture().size(), QSize(300, 300));
    EXPECT_EQ(v.view.picture().toImage().pixelColor(150, 150), QColor(0, 0, 255));
    v.view.show_blend(wide, tall, 0.5);
    // Near the bottom edge, so both must be stretched to the full square; keeping its shape, the
    // wide one would be 300 × 225 and miss row 290.
    EXPECT_TRUE(near(v.view.picture().toImage().pixelColor(10, 290), QColor(128, 0, 127)));
    v.view.show_blend(wide, tall, -1.0);
    EXPECT_EQ(v.view.picture().toImage().pixelColor(150, 150), QColor(255, 0, 0));
    v.view.show_blend(wide, QPixmap(), 0.5);
    EXPECT_EQ(v.view.label()->text(), "Cannot load");
    EXPECT_TRUE(v.view.picture().isNull());
}
