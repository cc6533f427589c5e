/*
 * Builds the panel once with its labels and buttons, then switches it between states by changing
 * texts, visibility and click connections. _set_empty is the common path: it fills the labels,
 * hides the first-run buttons and hands both action buttons to _wire_empty_action. _show_first_run
 * goes through _set_empty first and then shows its own buttons, so its changes must come after
 * that call.
 */
#include "ui/kit/empty_state.h"

#include "i18n/i18n.h"
#include "ui/kit/widget_helpers.h"
#include "ui/theme/colours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

QLabel* plain_label(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

// Buttons start hidden, so a new panel shows none until a state asks for them.
QPushButton* hidden_button(const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->hide();
    return b;
}

}  // namespace

EmptyStatePanel::EmptyStatePanel(QWidget* parent)
    : QFrame(parent),
      empty_icon(plain_label("EmptyIcon", this)),
      empty_label(plain_label("EmptyText", this)),
      empty_sub(plain_label("EmptySub", this)),
      empty_cta(hidden_button("ScanBtn", this)),
      pictures_cta(hidden_button("Ghost", this)),
      wizard_cta(hidden_button("Ghost", this)),
      empty_action(hidden_button("ScanBtn", this)),
      empty_action2(hidden_button("Ghost", this)) {
    setObjectName(QStringLiteral("Empty"));
    auto* lay = new QVBoxLayout(this);
    lay->setSpacing(6);
    // Full width with centred text: a word-wrapped label placed by alignment
    // gets its one-line width and loses its later lines.
    for (QLabel* l : {empty_icon, empty_label, empty_sub}) lay->addWidget(l);
    empty_label->setWordWrap(true);
    empty_sub->setWordWrap(true);
    empty_sub->hide();
    // The first-run calls to action stack in a centred column; a scan's own
    // actions sit side by side below them.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(8);
    pictures_cta->setProperty("center", true);
    for (QPushButton* b : {empty_cta, pictures_cta, wizard_cta}) {
        b->setMinimumHeight(34);
        column->addWidget(b, 0, Qt::AlignHCenter);
    }
    lay->addLayout(column);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    // Equal stretches at both ends keep the row centred, whether one button or both are visible.
    row->addStretch(1);
    for (QPushButton* b : {empty_action, empty_action2}) {
        b->setMinimumHeight(34);
        row->addWidget(b);
    }
    row->addStretch(1);
    lay->addLayout(row);
}

// flag belongs to the button and records whether a slot from an earlier call is still connected;
// the caller keeps it between calls.
void _wire_empty_action(QPushButton* btn, bool& flag, const QString& text, const std::function<void()>& slot,
                        const QString& icon, const QString& ink) {
    if (!btn) return;
    if (flag) {
        // Null for receiver and method drops every connection of clicked, including any made
        // elsewhere, so these buttons should be wired only through here.
        QObject::disconnect(btn, &QPushButton::clicked, nullptr, nullptr);
        flag = false;
    }
    if (text.isEmpty() || !slot) {
        btn->hide();
        return;
    }
    // Doubled so that an ampersand is displayed instead of marking a shortcut: "A & B" is set as
    // "A && B".
    btn->setText(QString(text).replace(u'&', QStringLiteral("&&")));
    _set_btn_icon(btn, icon, ink, 14);
    // Comes after the text and icon because the size hint depends on both. A hint of 150 gives
    // max(200, 182) = 200, and one of 190 gives 222.
    btn->setMaximumWidth(std::max(EMPTY_ACTION_MIN_W, btn->sizeHint().width() + EMPTY_ACTION_PAD));
    // The lambda holds its own copy of slot, so the caller's arguments may go away. With the
    // button as context, the connection ends with it.
    QObject::connect(btn, &QPushButton::clicked, btn, [slot] { slot(); });
    flag = true;
    btn->show();
}

void _set_empty(EmptyStatePanel* panel, const QString& icon, const QString& text, const EmptyArgs& args) {
    if (!panel) return;
    _set_empty_icon(panel->empty_icon, icon);
    panel->empty_icon->show();
    panel->empty_label->setText(text);
    panel->empty_sub->setText(args.sub);
    panel->empty_sub->setVisible(!args.sub.isEmpty());
    // Only hidden: the connections their owner made stay in place for the next first run.
    for (QPushButton* cta : {panel->empty_cta, panel->pictures_cta, panel->wizard_cta}) cta->hide();
    _wire_empty_action(panel->empty_action, panel->_empty_action_wired, args.action, args.action_slot,
                       args.action_icon, _pal(u"keep_text"));
    _wire_empty_action(panel->empty_action2, panel->_empty_action2_wired, args.action2, args.action2_slot,
                       args.action2_icon, QString());
    panel->start_state = false;
    panel->show();
}

void _show_first_run(EmptyStatePanel* panel, bool pictures) {
    if (!panel) return;
    // Default arguments leave both action buttons without a slot, so they are unwired and hidden.
    _set_empty(panel, QStringLiteral("search"),
               plx_i18n::tr("empty_no_scan") + QStringLiteral("\n\n") + plx_i18n::tr("empty_drag_hint"));
    const struct {
        QPushButton* btn;
        const char* key;
        const char* icon;
        QString ink;
        bool shown;
    } ctas[] = {
        {panel->empty_cta, "add_folder_drive", "plus", _pal(u"keep_text"), true},
        {panel->pictures_cta, "empty_scan_pictures", nullptr, QString(), pictures},
        {panel->wizard_cta, "cleanup_wizard", nullptr, QString(), true},
    };
    // A null icon name leaves the button's icon untouched. For the width, a hint of 180 gives
    // max(240, 228) = 240 and one of 210 gives 258.
    for (const auto& c : ctas) {
        c.btn->setText(plx_i18n::tr(c.key));
        if (c.icon) _set_btn_icon(c.btn, QString::fromLatin1(c.icon), c.ink, 14);
        c.btn->setMaximumWidth(std::max(CTA_MIN_W, c.btn->sizeHint().width() + _CTA_HEADROOM));
        c.btn->setVisible(c.shown);
    }
    // Set last, since _set_empty above has just cleared it.
    panel->start_state = true;
}

}  // namespace plx_ui
