/*
 * Builds three independent setup widgets: a vertical rail of picks with one current entry, an
 * editable list of patterns shown as removable pills, and a captioned frame that marks itself
 * while its control has focus. The rail sends clicks and arrow keys through one selection method,
 * which also refreshes icons and Tab stops. The pattern list changes its stored values first, then
 * rebuilds its pills from them and only then signals. The frame watches its control, and a unit
 * widget if given, through an event filter.
 */
#include "ui/kit/setup_controls.h"

#include "i18n/i18n.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/widget_state.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

#include <algorithm>

namespace plx_ui {

// ---- KitRail --------------------------------------------------------------------------

KitRail::KitRail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KitRail"));
    setAttribute(Qt::WA_StyledBackground, true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(7, 7, 7, 7);
    column_->setSpacing(1);
    // This stretch stays last and takes the spare height, so the entries sit together at the top;
    // add() inserts each one before it.
    column_->addStretch(1);
}

KitPick* KitRail::add(const QString& icon, const QString& name, const QString& summary) {
    const int at = static_cast<int>(entries_.size());
    auto* pick = new KitPick;
    pick->setObjectName(QStringLiteral("KitRailBtn"));
    auto* row = new QHBoxLayout(pick);
    row->setContentsMargins(7, 6, 7, 6);
    row->setSpacing(8);
    auto* icon_label = new QLabel;
    icon_label->setObjectName(QStringLiteral("KitRailIcon"));
    icon_label->setFixedSize(ICON, ICON);
    row->addWidget(icon_label, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    auto* name_label = new QLabel(name);
    name_label->setObjectName(QStringLiteral("KitRailName"));
    // Longer languages need a second line for a summary such as
    // "48.210 Dateien · 3 Typen"; cutting it would hide the very count.
    auto* summary_label = new QLabel(summary);
    summary_label->setObjectName(QStringLiteral("KitRailSub"));
    summary_label->setTextFormat(Qt::PlainText);
    summary_label->setWordWrap(true);
    texts->addWidget(name_label);
    texts->addWidget(summary_label);
    row->addLayout(texts, 1);
    pick->track(icon_label, name_label, summary_label);
    // The position is captured by value, which holds because entries are only appended.
    connect(pick, &KitPick::clicked, this, [this, at] { set_index(at); });
    pick->installEventFilter(this);
    column_->insertWidget(at, pick);
    entries_.push_back({pick, icon_label, name_label, summary_label, icon});
    // Selects again without a signal: this gives the new entry its icon, selected look and focus
    // policy, and clamps index_ to the entries there are now.
    set_index(index_, false);
    return pick;
}

KitRail* KitRail::lock_width(int minimum) {
    int widest = 0;
    // Only names count, as summaries wrap. The width is fixed from the entries present at the
    // call, so call this after the last add().
    for (const Entry& e : entries_) widest = std::max(widest, e.name->sizeHint().width());
    setFixedWidth(std::max(minimum, widest + NAME_ROOM));
    return this;
}

KitRail* KitRail::set_summary(int index, const QString& text) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return this;
    // A count stays with its word ("3 Typen") when the summary wraps.
    static const QRegularExpression number_space(QStringLiteral("(\\d) "));
    QString glued = text;
    // Puts the captured digit back with a no-break space after it: "48.210 Dateien · 3 Typen" can
    // then break only around the dot.
    glued.replace(number_space, QStringLiteral("\\1\u00A0"));
    entries_[static_cast<std::size_t>(index)].summary->setText(glued);
    return this;
}

KitRail* KitRail::set_index(int index, bool notify) {
    if (entries_.empty()) return this;
    // An index outside the list goes to the nearest end, so one entry is always current: with 3
    // entries, 7 becomes 2 and -1 becomes 0.
    index_ = std::clamp(index, 0, static_cast<int>(entries_.size()) - 1);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const bool current = static_cast<int>(i) == index_;
        e.pick->set_selected(current);
        // One Tab stop: the current entry; the others take focus by click.
        e.pick->setFocusPolicy(current ? Qt::StrongFocus : Qt::ClickFocus);
        // The ink depends on whether the entry is current, so the icon is made anew on each
        // selection. If none can be made, the label keeps what it shows.
        const QIcon icon = plx_theme::make_icon(e.icon_name, plx_theme::icon_ink(current), ICON);
        if (!icon.isNull()) e.icon->setPixmap(icon.pixmap(ICON, ICON));
    }
    // Sends the clamped index, and does so even when the selection did not change.
    if (notify) emit changed(index_);
    return this;
}

