#pragma once
// The small dialog in which the user picks what happens to marked files
// (copy, move, delete or zip) and where to: the Recycle Bin, a folder or a
// new ZIP. Read `verb` and `dest` after an accepted run; "copy" and "zip"
// go to _save_out, "delete" and "move" to the removal road. GUI thread.

#include "ui/removal/copy_out.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace plx_ui {

inline constexpr int CHOOSER_TILES_MAX = 28;

class ActionChooserDialog : public QDialog {
    Q_OBJECT
public:
    // `population`: the noun of the title ("Action on {what}"); `verb`: the
    // preset; `singles`: the files have no other copy (the warning lines).
    ActionChooserDialog(std::vector<PlainCard> cards, const QString& population, bool allow_delete = true,
                        QWidget* parent = nullptr, const QString& verb = QStringLiteral("copy"), bool singles = false);

    QString verb;                  // the chosen verb, set by Confirm
    std::optional<QString> dest;   // the chosen folder or ZIP; nothing for the Recycle Bin

    QString checked_verb() const;
    QRadioButton* verb_button(const QString& verb) const;
    QRadioButton* recycle_button() const { return recycle_; }
    QRadioButton* folder_button() const { return folder_; }
    QPushButton* choose_button() const { return choose_; }
    QPushButton* confirm_button() const { return confirm_; }
    QLabel* place_line() const { return place_; }
    QLabel* nothing_left_warning() const { return warn_; }
    bool shows_tiles() const { return tiles_; }

    // The choose button's action: the picker of the window (a ZIP name for
    // "zip", a folder otherwise).
    void choose();

private:
    void sync();
    bool path_needed() const;

    std::vector<PlainCard> cards_;
    QButtonGroup* verbs_ = nullptr;
    QRadioButton* recycle_ = nullptr;
    QRadioButton* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QLabel* place_ = nullptr;
    QLabel* warn_ = nullptr;
    QString dest_kind_;   // "zip" or "folder": what the chosen path is
    bool tiles_ = false;
};

}  // namespace plx_ui
