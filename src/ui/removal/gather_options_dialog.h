#pragma once
// The gather's options: into a folder or a new ZIP, by moving or by
// copying. Moving is offered only into a folder and only when something
// outside archives is to be gathered. GUI thread.

#include <QDialog>
#include <QString>

#include <optional>
#include <utility>

class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace plx_ui {

class GatherOptionsDialog final : public QDialog {
public:
    explicit GatherOptionsDialog(bool all_archived, QWidget* parent = nullptr);

    // (destination kind "folder" or "zip", action "move" or "copy") as checked now.
    std::pair<QString, QString> choice() const;

    QRadioButton* folder_button() const { return folder_; }
    QRadioButton* zip_button() const { return zip_; }
    QRadioButton* move_button() const { return move_; }
    QRadioButton* copy_button() const { return copy_; }
    QLabel* note() const { return note_; }
    QPushButton* ok_button() const { return ok_; }

private:
    void sync();

    bool all_archived_;
    QRadioButton* folder_ = nullptr;
    QRadioButton* zip_ = nullptr;
    QRadioButton* move_ = nullptr;
    QRadioButton* copy_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Runs the dialog over `parent`; nothing when cancelled.
std::optional<std::pair<QString, QString>> run_gather_options_dialog(QWidget* parent, bool all_archived);

}  // namespace plx_ui
