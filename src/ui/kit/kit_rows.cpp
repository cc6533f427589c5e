/*
 * Builds the option controls so that the whole surface acts as one: the inner labels and switches
 * let the mouse through, and the outer widget takes the press or key. In the chip and the switch
 * row both inputs end in flip(), which changes the inner check box or switch and then emits
 * toggled. The chip also copies its state into text properties, which has to follow each change of
 * the box. The notice takes no input of its own; its tone picks the ink and icon, and its buttons
 * call the slots they were given.
 */
#include "ui/kit/kit_rows.h"

#include "ui/kit/flow_controls.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/widget_helpers.h"
#include "ui/theme/colours.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace plx_ui {

namespace {

const QString TRUE_TEXT = QStringLiteral("true");
const QString FALSE_TEXT = QStringLiteral("false");

// Gives the text form the properties are compared in, so "on", "ro" and "locked" use the same two
// spellings.
QString flag(bool on) { return on ? TRUE_TEXT : FALSE_TEXT; }

bool activates(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

QLabel* named_label(const char* name, const QString& text = {}) {
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    return l;
}

// A press on a child then lands on the control around it. Without this the tick box or switch
// would toggle by itself, past flip(), and the control's own toggled would not be emitted.
void pass_mouse(QWidget* w) { w->setAttribute(Qt::WA_TransparentForMouseEvents, true); }

}  // namespace

// ---- KitChip ------------------------------------------------------------------------------

KitChip::KitChip(const QString& text, const Options& options, QWidget* parent)
    : QFrame(parent), icon_name_(options.icon), icon_(named_label("KitChipIcon")), box_(new QCheckBox),
      name_(named_label("KitChipName", text)), count_(named_label("KitChipCount", options.count)) {
    setObjectName(QStringLiteral("KitChip"));
    // A chip may name a folder: its text is never taken for rich text.
    name_->setTextFormat(Qt::PlainText);
    count_->setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const QString size = options.compact ? QStringLiteral("s") : QString();
    setProperty("ro", flag(options.read_only));
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(name_), static_cast<QWidget*>(count_)}) {
        w->setProperty("sz", size);
        // Matches the new, unchecked box. setChecked(false) on a fresh chip returns early and
        // would not write this property.
        w->setProperty("on", FALSE_TEXT);
    }
    auto* row = new QHBoxLayout(this);
    if (options.compact) {
        row->setContentsMargins(6, 2, 8, 2);
        row->setSpacing(5);
    } else {
        row->setContentsMargins(8, 4, 10, 4);
        row->setSpacing(7);
    }
    // Focus stays on the chip, whose keyPressEvent handles the keys.
    box_->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(box_), static_cast<QWidget*>(name_),
                       static_cast<QWidget*>(count_)}) {
        pass_mouse(w);
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    // Visibility is set only after addWidget has given the children a parent; showing a parentless
    // widget would open it as a window of its own.
    icon_->setVisible(!icon_name_.isEmpty());
    box_->setVisible(options.tick);
    count_->setVisible(!options.count.isEmpty());
    retheme();
}

// The ink is looked up at each call and drawn into the pixmap, so a change of palette shows only
// after another call.
KitChip* KitChip::retheme() {
    if (icon_name_.isEmpty()) return this;
    const QIcon icon = _icon_in(icon_name_, plx_theme::icon_ink(false, true), ICON_PX);
    if (!icon.isNull()) {
        icon_->setPixmap(icon.pixmap(ICON_PX, ICON_PX));
        icon_->show();
    }
    return this;
}

void KitChip::set_locked(bool locked) { _mirror_state(this, "locked", flag(locked), this, name_, count_); }

void KitChip::setText(const QString& text) { name_->setText(text); }

KitChip* KitChip::set_count(const QString& text) {
    count_->setText(text);
    count_->setVisible(!text.isEmpty());
    return this;
}

bool KitChip::isChecked() const { return box_->isChecked(); }

void KitChip::setChecked(bool on) {
    // With the state unchanged the properties already match, so there is nothing to mirror.
    if (box_->isChecked() == on) return;
    box_->setChecked(on);
    mirror_on();
}

// Call after each change of the tick box; the box holds the state, and the properties on the chip,
// name and count are only copies of it.
void KitChip::mirror_on() { _mirror_state(this, "on", flag(box_->isChecked()), this, name_, count_); }

void KitChip::flip() {
    box_->setChecked(!box_->isChecked());
    // Mirrored before the signal, so a slot finds isChecked() and the properties in agreement.
    mirror_on();
    emit toggled(box_->isChecked());
}

void KitChip::mousePressEvent(QMouseEvent* event) {
    // Other buttons get the default handling, which leaves the event to the parent widget.
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    event->accept();
    flip();
}

void KitChip::keyPressEvent(QKeyEvent* event) {
    if (!activates(event->key())) return QFrame::keyPressEvent(event);
    // An accepted key goes no further, so Return on a focused chip does not also press a dialog's
    // default button.
    event->accept();
    flip();
}

// ---- KitSwitchRow -------------------------------------------------------------------------

