/*
 * Keeps a size-filter form in step with its controls and sends out the filter once it holds
 * together. Clicks on the operator and unit buttons end in `set_op` and `set_unit`, which store
 * the choice, re-mark the buttons and emit `edited`; typing emits the same signal straight from
 * the fields. `value` rebuilds the filter from that state each time it is asked and lets
 * `custom_size_bounds` decide whether it is valid. `apply` sends `applied` from that answer, and a
 * recent button first loads its stored filter into the form and then takes the same path.
 */
#include "ui/kit/filter_custom.h"

#include "i18n/i18n.h"
#include "ui/kit/widget_state.h"
#include "ui/services/settings_values.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

QPushButton* link_button(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLineEdit* number_field(QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QStringLiteral("PanelNum"));
    f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The validator stops a seventh digit while typing, but an empty field or a 0 may stand as
    // unfinished text. It does not check texts set from code, so `value` has to judge the amounts
    // again.
    f->setValidator(new QIntValidator(1, 999'999, f));
    return f;
}

// An amount as the form shows it: a text as written, a number as JSON
// writes it (older settings files hold numbers).
QString amount_text(const plx_json::Value& v) {
    // Text is tested first and passed on unchanged; a value that is neither text nor number gives
    // an empty field.
    if (const QString* text = v.if_string()) return *text;
    if (v.is_number()) return QString::fromLatin1(plx_json::dump(v));
    return {};
}

}  // namespace

QString FilterCustom::op_text(QStringView op) {
    if (op == u"ge") return QStringLiteral("\u2265");
    if (op == u"le") return QStringLiteral("\u2264");
    return plx_i18n::tr("pn_f_between");
}

FilterCustom::FilterCustom(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelCustom"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 7, 8, 7);
    column->setSpacing(6);

    recent_row_ = new QWidget(this);
    auto* recent_box = new QHBoxLayout(recent_row_);
    recent_box->setContentsMargins(0, 0, 0, 0);
    recent_box->setSpacing(5);
    for (int i = 0; i < 2; ++i) {
        recent_btns_[i] = link_button(QStringLiteral("PanelLink"), QString(), recent_row_);
        recent_box->addWidget(recent_btns_[i]);
        // The slot holds the index and not a filter, so a click uses whatever `set_recents` stored
        // last.
        connect(recent_btns_[i], &QPushButton::clicked, this, [this, i] { use_recent(i); });
    }
    recent_box->addStretch(1);
    recent_row_->hide();
    column->addWidget(recent_row_);

    auto* seg_box = new QWidget(this);
    seg_box->setObjectName(QStringLiteral("PanelSegBox"));
    auto* seg_lay = new QHBoxLayout(seg_box);
    seg_lay->setContentsMargins(2, 2, 2, 2);
    seg_lay->setSpacing(2);
    for (int i = 0; i < 3; ++i) {
        const QString op = CUSTOM_OPS[i].toString();
        ops_[i] = link_button(QStringLiteral("PanelSeg"), op_text(op), seg_box);
        ops_[i]->setCheckable(true);
        seg_lay->addWidget(ops_[i], 1);
        // A click on a button that is already checked unchecks it before `clicked` arrives. The
        // `set_op` call checks it again, which keeps one operator marked without a button group.
        connect(ops_[i], &QPushButton::clicked, this, [this, op] { set_op(op); });
    }
    column->addWidget(seg_box);

    auto* numbers = new QHBoxLayout;
    numbers->setContentsMargins(0, 0, 0, 0);
    numbers->setSpacing(5);
    a_ = number_field(this);
    dash_ = new QLabel(QStringLiteral("\u2013"), this);
    dash_->setObjectName(QStringLiteral("PanelDim"));
    b_ = number_field(this);
    numbers->addWidget(a_, 1);
    numbers->addWidget(dash_);
    numbers->addWidget(b_, 1);
    for (int i = 0; i < 3; ++i) {
        const QString unit = CUSTOM_UNITS[i].unit.toString();
        units_[i] = link_button(QStringLiteral("PanelUnit"), unit, this);
        units_[i]->setCheckable(true);
        numbers->addWidget(units_[i]);
        connect(units_[i], &QPushButton::clicked, this, [this, unit] { set_unit(unit); });
    }
    column->addLayout(numbers);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(8);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("PanelDim"));
    note_->setTextFormat(Qt::PlainText);
    apply_ = link_button(QStringLiteral("PanelLink"), plx_i18n::tr("apply"), this);
    foot->addWidget(note_, 1);
    foot->addWidget(apply_);
    column->addLayout(foot);

    for (QLineEdit* f : {a_, b_}) {
        connect(f, &QLineEdit::textChanged, this, &FilterCustom::edited);
        // Qt reports Return only for a text the validator accepts.
        connect(f, &QLineEdit::returnPressed, this, &FilterCustom::apply);
    }
    connect(apply_, &QPushButton::clicked, this, &FilterCustom::apply);

    // The defaults come last because `set_op` touches the operator buttons, the dash and the
    // second field, and `set_unit` the unit buttons; all of them must exist by now.
    set_op(QStringLiteral("ge"));
    set_unit(QStringLiteral("MB"));
}

