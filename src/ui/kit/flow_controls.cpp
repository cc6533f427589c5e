/*
 * Four separate building blocks with no state in common. The flow layout runs one routine both to
 * measure and to place its items, so the height it promises is the height it uses. The minutes
 * chooser keeps its state in an exclusive group of buttons and reads the value back from whichever
 * is checked. The progress bar runs two timers, one that moves the value towards a target and one
 * that repaints the pulse, and works out each position from its clock, so late ticks cost
 * smoothness but not timing. The chip scroller turns wheel movement sideways and passes resizes on
 * to a hook.
 */
#include "ui/kit/flow_controls.h"

#include "i18n/i18n.h"
#include "ui/kit/widget_state.h"
#include "ui/services/settings_values.h"
#include "ui/services/ui_numbers.h"
#include "ui/theme/colours.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace plx_ui {

using plx_theme::Token;

// ---- FlowLayout -----------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget* parent, int spacing, bool justify) : QLayout(parent), justify_(justify) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The base class does not delete the items of a custom layout. Deleting an item leaves its
    // widget alone, as that belongs to its parent widget.
    for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Qt walks a layout by raising the index until it gets null, so an index past the end must
    // answer null.
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    // Drops the cached sizes, as the remaining items may now wrap differently. The caller owns the
    // item from here on.
    invalidate();
    return item;
}

// Measuring uses only the width and the top of the rectangle, so a height of 0 does no harm.
int FlowLayout::heightForWidth(int width) const { return pass(QRect(0, 0, width, 0), true); }

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    pass(rect, false);
}

// The widest and the tallest item set the minimum, not their sum, because the rest can wrap onto
// further rows.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Builds the rows first and places them second, since the justified gap depends on the finished
// first row. Answers the full height with both margins; with `measuring` no item is moved.
int FlowLayout::pass(const QRect& rect, bool measuring) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int space = std::max(0, spacing());
    struct Row {
        std::vector<std::pair<QLayoutItem*, QSize>> items;
        int width = 0;
        int height = 0;
    };
    std::vector<Row> rows;
    for (QLayoutItem* item : items_) {
        // Hidden widgets count as empty, so they leave no gap.
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        if (rows.empty()) rows.emplace_back();
        Row* row = &rows.back();
        const int wide = row->items.empty() ? hint.width() : row->width + space + hint.width();
        // With an area of 100, a spacing of 10 and items 40 wide, two items take 90 and the third
        // would reach 140, so it opens a new row. The first item of a row never wraps, so one
        // wider than the area gets a row to itself.
        if (wide > area.width() && !row->items.empty()) {
            rows.emplace_back();
            row = &rows.back();
        }
        row->width = row->items.empty() ? hint.width() : row->width + space + hint.width();
        row->height = std::max(row->height, hint.height());
        row->items.emplace_back(item, hint);
    }
    if (rows.empty()) return m.top() + m.bottom();
    int gap = space;
    const Row& first = rows.front();
    // Example: an area of 320 with three items of 90 and a spacing of 12 fills 294; the slack of
    // 26 over two gaps gives 12 + 13 = 25. A single row is left unjustified, and the division
    // drops any remainder.
    if (justify_ && rows.size() > 1 && first.items.size() > 1 && first.width < area.width())
        gap = space + (area.width() - first.width) / static_cast<int>(first.items.size() - 1);
    int y = area.top();
    int bottom = y;
    for (const Row& row : rows) {
        int x = area.left();
        for (const auto& [item, hint] : row.items) {
            if (!measuring) item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + gap;
        }
        bottom = y + row.height;
        // The distance between rows stays the plain spacing. `bottom` is kept apart from `y` so
        // that no spacing is counted after the last row.
        y = bottom + space;
    }
    return bottom - rect.top() + m.bottom();
}

// ---- MinutesChoice --------------------------------------------------------------------

