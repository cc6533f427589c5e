#pragma once
// The two pieces of the results chrome that state a result: the hero (a
// headline over a sub-line) and the empty-state block (an icon, a text, a
// sub-line and up to two action buttons). Texts are plain: they may carry
// folder names. GUI thread only.

#include "ui/kit/empty_state.h"
#include "ui/review/review_host.h"

#include <QFrame>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace plx_ui {

class HeroBlock final : public QWidget {
public:
    explicit HeroBlock(QWidget* parent = nullptr);
    void set_texts(const QString& headline, const QString& sub);
    QString headline() const;
    QString sub() const;

private:
    QLabel* head_;
    QLabel* sub_;
};

// The results area's empty-state panel, stated from a review's EmptyState:
// its first two actions take the panel's two buttons.
class EmptyStateBlock final : public EmptyStatePanel {
public:
    explicit EmptyStateBlock(QWidget* parent = nullptr) : EmptyStatePanel(parent) {}
    // Shows the state; the actions' slots run on their buttons' clicks.
    void show_state(const EmptyState& state);
    QString text() const;
    QString sub() const;
    // The action buttons now shown, in order.
    std::vector<QPushButton*> buttons() const;
};

}  // namespace plx_ui
