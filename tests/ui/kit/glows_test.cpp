/*
 * Checks the scrim's blurred picture and input blocking, the hover glow's growth and fade, and the
 * breathing glow's six loops. Animations are moved with setCurrentTime instead of waiting, so the
 * blur can be read at exact moments. The glow tests fix the reduce-motion setting with a
 * MotionScope first, because it decides whether an animation runs at all. Events are sent straight
 * to the widgets, so most of them need not be shown.
 */
#include "kit_events.h"
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/glows.h"
#include "ui/theme/colours.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::MotionScope;

namespace {

// Integer halving with a floor of 1 on each side: 5 x 3 gives 2 x 1, then 1 x 1 twice. A side that
// has reached 1 stays there, so three steps come back even for tiny sizes.
TEST(ScanScrim, HalvesThreeTimesDownToOnePixel) {
    struct Row {
        QSize from;
        std::vector<QSize> steps;
    };
    const Row rows[] = {
        {{1000, 600}, {{500, 300}, {250, 150}, {125, 75}}},
        {{5, 3}, {{2, 1}, {1, 1}, {1, 1}}},
        {{801, 1}, {{400, 1}, {200, 1}, {100, 1}}},
    };
    for (const Row& r : rows) EXPECT_EQ(scrim_halvings(r.from), r.steps) << r.from.width() << "x" << r.from.height();
}

// Black and white halves: a sharp edge down the middle.
class Halves final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::white);
    }
};

TEST(ScanScrim, TakesASoftenedPictureOfTheSourceOrOnlyWashesWithout) {
    Halves source;
    source.resize(200, 120);
    ScanScrim scrim;
    EXPECT_EQ(scrim.objectName(), QStringLiteral("ScanScrim"));
    scrim.take(&source);
    const QImage picture = scrim.picture().toImage();
    ASSERT_EQ(picture.size(), QSize(200, 120));
    // The edge lies at x = 100, so the sharp source is pure black at 98. A value between the
    // limits can come only from white spread across the edge.
    const int next_to_edge = qGray(picture.pixel(98, 60));
    EXPECT_GT(next_to_edge, 20);   // the edge is blurred across it
    EXPECT_LT(next_to_edge, 235);
    EXPECT_LT(qGray(picture.pixel(5, 60)), 20);   // far from it the picture stays

    // A rectangle limits the picture to that part of the source, and a null source drops the
    // picture taken before.
    scrim.take(&source, QRect(0, 0, 50, 40));
    EXPECT_EQ(scrim.picture().size(), QSize(50, 40));
    scrim.take(nullptr);
    EXPECT_TRUE(scrim.picture().isNull());

    // The wash alone: plate at 150 of 255 over the ground.
    QWidget ground;
    // Over a black ground the blend reduces to the plate colour times 150 / 255, which is the
    // colour worked out below.
    ground.setAutoFillBackground(true);
    QPalette black = ground.palette();
    black.setColor(QPalette::Window, Qt::black);
    ground.setPalette(black);
    ground.resize(40, 40);
    // No picture is taken for this scrim, so what it paints is the wash alone.
    auto* over = new ScanScrim(&ground);
    over->resize(40, 40);
    const QColor plate(_pal(plx_theme::Token::plate));
    const QColor want(plate.red() * 150 / 255, plate.green() * 150 / 255, plate.blue() * 150 / 255);
    EXPECT_TRUE(plx_test::near(ground.grab().toImage().pixelColor(20, 20), want));
}

// Records the presses that reach it.
class Beneath final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

// QApplication hands a mouse or key press that a widget does not accept to its parent. The count
// in the window stays 0 only if the scrim accepts both buttons and both keys.
TEST(ScanScrim, ClicksAndKeysReachNothingBeneath) {
    Beneath window;
    window.resize(200, 100);
    auto* scrim = new ScanScrim(&window);
    scrim->setGeometry(window.rect());
    window.show();
    EXPECT_TRUE(plx_test::send_mouse(scrim, QEvent::MouseButtonPress));
    EXPECT_TRUE(plx_test::send_mouse(scrim, QEvent::MouseButtonPress, Qt::RightButton));
    plx_test::press_key(scrim, Qt::Key_Escape);
    plx_test::press_key(scrim, Qt::Key_A);
    EXPECT_EQ(window.presses, 0);
}

double blur_of(const HoverGlow& glow) { return glow.effect()->blurRadius(); }

void send(QWidget* w, QEvent::Type type) {
    QEvent e(type);
    QApplication::sendEvent(w, &e);
}

