// The start-up splash: what each moment of its timeline shows, its stages
// with and without motion, and how it stands around the window's
// construction. The finished frame is written as splash-<theme>.png when
// PLX_SNAPSHOT_DIR is set.

#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/splash.h"
#include "ui/log_capture.h"
#include "ui/support/snapshot.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

using namespace plx_ui;

namespace {

// Paints one moment of the timeline without a widget or a timer. The fill is needed because a new
// QImage holds undefined pixels, and the corner check relies on unpainted ones being clear. The
// painter ends before the image is returned.
QImage frame_at(double t) {
    QImage img(SPLASH_W, SPLASH_H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QuobrixSplash::paint_frame(p, t);
    p.end();
    return img;
}

// The largest step between neighbouring pixels in the rectangle: the
// ground, its glows, the bloom and the band are smooth gradients, so a step
// means something is drawn there.
int edge_strength(const QImage& img, const QRect& area) {
    int best = 0;
    // Both loops stop one short of the last row and column, because each pixel is compared with
    // its right and lower neighbour; no pixel outside the rectangle is read.
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            const QColor c(img.pixel(x, y)), r(img.pixel(x + 1, y)), d(img.pixel(x, y + 1));
            for (const QColor& o : {r, d})
                best = std::max({best, std::abs(c.red() - o.red()), std::abs(c.green() - o.green()),
                                 std::abs(c.blue() - o.blue())});
        }
    return best;
}
// A step must exceed 12 of 255 in at least one channel: neighbours with a green of 40 and 55
// differ by 15 and count as drawn, while a gradient moving by a few levels does not.
bool drawn_in(const QImage& img, const QRect& area) { return edge_strength(img, area) > 12; }

// Where each element stands (widget pixels), clear of the others.
const QRect KEPT_CARD(100, 110, 48, 30);
const QRect SIDE_CARDS(188, 95, 18, 20);   // the right corner of the fanned "other" card
const QRect RING_EDGE(56, 112, 14, 28);
const QRect WORDMARK(250, 100, 175, 30);
const QRect SUBTITLE(250, 135, 175, 12);
const QRect BAR(258, 163, 156, 9);
const QRect PILL(100, 72, 48, 16);
// Measured from the right and bottom edges, so it follows a change of the splash's size.
const QRect VERSION(SPLASH_W - 80, SPLASH_H - 26, 62, 14);

// Unset: not looked at (the fanned cards cover that place then).
using Seen = std::optional<bool>;
// One moment of the timeline and whether each element is expected to be visible in it. The order
// of the members matters, as the rows below fill them by position.
struct Moment {
    const char* name;
    double t;
    bool kept, side;
    Seen ring;
    bool word, subtitle, bar;
    Seen pill;
    bool version;
};
// The rows follow the splash through time: the side cards are there at 0.4 and gone by 0.7, when
// the ring shows; at 0.9 the ring has gone and the version has come. A time after SPLASH_END must
// show the same elements as the end itself.
const Moment MOMENTS[] = {
    // Only the ground, its glows, the highlight, the band and the outline.
    {"start", 0.0, false, false, false, false, false, false, false, false},
    {"fan_open", 0.4, true, true, std::nullopt, false, false, false, std::nullopt, false},
    {"ring_pulse", 0.7, true, false, true, true, true, true, true, false},
    {"ring_gone", 0.9, true, false, false, true, true, true, true, true},
    {"finished", SPLASH_END, true, false, false, true, true, true, true, true},
    {"after_end", 3.0, true, false, false, true, true, true, true, true},
};

class SplashMoments : public ::testing::TestWithParam<Moment> {};

TEST_P(SplashMoments, EachElementShowsOnlyInItsTime) {
    const Moment& m = GetParam();
    const QImage img = frame_at(m.t);
    // Saved before the checks, so the picture is there to look at when one of them fails.
    if (const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR"); !dir.isEmpty())
        img.save(QDir(dir).filePath(QStringLiteral("splash-moment-%1.png").arg(QString::fromLatin1(m.name))));
    EXPECT_EQ(drawn_in(img, KEPT_CARD), m.kept) << "kept card";
    EXPECT_EQ(drawn_in(img, SIDE_CARDS), m.side) << "side cards";
    // An unset optional skips the check, which is not the same as expecting nothing to be drawn.
    if (m.ring) EXPECT_EQ(drawn_in(img, RING_EDGE), *m.ring) << "ring";
    EXPECT_EQ(drawn_in(img, WORDMARK), m.word) << "wordmark";
    EXPECT_EQ(drawn_in(img, SUBTITLE), m.subtitle) << "subtitle";
    EXPECT_EQ(drawn_in(img, BAR), m.bar) << "bar";
    if (m.pill) EXPECT_EQ(drawn_in(img, PILL), *m.pill) << "pill";
    EXPECT_EQ(drawn_in(img, VERSION), m.version) << "version";
    // Rounded corners stay clear; the middle is covered.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(SPLASH_W / 2, SPLASH_H / 2)), 255);
}

// The row's name becomes part of the test's name, so it must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Timeline, SplashMoments, ::testing::ValuesIn(MOMENTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplashFrame, TheFinishedFrameHasThePinkRimAndTheKeepPillInTheAccent) {
    const QImage img = frame_at(SPLASH_END);
    // Counts the pixels close to the pink, with a tolerance of 30. Unlike edge_strength it
    // includes the last row and column, as it needs no neighbours.
    const auto pinkish = [&](const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += plx_test::near(QColor(img.pixel(x, y)), QColor(0xFF, 0x7A, 0xC8), 30) ? 1 : 0;
        return n;
    };
    EXPECT_GT(pinkish(PILL), 100);
    // The kept card's left rim, at 1.06 times its size.
    EXPECT_GT(pinkish(QRect(80, 110, 6, 30)), 10);
    // The pulse is over in the finished frame, so none of the pink may be left where the ring ran.
    EXPECT_EQ(pinkish(RING_EDGE), 0);
}

TEST(SplashTimeline, EasingAndTheOpenedFanMatchTheirDocumentedValues) {
    // The arguments are time, start and end. A segment of no length steps from 0 to 1 when its
    // time comes, with no division by zero; outside a segment the result stays at 0 or 1, and 0.5
    // between 0 and 2 gives 0.25.
    EXPECT_EQ(_sp_seg(0.5, 1.0, 1.0), 0.0);
    EXPECT_EQ(_sp_seg(1.0, 1.0, 1.0), 1.0);
    EXPECT_EQ(_sp_seg(-1.0, 0.0, 2.0), 0.0);
    EXPECT_EQ(_sp_seg(3.0, 0.0, 2.0), 1.0);
    EXPECT_DOUBLE_EQ(_sp_seg(0.5, 0.0, 2.0), 0.25);
    // The easing overshoots: it is already past 1 at 0.6 and settles on exactly 1 at the end.
    EXPECT_NEAR(_sp_out_back(0.6), 1.08, 1e-9);
    EXPECT_DOUBLE_EQ(_sp_out_back(0.0), 0.0);
    EXPECT_DOUBLE_EQ(_sp_out_back(1.0), 1.0);
    // Hues wrap around the circle, so -20 is 340. Other values outside their range are limited, so
    // an alpha of 2 gives a fully opaque 255.
    EXPECT_EQ(_sp_hsl(-20, 50, 50).hue(), _sp_hsl(340, 50, 50).hue());
    EXPECT_EQ(_sp_hsl(0, 150, -5, 2).alpha(), 255);

    // Fully opened, the side cards stand as a hand spread upwards behind the kept card.
    struct Spread { int index; double dx, dy, degrees; };
    // Index 2 is left out as it is the kept card in the middle. The others mirror each other: 0
    // and 4 differ only in the sign of dx and of the angle, as do 1 and 3. A negative dy is
    // upwards.
    const Spread spread[] = {{0, -36.97, -17.23, -25.2}, {1, -9.47, -9.29, -12.6},
                             {3, 9.47, -9.29, 12.6},     {4, 36.97, -17.23, 25.2}};
    for (const Spread& s : spread) {
        const SplashCardPlacement at = splash_card_placement(s.index, 1.0);
        EXPECT_NEAR(at.x - SPLASH_CX, s.dx, 0.01) << s.index;
        EXPECT_NEAR(at.y - SPLASH_CY, s.dy, 0.01) << s.index;
        // Placements hold the angle in radians; the table is in degrees.
        EXPECT_NEAR(at.angle * 180 / std::numbers::pi, s.degrees, 0.02) << s.index;
    }
    // Before it opens a card lies in the stack under the kept one, 1.6 pixels apart.
    EXPECT_NEAR(splash_card_placement(4, 0.0).y - SPLASH_CY, 3.2, 1e-9);
    // The outer pair is drawn in first.
    EXPECT_DOUBLE_EQ(splash_absorption(0, 0.66), 1.0);
    // At 0.66 the inner card is still on its way; it is fully drawn in by 0.73.
    EXPECT_LT(splash_absorption(1, 0.66), 1.0);
    EXPECT_DOUBLE_EQ(splash_absorption(1, 0.73), 1.0);
}

TEST(SplashStages, WithReducedMotionNothingMovesAndTheSplashClosesAtOnce) {
    plx_test::MotionScope reduce(true);
    // The splash deletes itself after finish(), so it is made with new and watched by a QPointer,
    // which turns null when that happens.
    QPointer<QuobrixSplash> splash = new QuobrixSplash;
    EXPECT_EQ(splash->timeline_time(), SPLASH_END);
    EXPECT_FALSE(splash->frame_timer_running());
    splash->hold();
    splash->fade_in();
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->windowOpacity(), 1.0);
    bool looped = false;
    // With nothing to play, play() returns without calling the loop it was given.
    splash->play([&](int) { looped = true; });
    EXPECT_FALSE(looped);
    EXPECT_FALSE(splash->frame_timer_running());
    EXPECT_EQ(splash->timeline_time(), SPLASH_END);
    splash->finish();
    EXPECT_FALSE(splash->isVisible());
    // Deletion is only posted, and no event loop runs in the test, so the posted deletes are
    // carried out by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

TEST(SplashStages, WithMotionTheTimelineStandsStillUntilItPlaysAndFollowsTheClock) {
    plx_test::MotionScope motion(false);
    double clock = 100.0;
    // The test owns the clock, in seconds, and the splash reads it through the reference. Starting
    // at 100 shows that the timeline counts from the start of play and not from the clock's own
    // zero.
    QPointer<QuobrixSplash> splash = new QuobrixSplash([&] { return clock; });
    EXPECT_TRUE(splash->frame_timer_running());
    splash->hold();
    EXPECT_FALSE(splash->frame_timer_running());
    EXPECT_EQ(splash->timeline_time(), 0.0);
    splash->fade_in();
    EXPECT_TRUE(splash->isVisible());

    int loop_ms = -1;
    double seen_mid = -1;
    // The callback takes the place of the event loop that would run while the splash plays; it
    // receives the time to run in milliseconds.
    splash->play([&](int ms) {
        loop_ms = ms;
        EXPECT_TRUE(splash->frame_timer_running());
        clock += 0.5;   // half a second later the frame timer draws the moment it is
        // The timeline moves only when the frame timer fires, so events are pumped until it does.
        // The limit of 200 rounds turns a timer that never fires into a failed check instead of a
        // hang.
        for (int i = 0; i < 200 && splash->timeline_time() == 0.0; ++i) _pump(SPLASH_FRAME_MS);
        seen_mid = splash->timeline_time();
    });
    EXPECT_EQ(loop_ms, 1020);
    EXPECT_DOUBLE_EQ(seen_mid, 0.5);
    EXPECT_FALSE(splash->frame_timer_running());
    // The clock moved only half a second, yet play() leaves the timeline at its end once the loop
    // returns.
    EXPECT_EQ(splash->timeline_time(), SPLASH_END);

    splash->finish();
    // It fades out first where a window's opacity shows.
    EXPECT_EQ(splash->isVisible(), window_opacity_shows());
    // Ends as soon as the splash is gone; the limit keeps a splash that never goes from blocking
    // the test run.
    for (int i = 0; i < 200 && splash; ++i) {
        _pump(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(splash.isNull());
}

int visible_splashes() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QuobrixSplash*>(w) && w->isVisible()) ++n;
    return n;
}

// Replaces the waits of the start-up: pump handles pending events once whatever time is asked for,
// and the play loop returns at once.
SplashSeams quick_seams() {
    SplashSeams seams;
    seams.pump = [](int) { QCoreApplication::processEvents(); };
    seams.play_loop = [](int) {};
    return seams;
}

TEST(StartupWithSplash, TheSplashStandsWhileTheWindowIsBuiltThenPlays) {
    plx_test::MotionScope reduce(true);
    // -1 would mean that the factory was never called, as opposed to called with no splash on
    // screen.
    int splashes_during_build = -1;
    auto [window, splash] = startup_with_splash<QWidget>(
        [&] {
            splashes_during_build = visible_splashes();
            return std::make_unique<QWidget>();
        },
        quick_seams());
    EXPECT_EQ(splashes_during_build, 1);
    ASSERT_TRUE(window);
    ASSERT_FALSE(splash.isNull());
    EXPECT_EQ(splash->timeline_time(), SPLASH_END);
    // The splash is handed over still open, so it is the caller who has to finish it.
    splash->finish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(visible_splashes(), 0);
}

TEST(StartupWithSplash, AFactoryThatThrowsLeavesNoSplashOnScreen) {
    // Run with and without reduced motion. Only posted deletes are carried out before the check,
    // with no time for a fade, so the splash has to go at once when the window's construction
    // fails.
    for (const bool reduce : {true, false}) {
        plx_test::MotionScope motion(reduce);
        EXPECT_THROW(startup_with_splash<QWidget>(
                         []() -> std::unique_ptr<QWidget> { throw std::runtime_error("no window"); }, quick_seams()),
                     std::runtime_error);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(visible_splashes(), 0) << reduce;
        // Stricter than the count above: a splash that is hidden but still alive fails here too.
        for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QuobrixSplash*>(w), nullptr);
    }
}

