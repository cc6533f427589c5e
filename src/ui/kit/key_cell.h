#pragma once
// Table cells that sort by a value of their own instead of their text: the
// cell under a widget that shows the real value (a folder path cut at the
// left, say), or a cell whose text sorts wrongly (sizes, counts, dates).
// Against a cell of another kind they sort as plain cells. GUI thread only.

#include <QString>
#include <QTableWidgetItem>
#include <QVariant>

namespace plx_ui {

class KeyCell final : public QTableWidgetItem {
public:
    explicit KeyCell(QVariant key, const QString& text = {}) : QTableWidgetItem(text), key_(std::move(key)) {}

    const QVariant& key() const { return key_; }

    bool operator<(const QTableWidgetItem& other) const override {
        if (const auto* cell = dynamic_cast<const KeyCell*>(&other))
            return QVariant::compare(key_, cell->key_) == QPartialOrdering::Less;
        return QTableWidgetItem::operator<(other);
    }

private:
    QVariant key_;
};

// The two cells' texts compared; false when either is missing.
bool _cell_text_lt(const QTableWidgetItem* a, const QTableWidgetItem* b);

// Sorts by the number in its user role when both cells hold one (a count, a
// byte size), else by text.
class NumCell final : public QTableWidgetItem {
public:
    explicit NumCell(const QString& text = {}) : QTableWidgetItem(text) {}
    NumCell(const QString& text, double value) : QTableWidgetItem(text) { setData(Qt::UserRole, value); }
    bool operator<(const QTableWidgetItem& other) const override;
};

// The role that holds a WhenCell's sort text.
inline constexpr int WHEN_SORT_ROLE = Qt::UserRole + 7;

// Shows a time as the user reads it and sorts by the raw time text (the log's
// "%Y-%m-%d %H:%M:%S" or a scan's "%Y-%m-%d %H:%M", which sort as they read)
// when both cells hold one, else by text.
class WhenCell final : public QTableWidgetItem {
public:
    WhenCell(const QString& text, const QString& sort_text) : QTableWidgetItem(text) {
        setData(WHEN_SORT_ROLE, sort_text);
    }
    bool operator<(const QTableWidgetItem& other) const override;
};

// A log or scan time text ("2024-05-01 09:30:15" or "2024-05-01 09:30", local
// time) as the interface's short date and time; the raw text, trimmed, when
// it has neither form.
QString _log_stamp_text(const QString& raw);

}  // namespace plx_ui
