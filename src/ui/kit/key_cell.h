#pragma once
// A table cell that sorts by a key of its own instead of its text: the
// cell under a widget that shows the real value (a folder path cut at the
// left, say), or a cell whose text sorts wrongly (sizes, dates). Against a
// cell of another kind it sorts as a plain cell. GUI thread only.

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

}  // namespace plx_ui
