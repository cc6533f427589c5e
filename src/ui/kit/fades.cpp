#include "ui/kit/fades.h"

#include "ui/theme/motion.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace plx_ui {

void _fade_in_widget(QWidget* w, int dur) {
    if (!w || w->isWindow() || !w->parentWidget() || REDUCE_MOTION().get()) return;
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(0.0);
    w->setGraphicsEffect(effect);   // deletes the effect it replaces
    auto* anim = new QPropertyAnimation(effect, "opacity", w);
    anim->setDuration(dur);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> target(w);
    QPointer<QGraphicsOpacityEffect> mine(effect);
    QObject::connect(anim, &QPropertyAnimation::finished, w, [target, mine] {
        // Only the effect this fade made: a later fade may have replaced it.
        if (target && mine && target->graphicsEffect() == mine) target->setGraphicsEffect(nullptr);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace plx_ui