FilterCustom* FilterCustom::set_op(const QString& op) {
    // The first operator is the fallback and is replaced only by an exact match, so `op_` always
    // holds a known value.
    op_ = CUSTOM_OPS[0].toString();
    for (QStringView known : CUSTOM_OPS)
        if (known == op) op_ = op;
    for (int i = 0; i < 3; ++i) ops_[i]->setChecked(CUSTOM_OPS[i] == op_);
    const bool between = op_ == QLatin1String("bt");
    dash_->setVisible(between);
    // Hiding the second field keeps its text, so switching from between to another operator and
    // back brings the number back.
    b_->setVisible(between);
    emit edited();
    return this;
}

FilterCustom* FilterCustom::set_unit(const QString& unit) {
    unit_ = QStringLiteral("MB");
    for (const SizeUnit& known : CUSTOM_UNITS)
        if (known.unit == unit) unit_ = unit;
    for (int i = 0; i < 3; ++i) units_[i]->setChecked(CUSTOM_UNITS[i].unit == unit_);
    emit edited();
    return this;
}

std::optional<CustomSizeFilter> FilterCustom::value() const {
    // The second amount goes in even while its field is hidden, as an empty text if nothing was
    // typed.
    CustomSizeFilter filter{op_, a_->text().trimmed(), plx_json::Value(b_->text().trimmed()), unit_};
    if (!custom_size_bounds(filter)) return std::nullopt;
    return filter;
}

FilterCustom* FilterCustom::set_value(const plx_json::Value& filter) {
    if (const std::optional<CustomSizeFilter> f = CustomSizeFilter::from_settings(filter)) set_value(*f);
    return this;
}

FilterCustom* FilterCustom::set_value(const CustomSizeFilter& filter) {
    // The check comes before the first change, so a rejected filter leaves the form as it was.
    if (!custom_size_bounds(filter)) return this;
    // Both setters emit `edited` while the fields still hold the old amounts, and each text that
    // changes emits it once more. A slot on `edited` can therefore see a mix of old and new until
    // the last call here.
    set_op(filter.op);
    set_unit(filter.u);
    a_->setText(amount_text(filter.a));
    b_->setText(filter.b ? amount_text(*filter.b) : QString());
    return this;
}

FilterCustom* FilterCustom::set_recents(const std::vector<plx_json::Value>& recents) {
    recents_ = {};
    int used = 0;
    for (const plx_json::Value& r : recents) {
        if (used == 2) break;
        // An entry without a label is skipped and takes no place: of an invalid entry followed by
        // three valid ones, the first two valid ones get the buttons.
        if (custom_size_label(r).isEmpty()) continue;
        recents_[used++] = CustomSizeFilter::from_settings(r);
    }
    for (int i = 0; i < 2; ++i) {
        recent_btns_[i]->setText(recents_[i] ? custom_size_label(*recents_[i]) : QString());
        recent_btns_[i]->setVisible(bool(recents_[i]));
    }
    recent_row_->setVisible(used > 0);
    return this;
}

FilterCustom* FilterCustom::set_note(const QString& text, bool warn) {
    note_->setText(text);
    return _mirror_state(this, "warn", warn ? QStringLiteral("true") : QString(), note_);
}

// An invalid form is passed over in silence; nothing is emitted and the note stays as it is.
void FilterCustom::apply() {
    if (const std::optional<CustomSizeFilter> c = value()) emit applied(*c);
}

void FilterCustom::use_recent(int i) {
    if (!recents_[i]) return;
    const CustomSizeFilter chosen = *recents_[i];   // the copy outlives a set_recents from a slot
    set_value(chosen);
    // The filter sent is read back from the form, so it carries trimmed texts even where the
    // stored one held numbers.
    apply();
}

}  // namespace plx_ui
