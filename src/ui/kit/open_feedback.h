#pragma once
// Telling the user when the desktop did not open what they asked for: a
// failed file or location becomes an error toast on the nearest window that
// shows toasts; a web address that no browser took is put on the clipboard
// and shown in a message box, so the user can open it by hand. GUI thread.

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace plx_ui {

// Shows, on the first of `widget` and its ancestors that is a ToastHost, the
// error toast "toast_open_refused" when `path` is given, exists and would run
// as a program, else "toast_open_failed". Nothing shows without such an
// ancestor; a failing toast is swallowed.
void _notify_missing(QWidget* widget, const QString& path = {});

// Hands an http or https address to the browser (hand_web_url); when that
// fails, puts the address on the clipboard and tells the user in an
// information box. True when the browser took it.
bool open_web_url(const QString& address, QWidget* parent = nullptr);
bool open_web_url(const QUrl& address, QWidget* parent = nullptr);

// How the information box is shown: by default a QMessageBox run through
// _exec_dialog; tests put a recorder in place for a scope.
using InfoBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
class ScopedInfoBox {
public:
    explicit ScopedInfoBox(InfoBox fake);
    ~ScopedInfoBox();
    ScopedInfoBox(const ScopedInfoBox&) = delete;
    ScopedInfoBox& operator=(const ScopedInfoBox&) = delete;

private:
    InfoBox previous_;
};

}  // namespace plx_ui
