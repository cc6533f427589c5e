/*
 * Moves and paints the self-moving widgets. Animated watches its widget through an event filter:
 * showing starts a timer, hiding stops it, and a tick that passes the checks hands the elapsed
 * seconds to a callback. The callbacks here only advance an angle or a phase and request a
 * repaint; the paint handlers work the picture out from that number. ThemeOrbButton does without
 * Animated and lets a QVariantAnimation write its value. The busy state of a button is kept in its
 * dynamic properties, so it needs no table of buttons.
 */
#include "ui/kit/animated.h"

#include "core/log.h"
#include "ui/services/ui_numbers.h"
#include "ui/services/ui_state.h"
#include "ui/theme/colours.h"
#include "ui/theme/fonts.h"
#include "ui/theme/live_palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace plx_ui {

using plx_theme::Token;

namespace {

// Does not clamp: callers must keep alpha within 0 to 1, which is why the orb's paint code clamps
// its value first.
QColor with_alpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QPen round_pen(const QColor& colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// Degrees to the painter's sixteenths, truncated toward zero.
int sixteenths(double degrees) { return static_cast<int>(degrees * 16.0); }

}  // namespace

// The steady clock cannot be set back, so a change of the system time never yields a negative or
// huge step.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- Animated ----------------------------------------------------------------------------

Animated::Animated(QWidget* widget, Phase on_phase, int interval_ms, bool freeze_on_scan)
    : QObject(widget), widget_(widget), on_phase_(std::move(on_phase)), freeze_on_scan_(freeze_on_scan),
      clock_(&steady_seconds) {
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    // The filter is how the timer follows show and hide, without the widget having to call start
    // or stop. With a null widget nothing starts the timer by itself, and a tick would stop it.
    if (widget) widget->installEventFilter(this);
}

void Animated::start() {
    if (REDUCE_MOTION().get() || motion_chosen_by_environment()) return;
    // Without this the first step after a show would also count the time spent hidden.
    last_tick_ = clock_();
    timer_.start();
}

void Animated::stop() { timer_.stop(); }

bool Animated::tick() {
    // The QPointer turns null when the widget is destroyed, so a late tick ends here instead of
    // reaching a dead object.
    if (!widget_) {
        stop();
        return false;
    }
    const QWidget* window = widget_->window();
    if (window && window->isMinimized()) return false;
    if (REDUCE_MOTION().get()) return false;
    const UiState& state = ui_state();
    // The skipping returns leave last_tick_ alone. The first tick after a pause therefore sees the
    // whole gap, and only the clamp below keeps the widget from leaping: a 3 s scan counts as 0.25
    // s.
    if (freeze_on_scan_ && state.scan_active) return false;
    const double now = clock_();
    // Both sides must count from the same origin, which also binds a clock set through set_clock.
    // With now at 12.3456 s and a scroll at 12000 ms the difference is 345, so the tick is
    // skipped; at exactly 400 it runs.
    if (static_cast<long long>(std::floor(now * 1000.0)) - state.last_scroll_ms < SCROLL_QUIET_MS) return false;
    // Zero marks a tick made before any start; it gets a step of 0 rather than the clock's whole
    // reading.
    const double dt = last_tick_ == 0.0 ? 0.0 : now - last_tick_;
    last_tick_ = now;
    // The callback is free to delete this helper, for instance along with its widget, so members
    // may be touched afterwards only while this pointer still holds.
    const QPointer<Animated> alive(this);
    try {
        on_phase_(std::clamp(dt, 0.0, MAX_STEP));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[motion] a moving widget stopped after an error");
        if (alive) stop();
        return false;
    }
    if (alive && !widget_) stop();
    return true;
}

// start() checks the setting again, so the setting must already be off when this is called with
// false, or the timer stays stopped. A hidden widget is left alone because its next Show event
// starts it.
void Animated::set_reduce_motion(bool on) {
    if (on) {
        stop();
        if (widget_) widget_->update();
    } else if (widget_ && widget_->isVisible()) {
        start();
    }
}

bool Animated::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        if (event->type() == QEvent::Show) start();
        else if (event->type() == QEvent::Hide) stop();
    }
    // False lets the event travel on to the widget. The filter runs before the widget's own
    // handlers, so showEvent finds the timer already started.
    return false;
}

// ---- Turning widgets ------------------------------------------------------------------------

