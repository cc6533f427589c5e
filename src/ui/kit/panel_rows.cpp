/*
 * Implements a panel row whose main area and tail are two separate buttons over a folding body,
 * plus helpers that the report bands use too. Setters store the new state, mirror it as a property
 * and then rebuild what depends on it: refresh_tail picks the glyph and ends in refresh_tips.
 * Presses only emit activated or cleared, and the owner answers by calling the setters. A
 * non-empty reason_ overrides the rest: it blocks presses and opening and replaces the tooltips.
 */
#include "ui/kit/panel_rows.h"

#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

// A null string stands for off, which is why is_on compares with "true".
QString flag(bool on) {
    return on ? QStringLiteral("true") : QString();
}

}  // namespace

// ---- LayoutFitButton -------------------------------------------------------------------

bool LayoutFitButton::refits_on(QEvent::Type type) {
    switch (type) {
    case QEvent::LayoutRequest:
    case QEvent::Polish:
    case QEvent::PolishRequest:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::Show:
        return true;
    default:
        return false;
    }
}

// The base hint knows only the button's own text and icon, not the layout on it, so the height is
// raised to the layout's minimum. The width stays the base's.
QSize LayoutFitButton::sizeHint() const {
    QSize hint = QPushButton::sizeHint();
    if (layout()) hint.setHeight(std::max(hint.height(), layout()->minimumSize().height()));
    return hint;
}

QSize LayoutFitButton::minimumSizeHint() const {
    QSize hint = QPushButton::minimumSizeHint();
    if (layout()) hint.setHeight(std::max(hint.height(), layout()->minimumSize().height()));
    return hint;
}

// Refits before the base handling, and each event still reaches QPushButton. Content 17 high
// within margins of 3 and 3 gives a minimum of 23. A layout height of 0 is skipped and leaves the
// earlier minimum standing.
bool LayoutFitButton::event(QEvent* event) {
    if (refits_on(event->type()) && layout()) {
        const int h = layout()->minimumSize().height();
        if (h != 0 && h != minimumHeight()) setMinimumHeight(h);
    }
    return QPushButton::event(event);
}

// ---- Folding bodies -----------------------------------------------------------------------

int folding_body_height(QWidget* body, const QWidget* owner) {
    const int w = body->width() > 0 ? body->width() : owner->width();
    int h = -1;
    // A layout without any height-for-width item answers -1, which leads to the size hint below.
    // The same happens when no width is known yet.
    if (body->layout() && w > 0) h = body->layout()->totalHeightForWidth(w);
    if (h <= 0) h = body->sizeHint().height();
    return std::max(h, 0);
}

// Lifting the limit lets an open body grow with content added later, which a limit at the measured
// height would cut off.
void set_body_unlimited(QWidget* body, bool open) {
    body->setMaximumHeight(open ? QWIDGETSIZE_MAX : 0);
}

QString joined_tip(const QString& label, const QString& value) {
    if (!label.isEmpty() && !value.isEmpty()) return label + QStringLiteral(" \u2014 ") + value;
    return label.isEmpty() ? value : label;
}

// ---- PanelRow --------------------------------------------------------------------------

QString PanelRow::tail_of(Kind kind) {
    switch (kind) {
    case Kind::stat:
        return {};
    case Kind::action:
        return _forward_arrow();
    case Kind::toggle:
        return QStringLiteral("\u25C9");
    case Kind::opens:
        // Leaves the switch so that the closing return serves this kind and also ends the function
        // for the compiler.
        break;
    }
    return QStringLiteral("\u203A");
}

PanelRow::PanelRow(const QString& label, Kind kind, bool mark, bool clearable, QWidget* parent)
    : QWidget(parent), kind_(kind), mark_(mark), clearable_(clearable) {
    setObjectName(QStringLiteral("PanelRowW"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("PanelRowLine"));
    auto* line_box = new QHBoxLayout(line);
    line_box->setContentsMargins(0, 0, 0, 0);
    line_box->setSpacing(6);

    main_ = new LayoutFitButton(line);
    main_->setObjectName(QStringLiteral("PanelRowMain"));
    main_->setFlat(true);
    main_->setCursor(kind_ == Kind::stat ? Qt::ArrowCursor : Qt::PointingHandCursor);
    auto* main_box = new QHBoxLayout(main_);
    main_box->setContentsMargins(0, 3, 0, 3);
    main_box->setSpacing(6);
    // Without mark no dot is made, so dot() returns null for such a row.
    if (mark_) {
        dot_ = new QFrame(main_);
        dot_->setObjectName(QStringLiteral("PanelRowDot"));
        dot_->setFixedSize(W_DOT, W_DOT);
        main_box->addWidget(dot_, 0, Qt::AlignVCenter);
    }
    key_ = new ElideLabel(label, main_);
    key_->setObjectName(QStringLiteral("PanelRowKey"));
    key_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    main_box->addWidget(key_, 1);
    val_ = new ElideLabel(main_);
    val_->setObjectName(QStringLiteral("PanelRowVal"));
    val_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    val_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    main_box->addWidget(val_, 0);
    line_box->addWidget(main_, 1);

    tail_ = new QPushButton(line);
    tail_->setObjectName(QStringLiteral("PanelRowTail"));
    tail_->setFlat(true);
    tail_->setFixedWidth(W_TAIL);
    line_box->addWidget(tail_, 0);
    column->addWidget(line);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("PanelRowBody"));
    body_layout_ = new QVBoxLayout(body_);
    body_layout_->setContentsMargins(0, 5, 0, 3);
    body_layout_->setSpacing(6);
    body_->setMaximumHeight(0);
    body_->hide();
    column->addWidget(body_);

    connect(main_, &QPushButton::clicked, this, &PanelRow::press_main);
    connect(tail_, &QPushButton::clicked, this, &PanelRow::press_tail);
    // Comes last because it reaches the labels and the tail: it sets the first properties, glyph,
    // cursor and tooltips.
    set_on(false);
}

