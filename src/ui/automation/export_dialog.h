#pragma once
// The export dialog: the format, the CSV columns (shown only for CSV), a
// live preview of the first lines, the safety line and Cancel / Choose
// where…. The preview is made by the caller's function, so the dialog holds
// no sets. GUI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace plx_ui {

class ExportDialog final : public QDialog {
    Q_OBJECT
public:
    // The preview text of a format and its ticked columns (nothing: all);
    // it may throw, which leaves the preview empty.
    using PreviewFn = std::function<QString(const QString& format, const std::optional<QStringList>& columns)>;

    // `format` is preselected when it is one of the formats, else HTML;
    // `notes_held` adds the line saying notes stay out of the report.
    ExportDialog(const QString& format, bool notes_held, PreviewFn preview, QWidget* parent = nullptr);

    QString format() const;
    // The ticked column names in table order; nothing when none is ticked
    // (which means all) or the format is not CSV.
    std::optional<QStringList> columns() const;

    QComboBox* format_box() const { return format_box_; }
    QWidget* column_block() const { return column_block_; }
    const std::vector<QCheckBox*>& column_boxes() const { return column_boxes_; }
    QPlainTextEdit* preview() const { return preview_; }
    QLabel* safety_line() const { return safe_; }
    QPushButton* save_button() const { return save_; }

private:
    void refill();

    PreviewFn preview_fn_;
    QComboBox* format_box_ = nullptr;
    QWidget* column_block_ = nullptr;
    std::vector<QCheckBox*> column_boxes_;
    QPlainTextEdit* preview_ = nullptr;
    QLabel* safe_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace plx_ui
