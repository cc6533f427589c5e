#pragma once
// FooterBar: the bar under the results: the status line (plain text, elided
// at its end), the review counter, the slot of three buttons of which one
// shows (select extras, clear, undo), the footer's action button and a size
// grip for the window's corner. It
// holds no logic: the window connects its buttons and its context menu.
//
// GUI thread only.

#include <QFrame>
#include <QPoint>

class QLabel;
class QPushButton;
class QSizeGrip;

namespace plx_ui {

class ElideLabel;
class SetSplit;

class FooterBar final : public QFrame {
    Q_OBJECT
public:
    explicit FooterBar(QWidget* parent = nullptr);

    ElideLabel* summary_label = nullptr;
    QLabel* review_label = nullptr;
    QPushButton* selectx_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QPushButton* foot_undo_btn = nullptr;
    SetSplit* foot_split = nullptr;
    QSizeGrip* size_grip = nullptr;

signals:
    // A right-click on the bar, at the bar's point.
    void menuRequested(const QPoint& at);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // After every change of a text or of the width: the review count gives
    // way to the summary when the row cannot hold both whole.
    bool event(QEvent* event) override;

private:
    void fit();
};

}  // namespace plx_ui