QString PanelRow::label() const {
    return key_->text();
}

QString PanelRow::value() const {
    return val_->text();
}

PanelRow* PanelRow::set_label(const QString& text) {
    key_->setText(text);
    refresh_tips();
    return this;
}

PanelRow* PanelRow::set_value(const QString& text) {
    val_->setText(text);
    refresh_tips();
    return this;
}

// The tail depends on on_, as a clearable row swaps its glyph for the clearing one. `off` is
// mirrored only for rows with a dot; in others neither property is "true" while the row is off.
PanelRow* PanelRow::set_on(bool on) {
    on_ = on;
    _mirror_state(this, "on", flag(on), this, key_, val_);
    if (mark_) _mirror_state(this, "off", flag(!on), this, key_, val_);
    refresh_tail();
    return this;
}

// Reads the mirrored property back, whereas is_clear asks on_; set_on is the place that changes
// both.
bool PanelRow::is_on() const {
    return property("on").toString() == QLatin1String("true");
}

// Shows only while the row is clearable, on and not inert; until then it is just stored.
PanelRow* PanelRow::set_clear_tip(const QString& text) {
    clear_tip_ = text;
    refresh_tips();
    return this;
}

// reason_ is stored first because set_open and refresh_tips read it. Unlike a band's set_live, an
// empty reason does not carry out a wish made meanwhile: the owner has to call set_open again.
PanelRow* PanelRow::set_reason(const QString& reason) {
    reason_ = reason;
    const bool inert = !reason_.isEmpty();
    _mirror_state(this, "inert", flag(inert), this, key_, val_, tail_);
    // Only the tail is disabled, which also blocks clearing; the main area stays enabled and
    // relies on press_main to drop the press.
    tail_->setEnabled(!inert);
    main_->setCursor(inert || kind_ == Kind::stat ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (inert && open_) set_open(false, false);
    refresh_tips();
    return this;
}

void PanelRow::clear_content() {
    _clear_layout(body_layout_);
}

// open_ has to be settled before refresh_tail, which chooses the glyph by it. On a row of kind
// action, set_open(true) leaves want_open_ true, open_ false and the body hidden.
PanelRow* PanelRow::set_open(bool on, bool animate) {
    want_open_ = on;
    open_ = on && kind_ == Kind::opens && reason_.isEmpty();
    _mirror_state(this, "open", flag(open_), this, key_, tail_);
    refresh_tail();
    body_->setVisible(open_);
    if (!animate) set_body_unlimited(body_, open_);
    return this;
}

int PanelRow::body_height() const {
    return folding_body_height(body_, this);
}

void PanelRow::press_main() {
    if (is_live()) emit activated();
}

void PanelRow::press_tail() {
    // A disabled tail (inert row) never gets here.
    if (is_clear()) {
        // Does not switch the row off: the glyph stays until the owner calls set_on(false).
        emit cleared();
        return;
    }
    press_main();
}

// Clearing wins over open, and open over the kind's own glyph, so a clearable row that is on and
// open shows the clearing glyph. A stat row gets the hand cursor here only while it can be
// cleared.
void PanelRow::refresh_tail() {
    const bool clear = is_clear();
    tail_->setText(clear ? TAIL_CLEAR.toString() : open_ ? TAIL_OPEN.toString() : tail_of(kind_));
    _mirror_state(this, "clear", flag(clear), tail_);
    tail_->setCursor(kind_ == Kind::stat && !clear ? Qt::ArrowCursor : Qt::PointingHandCursor);
    refresh_tips();
}

void PanelRow::refresh_tips() {
    if (!reason_.isEmpty()) {
        // The casts give both pointers one type, which the braced list needs.
        for (QWidget* w : {static_cast<QWidget*>(main_), static_cast<QWidget*>(tail_)}) {
            w->setToolTip(reason_);
            w->setAccessibleName(reason_);
        }
        return;
    }
    const QString tip = joined_tip(label(), value());
    main_->setToolTip(tip);
    main_->setAccessibleName(tip);
    const QString tail_tip = is_clear() ? clear_tip_ : tip;
    tail_->setToolTip(tail_tip);
    tail_->setAccessibleName(tail_tip);
}

// An inert or stat row gets no hover look, since a press on its main area does nothing.
void PanelRow::enterEvent(QEnterEvent* event) {
    if (kind_ != Kind::stat && reason_.isEmpty()) _mirror_state(this, "hover", QStringLiteral("true"), this, key_, tail_);
    QWidget::enterEvent(event);
}

// Clears without conditions, so a row made inert under the pointer does not stay highlighted.
void PanelRow::leaveEvent(QEvent* event) {
    _mirror_state(this, "hover", QString(), this, key_, tail_);
    QWidget::leaveEvent(event);
}

}  // namespace plx_ui