MinutesChoice::MinutesChoice(QWidget* parent)
    : MinutesChoice(std::vector<int>(WATCH_INTERVAL_STEPS.begin(), WATCH_INTERVAL_STEPS.end()), 15, parent) {}

MinutesChoice::MinutesChoice(std::vector<int> values, int fallback, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), group_(new QButtonGroup(this)) {
    // A fallback missing from the list would have no button to check, so the first value takes its
    // place: 15 with the values 5, 10 and 30 becomes 5. An empty list keeps the fallback, which
    // `value` then answers.
    default_ = values_.empty() || std::find(values_.begin(), values_.end(), fallback) != values_.end()
                   ? fallback
                   : values_.front();
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const int v = values_[i];
        auto* b = new QPushButton(QString::number(v));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("seg", QStringLiteral("true"));
        const bool last = i + 1 == values_.size();
        b->setProperty("segpos", i == 0 ? QStringLiteral("left") : last ? QStringLiteral("right") : QStringLiteral("mid"));
        group_->addButton(b);
        row->addWidget(b, 1);
        buttons_.emplace(v, b);
        // A change toggles two buttons, the old one off and the new one on; reacting to the latter
        // alone gives one signal per change. A `setValue` that moves the choice emits it as well.
        connect(b, &QAbstractButton::toggled, this, [this, v](bool on) {
            if (on) emit valueChanged(v);
        });
    }
    row->addSpacing(6);
    auto* unit = new QLabel(plx_i18n::tr("unit_min"));
    unit->setObjectName(QStringLiteral("MiniLabel"));
    row->addWidget(unit, 0, Qt::AlignVCenter);
    if (QAbstractButton* b = button(default_)) b->setChecked(true);
}

QAbstractButton* MinutesChoice::button(int value) const {
    const auto it = buttons_.find(value);
    return it == buttons_.end() ? nullptr : it->second;
}

int MinutesChoice::value() const {
    for (const auto& [v, b] : buttons_)
        if (b->isChecked()) return v;
    return default_;
}

void MinutesChoice::setValue(int v) {
    if (values_.empty()) return;
    int best = values_.front();
    // The strict comparison keeps the earlier value on a tie: 15 between 10 and 20 checks 10. The
    // differences are taken in 64 bits because extreme ints would overflow.
    for (int candidate : values_)
        if (std::llabs(static_cast<long long>(candidate) - v) < std::llabs(static_cast<long long>(best) - v))
            best = candidate;
    if (QAbstractButton* b = button(best)) b->setChecked(true);
}

void MinutesChoice::setValue(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    setValue(ok ? v : default_);
}

// The base method is not virtual, so a call through a QWidget pointer would miss the buttons.
void MinutesChoice::setToolTip(const QString& text) {
    QWidget::setToolTip(text);
    for (const auto& [v, b] : buttons_) b->setToolTip(text);
}

// ---- ScanProgressBar ------------------------------------------------------------------

