#pragma once
// The window's tray icon as showing and closing the window use it. The
// shell answers over QSystemTrayIcon once the tray is built; until then the
// window has none and a close never hides to the tray. Tests fake it.
// GUI thread.

#include <QString>

namespace plx_ui {

class WindowTray {
public:
    virtual ~WindowTray() = default;
    // The desktop offers a tray at all (QSystemTrayIcon::isSystemTrayAvailable).
    virtual bool system_tray_available() const = 0;
    virtual bool is_visible() const = 0;
    // Balloon messages can be shown; may throw, which counts as yes.
    virtual bool supports_messages() const = 0;
    // An information balloon for `ms` milliseconds.
    virtual void show_message(const QString& title, const QString& body, int ms) = 0;
    virtual void hide() = 0;
};

}  // namespace plx_ui
