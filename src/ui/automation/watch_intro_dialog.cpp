/*
 * Builds the modal explainer shown when the watch is switched on: the given paragraphs as bullets,
 * a row of exclusive mode buttons and a box for not showing it again. It stores nothing itself;
 * the caller reads chosen_mode and dont_show_again from it. The button ids are indexes into
 * WATCH_MODES, which ties the buttons, the preselection and the result together.
 */
#include "ui/automation/watch_intro_dialog.h"

#include "core/capabilities.h"
#include "i18n/i18n.h"
#include "ui/kit/labels.h"
#include "ui/services/settings_values.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

// The object name is what a style sheet selects the label by. Plain text keeps angle brackets in a
// text from being read as markup.
QLabel* plain(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(style));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

WatchIntroDialog::WatchIntroDialog(const QStringList& body, const QString& current_mode, QWidget* parent,
                                   std::optional<bool> realtime_available)
    : QDialog(parent) {
    // A value passed in overrides the capability flag, so either case can be shown on any system.
    const bool realtime = realtime_available.value_or(plx_const::capabilities().HAS_FSNOTIFY);
    setModal(true);
    setWindowTitle(plx_i18n::tr("watch_intro_title"));
    setMinimumWidth(480);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 22, 24, 18);
    root->setSpacing(14);

    root->addWidget(plain(plx_i18n::tr("watch_intro_title"), "Hero", this));
    for (const QString& paragraph : body) {
        // A blank paragraph would leave a bullet with no text beside it.
        if (paragraph.trimmed().isEmpty()) continue;
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        QLabel* mark = plain(QStringLiteral("\u2022"), "PathLabel", this);
        mark->setFixedWidth(14);
        mark->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        QLabel* text = plain(paragraph, "HeroLabel", this);
        text->setWordWrap(true);
        row->addWidget(mark, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        root->addLayout(row);
    }

    auto* mode_row = new QHBoxLayout();
    mode_row->setSpacing(10);
    mode_row->addWidget(plain(plx_i18n::tr("st_watch_mode"), "HeroLabel", this));
    auto* seg = new QFrame(this);
    seg->setObjectName(QStringLiteral("SegTabs"));
    auto* seg_row = new QHBoxLayout(seg);
    seg_row->setContentsMargins(3, 3, 3, 3);
    seg_row->setSpacing(2);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    // Must keep the order and the length of WATCH_MODES, since the loop uses one index for both.
    const char* keys[] = {"watch_mode_auto", "watch_mode_realtime", "watch_mode_timer"};
    for (int i = 0; i < int(WATCH_MODES.size()); ++i) {
        auto* b = new QPushButton(plx_i18n::tr(keys[i]), seg);
        b->setObjectName(QStringLiteral("SegTab"));
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        // Index 1 is the real-time button; where the system lacks it, it stays visible but
        // disabled, with a tooltip that says why.
        if (i == 1 && !realtime) {
            b->setEnabled(false);
            b->setToolTip(_warn_tip(plx_i18n::tr("tt_watch_mode_off")));
        } else {
            b->setToolTip(_wrap_tip(plx_i18n::tr("tt_watch_mode")));
        }
        modes_->addButton(b, i);
        seg_row->addWidget(b, 1);
    }
    // An unknown mode selects the first button, and so does real time when it is unavailable,
    // because a disabled button must not be the checked one.
    const auto known = std::find(WATCH_MODES.begin(), WATCH_MODES.end(), current_mode);
    int index = known == WATCH_MODES.end() ? 0 : int(known - WATCH_MODES.begin());
    if (index == 1 && !realtime) index = 0;
    modes_->button(index)->setChecked(true);
    mode_row->addWidget(seg, 1);
    root->addLayout(mode_row);

    dont_show_ = new QCheckBox(plx_i18n::tr("dont_show_again"), this);
    // Ticked from the start, so simply confirming means the explainer is not wanted again.
    dont_show_->setChecked(true);
    root->addWidget(dont_show_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* ok = new QPushButton(plx_i18n::tr("ok"), this);
    ok->setObjectName(QStringLiteral("ScanBtn"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    root->addLayout(buttons);
}

// checkedId is -1 when no button is checked; the clamp turns that into the first mode.
QString WatchIntroDialog::chosen_mode() const {
    const int id = modes_->checkedId();
    return WATCH_MODES[std::size_t(std::clamp(id, 0, int(WATCH_MODES.size()) - 1))].toString();
}

bool WatchIntroDialog::dont_show_again() const { return dont_show_->isChecked(); }

// Gives null for an index that has no button.
QAbstractButton* WatchIntroDialog::mode_button(int index) const { return modes_->button(index); }

}  // namespace plx_ui
