/*
 * Turns a typed number and a unit choice into a byte count and back, keeps validated line edits
 * from holding refused text, and maps saved values to combo rows. Reading multiplies by the
 * current unit, while writing picks the unit anew from the count; both use the default locale, so
 * what one writes the other can read. The keeper works through signals and an event filter and
 * keeps its own copy of the last accepted text. The remaining functions are lookups without state.
 */
#include "ui/kit/size_fields.h"

#include "i18n/i18n.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>

#include <cmath>
#include <limits>

namespace plx_ui {

namespace {

constexpr double SIZE_FIELD_MAX = 1e12;
constexpr std::int64_t MB = 1'048'576;

void select_unit(QComboBox* unit, QStringView name) {
    if (!unit) return;
    if (const int i = unit->findText(name.toString()); i >= 0) unit->setCurrentIndex(i);
}

}  // namespace

// The validator is a child of the edit and goes with it; the edit and the combo have no parent
// until the caller places them.
SizeField _mk_size_field(const QString& placeholder) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setMinimumWidth(48);
    auto* validator = new QDoubleValidator(0.0, SIZE_FIELD_MAX, 2, edit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    edit->setValidator(validator);
    auto* unit = new QComboBox;
    for (const SizeUnit& u : SIZE_UNITS) unit->addItem(u.unit.toString());
    select_unit(unit, u"MB");
    _polish_combo(unit);
    return {edit, unit};
}

std::int64_t _size_edit_bytes(const QLineEdit* edit, const QComboBox* unit) {
    if (!edit) return 0;
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) return 0;
    bool ok = false;
    const double number = QLocale().toDouble(text, &ok);
    // The negated comparison also turns NaN away, which "number <= 0" would let through.
    if (!ok || !(number > 0) || !std::isfinite(number)) return 0;
    const std::int64_t multiplier = unit ? SIZE_UNIT_MULT().value(unit->currentText(), MB) : MB;
    // 1.5 with "MB" gives 1.5 × 1,048,576 = 1,572,864; 0.3 with "KB" gives 307.2, cut to 307.
    const double bytes = std::trunc(number * double(multiplier));
    // 2^63 is the first double past the range.
    if (bytes >= 9'223'372'036'854'775'808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bytes);
}

bool _size_edit_unreadable(const QLineEdit* edit) {
    if (!edit) return false;
    return !edit->text().trimmed().isEmpty() && !edit->hasAcceptableInput();
}

void _set_size_edit(QLineEdit* edit, QComboBox* unit, std::optional<std::int64_t> nbytes) {
    if (!nbytes || *nbytes <= 0) {
        if (edit) edit->clear();
        select_unit(unit, u"MB");
        return;
    }
    const SizeUnit* chosen = &SIZE_UNITS.front();   // below 1 KB: a fraction of a KB
    // The last unit that fits wins, so SIZE_UNITS has to run from small to large.
    for (const SizeUnit& u : SIZE_UNITS)
        if (u.multiplier <= *nbytes) chosen = &u;
    // No group separator: "1536", not "1,536", which reads as a decimal in
    // half the locales the user may switch to.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Two decimals can lose bytes: 1,000,000 is written as 976.56 KB and reads back as 999,997.
    QString text = locale.toString(double(*nbytes) / double(chosen->multiplier), 'f', 2);
    const QString point = locale.decimalPoint();
    // The zeros go first and the point after them: "10.00" becomes "10." and then "10", the point
    // having stopped the loop before the whole part.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    if (edit) edit->setText(text);
    select_unit(unit, chosen->unit);
}

// ---- ValidatedFieldKeeper -----------------------------------------------------------

ValidatedFieldKeeper::ValidatedFieldKeeper(QLineEdit* edit) : QObject(edit), edit_(edit) {
    if (!edit) return;
    applied_ = edit->text();
    connect(edit, &QLineEdit::textChanged, this, [this] { on_text_changed(); });
    // With a validator set, Qt emits this only for acceptable text, so no check is needed here.
    connect(edit, &QLineEdit::editingFinished, this, [this] {
        if (edit_) applied_ = edit_->text();
    });
    edit->installEventFilter(this);
}

void ValidatedFieldKeeper::on_text_changed() {
    if (!edit_) return;
    const bool acceptable = edit_->hasAcceptableInput();
    const bool wrong = !edit_->text().trimmed().isEmpty() && !acceptable;
    _mirror_state(this, "state", wrong ? QStringLiteral("error") : QString(), edit_.data());
    if (acceptable && !edit_->hasFocus()) applied_ = edit_->text();
}

bool ValidatedFieldKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && edit_ && watched == edit_ && !edit_->hasAcceptableInput()) {
        // An empty text is replaced too if the validator refuses it, although it never showed an
        // error.
        edit_->setText(applied_);
        // Needed besides the change handler: setText emits nothing when the applied text equals
        // the current one.
        _mirror_state(this, "state", QString(), edit_.data());
    }
    return false;   // the edit's own focus-out handling runs afterwards
}

// ---- Combo helpers ------------------------------------------------------------------

bool _select_by_data(QComboBox* combo, const QVariant& value) {
    if (!combo) return false;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i) == value) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    combo->setCurrentIndex(0);
    return false;
}

int _saved_combo_index(const plx_json::Value& value, int count, int fallback) {
    if (count <= 0 || !value.is_integer()) return fallback;
    const std::optional<std::int64_t> index = value.to_int64();
    // The range is checked in 64 bits before narrowing; 4,294,967,296 cast first would usually
    // pass as index 0.
    if (!index || *index < 0 || *index >= count) return fallback;
    return int(*index);
}

int _size_preset_idx(std::int64_t nbytes, std::span<const SizePreset> presets) {
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].bytes == nbytes) return int(i);
    return -1;
}

QString _size_label(QStringView label) {
    if (label == MIN_SIZES[0].label) return plx_i18n::tr("size_no_min");
    if (label == MAX_SIZES[0].label) return plx_i18n::tr("size_no_max");
    if (label == SHOW_SIZES[0].label) return plx_i18n::tr("size_all");
    return label.toString();
}

}  // namespace plx_ui
