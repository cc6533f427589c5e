#pragma once
// What widgets and services ask of the window that shows transient messages:
// its toast. A widget finds the host as the first of its ancestors that is
// one (see _notify_missing), so the window implements this beside being a
// QWidget.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace plx_ui {

class Toast;

class ToastHost {
public:
    virtual ~ToastHost() = default;
    // Shows a transient message over the window. Kinds: "info", "success",
    // "warning" and "error" (the last two go to the window's warnings strip).
    // With an action label and callback the toast offers that action.
    // Callers treat any exception as a failure to log.
    virtual void toast(const QString& text, const QString& kind, const QString& action_label,
                       const std::function<void()>& action) = 0;
    void toast(const QString& text, const QString& kind = QStringLiteral("info")) { toast(text, kind, {}, {}); }
};

// The first of `widget` and its ancestors that is a ToastHost; null when none is.
ToastHost* toast_host_of(QWidget* widget);

// A plain host for kit code that runs without the main window (the kit's
// own tests): a window that logs the toasts it is given (with their kind)
// and, while it is shown, pops a Toast for kinds other than "warning" and
// "error", fading out the one before. It has no warnings strip and no queue;
// the main window's notices are the real host.
class LoggingToastHost final : public QWidget, public ToastHost {
public:
    explicit LoggingToastHost(QWidget* parent = nullptr);
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString& action_label,
               const std::function<void()>& action) override;
    Toast* live_toast() const;

private:
    QPointer<Toast> live_;
};

}  // namespace plx_ui