TurningWidget::TurningWidget(QWidget* parent, int side, int tick_ms, bool freeze_on_scan, double degrees_per_second)
    : QWidget(parent), motion_(new Animated(
                           this,
                           [this, degrees_per_second](double dt) {
                               // The wrap keeps the angle below 360 for the positive speeds used
                               // here: at 450 degrees per second a 60 ms tick adds 27, so 350
                               // becomes 17.
                               angle_ = std::fmod(angle_ + degrees_per_second * dt, 360.0);
                               update();
                           },
                           tick_ms, freeze_on_scan)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

// 360'000 is 360 degrees times 1000 ms, so dividing by the milliseconds per turn gives degrees per
// second: 360'000 / 800 = 450.
BtnSpinner::BtnSpinner(QWidget* parent) : TurningWidget(parent, SIZE, TICK_MS, true, 360'000.0 / TURN_MS) {}

void BtnSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent(_pal(Token::accent));
    // Inset by half the 2 px pen, so that the stroke reaches the widget's edge without being cut
    // off.
    const QRectF box(1, 1, SIZE - 2, SIZE - 2);
    p.setPen(QPen(with_alpha(accent, 0.28), 2.0));
    p.drawEllipse(box);
    p.setPen(round_pen(accent, 2.0));
    // Qt counts angles counter-clockwise from three o'clock. Subtracting the angle from 90 makes a
    // growing angle run clockwise: at 90 the arc starts at three o'clock.
    p.drawArc(box, sixteenths(90.0 - angle()), sixteenths(-90.0));   // from twelve o'clock, clockwise
}

// ---- Busy buttons -------------------------------------------------------------------------

namespace {

constexpr const char* BUSY_TEXT = "_plx_busy_text";
constexpr const char* BUSY_SPIN = "_plx_spin";
// The 11 px spinner ends at x = 21, inside the 26 px left padding that the busy sheet sets.
constexpr int SPIN_X = 10;

}  // namespace

BtnSpinner* busy_spinner(const QPushButton* btn) {
    if (!btn) return nullptr;
    // A missing property converts to an empty QPointer, so a button that was never busy gives
    // null.
    return btn->property(BUSY_SPIN).value<QPointer<BtnSpinner>>().data();
}

void _set_btn_busy(QPushButton* btn, bool on, const std::optional<QString>& busy_text) {
    if (!btn) return;
    BtnSpinner* spin = busy_spinner(btn);
    if (on) {
        // Saved only once. A second busy call with a new text would otherwise store the first busy
        // text as the original: "Save", "Saving", "Checking" must end at "Save".
        if (!btn->property(BUSY_TEXT).isValid()) btn->setProperty(BUSY_TEXT, btn->text());
        if (busy_text) btn->setText(*busy_text);
        if (!spin) {
            spin = new BtnSpinner(btn);
            btn->setProperty(BUSY_SPIN, QVariant::fromValue(QPointer<BtnSpinner>(spin)));
        }
        spin->move(SPIN_X, std::max(0, (btn->height() - spin->height()) / 2));
        // A child added to a parent that is already visible stays hidden until shown; the Show
        // event also starts its timer.
        spin->show();
        btn->setStyleSheet(QStringLiteral("text-align: center; padding-left: 26px;"));
        return;
    }
    if (spin) {
        // Hiding takes it off the screen and stops its timer now, while the deletion waits for the
        // event loop. The property is cleared below, so a new busy call in between makes a fresh
        // spinner.
        spin->hide();
        spin->deleteLater();
    }
    btn->setProperty(BUSY_SPIN, QVariant());   // an invalid value removes the property
    const QVariant text = btn->property(BUSY_TEXT);
    if (text.isValid()) {
        btn->setText(text.toString());
        btn->setProperty(BUSY_TEXT, QVariant());
    }
    btn->setStyleSheet(QString());
}

// ---- DualRing -----------------------------------------------------------------------------

DualRing::DualRing(int size, QWidget* parent) : TurningWidget(parent, size, TICK_MS, false, 360'000.0 / M_SPIN_MS) {}

void DualRing::paintEvent(QPaintEvent*) {
    const int w = width();
    if (w < MIN_SIDE) return;
    try {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(round_pen(QColor(_pal(Token::accent)), 2.0));
        // The minus sign makes this arc turn clockwise. Its 2 px stroke ends 2.5 px from the edge
        // and the inner one begins at 4.5, which leaves a 2 px gap.
        p.drawArc(QRectF(1.5, 1.5, w - 3, w - 3), sixteenths(-angle()), sixteenths(105.0));
        p.setPen(round_pen(QColor(_pal(Token::accent2)), 2.0));
        // 26 sixteenths per degree: the inner arc turns 1.625 times as fast, the other way.
        p.drawArc(QRectF(5.5, 5.5, w - 11, w - 11), static_cast<int>(angle() * 26.0), sixteenths(-85.0));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[motion] the busy ring could not be painted");
    }
}

// ---- AuroraButton -------------------------------------------------------------------------

AuroraButton::AuroraButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), motion_(new Animated(this, [this](double dt) { on_phase(dt); }, TICK_MS, true)) {}

void AuroraButton::set_phase(double phase) {
    // The phase needs no wrapping, since it is only fed to sine and cosine.
    phase_ = phase;
    update();
}

void AuroraButton::on_phase(double dt) { set_phase(phase_ + SPEED * dt); }

bool AuroraButton::paints_blobs() const {
    return isEnabled() && width() >= MIN_W && height() >= MIN_H && !REDUCE_MOTION().get();
}

void AuroraButton::showEvent(QShowEvent* event) {
    // The tick helper started the timer on this show already.
    if (!isEnabled()) motion_->stop();
    QPushButton::showEvent(event);
}

void AuroraButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Enabling a hidden button must not start the timer; its Show event will. Disabling also
        // repaints, because no further tick would come to clear the blobs.
        if (isEnabled() && isVisible()) {
            motion_->start();
        } else {
            motion_->stop();
            update();
        }
    }
    QPushButton::changeEvent(event);
}

