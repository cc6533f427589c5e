/*
 * Orders table cells by values kept in item roles, falling back to the shown text when either cell
 * lacks a usable value, and turns stored time texts into display texts.
 */
#include "ui/kit/key_cell.h"

#include "ui/services/time_texts.h"

#include <QDateTime>

namespace plx_ui {

bool _cell_text_lt(const QTableWidgetItem* a, const QTableWidgetItem* b) {
    if (!a || !b) return false;
    return a->text() < b->text();
}

namespace {

// Goes by the stored type: a string "12" is no number here.
bool is_number(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

}  // namespace

bool NumCell::operator<(const QTableWidgetItem& other) const {
    const QVariant mine = data(Qt::UserRole), theirs = other.data(Qt::UserRole);
    // By number 9 sorts before 10; as texts "10" would come first.
    if (is_number(mine) && is_number(theirs)) return mine.toDouble() < theirs.toDouble();
    return _cell_text_lt(this, &other);
}

bool WhenCell::operator<(const QTableWidgetItem& other) const {
    const QVariant mine = data(WHEN_SORT_ROLE), theirs = other.data(WHEN_SORT_ROLE);
    if (mine.typeId() == QMetaType::QString && theirs.typeId() == QMetaType::QString)
        return mine.toString() < theirs.toString();
    return _cell_text_lt(this, &other);
}

QString _log_stamp_text(const QString& raw) {
    const QString text = raw.trimmed();
    // A form must match the whole text: "2024-05-01 09:30" fails the first and is read by the
    // second.
    for (const QString& form : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm")}) {
        const QDateTime at = QDateTime::fromString(text, form);
        if (!at.isValid()) continue;
        const QString shown = _when_text(plx_json::Value(double(at.toSecsSinceEpoch())));
        return shown.isEmpty() ? text : shown;
    }
    return text;
}

}  // namespace plx_ui
