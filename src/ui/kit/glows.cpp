/*
 * Blurs a grabbed picture for the scrim and animates drop shadows on widgets. ScanScrim does the
 * costly scaling once in take and keeps the result, so a paint only draws it and the wash.
 * HoverGlow reuses one shadow and one animation for each enter and leave, while the breathing glow
 * removes its shadow after the last loop. Both glows install a graphics effect, and a widget holds
 * only one: installing another deletes the earlier one, which is why the effects are held by
 * guarded pointers.
 */
#include "ui/kit/glows.h"

#include "core/log.h"
#include "ui/services/ui_numbers.h"
#include "ui/theme/colours.h"
#include "ui/theme/motion.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

namespace plx_ui {

namespace {

QColor at_alpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

}  // namespace

// ---- ScanScrim ----------------------------------------------------------------------------

std::vector<QSize> scrim_halvings(QSize size) {
    std::vector<QSize> steps;
    for (int i = 0; i < ScanScrim::STEPS; ++i) {
        // A size of 1001 by 5 gives 500 by 2, 250 by 1 and 125 by 1; without the lower bound the
        // last height would be 0 and the scaled picture null.
        size = QSize(std::max(1, size.width() / 2), std::max(1, size.height() / 2));
        steps.push_back(size);
    }
    return steps;
}

ScanScrim::ScanScrim(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanScrim"));
    setCursor(Qt::ArrowCursor);
    // Lets the scrim take the keyboard focus, without which key presses would not reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

ScanScrim* ScanScrim::take(QWidget* source, const std::optional<QRect>& area) {
    // Cleared first, so a null source or an empty grab does not leave the picture of an earlier
    // showing.
    picture_ = QPixmap();
    try {
        const QPixmap shot = !source ? QPixmap() : area ? source->grab(*area) : source->grab();
        if (!shot.isNull()) {
            // Down in halves and back up, smoothly each time: the whole blur, done once per showing.
            QPixmap small = shot;
            for (QSize step : scrim_halvings(shot.size()))
                small = small.scaled(step, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            picture_ = small.scaled(shot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[scrim] the picture under the scrim could not be taken");
        picture_ = QPixmap();
    }
    update();
    return this;
}

void ScanScrim::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Stretched to the scrim's rectangle, so the picture's own pixel size need not match it.
    if (!picture_.isNull()) p.drawPixmap(rect(), picture_);
    p.fillRect(rect(), at_alpha(QColor(_pal(plx_theme::Token::plate)), WASH_ALPHA));
}

// An ignored press would travel on to the parent widget; accepting it ends it here, and the same
// holds for keys below.
void ScanScrim::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ScanScrim::keyPressEvent(QKeyEvent* event) { event->accept(); }

// ---- HoverGlow ----------------------------------------------------------------------------

HoverGlow::HoverGlow(QWidget* widget, const QColor& colour, double max_blur)
    : QObject(widget), widget_(widget), colour_(colour), max_blur_(max_blur),
      effect_(new QGraphicsDropShadowEffect(widget)),
      anim_(new QPropertyAnimation(effect_.data(), "blurRadius", this)) {
    // At rest the colour is fully transparent as well, because a shadow with blur 0 is still
    // drawn, one pixel below the widget.
    effect_->setOffset(0, 1);
    effect_->setBlurRadius(0);
    effect_->setColor(at_alpha(colour_, 0));
    anim_->setDuration(GROW_MS);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    if (widget) {
        widget->setGraphicsEffect(effect_);
        widget->installEventFilter(this);
    }
}

void HoverGlow::glow_to(double blur) {
    anim_->stop();
    // An enter during the fade must drop the fade's handler, or the shadow would turn transparent
    // at the end of its growth.
    if (clear_on_finish_) disconnect(clear_on_finish_);
    clear_on_finish_ = {};
    // Null once another effect has replaced this one on the widget.
    if (!effect_) return;
    // Read at each enter and leave, so a changed setting applies from the next one.
    if (REDUCE_MOTION().get()) {
        effect_->setBlurRadius(0);
        effect_->setColor(at_alpha(colour_, 0));
        return;
    }
    effect_->setColor(at_alpha(colour_, SHOWN_ALPHA));
    // The colour stays visible while the shadow shrinks and is cleared only at the end of the
    // fade.
    if (blur == 0.0)
        clear_on_finish_ = connect(anim_, &QAbstractAnimation::finished, this, [this] {
            if (effect_) effect_->setColor(at_alpha(colour_, 0));
        });
    // Starts from the present blur: leaving at 13 runs from 13 to 0, over the full GROW_MS.
    anim_->setStartValue(effect_->blurRadius());
    anim_->setEndValue(blur);
    anim_->start();
}

bool HoverGlow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        if (event->type() == QEvent::Enter) glow_to(max_blur_);
        else if (event->type() == QEvent::Leave) glow_to(0.0);
    }
    // False lets the widget handle the event as usual.
    return false;
}

// ---- Breathing glow -----------------------------------------------------------------------

QPropertyAnimation* attach_breathing_glow(QWidget* widget, const QColor& colour) {
    if (!widget || REDUCE_MOTION().get()) return nullptr;
    try {
        auto* effect = new QGraphicsDropShadowEffect(widget);
        effect->setOffset(0, 2);
        effect->setColor(at_alpha(colour, 170));
        effect->setBlurRadius(12);
        auto* anim = new QPropertyAnimation(effect, "blurRadius", widget);
        anim->setDuration(1500);
        anim->setStartValue(10.0);
        anim->setEndValue(26.0);
        anim->setEasingCurve(QEasingCurve::InOutSine);
        anim->setLoopCount(BREATH_CYCLES);
        // Each loop runs the other way: 10 to 26, 26 to 10, … ending at 10.
        QObject::connect(anim, &QAbstractAnimation::currentLoopChanged, anim, [anim] {
            // Swapping the ends at each new loop avoids a jump from 26 back to 10.
            const QVariant from = anim->startValue();
            anim->setStartValue(anim->endValue());
            anim->setEndValue(from);
        });
        const QPointer<QWidget> target(widget);
        const QPointer<QGraphicsDropShadowEffect> mine(effect);
        QObject::connect(anim, &QAbstractAnimation::finished, anim, [target, mine] {
            // Only this glow's own shadow is removed; an effect installed since then stays.
            if (target && mine && target->graphicsEffect() == mine) target->setGraphicsEffect(nullptr);
        });
        widget->setGraphicsEffect(effect);
        anim->start();
        return anim;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[glow] the breathing glow could not start");
        return nullptr;
    }
}

}  // namespace plx_ui
