/*
 * Finds the nearest toast host up the parent chain, and gives a widget that logs its toasts and
 * pops those it may show, one live at a time.
 */
#include "ui/kit/host/toast_host.h"

#include "core/log.h"
#include "ui/kit/toast.h"

namespace plx_ui {

ToastHost* toast_host_of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = dynamic_cast<ToastHost*>(w)) return host;
    return nullptr;
}

LoggingToastHost::LoggingToastHost(QWidget* parent) : QWidget(parent) {}

Toast* LoggingToastHost::live_toast() const { return live_; }

void LoggingToastHost::toast(const QString& text, const QString& kind, const QString& action_label,
                             const std::function<void()>& action) {
    if (action_label.isEmpty())
        PLX_INFO("[toast] %1: %2", kind, text);
    else
        PLX_INFO("[toast] %1: %2 [%3]", kind, text, action_label);
    // Logging comes first, so a toast held back here still leaves its line.
    if (kind == QLatin1String("warning") || kind == QLatin1String("error") || !isVisible()) return;
    // A toast already fading is not told to fade again.
    if (live_ && !live_->_dying()) live_->_fade_out();
    auto* shown = new Toast(this, text, kind, action_label, action);
    shown->_set_has_action(bool(action));
    live_ = shown;
    shown->pop(0);
}

}  // namespace plx_ui