bool KitRail::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [watched](const Entry& e) { return e.pick == watched; });
    if (found == entries_.end()) return QWidget::eventFilter(watched, event);
    const int count = static_cast<int>(entries_.size());
    // Counts from the pick that received the key, not from index_.
    const int from = static_cast<int>(found - entries_.begin());
    int to = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Down:
    case Qt::Key_Right: to = (from + 1) % count; break;
    case Qt::Key_Up:
    // Adding count keeps the remainder from going negative: with 4 entries, Up from 0 gives (0 - 1
    // + 4) % 4 = 3.
    case Qt::Key_Left: to = (from - 1 + count) % count; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count - 1; break;
    // Other keys, Space and Return among them, go on to the pick, which turns those into a click.
    default: return QWidget::eventFilter(watched, event);
    }
    set_index(to);
    // Focus moves along with the selection, so the focused pick is again the one that is a Tab
    // stop.
    entries_[static_cast<std::size_t>(index_)].pick->setFocus(Qt::OtherFocusReason);
    return true;
}

// ---- KitTags --------------------------------------------------------------------------

KitTags::KitTags(const QString& placeholder, QWidget* parent, PathRule rule)
    : QWidget(parent), rule_(rule), placeholder_(placeholder) {
    setObjectName(QStringLiteral("KitTags"));
    flow_ = new FlowLayout(this, 6);
    flow_->setContentsMargins(0, 0, 0, 0);
    add_button_ = new QPushButton(plx_i18n::tr("ss_add_pattern"));
    add_button_->setObjectName(QStringLiteral("KitAddTag"));
    add_button_->setCursor(Qt::PointingHandCursor);
    connect(add_button_, &QPushButton::clicked, this, &KitTags::open_entry);
    // Needs flow_ and add_button_ in place; it lays the button out for the first time.
    rebuild();
}

QString KitTags::normal(const QString& pattern) const { return path_case_fold(pattern, rule_); }

bool KitTags::listed(const QString& pattern) const {
    // Both sides are folded by rule_ before comparing, while values_ keeps the spelling that was
    // entered.
    const QString key = normal(pattern);
    return std::any_of(values_.begin(), values_.end(), [&](const QString& v) { return normal(v) == key; });
}

KitTags* KitTags::set_values(const QStringList& values) {
    values_.clear();
    for (const QString& value : values) {
        const QString pattern = value.trimmed();
        // Checked against the values taken so far, so the first spelling of a duplicate wins: "
        // *.tmp ", "" and "*.tmp" leave one "*.tmp". Unlike add(), this emits no `changed`.
        if (!pattern.isEmpty() && !listed(pattern)) values_.append(pattern);
    }
    rebuild();
    return this;
}

bool KitTags::add(const QString& value) {
    const QString pattern = value.trimmed();
    // Returns before any rebuild or signal; commit_entry() relies on false meaning that the row
    // was not redrawn.
    if (pattern.isEmpty() || listed(pattern)) return false;
    values_.append(pattern);
    rebuild();
    emit changed();
    return true;
}

KitTags* KitTags::remove(const QString& value) {
    // Folded before anything is erased, and matched like listed(), so another spelling of the same
    // pattern removes it too.
    const QString key = normal(value);
    const qsizetype dropped = values_.removeIf([&](const QString& v) { return normal(v) == key; });
    if (dropped > 0) {
        rebuild();
        emit changed();
    }
    return this;
}

void KitTags::open_entry() {
    // A non-null entry_ means the field is open, so a second request keeps the text being typed.
    if (entry_) return;
    entry_ = new QLineEdit;
    entry_->setObjectName(QStringLiteral("KitTagEdit"));
    entry_->setPlaceholderText(placeholder_);
    // Return and then the end of editing both arrive; the first closes the
    // field, so the second finds none.
    connect(entry_, &QLineEdit::returnPressed, this, &KitTags::commit_entry);
    connect(entry_, &QLineEdit::editingFinished, this, &KitTags::commit_entry);
    // Puts the field into the row in place of the button; it must be there and shown before it can
    // take focus.
    rebuild();
    entry_->setFocus(Qt::OtherFocusReason);
}

void KitTags::commit_entry() {
    if (!entry_) return;
    QLineEdit* field = entry_;
    // Cleared first, since hiding a focused field can end its editing and call this method again.
    // That second call then returns at the top.
    entry_ = nullptr;
    const QString text = field->text();
    field->disconnect(this);
    field->hide();
    field->setParent(nullptr);
    // Deleted later because the field's own signal is what called this method.
    field->deleteLater();
    // add() rebuilds only when it accepts the text. For an empty or duplicate entry the row is
    // rebuilt here, to bring the button back.
    if (!add(text)) rebuild();
}

