#pragma once
// The results area's empty state: an icon, the text, a sub-line, the three
// calls to action (add a folder, scan the Pictures folder, the cleanup
// wizard) and two action buttons that the scan's end gives a text and a
// routine. Texts are plain: they may carry folder names. GUI thread only.

#include "ui/review/review_host.h"

#include <QFrame>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace plx_ui {

class EmptyWrap final : public QFrame {
public:
    explicit EmptyWrap(QWidget* parent = nullptr);

    // Shows a state: its icon, text and sub-line, and its first two actions
    // on the two action buttons (the others hide). An empty state text keeps
    // the text the wrap had.
    void show_state(const EmptyState& state);
    QString text() const;
    QString sub() const;
    // The action buttons that are shown.
    std::vector<QPushButton*> buttons() const;

    QLabel* empty_icon;
    QLabel* empty_label;
    QLabel* empty_sub;
    QPushButton* empty_cta;
    QPushButton* pictures_cta;
    QPushButton* wizard_cta;
    QPushButton* empty_action;
    QPushButton* empty_action2;

private:
    std::vector<std::function<void()>> slots_;
};

}  // namespace plx_ui
