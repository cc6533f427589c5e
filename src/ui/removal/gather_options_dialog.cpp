/*
 * Builds the dialog that asks where the gathered files go and whether they are moved or copied,
 * and turns the checked buttons into a pair of plain strings. The constructor checks the starting
 * choices, wires the destination buttons to sync(), and calls it once. From then on sync() keeps
 * moving impossible for a ZIP or when everything lies in archives. The modal runner reads choice()
 * only after the dialog was accepted.
 */
#include "ui/removal/gather_options_dialog.h"

#include "i18n/i18n.h"
#include "ui/kit/modal.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace plx_ui {

GatherOptionsDialog::GatherOptionsDialog(bool all_archived, QWidget* parent)
    : QDialog(parent), all_archived_(all_archived) {
    setWindowTitle(plx_i18n::tr("cons_opt_title"));
    setMinimumWidth(420);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 18, 20, 16);
    lay->setSpacing(10);

    auto* intro = new QLabel(plx_i18n::tr("cons_opt_intro"), this);
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);
    lay->addWidget(intro);

    folder_ = new QRadioButton(plx_i18n::tr("cons_dest_folder"), this);
    zip_ = new QRadioButton(plx_i18n::tr("cons_dest_zip"), this);
    // Radio buttons with the same parent exclude each other, so without the two groups all four
    // would form one set and picking an action would uncheck the destination.
    auto* dests = new QButtonGroup(this);
    dests->addButton(folder_);
    dests->addButton(zip_);
    folder_->setChecked(true);
    lay->addWidget(folder_);
    lay->addWidget(zip_);
    lay->addSpacing(6);

    move_ = new QRadioButton(plx_i18n::tr("cons_act_move"), this);
    copy_ = new QRadioButton(plx_i18n::tr("cons_act_copy"), this);
    auto* acts = new QButtonGroup(this);
    acts->addButton(move_);
    acts->addButton(copy_);
    (all_archived_ ? copy_ : move_)->setChecked(true);
    lay->addWidget(move_);
    lay->addWidget(copy_);

    note_ = new QLabel(plx_i18n::tr(all_archived_ ? "cons_note_allarchive" : "cons_note_archive"), this);
    note_->setObjectName(QStringLiteral("ConfirmSub"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    lay->addWidget(note_);
    lay->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(plx_i18n::tr("cancel"), this);
    cancel->setObjectName(QStringLiteral("Ghost"));
    cancel->setFlat(true);
    ok_ = new QPushButton(plx_i18n::tr("ok"), this);
    ok_->setObjectName(QStringLiteral("PrimaryAction"));
    ok_->setDefault(true);
    // As tall as Cancel: the primary face's rounded ends need that height.
    ok_->setMinimumHeight(cancel->sizeHint().height());
    buttons->addWidget(cancel);
    buttons->addWidget(ok_);
    lay->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // Switching destination toggles both buttons, so sync() runs twice; it works from the current
    // state alone, and the second run changes nothing.
    connect(folder_, &QRadioButton::toggled, this, [this] { sync(); });
    connect(zip_, &QRadioButton::toggled, this, [this] { sync(); });
    // The starting checks were made before the signals were connected, so this call is what first
    // disables move when everything is archived.
    sync();
}

// Going back to the folder leaves copy checked: only the user turns move on.
void GatherOptionsDialog::sync() {
    const bool can_move = folder_->isChecked() && !all_archived_;
    // Checking copy makes the group uncheck move, so a disabled button is not left as the checked
    // one.
    if (!can_move && move_->isChecked()) copy_->setChecked(true);
    move_->setEnabled(can_move);
}

// With folder and move checked this gives "folder", "move"; after a click on the ZIP button sync()
// has switched the action, and it gives "zip", "copy".
std::pair<QString, QString> GatherOptionsDialog::choice() const {
    return {zip_->isChecked() ? QStringLiteral("zip") : QStringLiteral("folder"),
            move_->isChecked() && move_->isEnabled() ? QStringLiteral("move") : QStringLiteral("copy")};
}

std::optional<std::pair<QString, QString>> run_gather_options_dialog(QWidget* parent, bool all_archived) {
    GatherOptionsDialog dialog(all_archived, parent);
    if (_exec_dialog(&dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.choice();
}

}  // namespace plx_ui
