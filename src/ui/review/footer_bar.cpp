/*
 * Builds the footer's row once and afterwards adjusts a single thing in it, the width allowed to
 * the review count. Layout requests and resizes pass through event() into fit(), which adds up the
 * natural widths of the items not hidden and compares the sum with the bar's width. Of the three
 * slot buttons the select-extras one starts out showing; no code here switches them later, so that
 * is left to whoever uses the public pointers.
 */
#include "ui/review/footer_bar.h"

#include "i18n/i18n.h"
#include "ui/kit/labels.h"
#include "ui/kit/work_controls.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>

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
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(6);
    summary_label = new ElideLabel(this);
    summary_label->setObjectName(QStringLiteral("SummaryLabel"));
    // Plain text keeps a "<" or "&" in the status line from being read as markup.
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
    // Replaces the "Ghost" name slot_button gave, so style rules by object name tell this button
    // from the other two.
    clear_btn->setObjectName(QStringLiteral("FootQuiet"));
    foot_split->main_button()->setAccessibleName(plx_i18n::trt(QStringLiteral("Act on the marked files")));
    // The window's corner may be dragged from here also when it draws its
    // own frame.
    size_grip = new QSizeGrip(this);
    size_grip->setFixedSize(16, 16);
    // The summary takes the room it needs and gives way only when the
    // buttons need it: sharing the spare room with the stretch below cut a
    // longer language's summary short beside empty space.
    row->addWidget(summary_label);
    row->addSpacing(18);
    row->addWidget(review_label);
    row->addStretch(1);
    row->addWidget(selectx_btn);
    row->addWidget(clear_btn);
    row->addWidget(foot_undo_btn);
    row->addSpacing(10);
    row->addWidget(foot_split);
    row->addSpacing(4);
    row->addWidget(size_grip, 0, Qt::AlignBottom | Qt::AlignRight);
    clear_btn->hide();
    foot_undo_btn->hide();
}

bool FooterBar::event(QEvent* event) {
    // The base class goes first and its answer is returned unchanged; fit() only adds to it.
    const bool handled = QFrame::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) fit();
    return handled;
}

// With 700 px needed by the rest and a count 80 px wide, the count shows at a width of 780 and
// gives way at 779.
void FooterBar::fit() {
    auto* row = qobject_cast<QHBoxLayout*>(layout());
    if (!row || width() <= 0) return;
    // What the row holds at its natural widths, the review count apart.
    int need = row->contentsMargins().left() + row->contentsMargins().right();
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        QWidget* w = item->widget();
        if (w == review_label) continue;
        // isHidden() rather than isVisible(): before the window is shown no widget is visible, yet
        // these will take room.
        if (w && w->isHidden()) continue;
        need += (w ? w->sizeHint().width() : item->sizeHint().width()) + row->spacing();
    }
    const bool room = review_label->text().isEmpty() || need + review_label->sizeHint().width() <= width();
    // A maximum of 0 squeezes the label without hiding it or touching its text. Its size hint
    // still follows the text, so a later call can bring it back.
    const int max = room ? QWIDGETSIZE_MAX : 0;
    if (review_label->maximumWidth() != max) review_label->setMaximumWidth(max);
}

void FooterBar::contextMenuEvent(QContextMenuEvent* event) {
    // The point is in the bar's own coordinates; a receiver that opens a menu there must map it to
    // the screen.
    emit menuRequested(event->pos());
    event->accept();
}

}  // namespace plx_ui