KitSwitchRow::KitSwitchRow(const QString& name, const QString& description, const QString& cost, QWidget* parent)
    : QWidget(parent), sw(new ToggleSwitch), name_(named_label("KitRowName", name)), cost_(named_label("KitCost", cost)),
      why_(named_label("KitRowWhy", description)) {
    setObjectName(QStringLiteral("KitRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(11);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* head = new FlowLayout(nullptr, 7);
    head->addWidget(name_);
    head->addWidget(cost_);
    column->addLayout(head);
    why_->setWordWrap(true);
    column->addWidget(why_);
    // The text column takes all spare width, which keeps the switch at the row's far edge.
    row->addLayout(column, 1);
    row->addWidget(sw, 0, Qt::AlignVCenter);
    for (QWidget* w : {static_cast<QWidget*>(sw), static_cast<QWidget*>(name_), static_cast<QWidget*>(cost_),
                       static_cast<QWidget*>(why_)})
        pass_mouse(w);
    sw->setFocusPolicy(Qt::NoFocus);
    cost_->setVisible(!cost.isEmpty());
    why_->setVisible(!description.isEmpty());
}

bool KitSwitchRow::isChecked() const { return sw->isChecked(); }

KitSwitchRow* KitSwitchRow::setChecked(bool on) {
    // The row's toggled is emitted in flip() alone, so setting the switch from code does not raise
    // it.
    sw->setChecked(on);
    return this;
}

KitSwitchRow* KitSwitchRow::set_text(const std::optional<QString>& name, const std::optional<QString>& description) {
    if (name) name_->setText(*name);
    // Absent and empty differ: nullopt leaves the description as it is, while an empty text clears
    // it and hides its label.
    if (description) {
        why_->setText(*description);
        why_->setVisible(!description->isEmpty());
    }
    return this;
}

void KitSwitchRow::flip() {
    sw->setChecked(!sw->isChecked());
    // Reports the state read back from the switch after the change.
    emit toggled(sw->isChecked());
}

void KitSwitchRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    flip();
}

void KitSwitchRow::keyPressEvent(QKeyEvent* event) {
    if (!activates(event->key())) return QWidget::keyPressEvent(event);
    event->accept();
    flip();
}

// ---- KitNotice ----------------------------------------------------------------------------

KitNotice::KitNotice(const QString& text, const QString& tone, QWidget* parent)
    : QFrame(parent), icon_(named_label("KitNoticeIcon")), text_(named_label("KitNoticeText", text)), host_(new QWidget),
      actions_(new QHBoxLayout(host_)) {
    setObjectName(QStringLiteral("KitNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(9);
    icon_->setFixedSize(ICON_PX, ICON_PX);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_, 0, Qt::AlignTop | Qt::AlignHCenter);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    text_->setWordWrap(true);
    // Markup in the text is interpreted, so a caller that puts in a literal "<" or "&" must escape
    // it first.
    text_->setTextFormat(Qt::RichText);
    column->addWidget(text_);
    // This layout was built on host_, so host_ must stay declared ahead of actions_: members are
    // initialised in declaration order.
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(6);
    // This stretch stays the last item; add_action counts on it being there.
    actions_->addStretch(1);
    column->addWidget(host_);
    host_->setVisible(false);
    row->addLayout(column, 1);
    // Comes last because it draws into icon_, which must exist and have its size by then.
    set_tone(tone);
}

KitNotice* KitNotice::set_tone(const QString& tone) {
    tone_ = tone;
    _mirror_state(this, "tone", tone, this);
    // A tone other than "ok" and "warn" gets the accent ink and the "info" icon, though the
    // property and tone() keep the text given.
    const bool ok = tone == QLatin1String("ok"), warn = tone == QLatin1String("warn");
    const QString ink = ok ? plx_theme::semantic_ink(u"ok") : warn ? _pal(plx_theme::Token::delete_) : _pal(plx_theme::Token::accent);
    const QStringView icon_name = ok ? u"check" : warn ? u"warn" : u"info";
    const QIcon icon = _icon_in(icon_name, ink, ICON_PX);
    if (!icon.isNull()) {
        // A label shows either a pixmap or a text, and setting one replaces the other, so no glyph
        // of an earlier tone remains.
        icon_->setPixmap(icon.pixmap(ICON_PX, ICON_PX));
    } else {
        icon_->setText(ok ? QStringLiteral("\u2713") : warn ? QStringLiteral("!") : QStringLiteral("i"));
    }
    return this;
}

KitNotice* KitNotice::set_text(const QString& text) {
    text_->setText(text);
    return this;
}

QPushButton* KitNotice::add_action(const QString& label, std::function<void()> slot, bool primary) {
    auto* button = new QPushButton(label);
    button->setObjectName(primary ? QStringLiteral("PrimaryAction") : QStringLiteral("Ghost"));
    button->setCursor(Qt::PointingHandCursor);
    // The notice is the connection's context, so the slot is not called once the notice is gone.
    // With an empty slot nothing is connected and the caller can wire the returned button.
    if (slot) connect(button, &QPushButton::clicked, this, [slot = std::move(slot)] { slot(); });
    // With only the stretch the count is 1 and the first button goes to index 0; the second finds
    // a count of 2 and goes to index 1.
    actions_->insertWidget(actions_->count() - 1, button);   // ahead of the closing stretch
    // Shows the row again even if set_actions_visible(false) hid it before.
    host_->setVisible(true);
    return button;
}

// Hides or shows the row as a whole; the buttons and their connections stay.
KitNotice* KitNotice::set_actions_visible(bool on) {
    host_->setVisible(on);
    return this;
}

}  // namespace plx_ui