namespace {

double steady_seconds() {
    using namespace std::chrono;
    // A steady clock does not jump when the system time is changed, which would upset a running
    // ease.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ScanProgressBar::ScanProgressBar(QWidget* parent, Clock clock)
    : QProgressBar(parent), clock_(clock ? std::move(clock) : Clock(steady_seconds)) {
    setTextVisible(false);
    pulse_.setInterval(PULSE_MS);
    connect(&pulse_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    ease_.setInterval(EASE_TICK_MS);
    connect(&ease_, &QTimer::timeout, this, &ScanProgressBar::ease_tick);
    pulse_start_ = clock_();
    shown_ = value();
}

// Lands a running ease on its target at once; does nothing when none is running.
void ScanProgressBar::finish_ease() {
    if (!ease_.isActive()) return;
    ease_.stop();
    QProgressBar::setValue(ease_to_);
    shown_ = value();
}

void ScanProgressBar::setRange(int minimum, int maximum) {
    finish_ease();
    // Old and new values are not comparable after a range change, so the next `setValue` jumps
    // instead of easing.
    rescaled_ = true;
    QProgressBar::setRange(minimum, maximum);
    shown_ = value();
}

// Jumps or starts an ease towards `v`. Where no jump applies, a drop of two or more is ignored: at
// 50, a 49 is taken but a 40 is not. To start again from a low value, call `setRange` first.
void ScanProgressBar::setValue(int v) {
    const bool jump = rescaled_ || minimum() == maximum() || REDUCE_MOTION().get() || !isVisible() ||
                      std::llabs(static_cast<long long>(v) - value()) <= 1;
    if (jump) {
        // The ease must stop before the new value is set, or its next tick would overwrite it.
        finish_ease();
        rescaled_ = false;
        QProgressBar::setValue(v);
        shown_ = value();
        return;
    }
    if (v < value()) return;   // never eases backwards
    // Starting from the shown position with its fraction lets a new target take over in mid-ease
    // without a visible step.
    ease_from_ = shown_;
    ease_to_ = v;
    ease_start_ = clock_();
    if (!ease_.isActive()) ease_.start();
}

int ScanProgressBar::target_value() const { return ease_.isActive() ? ease_to_ : value(); }

void ScanProgressBar::ease_tick() {
    if (!ease_.isActive()) return;
    const double t = (clock_() - ease_start_) * 1000.0 / EASE_MS;
    if (t >= 1.0) {
        ease_.stop();
        QProgressBar::setValue(ease_to_);
        shown_ = value();
        return;
    }
    // From 0 to 100 after 150 of 300 ms, t is 0.5 and eased is 1 - 0.125 = 0.875, so the bar
    // stands at 87.5 and the value rounds to 88.
    const double eased = 1.0 - std::pow(1.0 - std::max(0.0, t), 3);
    shown_ = ease_from_ + eased * (ease_to_ - ease_from_);
    QProgressBar::setValue(static_cast<int>(std::lround(shown_)));
}

void ScanProgressBar::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    pulse_start_ = clock_();
    if (!REDUCE_MOTION().get()) pulse_.start();
}

void ScanProgressBar::hideEvent(QHideEvent* event) {
    pulse_.stop();
    // Ends the ease so that a hidden bar already holds its target when it is shown again.
    finish_ease();
    QProgressBar::hideEvent(event);
}

double ScanProgressBar::since_pulse() const { return std::max(0.0, clock_() - pulse_start_); }

double ScanProgressBar::pulse_level() const {
    if (REDUCE_MOTION().get()) return 1.0;
    // Swings between 1.0 and 0.44 in a period of 1.3 s: full at the start, lowest after 0.65 s.
    return 0.72 + 0.28 * std::cos(since_pulse() * 2.0 * std::numbers::pi / 1.3);
}

std::pair<double, double> ScanProgressBar::sweep_block() const {
    const double w = width();
    const double block = std::max(6.0, w * INDET_W);
    double x = 0.0;
    if (!REDUCE_MOTION().get()) {
        // `u` runs from 0 to 2 and is folded at 1 so the block goes there and back; the cubic then
        // slows it at both ends. With a width of 200 the block is 76 wide and travels 124, just
        // reaching the far edge; after 850 ms it stands at 62.
        double u = std::fmod(since_pulse() * 1000.0 / INDET_MS, 2.0);
        if (u > 1.0) u = 2.0 - u;
        u = u * u * (3.0 - 2.0 * u);
        x = u * w * INDET_TRAVEL;
    }
    if (layoutDirection() == Qt::RightToLeft) x = w - block - x;
    return {x, block};
}

void ScanProgressBar::paint_sweep(QPainter& p) {
    const int w = width();
    const int h = height();
    // Too small to draw a rounded block in.
    if (w < 8 || h < 2) return;
    const auto [x, block] = sweep_block();
    const QRectF r(x, 0, block, h);
    QLinearGradient ink(r.topLeft(), r.topRight());
    ink.setColorAt(0.0, QColor(_pal(Token::accent2)));
    ink.setColorAt(1.0, QColor(_pal(Token::accent)));
    p.setBrush(ink);
    p.drawRoundedRect(r, h / 2.0, h / 2.0);
    if (REDUCE_MOTION().get()) return;
    // The shift covers one stripe spacing and starts over; as the pattern repeats at that
    // distance, the restart is not visible. After 400 ms it is 7 pixels.
    const double phase = std::fmod(since_pulse() * 1000.0 / STRIPE_MS, 1.0) * STRIPE_PX;
    QPainterPath clip;
    clip.addRoundedRect(r, h / 2.0, h / 2.0);
    // The slanted stripes reach beyond the block, so they are cut to its rounded shape.
    p.setClipPath(clip);
    QColor stripe(_pal(Token::keep_text));
    stripe.setAlphaF(0.18f);
    p.setBrush(stripe);
    // Starts and ends one height plus one spacing outside the block, so the slanted stripes fill
    // its corners at every phase.
    for (double off = -h - STRIPE_PX; off < block + h + STRIPE_PX; off += STRIPE_PX) {
        const double s = x + off + phase;
        QPainterPath path;
        path.moveTo(s, h);
        path.lineTo(s + h, 0);
        path.lineTo(s + h + 7, 0);
        path.lineTo(s + 7, h);
        path.closeSubpath();
        p.drawPath(path);
    }
}

void ScanProgressBar::paintEvent(QPaintEvent* event) {
    const bool busy = minimum() == maximum();
    _mirror_state(this, "indet", busy ? QStringLiteral("true") : QStringLiteral("false"), this);
    QProgressBar::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Returning here also keeps the division below from meeting an empty range.
    if (busy) {
        paint_sweep(p);
        return;
    }
    const double fraction = double(value() - minimum()) / double(maximum() - minimum());
    // Also covers a bar that has been reset, whose value lies below the minimum and gives a
    // negative fraction.
    if (fraction <= 0.001) return;
    const double w = width();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double x = std::clamp(fraction * w, 0.0, w);
    if (rtl) x = w - x;
    const double level = pulse_level();
    const double radius = height() / 2.0;
    QColor halo(_pal(Token::accent2));
    halo.setAlphaF(static_cast<float>(0.34 * level));
    QColor cap(_pal(Token::text));
    cap.setAlphaF(static_cast<float>(0.55 + 0.45 * level));
    p.setBrush(halo);
    // Halo and cap lie on the filled side of the edge. At a quarter of 200 pixels the edge is 50
    // and the halo spans 41 to 50; right to left the edge is 150 and the halo spans 150 to 159.
    p.drawRoundedRect(QRectF(rtl ? x : x - HALO_W, 0, HALO_W, height()), radius, radius);
    p.setBrush(cap);
    p.drawRoundedRect(QRectF(rtl ? x : x - CAP_W, 0, CAP_W, height()), radius, radius);
}

// ---- ChipScrollArea -------------------------------------------------------------------

ChipScrollArea::ChipScrollArea(QWidget* parent) : QScrollArea(parent) {}

void ChipScrollArea::set_resize_hook(QObject* owner, std::function<void()> hook) {
    hook_owner_ = owner;
    hook_ = std::move(hook);
}

void ChipScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The guarded pointer turns null when the owner is destroyed, so a hook that captured the
    // owner is not called after that. A null owner switches the hook off too.
    if (!hook_ || !hook_owner_) return;
    try {
        hook_();
    } catch (...) {
        // A failing hook must not break the resize.
    }
}

void ChipScrollArea::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    QScrollBar* bar = horizontalScrollBar();
    // With nothing to scroll sideways the event goes to the base class instead.
    if (delta != 0 && bar->maximum() > bar->minimum()) {
        // Turning the wheel up gives a positive delta and moves towards the start; the bar itself
        // clamps the value to its range.
        bar->setValue(bar->value() - delta);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

}  // namespace plx_ui
