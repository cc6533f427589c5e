/*
 * Provides the moving parts of the interface, namely a crossfade between two window pictures, a
 * fade-in and a pulsing glow, and a scroll area showing a picture, a message or a blend. The
 * animations consult REDUCE_MOTION only when they start, and then skip the movement. Overlay,
 * effects and animations clean up after themselves at the end, so pointers to them must not be
 * kept unguarded.
 */
#include "ui/kit/fades.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/services/safe_text.h"
#include "ui/theme/colours.h"
#include "ui/theme/motion.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace plx_ui {

// A null pixmap is the answer for every case without a usable picture: no window, reduced motion,
// a hidden or tiny window, or a failed grab.
QPixmap _theme_snapshot(QWidget* win) {
    if (!win || REDUCE_MOTION().get() || !win->isVisible() || win->width() < 2 || win->height() < 2) return {};
    try {
        QPixmap shot = win->grab();
        return shot.isNull() ? QPixmap() : shot;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not snapshot the window for the theme fade");
        return {};
    }
}

// ---- ThemeCrossfade -------------------------------------------------------------------

ThemeCrossfade::ThemeCrossfade(QWidget* parent, const QPixmap& before, const QPixmap& after)
    : QWidget(parent), before_(before), after_(after) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Qt no longer clears the background, so paintEvent has to cover the widget itself, which it
    // does by drawing after_ first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // The size is taken once; the overlay does not follow a later resize of the parent.
    if (parent) setGeometry(parent->rect());
    raise();
}

void ThemeCrossfade::set_t(double t) {
    t_ = t;
    update();
}

// Either way the widget deletes itself: soon after the call with reduced motion, where the result
// is null, or when the animation finishes.
QPropertyAnimation* ThemeCrossfade::start(int dur) {
    if (REDUCE_MOTION().get()) {
        set_t(1.0);
        deleteLater();
        return nullptr;
    }
    anim_ = new QPropertyAnimation(this, "t", this);
    anim_->setDuration(dur);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim_, &QAbstractAnimation::finished, this, &QObject::deleteLater);
    anim_->start(QAbstractAnimation::DeleteWhenStopped);
    return anim_;
}

void ThemeCrossfade::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, after_);
    // The new picture lies below at full strength while the old one thins out: at t = 0.25 it is
    // drawn at 0.75. The max keeps a t above 1 from giving a negative opacity.
    p.setOpacity(std::max(0.0, 1.0 - t_));
    p.drawPixmap(0, 0, before_);
}

// ---- Fade-in and glow -------------------------------------------------------------------

namespace {

bool may_animate(QWidget* w) { return w && !w->isWindow() && w->parentWidget() && !REDUCE_MOTION().get(); }

// Removes the widget's effect at the end, unless a later one replaced it.
void drop_effect_when_done(QAbstractAnimation* anim, QWidget* w, QGraphicsEffect* effect) {
    // Guarded pointers turn null when their object is deleted, so an effect that was replaced, and
    // thereby deleted, is never compared or removed by mistake.
    QPointer<QWidget> target(w);
    QPointer<QGraphicsEffect> mine(effect);
    QObject::connect(anim, &QAbstractAnimation::finished, w, [target, mine] {
        if (target && mine && target->graphicsEffect() == mine) target->setGraphicsEffect(nullptr);
    });
}

}  // namespace

void _fade_in_widget(QWidget* w, int dur) {
    if (!may_animate(w)) return;
    try {
        auto* effect = new QGraphicsOpacityEffect(w);
        // Transparent before it is attached, so the widget does not flash at full opacity.
        effect->setOpacity(0.0);
        w->setGraphicsEffect(effect);   // deletes the effect it replaces
        auto* anim = new QPropertyAnimation(effect, "opacity", w);
        anim->setDuration(dur);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        // Connected before start(), because an animation with a duration of 0 finishes inside that
        // call.
        drop_effect_when_done(anim, w, effect);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not fade a widget in");
    }
}

// Returns the running animation, or null if none started. It deletes itself when it stops, so a
// caller that keeps it needs a QPointer.
QPropertyAnimation* _pulse_glow(QWidget* w, int cycles, double base, double peak, int dur, std::optional<QColor> color) {
    if (!may_animate(w)) return nullptr;
    try {
        auto* glow = new QGraphicsDropShadowEffect(w);
        glow->setOffset(0, 0);
        glow->setBlurRadius(base);
        glow->setColor(color.value_or(QColor(_pal(plx_theme::Token::accent))));
        w->setGraphicsEffect(glow);
        auto* anim = new QPropertyAnimation(glow, "blurRadius", w);
        anim->setDuration(dur);
        anim->setStartValue(base);
        // Each loop swells and falls back: base 4 and peak 20 run 4, 20, 4, so successive loops
        // join without a jump.
        anim->setKeyValueAt(0.5, peak);
        anim->setEndValue(base);
        anim->setEasingCurve(QEasingCurve::InOutSine);
        // At least one loop; a negative count would make Qt repeat without end.
        anim->setLoopCount(std::max(1, cycles));
        drop_effect_when_done(anim, w, glow);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        return anim;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not start a glow");
        return nullptr;
    }
}

// ---- OneView ----------------------------------------------------------------------------

OneView::OneView(QWidget* parent) : QScrollArea(parent), label_(new QLabel) {
    setObjectName(QStringLiteral("OneView"));
    setWidgetResizable(true);
    label_->setAlignment(Qt::AlignCenter);
    setWidget(label_);
}

void OneView::show_pixmap(const QPixmap& pm) {
    // The unscaled picture is kept, so each resize fits it afresh instead of scaling a scaled
    // copy.
    current_ = pm;
    // The viewport without scroll bars: those of a larger picture shown before
    // go away once the fitted one, smaller than the viewport, replaces it.
    const QSize room = maximumViewportSize();
    label_->setText(QString());
    // Only a picture smaller than the room in both directions is enlarged: 200 x 100 in a room of
    // 408 x 308 is fitted into 400 x 300 and becomes 400 x 200. Others keep their size and may
    // scroll.
    if (!pm.isNull() && room.width() > 8 && pm.width() < room.width() && pm.height() < room.height()) {
        const QSize fit = pm.size().scaled(room - QSize(8, 8), Qt::KeepAspectRatio);
        label_->setPixmap(pm.scaled(fit, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    } else {
        label_->setPixmap(pm);
    }
}

void OneView::show_message(const QString& text) {
    // Forgotten so that a later resize does not bring the picture back over the message.
    current_ = QPixmap();
    label_->setPixmap(QPixmap());
    const QString shown = _as_plain(text);
    // A text that _as_plain changed is read as rich text, an unchanged one as plain.
    label_->setTextFormat(shown == text ? Qt::PlainText : Qt::RichText);
    label_->setText(shown);
}

void OneView::show_blend(const QPixmap& pa, const QPixmap& pb, double t) {
    // The smaller width and height are taken separately and both pictures are stretched to them:
    // 800 x 600 with 640 x 640 gives 640 x 600.
    const int w = std::min(pa.width(), pb.width());
    const int h = std::min(pa.height(), pb.height());
    if (w < 1 || h < 1) {
        show_message(plx_i18n::tr("cannot_load"));
        return;
    }
    QPixmap blend(w, h);
    blend.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed on.
        QPainter p(&blend);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(0, 0, w, h), pa);
        p.setOpacity(std::clamp(t, 0.0, 1.0));
        p.drawPixmap(QRect(0, 0, w, h), pb);
    }
    show_pixmap(blend);
}

void OneView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (!current_.isNull()) show_pixmap(current_);
}

}  // namespace plx_ui
