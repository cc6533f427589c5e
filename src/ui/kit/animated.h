#pragma once
// Widgets that move by themselves: the tick helper behind them, the spinner a
// busy button shows, the two-ring busy indicator, the scan button's drifting
// aurora and the sun-and-moon theme switch. Ticks are slow and advance by the
// time that has really passed (capped), so a late tick never slows the
// motion; they are skipped during scans, just after a scroll and while the
// window is minimised. GUI thread only.

#include "ui/theme/motion.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace plx_ui {

// Monotonic seconds since any fixed point; the steady clock unless injected.
using MonotonicClock = std::function<double()>;
double steady_seconds();

// Owned by a widget (its child): starts the tick timer when the widget shows,
// stops it when it hides, and on each tick hands `on_phase` the seconds since
// the last tick, at most MAX_STEP. A tick is skipped, changing nothing, while
// the widget's window is minimised, under reduce motion, while a scan runs
// (for widgets that freeze on scans) and within SCROLL_QUIET_MS of a scroll
// (ui_state().last_scroll_ms, stamped on the steady clock in milliseconds).
class Animated final : public QObject {
public:
    static constexpr double MAX_STEP = 0.25;
    static constexpr long long SCROLL_QUIET_MS = 400;
    using Phase = std::function<void(double dt)>;

    Animated(QWidget* widget, Phase on_phase, int interval_ms = 100, bool freeze_on_scan = true);

    // Starts the timer unless reduce motion is on or PLX_NO_AURORA is set
    // (which wins over the user's setting); the next tick measures from now.
    void start();
    void stop();
    bool running() const { return timer_.isActive(); }
    int interval_ms() const { return timer_.interval(); }

    // One tick now, as the timer runs it; true when the phase advanced. An
    // error inside the phase stops the timer.
    bool tick();

    // On stops the timer and repaints once; off starts it again in a visible
    // widget.
    void set_reduce_motion(bool on);

    void set_clock(MonotonicClock clock) { clock_ = std::move(clock); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> widget_;
    Phase on_phase_;
    bool freeze_on_scan_;
    QTimer timer_;
    double last_tick_ = 0.0;   // 0: no tick yet
    MonotonicClock clock_;
};

// A small square that turns: its angle, in degrees from 0 to 360, advances
// at a fixed speed on its tick helper. Transparent for the mouse.
class TurningWidget : public QWidget, public ReduceMotionTarget {
public:
    double angle() const { return angle_; }
    Animated& motion() { return *motion_; }
    void set_reduce_motion(bool on) override { motion_->set_reduce_motion(on); }

protected:
    TurningWidget(QWidget* parent, int side, int tick_ms, bool freeze_on_scan, double degrees_per_second);

private:
    double angle_ = 0.0;
    Animated* motion_;
};

// An 11 px ring with a quarter arc turning clockwise once per 800 ms, placed
// inside a busy button.
class BtnSpinner final : public TurningWidget {
public:
    static constexpr int SIZE = 11;
    static constexpr int TURN_MS = 800;
    static constexpr int TICK_MS = 60;

    explicit BtnSpinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Puts the button into its busy state (a spinner at its left, the busy text
// when given) or takes it out (the text it had before the first busy call
// comes back, the spinner goes, its own sheet is emptied). The state lives on
// the button as dynamic properties, the spinner behind a QPointer, so a
// deleted spinner is simply gone. Nothing for a null button; callers enable
// and disable the button themselves.
void _set_btn_busy(QPushButton* btn, bool on, const std::optional<QString>& busy_text = std::nullopt);
// The button's spinner while it is busy, else null.
BtnSpinner* busy_spinner(const QPushButton* btn);

// Two arcs turning in opposite directions, the outer once per M_SPIN_MS; it
// keeps turning during scans. Paints nothing below 8 px.
class DualRing final : public TurningWidget {
public:
    static constexpr int TICK_MS = 50;
    static constexpr int MIN_SIDE = 8;

    explicit DualRing(int size = 18, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A push button over whose face two soft blobs of the panel accents drift,
// while it is visible and enabled. No blobs under reduce motion, when
// disabled or below 40 × 16 px.
class AuroraButton final : public QPushButton, public ReduceMotionTarget {
public:
    static constexpr int TICK_MS = 100;
    static constexpr double SPEED = 0.55;   // phase per second
    static constexpr int MIN_W = 40;
    static constexpr int MIN_H = 16;

    explicit AuroraButton(const QString& text = {}, QWidget* parent = nullptr);
    double phase() const { return phase_; }
    void set_phase(double phase);
    Animated& motion() { return *motion_; }
    void set_reduce_motion(bool on) override { motion_->set_reduce_motion(on); }
    // Whether the blobs are painted at the current size and state.
    bool paints_blobs() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void on_phase(double dt);
    double phase_ = 0.0;
    Animated* motion_;
};

// The theme switch: a sun (1.0, light) that morphs into a crescent moon (0.0,
// dark) and back. The orb is at most 22 px, centred, scaled down in a smaller
// button; its painted ring is the focus mark.
class ThemeOrbButton final : public QPushButton {
public:
    static constexpr double GRID = 22.0;
    static constexpr double STROKE = 1.6;
    static constexpr double CORE_R = 4.6;

    explicit ThemeOrbButton(QWidget* parent = nullptr);

    // The shown value at once; a running morph goes on and overwrites it.
    void set_mode(bool light);
    // Morphs from the shown value to the target over `dur` ms on the
    // ease-move curve; jumps when motion is reduced, PLX_NO_AURORA is set or
    // the button is hidden.
    void play(bool to_light, int dur = 300);

    double value() const { return v_; }
    QVariantAnimation* morph() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void jump_to(double target);
    double v_ = 0.0;
    QPointer<QVariantAnimation> morph_;
};

// Where a ThemeOrbButton of this size draws its orb: a square of at most
// 22 px, centred, as large as the button's shorter side allows.
QRectF orb_box(QSize button);

}  // namespace plx_ui