void AuroraButton::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the blobs lie over the label too; their low alpha keeps it
    // readable.
    QPushButton::paintEvent(event);
    if (!paints_blobs()) return;
    try {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), plx_theme::UI_CTL, plx_theme::UI_CTL);
        p.setClipPath(face);
        p.setPen(Qt::NoPen);
        const double t = phase_, w = width(), h = height();
        struct Blob {
            double x, y, r;
            Token token;
        };
        // Each centre swings about a fixed point in shares of the face: the first blob between
        // 0.02 and 0.58 of the width, the second between 0.44 and 0.96. The unequal rates keep the
        // two from moving in step. At t = 0 on a 200 × 40 button the first sits at (60, 27.2) with
        // radius 72.
        const std::array<Blob, 2> blobs = {{
            {(0.3 + 0.28 * std::sin(t)) * w, (0.38 + 0.3 * std::cos(0.7 * t)) * h, 0.36 * w, Token::panel_accent2},
            {(0.7 + 0.26 * std::cos(0.62 * t)) * w, (0.6 + 0.28 * std::sin(0.9 * t)) * h, 0.32 * w, Token::panel_accent},
        }};
        for (const Blob& b : blobs) {
            const QColor colour(_pal(b.token));
            QRadialGradient glow(QPointF(b.x, b.y), b.r);
            glow.setColorAt(0.0, with_alpha(colour, 0.22));
            // Fully clear at the radius that the ellipse below shares, so no rim shows.
            glow.setColorAt(1.0, with_alpha(colour, 0.0));
            p.setBrush(glow);
            p.drawEllipse(QPointF(b.x, b.y), b.r, b.r);
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[motion] the aurora could not be painted");
    }
}

// ---- ThemeOrbButton -----------------------------------------------------------------------

namespace {

// Offsets of the disc that is cut out of the core, in grid units. The dark one is about 5.1 long,
// less than two core radii (9.2), so it bites out a crescent; the light one is about 12.7, so it
// misses the core and leaves it whole.
constexpr QPointF CUT_DARK(-4.5, -2.5);
constexpr QPointF CUT_LIGHT(9.0, -9.0);
struct Ray {
    double x1, y1, x2, y2;
};
constexpr std::array<Ray, 8> RAYS = {{
    {11.0, 1.6, 11.0, 3.8},
    {11.0, 18.2, 11.0, 20.4},
    {1.6, 11.0, 3.8, 11.0},
    {18.2, 11.0, 20.4, 11.0},
    {4.3, 4.3, 5.9, 5.9},
    {16.1, 16.1, 17.7, 17.7},
    {17.7, 4.3, 16.1, 5.9},
    {5.9, 16.1, 4.3, 17.7},
}};

QColor focus_ring_colour() {
    // One snapshot serves both the test and the read, so the colour returned is the one that was
    // tested.
    const auto palette = plx_theme::DARK().snapshot();
    for (Token token : {Token::panel_accent2, Token::accent2})
        if (!(*palette)[token].isEmpty()) return QColor((*palette)[token]);
    return QColor(0x8F, 0x8A, 0xB5);
}

}  // namespace