TEST(StartupWithSplash, ASplashThatCannotBeShownDoesNotStopTheWindow) {
    plx_test::MotionScope reduce(true);
    plx_test::LogCapture log;
    SplashSeams seams = quick_seams();
    // Makes showing the splash fail. The exception must stop inside startup_with_splash, which
    // logs it at debug level, still calls the factory and returns a null splash.
    seams.pump = [](int) { throw std::runtime_error("no screen"); };
    bool built = false;
    auto [window, splash] = startup_with_splash<QWidget>(
        [&] {
            built = true;
            return std::make_unique<QWidget>();
        },
        seams);
    EXPECT_TRUE(built);
    EXPECT_TRUE(window);
    EXPECT_TRUE(splash.isNull());
    EXPECT_EQ(visible_splashes(), 0);
    EXPECT_TRUE(log->at(plx_log::Level::Debug).contains(QStringLiteral("the splash could not be shown")));
}

TEST(SplashSnapshot, TheFinishedFrameRendersInEachTheme) {
    plx_test::MotionScope reduce(true);
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        // In place before the theme is set and the splash is made, so Qt warnings from either step
        // are caught as well.
        plx_test::WarningCatcher warnings;
        plx_test::use_theme(theme);
        QuobrixSplash splash;
        splash.hold();
        const QImage shot =
            plx_test::render_screen(splash, QStringLiteral("splash"), theme, QSize(SPLASH_W, SPLASH_H));
        // Reading a pixel of a null image would say nothing useful, so the test ends here if
        // rendering failed.
        ASSERT_FALSE(shot.isNull());
        // The splash keeps its own colours whatever the theme.
        const QImage direct = frame_at(SPLASH_END).convertToFormat(shot.format());
        // Compares the widget's picture with the frame painted directly, at the centre and with a
        // tolerance of 4; the same reference serves the dark and the light theme.
        EXPECT_TRUE(plx_test::near(shot.pixelColor(SPLASH_W / 2, SPLASH_H / 2),
                                   direct.pixelColor(SPLASH_W / 2, SPLASH_H / 2), 4));
        EXPECT_EQ(warnings.caught(), QStringList());
        plx_test::drop_theme();
    }
}

}  // namespace
