/*
 * Draws a two-knob track and turns mouse and key input into a byte range. Only the two knob
 * positions are stored; sizes are worked out from them on demand, through a logarithmic curve and
 * a table of round stops. Mouse and keys share one clamping step that emits `rangeChanged` as a
 * knob moves, and `rangeCommitted` follows on release or after a moving key. Painting and
 * hit-testing use the same geometry helpers, so both mirror together.
 */
#include "ui/kit/range_slider.h"

#include "ui/theme/live_palette.h"
#include "ui/theme/colours.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plx_ui {

using plx_theme::Token;

namespace {

constexpr double MANTISSAS[] = {1, 1.5, 2, 3, 5, 7.5, 10, 15, 20, 30, 50, 75, 100, 150, 200, 300, 500, 750};
// 5 GiB over 1 KiB: the whole span's ratio.
constexpr double SPAN_RATIO = double(KitRangeSlider::SPAN_HI) / double(KitRangeSlider::SPAN_LO);

// Nearest is judged by ratio, to suit the logarithmic scale: 1270 is nearer to 1024 by difference,
// but 1536/1270 = 1.21 is less than 1270/1024 = 1.24, so it snaps to 1536.
qint64 snap(double raw) {
    raw = std::clamp(raw, double(KitRangeSlider::SPAN_LO), double(KitRangeSlider::SPAN_HI));
    const std::vector<qint64>& stops = KitRangeSlider::stops();
    qint64 best = stops.front();
    double best_distance = std::abs(std::log(double(best) / raw));
    for (qint64 stop : stops) {
        const double distance = std::abs(std::log(double(stop) / raw));
        if (distance < best_distance) {   // on a tie the smaller, met first, stays
            best = stop;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

const std::vector<qint64>& KitRangeSlider::stops() {
    // A function-local static: built once, safely, whichever thread asks first.
    static const std::vector<qint64> built = [] {
        // The ends are stops whatever the mantissas give. The loops produce 1 KiB and 5 GiB again,
        // so unique() drops the copies, which it finds only in sorted order.
        std::vector<qint64> out{SPAN_LO, SPAN_HI};
        for (double unit : {1024.0, 1048576.0, 1073741824.0})
            for (double m : MANTISSAS) {
                const auto size = static_cast<qint64>(std::nearbyint(m * unit));
                // Cuts the largest unit after 5 GiB, leaving 18 stops in KiB, 18 in MiB and 5 in
                // GiB.
                if (size >= SPAN_LO && size <= SPAN_HI) out.push_back(size);
            }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }();
    return built;
}

qint64 KitRangeSlider::pos_to_bytes(int position) {
    if (position <= 0 || position >= STEPS) return 0;
    // Positions 1..999 span 998 steps, so 1 gives t = 0 and 999 gives t = 1. Position 500 gives t
    // = 0.5, about 2.24 MiB, which snaps to 2 MiB.
    const double t = (position - 1) / 998.0;
    return snap(double(SPAN_LO) * std::pow(SPAN_RATIO, t));
}

// Not an exact inverse of pos_to_bytes(), as many positions share a stop: 500 reads as 2 MiB, yet
// 2 MiB maps back to 493.
int KitRangeSlider::bytes_to_pos(std::optional<qint64> bytes, bool high) {
    if (!bytes || *bytes <= 0) return high ? STEPS : 0;
    // A size below the span, such as 500 bytes, lands on 1 and not on 0, which would mean no
    // limit.
    const qint64 size = std::clamp(*bytes, SPAN_LO, SPAN_HI);
    const double t = std::log(double(size) / double(SPAN_LO)) / std::log(SPAN_RATIO);
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return std::clamp(static_cast<int>(std::nearbyint(1.0 + t * 998.0)), 1, STEPS - 1);
}

KitRangeSlider::KitRangeSlider(const QString& lo_text, const QString& hi_text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KitRange"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(160);
    // As tall as the track row and the end labels: extra height would part them.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Keeps the top ROW_H pixels free of widgets; paintEvent() draws the track and knobs there.
    column->addSpacing(ROW_H);
    auto* ends = new QHBoxLayout;
    ends->setContentsMargins(0, 0, 0, 0);
    ends->setSpacing(6);
    lo_end_ = new QLabel(lo_text);
    lo_end_->setObjectName(QStringLiteral("MiniLabel"));
    hi_end_ = new QLabel(hi_text);
    hi_end_->setObjectName(QStringLiteral("MiniLabel"));
    ends->addWidget(lo_end_);
    ends->addStretch(1);
    ends->addWidget(hi_end_);
    column->addLayout(ends);
}

std::pair<qint64, qint64> KitRangeSlider::values() const { return {pos_to_bytes(low_), pos_to_bytes(high_)}; }

void KitRangeSlider::set_bytes(qint64 low, qint64 high) {
    low_ = bytes_to_pos(low, false);
    high_ = bytes_to_pos(high, true);
    update();
}

QRectF KitRangeSlider::track_rect() const {
    // Inset by half a knob so that a knob at either end stays inside: at width 160 the track runs
    // from x = 8 to 152. The minimum of 1 keeps pos_at() from dividing by zero.
    return {KNOB / 2.0, (ROW_H - TRACK) / 2.0, std::max(1.0, double(width() - KNOB)), double(TRACK)};
}

double KitRangeSlider::x_of(int position) const {
    const QRectF track = track_rect();
    const double along = track.width() * position / STEPS;
    return isRightToLeft() ? track.right() - along : track.left() + along;
}

int KitRangeSlider::pos_at(double x) const {
    const QRectF track = track_rect();
    const double along = isRightToLeft() ? track.right() - x : x - track.left();
    const double position = std::nearbyint(along / track.width() * STEPS);
    return static_cast<int>(std::clamp(position, 0.0, double(STEPS)));
}

void KitRangeSlider::move_active(int position) {
    position = std::clamp(position, 0, STEPS);
    int& knob = active_ == Knob::high ? high_ : low_;
    // The knobs may meet but never cross.
    position = active_ == Knob::high ? std::max(position, low_) : std::min(position, high_);
    // Compared after clamping, so pushing against an end or the other knob emits nothing. Moving
    // within one stop still emits, with unchanged sizes.
    if (position == knob) return;
    knob = position;
    update();
    const auto [low, high] = values();
    emit rangeChanged(low, high);
}

void KitRangeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track = track_rect();
    p.setBrush(QColor(_pal(Token::border)));
    p.drawRoundedRect(track, 3, 3);
    const double lo_x = x_of(low_), hi_x = x_of(high_);
    if (std::abs(hi_x - lo_x) > 0.0) {
        p.setBrush(QColor(_pal(Token::accent)));
        // In a mirrored layout the low knob lies to the right, hence min and abs.
        p.drawRoundedRect(QRectF(std::min(lo_x, hi_x), track.top(), std::abs(hi_x - lo_x), track.height()), 3, 3);
    }
    const double cy = ROW_H / 2.0;
    for (Knob knob : {Knob::low, Knob::high}) {
        const QPointF centre(knob == Knob::low ? lo_x : hi_x, cy);
        if (knob == active_ && hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(_pal(Token::accent2)));
            p.drawEllipse(centre, KNOB / 2.0 + 5, KNOB / 2.0 + 5);
        }
        p.setPen(QPen(QColor(_pal(Token::surface)), 2));
        p.setBrush(QColor(_pal(Token::text)));
        p.drawEllipse(centre, KNOB / 2.0 - 1, KNOB / 2.0 - 1);
    }
}

void KitRangeSlider::mousePressEvent(QMouseEvent* event) {
    const int position = pos_at(event->position().x());
    // The nearer knob takes the press: with knobs at 0 and 1000, a press at 600 is 400 from high
    // and 600 from low, so high moves.
    active_ = std::abs(position - high_) < std::abs(position - low_) ? Knob::high : Knob::low;
    dragged_ = active_;
    setFocus(Qt::MouseFocusReason);
    move_active(position);
    // move_active() repaints only when a position changed, but the press may have switched just
    // the active knob.
    update();
    event->accept();
}

void KitRangeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (dragged_ == Knob::none) return QWidget::mouseMoveEvent(event);
    move_active(pos_at(event->position().x()));
    event->accept();
}

void KitRangeSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (dragged_ == Knob::none) return QWidget::mouseReleaseEvent(event);
    dragged_ = Knob::none;
    event->accept();
    emit rangeCommitted();
}

void KitRangeSlider::keyPressEvent(QKeyEvent* event) {
    const int at = active_ == Knob::high ? high_ : low_;
    // Arrows follow the screen: the track runs right to left in such a layout.
    const int right = isRightToLeft() ? -ARROW : ARROW;
    int to = at;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        active_ = active_ == Knob::high ? Knob::low : Knob::high;
        update();
        event->accept();
        return;
    case Qt::Key_Left: to = at - right; break;
    case Qt::Key_Right: to = at + right; break;
    case Qt::Key_PageDown: to = at - PAGE; break;
    case Qt::Key_PageUp: to = at + PAGE; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = STEPS; break;
    default: return QWidget::keyPressEvent(event);
    }
    // Home and End aim at the track's ends, but the clamp stops them at the other knob: Home on
    // the high knob brings it to low_.
    move_active(to);
    event->accept();
    // A key has no release step here, so each moving key commits at once.
    emit rangeCommitted();
}

void KitRangeSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void KitRangeSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace plx_ui