void KitTags::rebuild() {
    while (QLayoutItem* item = flow_->takeAt(0)) {
        QWidget* w = item->widget();
        delete item;
        // The button and an open field outlive each rebuild: only their layout items are deleted,
        // and they are added again below.
        if (!w || w == add_button_ || w == entry_) continue;
        // Later: the pill's own remove button may be the one calling.
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    for (const QString& pattern : values_) {
        auto* pill = new QFrame;
        pill->setObjectName(QStringLiteral("KitTag"));
        auto* row = new QHBoxLayout(pill);
        row->setContentsMargins(8, 2, 5, 2);
        row->setSpacing(6);
        auto* text = new QLabel(pattern);
        text->setObjectName(QStringLiteral("KitTagText"));
        text->setTextFormat(Qt::PlainText);
        auto* x = new QPushButton(QStringLiteral("\u2715"));
        x->setObjectName(QStringLiteral("KitTagX"));
        x->setCursor(Qt::PointingHandCursor);
        x->setToolTip(plx_i18n::trt(QStringLiteral("Remove")));
        // Captures a copy of the pattern, as remove() erases the one in values_ while this handler
        // is running.
        connect(x, &QPushButton::clicked, this, [this, pattern] { remove(pattern); });
        row->addWidget(text);
        row->addWidget(x);
        flow_->addWidget(pill);
    }
    if (entry_) {
        add_button_->hide();
        flow_->addWidget(entry_);
        entry_->show();
    } else {
        flow_->addWidget(add_button_);
        add_button_->show();
    }
    updateGeometry();
    // More or fewer pills can change the number of rows, so the host's layout must drop the sizes
    // it has cached.
    if (QWidget* host = parentWidget(); host && host->layout()) host->layout()->invalidate();
}

// ---- KitField -------------------------------------------------------------------------

KitField::KitField(Frame, const QString& caption, QWidget* control, QWidget* parent) : QWidget(parent), control_(control) {
    setObjectName(QStringLiteral("KitFieldWrap"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    caption_ = new QLabel(caption);
    caption_->setObjectName(QStringLiteral("KitFieldCap"));
    caption_->setWordWrap(true);
    box_ = new QFrame;
    box_->setObjectName(QStringLiteral("KitField"));
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(9, 3, 9, 3);
    row->setSpacing(7);
    // Named only if unnamed, so a name the caller chose, and the style rules tied to it, stay in
    // force. The control must not be null.
    if (control_->objectName().isEmpty()) control_->setObjectName(QStringLiteral("KitFieldCtl"));
    row->addWidget(control_, 1);
    column->addWidget(caption_);
    column->addWidget(box_);
    watch(control_);
}

KitField::KitField(const QString& caption, QWidget* control, const QString& unit, QWidget* parent)
    : KitField(Frame{}, caption, control, parent) {
    if (unit.isEmpty()) return;
    auto* label = new QLabel(unit);
    label->setObjectName(QStringLiteral("KitFieldUnit"));
    // The cast holds because the shared constructor gave box_ a QHBoxLayout. A text unit takes no
    // focus, so it is not watched.
    static_cast<QHBoxLayout*>(box_->layout())->addWidget(label, 0, Qt::AlignVCenter);
}

KitField::KitField(const QString& caption, QWidget* control, QWidget* unit, QWidget* parent)
    : KitField(Frame{}, caption, control, parent) {
    // A null unit is allowed and leaves a field with the control alone.
    if (!unit) return;
    if (unit->objectName().isEmpty()) unit->setObjectName(QStringLiteral("KitFieldUnitCtl"));
    static_cast<QHBoxLayout*>(box_->layout())->addWidget(unit, 0, Qt::AlignVCenter);
    watch(unit);
}

void KitField::watch(QWidget* target) {
    target->installEventFilter(this);
    // Kept as a guarded pointer, so a target deleted before the field reads as null in
    // eventFilter().
    targets_.emplace_back(target);
}

bool KitField::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::FocusIn && type != QEvent::FocusOut) return QWidget::eventFilter(watched, event);
    // Qt names the new focus widget before the old one hears FocusOut, so
    // focus moving from the control to its unit keeps the mark.
    const bool any = type == QEvent::FocusIn ||
                     std::any_of(targets_.begin(), targets_.end(), [](const QPointer<QWidget>& t) { return t && t->hasFocus(); });
    const bool marked = box_->property("focused").isValid();
    if (any != marked) {
        // An invalid QVariant removes the property, which is why isValid() above tells whether the
        // mark is set.
        box_->setProperty("focused", any ? QVariant(QStringLiteral("true")) : QVariant());
        // The style sheet does not re-read a changed property by itself; unpolish and polish make
        // it match its rules again.
        box_->style()->unpolish(box_);
        box_->style()->polish(box_);
    }
    // The field only looks on; the target still has to handle its own focus event.
    return false;
}

}  // namespace plx_ui
