#pragma once
// Fades of the window's widgets. Every fade asks the reduce-motion switch at
// the moment it starts and does nothing when motion is reduced. GUI thread only.

class QWidget;

namespace plx_ui {

// Fades a child widget in from transparent over `dur` ms (out-cubic) through
// an opacity effect that replaces any effect it had and is removed again when
// the fade ends. The animation is a child of the widget and deletes itself
// when it stops. Nothing under reduce motion, for a null widget or for a
// widget that is a window of its own or has no parent.
void _fade_in_widget(QWidget* w, int dur = 180);

}  // namespace plx_ui
