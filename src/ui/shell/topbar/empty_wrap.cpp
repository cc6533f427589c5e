/*
 * Builds the centred column of the empty state and switches it between states. The constructor
 * connects the two action buttons once, to the routines held in slots_; show_state then only swaps
 * texts and routines, so repeated states never stack up connections. Index 0 in slots_ belongs to
 * empty_action and index 1 to empty_action2. The three calls to action are built here without a
 * click handler, and show_state leaves them as they are.
 */
#include "ui/shell/topbar/empty_wrap.h"

#include "i18n/i18n.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/ui_numbers.h"
#include "ui/theme/colours.h"
#include "ui/theme/live_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

QPushButton* cta(const QString& text, const char* object_name, QWidget* parent) {
    auto* btn = new QPushButton(text, parent);
    btn->setObjectName(QString::fromLatin1(object_name));
    btn->setCursor(Qt::PointingHandCursor);
    return btn;
}

// At most max(240, natural width + headroom) wide.
void cap_width(QPushButton* btn) { btn->setMaximumWidth(cta_max_width(btn->sizeHint().width())); }

}  // namespace

EmptyWrap::EmptyWrap(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("EmptyWrap"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 40, 0, 40);
    lay->setSpacing(0);
    lay->setAlignment(Qt::AlignCenter);

    empty_icon = new QLabel(this);
    empty_icon->setObjectName(QStringLiteral("EmptyIcon"));
    empty_icon->setAlignment(Qt::AlignCenter);
    _set_empty_icon(empty_icon, u"search");
    lay->addWidget(empty_icon);

    empty_label = new QLabel(plx_i18n::tr("empty_no_scan") + QStringLiteral("\n\n") + plx_i18n::tr("empty_drag_hint"),
                             this);
    empty_label->setObjectName(QStringLiteral("Empty"));
    // Keeps Qt from guessing at rich text, so a folder name with a < in it is shown as written.
    empty_label->setTextFormat(Qt::PlainText);
    empty_label->setAlignment(Qt::AlignCenter);
    empty_label->setWordWrap(true);
    lay->addWidget(empty_label);

    empty_sub = new QLabel(this);
    empty_sub->setObjectName(QStringLiteral("MiniLabel"));
    empty_sub->setTextFormat(Qt::PlainText);
    empty_sub->setAlignment(Qt::AlignCenter);
    empty_sub->setWordWrap(true);
    empty_sub->hide();
    lay->addWidget(empty_sub);

    lay->addSpacing(16);
    empty_cta = cta(plx_i18n::tr("add_folder_drive"), "ScanBtn", this);
    empty_cta->setMinimumHeight(34);
    _set_btn_icon(empty_cta, u"plus", plx_theme::DARK()[plx_theme::Token::keep_text], 16);
    // The cap is taken from the size hint, so it has to follow the text and the icon; set earlier,
    // it would be too narrow for them.
    cap_width(empty_cta);
    lay->addWidget(empty_cta, 0, Qt::AlignHCenter);

    lay->addSpacing(8);
    pictures_cta = cta(plx_i18n::tr("empty_scan_pictures"), "Ghost", this);
    pictures_cta->setProperty("center", QStringLiteral("true"));
    pictures_cta->setMinimumHeight(34);
    cap_width(pictures_cta);
    lay->addWidget(pictures_cta, 0, Qt::AlignHCenter);

    lay->addSpacing(8);
    wizard_cta = cta(plx_i18n::tr("cleanup_wizard"), "Ghost", this);
    cap_width(wizard_cta);
    lay->addWidget(wizard_cta, 0, Qt::AlignHCenter);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The stretches at both ends centre the row. A hidden button takes no room in the layout, so a
    // single shown one is centred too.
    actions->addStretch(1);
    empty_action = new QPushButton(this);
    empty_action->setObjectName(QStringLiteral("ScanBtn"));
    empty_action->setMinimumHeight(34);
    empty_action->hide();
    actions->addWidget(empty_action);
    empty_action2 = new QPushButton(this);
    empty_action2->setObjectName(QStringLiteral("Ghost"));
    empty_action2->setMinimumHeight(34);
    empty_action2->hide();
    actions->addWidget(empty_action2);
    actions->addStretch(1);
    lay->addLayout(actions);

    // Both click handlers index slots_ without a range check, so it must keep exactly two entries.
    // An empty entry makes the click do nothing.
    slots_.resize(2);
    connect(empty_action, &QPushButton::clicked, this, [this] {
        if (slots_[0]) slots_[0]();
    });
    connect(empty_action2, &QPushButton::clicked, this, [this] {
        if (slots_[1]) slots_[1]();
    });
}

void EmptyWrap::show_state(const EmptyState& state) {
    // An empty icon or text keeps what was there, but the sub-line is replaced every time, so one
    // from an earlier state cannot linger.
    if (!state.icon.isEmpty()) _set_empty_icon(empty_icon, state.icon);
    if (!state.text.isEmpty()) empty_label->setText(state.text);
    empty_sub->setText(state.sub);
    empty_sub->setVisible(!state.sub.isEmpty());
    QPushButton* const buttons[] = {empty_action, empty_action2};
    // With one action, the first button is filled and the second cleared and hidden; a third
    // action would be ignored.
    for (std::size_t i = 0; i < 2; ++i) {
        if (i < state.actions.size()) {
            const EmptyAction& a = state.actions[i];
            // A button reads a single & as the mark of a shortcut letter, so "Photos & Video" is
            // set as "Photos && Video" to show one &.
            buttons[i]->setText(QString(a.text).replace(u'&', QStringLiteral("&&")));
            slots_[i] = a.slot;
            buttons[i]->show();
        } else {
            buttons[i]->setText({});
            // Dropping the routine also releases whatever it captured for the earlier state.
            slots_[i] = nullptr;
            buttons[i]->hide();
        }
    }
    show();
}

QString EmptyWrap::text() const { return empty_label->text(); }
QString EmptyWrap::sub() const { return empty_sub->text(); }

// Goes by each button's own hidden flag, so the answer holds even while the wrap or the window is
// not on screen.
std::vector<QPushButton*> EmptyWrap::buttons() const {
    std::vector<QPushButton*> out;
    for (QPushButton* b : {empty_action, empty_action2})
        if (!b->isHidden()) out.push_back(b);
    return out;
}

}  // namespace plx_ui