// Each reversal must start from the blur of that moment. Starting from 22 or 0 instead would make
// the glow jump when the pointer leaves or returns midway.
TEST(HoverGlow, ShrinksFromWhereItStandsAndRegrowsWithoutTurningClear) {
    MotionScope motion(false);
    QPushButton button(QStringLiteral("Undo"));
    HoverGlow glow(&button, QColor(0x20, 0x40, 0x60), 22);
    EXPECT_EQ(button.graphicsEffect(), glow.effect());
    EXPECT_EQ(glow.effect()->color().alpha(), 0);
    EXPECT_EQ(glow.effect()->offset(), QPointF(0, 1));

    send(&button, QEvent::Enter);
    // The colour reaches its full alpha at once on entering, and the visible growth comes from the
    // blur radius alone.
    EXPECT_EQ(glow.effect()->color().alpha(), 150);
    EXPECT_EQ(glow.animation()->endValue().toDouble(), 22.0);
    glow.animation()->setCurrentTime(60);
    const double grown = blur_of(glow);
    EXPECT_GT(grown, 0.0);
    EXPECT_LT(grown, 22.0);

    send(&button, QEvent::Leave);   // before the glow has fully grown
    EXPECT_DOUBLE_EQ(glow.animation()->startValue().toDouble(), grown);
    EXPECT_EQ(glow.animation()->endValue().toDouble(), 0.0);
    glow.animation()->setCurrentTime(90);
    const double fading = blur_of(glow);
    EXPECT_LT(fading, grown);

    send(&button, QEvent::Enter);   // again before the fade ends
    EXPECT_DOUBLE_EQ(glow.animation()->startValue().toDouble(), fading);
    glow.animation()->setCurrentTime(HoverGlow::GROW_MS);
    EXPECT_EQ(blur_of(glow), 22.0);
    EXPECT_EQ(glow.effect()->color().alpha(), 150);

    send(&button, QEvent::Leave);
    // Once the fade has run out the alpha is back at 0, as it was before the first hover.
    glow.animation()->setCurrentTime(HoverGlow::GROW_MS);
    EXPECT_EQ(blur_of(glow), 0.0);
    EXPECT_EQ(glow.effect()->color().alpha(), 0);
}

// The two glows differ here: the hover glow still installs its effect but leaves it clear, while
// the breathing glow installs nothing and returns null, which callers must expect.
TEST(Glows, NothingUnderReduceMotion) {
    MotionScope motion(true);
    QPushButton button(QStringLiteral("Undo"));
    HoverGlow glow(&button, Qt::red);
    send(&button, QEvent::Enter);
    EXPECT_EQ(blur_of(glow), 0.0);
    EXPECT_EQ(glow.effect()->color().alpha(), 0);
    EXPECT_NE(glow.animation()->state(), QAbstractAnimation::Running);

    QPushButton scan(QStringLiteral("Scan"));
    EXPECT_EQ(attach_breathing_glow(&scan, Qt::red), nullptr);
    EXPECT_EQ(scan.graphicsEffect(), nullptr);
}

TEST(Glows, TheBreathingGlowSwellsAndShrinksSixTimesThenIsGone) {
    MotionScope motion(false);
    QPushButton scan(QStringLiteral("Scan"));
    QPropertyAnimation* breath = attach_breathing_glow(&scan, QColor(0x80, 0x70, 0xC0));
    ASSERT_NE(breath, nullptr);
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(scan.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->offset(), QPointF(0, 2));
    EXPECT_EQ(effect->color().alpha(), 170);
    EXPECT_EQ(breath->parent(), &scan);   // it lives as long as the button

    // Sets the animation to a moment and reads the blur it produced there. It uses the effect
    // directly, so it must not be called after the animation has ended.
    const auto blur_at = [&](int ms) {
        breath->setCurrentTime(ms);
        return effect->blurRadius();
    };
    // A loop lasts 1,500 ms, so these two times lie on either side of the first turn. A second
    // loop that restarted from the low end would read about 10 at 1,510, not 26.
    EXPECT_NEAR(blur_at(1490), 26.0, 0.1);
    EXPECT_NEAR(blur_at(1510), 26.0, 0.1);   // the second loop comes back down
    EXPECT_NEAR(blur_at(2990), 10.0, 0.1);
    EXPECT_NEAR(blur_at(3010), 10.0, 0.1);
    EXPECT_NEAR(blur_at(8990), 10.0, 0.1);   // the sixth ends low
    // Six loops of 1,500 ms end at 9,000. The button has then dropped its effect, and a widget
    // deletes the effect it drops, so the effect pointer is dead from here on.
    breath->setCurrentTime(9000);
    EXPECT_EQ(scan.graphicsEffect(), nullptr);
}

}  // namespace
