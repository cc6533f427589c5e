#pragma once
// Pieces of the removal confirmation that only its own files share: the
// plain-text label maker and the model of the file list shown for large
// removals (uniform rows, no widget per file).

#include "ui/removal/removal_messages.h"

#include <QAbstractTableModel>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QWidget;

namespace plx_ui {

// A plain-text label with a style name.
QLabel* confirm_label(const char* object_name, const QString& text, bool wrap, QWidget* parent = nullptr);

// File name, size and set number of each file, in the given order.
class ConfirmFileModel final : public QAbstractTableModel {
public:
    struct Row {
        plx_models::PhotoPtr info;
        std::optional<int> set_no;
    };
    explicit ConfirmFileModel(std::vector<Row> rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<Row> rows_;
};

}  // namespace plx_ui
