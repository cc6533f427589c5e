#pragma once
// Fades of the window and its widgets, and the compare dialog's one-picture
// view. Every fade asks the reduce-motion switch at the moment it starts.
// GUI thread only.

#include "ui/services/ui_numbers.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QWidget>

#include <optional>

class QLabel;

namespace plx_ui {

// The window's look now; null under reduce motion, for a hidden window or
// one narrower or lower than 2 pixels, or when the grab fails.
QPixmap _theme_snapshot(QWidget* win);

// An overlay over the whole of its parent that fades the before picture out
// over the after picture as `t` goes from 0 to 1. It takes no input and
// deletes itself when done.
class ThemeCrossfade : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double t READ t WRITE set_t)
public:
    ThemeCrossfade(QWidget* parent, const QPixmap& before, const QPixmap& after);

    double t() const { return t_; }
    void set_t(double t);
    // Runs the fade (out-cubic) and answers it; under reduce motion shows the
    // after picture, schedules the overlay's deletion and answers null.
    QPropertyAnimation* start(int dur = M_THEME_FADE_MS);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap before_;
    QPixmap after_;
    double t_ = 0.0;
    QPointer<QPropertyAnimation> anim_;
};

// Fades a child widget in from transparent over `dur` ms (out-cubic) through
// an opacity effect that replaces any effect it had and is removed again when
// the fade ends. The animation is a child of the widget and deletes itself
// when it stops. Nothing under reduce motion, for a null widget or for a
// widget that is a window of its own or has no parent.
void _fade_in_widget(QWidget* w, int dur = FADE_MS);

// Lets a glow (a centred drop shadow, the live accent unless a colour is
// given) swell from `base` to `peak` and back, `cycles` times of `dur` ms,
// then removes it. Answers the running animation (a child of the widget),
// or null when nothing started (reduce motion, a window, no parent).
QPropertyAnimation* _pulse_glow(QWidget* w, int cycles = 4, double base = 0.0, double peak = 22.0, int dur = 1400,
                                std::optional<QColor> color = std::nullopt);

// One picture, enlarged to fit while it is smaller than the view; a message
// instead of a picture; or the blend of two pictures.
class OneView : public QScrollArea {
public:
    explicit OneView(QWidget* parent = nullptr);

    void show_pixmap(const QPixmap& pm);
    void show_message(const QString& text);
    // Both pictures squeezed to the smaller width and height, the second
    // drawn over the first at opacity t (clamped to 0..1).
    void show_blend(const QPixmap& pa, const QPixmap& pb, double t);

    QLabel* label() const { return label_; }
    // The picture as last given to show_pixmap; null while a message shows.
    const QPixmap& picture() const { return current_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_;
    QPixmap current_;
};

}  // namespace plx_ui
