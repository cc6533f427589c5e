#include "ui/kit/host/title_bar_host.h"

#include <QPushButton>

namespace plx_ui {

PlainTitleBarHost::PlainTitleBarHost(QWidget* parent) : QWidget(parent) {}

QAbstractButton* PlainTitleBarHost::_ensure_theme_btn() {
    if (theme_btn_) return theme_btn_;
    auto* btn = new QPushButton(QStringLiteral("\u25D0"), this);
    btn->setObjectName(QStringLiteral("ThemeSwitch"));
    btn->setFixedSize(34, 26);
    btn->setCursor(Qt::PointingHandCursor);
    btn->setCheckable(true);
    QObject::connect(btn, &QPushButton::clicked, this, [this] {
        mode_ = mode_ == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    });
    theme_btn_ = btn;
    return btn;
}

}  // namespace plx_ui
