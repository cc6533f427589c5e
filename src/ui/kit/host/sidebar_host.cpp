#include "ui/kit/host/sidebar_host.h"

#include "ui/services/settings_file.h"

#include <algorithm>

namespace plx_ui {

PlainSidebarHost::PlainSidebarHost(QWidget* parent) : QWidget(parent) {}

void PlainSidebarHost::_apply_sidebar_width(int w, bool user) {
    width_ = std::clamp(w, SIDEBAR_APPLY_MIN, SIDEBAR_APPLY_MAX);
    if (user) user_width_ = width_;
    if (panel_) panel_->setFixedWidth(width_);
}

void PlainSidebarHost::_fit_sidebar_width() {
    _apply_sidebar_width(user_width_ ? *user_width_ : std::max(width_, SIDEBAR_W_DEFAULT), false);
}

plx_json::Object PlainSidebarHost::_collect_settings() {
    // The settings as saved, with the width on top: a save of this alone
    // would drop every other setting of the file.
    plx_json::Object settings = load_config();
    settings.insert(QStringLiteral("sidebar_width"), user_width_.value_or(0));
    return settings;
}

}  // namespace plx_ui
