#include "ui/review/footer_bar.h"

#include "i18n/i18n.h"
#include "ui/kit/labels.h"
#include "ui/kit/work_controls.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace plx_ui {

namespace {

constexpr int FOOTER_MIN_H = 38;

QPushButton* slot_button(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("Ghost"));
    b->setProperty("center", QStringLiteral("true"));
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

FooterBar::FooterBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Footer"));
    setMinimumHeight(FOOTER_MIN_H);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 12, 4);
    row->setSpacing(10);
    summary_label = new ElideLabel(this);
    summary_label->setObjectName(QStringLiteral("FooterSummary"));
    summary_label->setTextFormat(Qt::PlainText);
    summary_label->allow_shrink();
    review_label = new QLabel(this);
    review_label->setObjectName(QStringLiteral("ReviewLabel"));
    review_label->setTextFormat(Qt::PlainText);
    selectx_btn = slot_button(plx_i18n::tr("select_all_extras"),
                              plx_i18n::trt(QStringLiteral(
                                  "Auto-mark all duplicates for deletion, keeping the best copy in each set (Ctrl+A)")),
                              this);
    clear_btn = slot_button(plx_i18n::tr("clear_selection"),
                            _key_hint(plx_i18n::trt(QStringLiteral("Unmark everything")), u"clearsel"), this);
    foot_undo_btn = slot_button(plx_i18n::tr("undo"), plx_i18n::tr("foot_undo_tip"), this);
    foot_split = new SetSplit(this);
    foot_split->set_solo(true);
    row->addWidget(summary_label, 1);
    row->addWidget(review_label);
    row->addWidget(selectx_btn);
    row->addWidget(clear_btn);
    row->addWidget(foot_undo_btn);
    row->addWidget(foot_split);
    clear_btn->hide();
    foot_undo_btn->hide();
}

void FooterBar::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(event->pos());
    event->accept();
}

}  // namespace plx_ui
