#pragma once
// What the frameless main window's title bar asks of its window: the theme
// switch button it places beside the window buttons. The window implements
// this beside being a QWidget; TitleBar finds it by a cast of the window it
// is given.

#include <QWidget>

class QAbstractButton;

namespace plx_ui {

class TitleBarHost {
public:
    virtual ~TitleBarHost() = default;
    // The window's theme switch (object name "ThemeSwitch", fixed 34 × 26,
    // pointing-hand cursor; a click toggles dark and light), made on the
    // first call and the same button afterwards. May throw: the title bar
    // then goes on without it.
    virtual QAbstractButton* _ensure_theme_btn() = 0;
};

}  // namespace plx_ui