QRectF orb_box(QSize button) {
    // The cap at 1 stops the orb from growing: a 30 × 26 button gives a 22 px box at (4, 2), a 16
    // × 40 one a 16 px box at (0, 12).
    const double k = std::min(1.0, std::min(button.width(), button.height()) / ThemeOrbButton::GRID);
    const double side = ThemeOrbButton::GRID * k;
    return {(button.width() - side) / 2.0, (button.height() - side) / 2.0, side, side};
}

ThemeOrbButton::ThemeOrbButton(QWidget* parent) : QPushButton(parent) {}

QVariantAnimation* ThemeOrbButton::morph() const { return morph_.data(); }

void ThemeOrbButton::set_mode(bool light) {
    v_ = light ? 1.0 : 0.0;
    update();
}

void ThemeOrbButton::jump_to(double target) {
    // An animation stopped midway does not emit finished, so its handler cannot overwrite the
    // value set below.
    if (morph_) morph_->stop();
    morph_ = nullptr;
    v_ = target;
    update();
}

void ThemeOrbButton::play(bool to_light, int dur) {
    const double target = to_light ? 1.0 : 0.0;
    if (REDUCE_MOTION().get() || motion_chosen_by_environment() || !isVisible()) {
        jump_to(target);
        return;
    }
    if (morph_) morph_->stop();   // it deletes itself once stopped
    morph_ = nullptr;
    try {
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(std::max(1, dur));
        // Starting from the shown value lets a switch made in mid-morph turn back without a jump.
        anim->setStartValue(v_);
        anim->setEndValue(target);
        anim->setEasingCurve(EASE_MOVE());
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            v_ = value.toDouble();
            update();
        });
        connect(anim, &QAbstractAnimation::finished, this, [this, target] {
            morph_ = nullptr;
            v_ = target;
            update();
        });
        morph_ = anim;
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[motion] the theme switch jumps: its morph could not start");
        jump_to(target);
    }
}

void ThemeOrbButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    const int w = width(), h = height();
    if (w < 10 || h < 10) return;
    try {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            p.setPen(QPen(focus_ring_colour(), 1.0));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8, 8);
        }
        // Keeps the alpha and the scale below in range if the value ever lies outside 0 to 1.
        const double v = std::clamp(v_, 0.0, 1.0);
        const QRectF box = orb_box(size());
        p.translate(box.topLeft());
        // From here on coordinates are grid units, so the constants fit any size; the focus ring
        // above is drawn before this because it follows the button's own pixels.
        p.scale(box.width() / GRID, box.width() / GRID);
        const QColor ink(plx_theme::icon_ink(true, true));
        const QPointF centre(GRID / 2, GRID / 2);
        if (v > 0.02) {
            p.save();
            QPen pen = round_pen(with_alpha(ink, v), STROKE);
            p.setPen(pen);
            p.translate(centre);
            // Turned and scaled about the centre, hence the translations on both sides: at v = 0.5
            // the rays stand 22.5 degrees off at 0.6 of their size, at 1 they are in place.
            p.rotate(45.0 * (1.0 - v));
            p.scale(0.2 + 0.8 * v, 0.2 + 0.8 * v);
            p.translate(-centre);
            for (const Ray& r : RAYS) p.drawLine(QPointF(r.x1, r.y1), QPointF(r.x2, r.y2));
            p.restore();
        }
        QPainterPath body;
        body.addEllipse(centre, CORE_R, CORE_R);
        QPainterPath cut;
        cut.addEllipse(centre + CUT_DARK + (CUT_LIGHT - CUT_DARK) * v, CORE_R, CORE_R);
        p.fillPath(body.subtracted(cut), ink);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[motion] the theme switch could not be painted");
    }
}

}  // namespace plx_ui
