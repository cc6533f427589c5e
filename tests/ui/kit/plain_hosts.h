#pragma once
// Plain windows for the kit's chrome tests: a window whose theme switch only
// flips its own mode text and plays the morph, and a window that keeps the
// panel's two widths and applies them to an optional panel widget (its
// content needs no more than the default width; its settings are the saved
// ones with "sidebar_width" set). The main window is the real host of both.

#include "ui/kit/animated.h"
#include "ui/kit/host/sidebar_host.h"
#include "ui/kit/host/title_bar_host.h"
#include "ui/services/settings_file.h"

#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace plx_test {

class PlainTitleBarHost final : public QWidget, public plx_ui::TitleBarHost {
public:
    explicit PlainTitleBarHost(QWidget* parent = nullptr) : QWidget(parent) {}
    QAbstractButton* _ensure_theme_btn() override {
        if (theme_btn_) return theme_btn_;
        auto* btn = new plx_ui::ThemeOrbButton(this);
        btn->setObjectName(QStringLiteral("ThemeSwitch"));
        btn->setFixedSize(34, 26);
        btn->setCursor(Qt::PointingHandCursor);
        btn->set_mode(false);
        QObject::connect(btn, &QPushButton::clicked, this, [this, btn] {
            mode_ = mode_ == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
            btn->play(mode_ == QLatin1String("light"));
        });
        theme_btn_ = btn;
        return btn;
    }
    const QString& mode() const { return mode_; }

private:
    QAbstractButton* theme_btn_ = nullptr;
    QString mode_ = QStringLiteral("dark");
};

class PlainSidebarHost final : public QWidget, public plx_ui::SidebarHost {
public:
    explicit PlainSidebarHost(QWidget* parent = nullptr) : QWidget(parent) {}
    void set_panel(QWidget* panel) { panel_ = panel; }

    int _sidebar_w() const override { return width_; }
    std::optional<int> _sidebar_user_w() const override { return user_width_; }
    void _set_sidebar_user_w(std::optional<int> width) override { user_width_ = width; }
    void _apply_sidebar_width(int w, bool user) override {
        width_ = std::clamp(w, plx_ui::SIDEBAR_APPLY_MIN, plx_ui::SIDEBAR_APPLY_MAX);
        if (user) user_width_ = width_;
        if (panel_) panel_->setFixedWidth(width_);
    }
    void _fit_sidebar_width() override {
        _apply_sidebar_width(user_width_ ? *user_width_ : std::max(width_, plx_ui::SIDEBAR_W_DEFAULT), false);
    }
    plx_json::Object _collect_settings() override {
        // The settings as saved, with the width on top: a save of this alone
        // would drop every other setting of the file.
        plx_json::Object settings = plx_ui::load_config();
        settings.insert(QStringLiteral("sidebar_width"), user_width_.value_or(0));
        return settings;
    }

private:
    QWidget* panel_ = nullptr;
    int width_ = plx_ui::SIDEBAR_W_DEFAULT;
    std::optional<int> user_width_;
};

}  // namespace plx_test
