/*
 * Makes the theme button on the first request, keeps it for later ones, and flips a stored mode
 * text on each click.
 */
#include "ui/kit/host/title_bar_host.h"

#include "ui/kit/animated.h"

namespace plx_ui {

PlainTitleBarHost::PlainTitleBarHost(QWidget* parent) : QWidget(parent) {}

QAbstractButton* PlainTitleBarHost::_ensure_theme_btn() {
    if (theme_btn_) return theme_btn_;
    auto* btn = new ThemeOrbButton(this);
    btn->setObjectName(QStringLiteral("ThemeSwitch"));
    btn->setFixedSize(34, 26);
    btn->setCursor(Qt::PointingHandCursor);
    btn->set_mode(false);
    QObject::connect(btn, &QPushButton::clicked, this, [this, btn] {
        // Any mode but "dark" turns to "dark", so from "light" two clicks give "dark", then
        // "light".
        mode_ = mode_ == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
        btn->play(mode_ == QLatin1String("light"));
    });
    theme_btn_ = btn;
    return btn;
}

}  // namespace plx_ui
