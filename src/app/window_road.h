#pragma once
// The window road's pieces that can be judged without a window.

#include <QString>
#include <QStringList>

namespace plovex {

// Why the window cannot open here, or empty when it can: a platform that
// needs a display (xcb, wayland, or none named, which picks one of them)
// without that display. `platform` is the -platform argument or
// QT_QPA_PLATFORM (a ";" list of candidates); the other two are DISPLAY and
// WAYLAND_DISPLAY.
QString missing_display(const QString& platform, const QString& display, const QString& wayland_display);

// The window icon: the first app.png of `roots` (the program's data folder,
// then its own folder); empty when there is none. No .ico on this system.
QString window_icon_path(const QStringList& roots);

}  // namespace plovex
