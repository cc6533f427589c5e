#pragma once
// Size fields (a number typed beside a KB/MB/GB choice), a keeper that gives
// a validated line edit back its last accepted text when the user leaves it
// holding one its validator refuses, and four small combo-box helpers.
// Numbers in size fields are written and read in the process's locale
// (QLocale's default, the system's), not in the interface language. GUI
// thread only; nothing here raises for ordinary input.

#include "core/json.h"
#include "ui/services/settings_values.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <span>

class QComboBox;
class QLineEdit;

namespace plx_ui {

// The two controls of a size field; the caller lays them out and owns them.
struct SizeField {
    QLineEdit* edit = nullptr;   // 0 to 10^12 with up to two decimals, no exponent form
    QComboBox* unit = nullptr;   // "KB", "MB", "GB"; "MB" at first; prepared by _polish_combo
};
SizeField _mk_size_field(const QString& placeholder);

// The field's value in whole bytes (cut toward zero): its number times the
// unit's multiplier (a unit that is none of the three counts as MB). 0, no
// bound, for an empty field, one the locale cannot read, and 0 or less. It
// does not ask the validator. A value past the 64-bit range is held to its
// top; one that is not finite reads as 0.
std::int64_t _size_edit_bytes(const QLineEdit* edit, const QComboBox* unit);

// True when the field holds text (spaces aside) its validator does not
// accept; false for an empty field and for no field.
bool _size_edit_unreadable(const QLineEdit* edit);

// Writes the count in the largest unit not above it (below 1,024 bytes, as
// a fraction of a KB), rounded to two decimals, without trailing zeros or a
// group separator ("1.5", "2", "976.56", "1536"); a missing count, 0 or less
// empties the field and selects MB.
void _set_size_edit(QLineEdit* edit, QComboBox* unit, std::optional<std::int64_t> nbytes);

// Keeps a line edit that has a validator: `state` = "error" (through
// _mirror_state) while the text, spaces aside, is not empty and not
// acceptable; the last accepted text (the applied text) back, and the error
// cleared, when the edit loses focus holding an unacceptable one. The
// applied text changes on a finished edit and on an acceptable change made
// while the edit has no focus (by the program), never on keystrokes. A child
// of the edit, it lives as long as the edit.
class ValidatedFieldKeeper final : public QObject {
public:
    explicit ValidatedFieldKeeper(QLineEdit* edit);

    const QString& applied_text() const { return applied_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_text_changed();

    QPointer<QLineEdit> edit_;
    QString applied_;
};

// Makes the first item whose data equals `value` current and answers true;
// else item 0 and false.
bool _select_by_data(QComboBox* combo, const QVariant& value);

// The saved index when it is a whole number (true and false are not) with
// 0 <= value < count; `fallback` otherwise, also for a count of 0 or less.
int _saved_combo_index(const plx_json::Value& value, int count, int fallback = 0);

// The index of the first preset of exactly `nbytes`; -1 when none is.
int _size_preset_idx(std::int64_t nbytes, std::span<const SizePreset> presets);

// The label a size preset shows: the first rows ("No min", "No max", "All
// sizes") translated, every other label as written.
QString _size_label(QStringView label);

}  // namespace plx_ui
