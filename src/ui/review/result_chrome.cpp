/*
 * Fills the two blocks that state a result, a headline over a sub-line and an empty-state panel
 * with buttons. Neither class here keeps its own copy of the texts: the getters read them back
 * from the labels. An empty state is repacked into EmptyArgs and handed to _set_empty, and
 * buttons() then reads the outcome off the panel's widgets.
 */
#include "ui/review/result_chrome.h"

#include "ui/theme/colours.h"
#include "ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

QLabel* plain_label(const QString& object_name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(object_name);
    // Otherwise QLabel would guess the format, and a name that looks like markup would be rendered
    // as such.
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

HeroBlock::HeroBlock(QWidget* parent)
    : QWidget(parent), head_(plain_label(QStringLiteral("Hero"), this)), sub_(plain_label(QStringLiteral("HeroLabel"), this)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(head_);
    lay->addWidget(sub_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HeroBlock::set_texts(const QString& headline, const QString& sub) {
    head_->setText(headline);
    sub_->setText(sub);
    // A hidden label takes no room in the layout, so no blank line is left under the headline.
    sub_->setVisible(!sub.isEmpty());
}

QString HeroBlock::headline() const { return head_->text(); }
QString HeroBlock::sub() const { return sub_->text(); }

void EmptyStateBlock::show_state(const EmptyState& state) {
    EmptyArgs args;
    args.sub = state.sub;
    // Actions past the second are ignored.
    if (state.actions.size() > 0) {
        args.action = state.actions[0].text;
        args.action_slot = state.actions[0].slot;
        args.action_icon = state.actions[0].icon;
    }
    if (state.actions.size() > 1) {
        args.action2 = state.actions[1].text;
        args.action2_slot = state.actions[1].slot;
        args.action2_icon = state.actions[1].icon;
    }
    _set_empty(this, state.icon, state.text, args);
}

std::vector<QPushButton*> EmptyStateBlock::buttons() const {
    std::vector<QPushButton*> shown;
    // isHidden, not isVisible: a button also counts while the panel around it is not on screen
    // yet.
    for (QPushButton* b : {empty_action, empty_action2})
        if (!b->isHidden()) shown.push_back(b);
    return shown;
}

QString EmptyStateBlock::text() const { return empty_label->text(); }
QString EmptyStateBlock::sub() const { return empty_sub->text(); }

}  // namespace plx_ui
