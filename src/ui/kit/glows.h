#pragma once
// The scrim that covers the main window while a scan window or the settings
// are open over it, and the two glows of buttons: the hover glow that grows
// under the pointer and the breathing glow that draws the eye a few times.
// The glows do nothing under reduce motion. GUI thread only.

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>
#include <vector>

class QGraphicsDropShadowEffect;
class QPropertyAnimation;

namespace plx_ui {

// The sizes a picture of `size` passes through on its way down: each half
// the one before (rounded down, at least 1 pixel), ScanScrim::STEPS of them.
std::vector<QSize> scrim_halvings(QSize size);

// A softened picture of what lies under it, washed with the palette's plate;
// it eats every mouse and key press. Made once by its owner and reused.
class ScanScrim final : public QWidget {
public:
    static constexpr int STEPS = 3;
    static constexpr int WASH_ALPHA = 150;

    explicit ScanScrim(QWidget* parent = nullptr);
    // Grabs the source (or that rectangle of it) and blurs it by halving it
    // STEPS times and scaling it back; any failure leaves only the wash.
    ScanScrim* take(QWidget* source, const std::optional<QRect>& area = std::nullopt);
    const QPixmap& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap picture_;
};

// A drop shadow that grows to `max_blur` when the pointer enters the widget
// and fades when it leaves, from wherever it stands. A child of the widget;
// it never consumes the events it watches.
class HoverGlow final : public QObject {
public:
    static constexpr int GROW_MS = 180;
    static constexpr int SHOWN_ALPHA = 150;

    HoverGlow(QWidget* widget, const QColor& colour, double max_blur = 26.0);
    QGraphicsDropShadowEffect* effect() const { return effect_; }
    QPropertyAnimation* animation() const { return anim_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void glow_to(double blur);

    QPointer<QWidget> widget_;
    QColor colour_;
    double max_blur_;
    QPointer<QGraphicsDropShadowEffect> effect_;
    QPropertyAnimation* anim_;
    QMetaObject::Connection clear_on_finish_;
};

// A shadow that swells from 10 to 26 and back, BREATH_CYCLES loops of
// 1500 ms, then leaves the widget without an effect. The effect and the
// animation belong to the widget. Answers the running animation; null under
// reduce motion or when anything fails (nothing is installed then).
QPropertyAnimation* attach_breathing_glow(QWidget* widget, const QColor& colour);

}  // namespace plx_ui
