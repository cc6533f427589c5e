#pragma once
// The start-up splash: a small frameless card in the middle of the primary
// screen that stands while the main window is built and then tells, in one
// second, what the program does (a fan of five files drawn into the one that
// is kept, the wordmark, a bar and the version). It shows no translated text,
// reads no settings and writes nothing; the reduce-motion switch is asked
// afresh at each stage. GUI thread only.
//
// The picture depends only on the timeline time, never on how many frames
// were drawn: a late frame shows the right moment.

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QApplication;
class QColor;
class QPainter;
class QPropertyAnimation;
class QTimer;

namespace plx_ui {

inline constexpr int SPLASH_W = 480;
inline constexpr int SPLASH_H = 260;
inline constexpr int SPLASH_FRAME_MS = 16;
inline constexpr int SPLASH_RADIUS = 26;
inline constexpr int SPLASH_PUMP_MS = 300;       // the still first frame is painted and fades in
inline constexpr int SPLASH_FADE_IN_MS = 260;
inline constexpr int SPLASH_FADE_OUT_MS = 280;
inline constexpr double SPLASH_END = 0.94;       // the finished frame
inline constexpr int SPLASH_KEEP = 2;            // the kept card's index
// The kept card's centre and the text column's centre, in widget pixels.
inline constexpr double SPLASH_CX = 124.0;
inline constexpr double SPLASH_CY = 126.0;
inline constexpr double SPLASH_TEXT_X = 336.0;
inline constexpr double SPLASH_CARD_W = 76.0;
inline constexpr double SPLASH_CARD_H = 58.0;

enum class SplashKind { audio, video, photo, doc, other };
// The fan, in order, with each card's hue in degrees.
inline constexpr SplashKind SPLASH_KINDS[] = {SplashKind::audio, SplashKind::video, SplashKind::photo,
                                              SplashKind::doc, SplashKind::other};
inline constexpr double SPLASH_HUES[] = {276, 206, 26, 152, 338};

// ---- Easing and colour ---------------------------------------------------------------

// Progress of t through [a, b], clamped to 0..1; a step at b when b <= a.
double _sp_seg(double t, double a, double b);
double _sp_out_cubic(double x);
// Overshoots to about 1.08 at x = 0.6 before settling at 1.
double _sp_out_back(double x);
// Hue in degrees (any sign), saturation and lightness in percent, alpha 0..1.
QColor _sp_hsl(double h, double s, double l, double a = 1.0);
QColor _sp_rgba(const char* hex, double a = 1.0);
QPainterPath _sp_round(double x, double y, double w, double h, double r);

// Where card i stands at time t (widget pixels, angle in radians), and how
// far it is opened (0 = still in the stack under the kept card).
struct SplashCardPlacement {
    double opened = 0, angle = 0, x = 0, y = 0;
};
SplashCardPlacement splash_card_placement(int index, double t);
// How far side card i has been drawn into the kept card (0..1).
double splash_absorption(int index, double t);

// The families the splash draws with: the named ones where installed, else
// the installed sans and monospace families. Chosen once.
const QString& splash_sans_family();
const QString& splash_mono_family();
// The short capital phrase under the wordmark.
inline constexpr char SPLASH_SUBTITLE[] = "DUPLICATE FILE FINDER";

class QuobrixSplash final : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<double()>;   // monotonic seconds

    // Not shown. With reduced motion the finished frame is set and the frame
    // timer never starts. `clock` null: the steady clock.
    explicit QuobrixSplash(Clock clock = {});
    ~QuobrixSplash() override;

    // Stops the timeline on its first frame (the finished one under reduced
    // motion) and warms the paint caches with the finished frame.
    void hold();
    // Shows the splash, fading in over SPLASH_FADE_IN_MS unless motion is
    // reduced or the platform shows no opacity.
    void fade_in();
    // Plays the timeline through in a nested event loop (SPLASH_END + 80 ms)
    // and leaves the finished frame set; returns at once under reduced motion.
    // `run_loop` null: a real nested loop of that many milliseconds.
    void play(const std::function<void(int ms)>& run_loop = {});
    // Fades out and deletes itself; closes at once under reduced motion, on a
    // platform that shows no opacity, or when the fade cannot start.
    void finish();

    // The timeline time that the next paint draws.
    double timeline_time() const { return t_; }
    bool frame_timer_running() const;
    // Draws the whole splash at timeline time t into (0, 0, SPLASH_W, SPLASH_H).
    static void paint_frame(QPainter& painter, double t);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _tick();
    void _warm();
    double now() const;

    Clock clock_;
    double t0_ = 0.0;
    double t_ = 0.0;
    QTimer* timer_ = nullptr;
    QPointer<QPropertyAnimation> fadein_;
    QPointer<QPropertyAnimation> fadeout_;
};

// What startup_with_splash may be given instead of the real surroundings.
struct SplashSeams {
    std::function<void(int ms)> pump;            // null: _pump
    std::function<void(int ms)> play_loop;       // null: a real nested loop
    QuobrixSplash::Clock clock;                  // null: the steady clock
};

// Whether the platform shows a window's opacity: the offscreen and minimal
// ones do not (and warn at every change), so nothing is faded there.
bool window_opacity_shows();

// Runs a nested event loop for `ms` milliseconds (negative counts as 0).
void _pump(int ms);

namespace detail {
// The splash around `build`: shown and pumped first (a failure there only
// costs the splash), then `build`, then the timeline. When `build` throws the
// splash is closed before the exception goes on. Answers the splash, or null.
QuobrixSplash* splash_around(const std::function<void()>& build, const SplashSeams& seams);
}  // namespace detail

// Shows the splash while make_window builds the window, then plays it.
// Answers the window and the splash (null when none could be shown); the
// caller calls the splash's finish once the window is shown. A failure of
// make_window reaches the caller after the splash is closed.
template <class Window>
std::pair<std::unique_ptr<Window>, QPointer<QuobrixSplash>> startup_with_splash(
    const std::function<std::unique_ptr<Window>()>& make_window, const SplashSeams& seams = {}) {
    std::unique_ptr<Window> window;
    QuobrixSplash* splash = detail::splash_around([&] { window = make_window(); }, seams);
    return {std::move(window), QPointer<QuobrixSplash>(splash)};
}

}  // namespace plx_ui
