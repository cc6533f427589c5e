#include "ui/kit/host/toast_host.h"

#include "core/log.h"

namespace plx_ui {

ToastHost* toast_host_of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = dynamic_cast<ToastHost*>(w)) return host;
    return nullptr;
}

LoggingToastHost::LoggingToastHost(QWidget* parent) : QWidget(parent) {}

void LoggingToastHost::toast(const QString& text, const QString& kind, const QString& action_label,
                             const std::function<void()>&) {
    if (action_label.isEmpty())
        PLX_INFO("[toast] %1: %2", kind, text);
    else
        PLX_INFO("[toast] %1: %2 [%3]", kind, text, action_label);
}

}  // namespace plx_ui
