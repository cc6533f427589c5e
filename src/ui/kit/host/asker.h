#pragma once
// Message boxes as a host: feature code asks the window, which shows a real
// box through _exec_dialog; tests give a recording asker instead, so no test
// ever opens a box that waits for a click.

#include <QMessageBox>
#include <QString>

#include <utility>
#include <vector>

class QWidget;

namespace plx_ui {

struct AskRequest {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;            // shown as plain text: it may hold file names
    QString informative;     // a second paragraph, plain text; none when empty
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    // Own texts for some of the buttons (a box whose answers are not Yes/No).
    std::vector<std::pair<QMessageBox::StandardButton, QString>> button_texts;
};

class Asker {
public:
    virtual ~Asker() = default;
    // Shows the box modally over `parent` and answers the button chosen;
    // closing the box answers its escape button (NoButton when it has none).
    virtual QMessageBox::StandardButton ask(QWidget* parent, const AskRequest& request) = 0;
};

// The box's standard buttons (OK, Cancel, Close, Yes, No) in the current
// language.
void _word_standard_buttons(QMessageBox* box);

// A QMessageBox run through _exec_dialog.
class BoxAsker final : public Asker {
public:
    QMessageBox::StandardButton ask(QWidget* parent, const AskRequest& request) override;
    // The box ask() runs, not yet shown: both texts plain, no link opened.
    static QMessageBox* make_box(QWidget* parent, const AskRequest& request);
};

// The first of `widget` and its ancestors that is an Asker, else a BoxAsker
// shared by the process.
Asker& asker_of(QWidget* widget);

}  // namespace plx_ui
