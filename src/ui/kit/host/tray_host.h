#pragma once
// The window's tray icon: its picture, menu and balloons as the tray
// controller drives them, and what showing and closing the window ask of it.
// The shell answers over QSystemTrayIcon; tests fake it (the offscreen
// platform has no tray). Without a tray the window has none and a close
// never hides to one. GUI thread.

#include <QString>

class QIcon;
class QMenu;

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
    virtual void show() = 0;
    virtual void set_icon(const QIcon&) = 0;
    virtual void set_context_menu(QMenu*) = 0;
};

}  // namespace plx_ui
