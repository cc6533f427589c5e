/*
 * Leads the user through three stacked pages: a folder, a keep rule and a summary to confirm.
 * page_ is the shared position: show_page sets it, and update_chrome derives the title, step
 * marker and button states from it. go_next checks and stores what the current page holds before
 * moving on, so _chosen_folder and _rule are set by the time the summary quotes them. No scan or
 * removal happens here; accepting the dialog leaves the answers in those two fields.
 */
#include "ui/windows/cleanup_wizard.h"

#include "i18n/i18n.h"
#include "ui/kit/fades.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/path_keys.h"
#include "ui/theme/colours.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

// Passing the page to the layout's constructor installs the layout on it, so callers just add to
// the returned column.
QVBoxLayout* page_column(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 24, 32, 16);
    column->setSpacing(12);
    return column;
}

}  // namespace

CleanupWizard::CleanupWizard(QWidget* parent, WizardSeams seams) : QDialog(parent), seams_(std::move(seams)) {
    setWindowTitle(plx_i18n::tr("cleanup_wizard"));
    setMinimumSize(560, 460);
    // The application's sheet gives plain buttons no disabled look; Back is
    // disabled on the first page and must read so.
    setStyleSheet(QStringLiteral("QPushButton:flat:disabled { color: %1; }").arg(_pal(plx_theme::Token::disabled_ink)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("Topbar"));
    band->setFixedHeight(56);
    auto* band_row = new QHBoxLayout(band);
    band_row->setContentsMargins(24, 0, 24, 0);
    title_ = new QLabel(band);
    title_->setObjectName(QStringLiteral("DialogTitle"));
    band_row->addWidget(title_);
    column->addWidget(band);

    auto* steps_row = new QHBoxLayout;
    steps_row->setContentsMargins(24, 10, 24, 10);
    // STEPS is also indexed by page_ for the title, so its order has to follow the order in which
    // the pages are added to the stack below.
    steps_ = new PhaseSteps(std::vector<const char*>(STEPS.begin(), STEPS.end()), this);
    steps_row->addWidget(steps_);
    column->addLayout(steps_row);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("PlainStack"));
    stack_->setFocusPolicy(Qt::NoFocus);

    // Page 1: the folder.
    auto* folder_page = new QWidget(stack_);
    auto* folder_column = page_column(folder_page);
    folder_column->addWidget(new QLabel(plx_i18n::tr("wiz_which_folder"), folder_page));
    auto* pick_row = new QHBoxLayout;
    folder_ = new QLineEdit(folder_page);
    folder_->setPlaceholderText(QStringLiteral("C:\\Users\\You\\Pictures"));
    pick_row->addWidget(folder_, 1);
    auto* browse_btn = new QPushButton(plx_i18n::tr("browse"), folder_page);
    browse_btn->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise. Turning that off here, as
    // for Cancel and Back, leaves Enter to Next, the default button, even when one of them has the
    // focus.
    browse_btn->setAutoDefault(false);
    connect(browse_btn, &QPushButton::clicked, this, &CleanupWizard::browse);
    pick_row->addWidget(browse_btn);
    folder_column->addLayout(pick_row);
    auto* note = new QLabel(plx_i18n::tr("wiz_scan_note"), folder_page);
    note->setObjectName(QStringLiteral("PathLabel"));
    note->setWordWrap(true);
    folder_column->addWidget(note);
    folder_column->addStretch(1);
    stack_->addWidget(folder_page);

    // Page 2: the keep rule.
    auto* rule_page = new QWidget(stack_);
    auto* rule_column = page_column(rule_page);
    rule_column->addWidget(new QLabel(plx_i18n::tr("wiz_which_keep"), rule_page));
    rules_ = new QButtonGroup(this);
    rules_->setExclusive(true);
    // The button id is the rule's index in WIZARD_RULES, which go_next uses to find the key again.
    // The first entry is the one marked as recommended and checked at the start.
    for (std::size_t i = 0; i < WIZARD_RULES.size(); ++i) {
        QString label = plx_i18n::tr(WIZARD_RULES[i].label);
        if (i == 0) label += QStringLiteral(" (") + plx_i18n::tr("recommended") + QLatin1Char(')');
        auto* radio = new QRadioButton(label, rule_page);
        radio->setToolTip(plx_i18n::tr(WIZARD_RULES[i].tip));
        radio->setChecked(i == 0);
        rules_->addButton(radio, int(i));
        rule_column->addWidget(radio);
    }
    rule_column->addStretch(1);
    stack_->addWidget(rule_page);

    // Page 3: the review.
    auto* review_page = new QWidget(stack_);
    auto* review_column = page_column(review_page);
    // This text is a filler; go_next replaces it in the same call that brings the page up.
    summary_ = new QLabel(plx_i18n::tr("scanning"), review_page);
    summary_->setTextFormat(Qt::PlainText);   // a folder name is never markup
    summary_->setWordWrap(true);
    summary_->setStyleSheet(QStringLiteral("font-size: 13px;"));
    review_column->addWidget(summary_);
    auto* warn = new QLabel(plx_i18n::tr("wiz_nothing_removed"), review_page);
    warn->setObjectName(QStringLiteral("ConfirmWarn"));
    warn->setWordWrap(true);
    review_column->addWidget(warn);
    review_column->addStretch(1);
    stack_->addWidget(review_page);
    column->addWidget(stack_, 1);

    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(24, 12, 24, 16);
    auto* cancel = new QPushButton(plx_i18n::tr("cancel"), this);
    cancel->setFlat(true);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    nav->addWidget(cancel);
    nav->addStretch(1);
    back_ = new QPushButton(QStringLiteral("\u2190 ") + plx_i18n::tr("back"), this);
    back_->setFlat(true);
    back_->setAutoDefault(false);
    connect(back_, &QPushButton::clicked, this, &CleanupWizard::go_back);
    nav->addWidget(back_);
    next_ = new QPushButton(this);
    next_->setObjectName(QStringLiteral("ScanBtn"));
    next_->setDefault(true);
    connect(next_, &QPushButton::clicked, this, &CleanupWizard::go_next);
    nav->addWidget(next_);
    column->addLayout(nav);
    // Has to come after the widgets are made: it touches title_, steps_, back_ and next_, and
    // gives title_ and next_ their first text.
    update_chrome();
}

void CleanupWizard::browse() {
    // The picker is handed the text now in the field, and an empty answer leaves that text alone.
    const QString folder = picker_of(this).pick_folder(this, plx_i18n::tr("fd_choose_folder"), folder_->text());
    if (!folder.isEmpty()) folder_->setText(folder);
}

void CleanupWizard::go_next() {
    if (page_ == 0) {
        const QString typed = folder_->text();
        // The typed text is resolved before it is tested, and the resolved form is what gets
        // stored. Seams stand in for the resolver and the folder test when they are set. An empty
        // result fails before either folder test runs.
        const QString folder = seams_.keys ? seams_.keys->resolve_typed_folder(typed) : resolve_typed_folder(typed);
        const bool exists = !folder.isEmpty() && (seams_.is_folder ? seams_.is_folder(folder) : QFileInfo(folder).isDir());
        if (!exists) {
            AskRequest box;
            box.icon = QMessageBox::Warning;
            box.title = plx_i18n::tr("no_folder_title");
            box.text = plx_i18n::tr("choose_valid_folder");
            asker_of(this).ask(this, box);
            return;
        }
        _chosen_folder = folder;
    } else if (page_ == 1) {
        const int checked = rules_->checkedId();
        // checkedId() is -1 when no button is checked; the first rule then stands in, so the table
        // is not indexed with a negative number.
        _rule = QString::fromLatin1(checked >= 0 ? WIZARD_RULES[std::size_t(checked)].key : WIZARD_RULES[0].key);
    }
    // On the last page the dialog closes as accepted here, before show_page could step past the
    // end of the stack.
    if (page_ >= LAST) {
        accept();
        return;
    }
    show_page(page_ + 1);
    // The summary is rebuilt on each forward arrival, so a folder or rule changed after going back
    // shows up in it.
    if (page_ == LAST) {
        const char* label = WIZARD_RULES[0].label;
        // Finds the label again from the stored key; the first rule's label remains if no key
        // matches.
        for (const WizardRule& rule : WIZARD_RULES)
            if (_rule == QLatin1String(rule.key)) label = rule.label;
        QString text = plx_i18n::tr("wiz_ready_scan");
        // The rule first: a folder named "{rule}" stays as typed.
        text.replace(QStringLiteral("{rule}"), plx_i18n::tr(label)).replace(QStringLiteral("{folder}"), _chosen_folder);
        summary_->setText(text);
    }
}

void CleanupWizard::go_back() {
    if (page_ > 0) show_page(page_ - 1);
}

// page_ is set before update_chrome runs, since that reads it to choose the title, the step and
// the button states.
void CleanupWizard::show_page(int index) {
    page_ = index;
    stack_->setCurrentIndex(index);
    _fade_in_widget(stack_->currentWidget());
    update_chrome();
}

void CleanupWizard::update_chrome() {
    title_->setText(plx_i18n::tr(STEPS[std::size_t(page_)]));
    steps_->set_phase(page_);
    back_->setEnabled(page_ > 0);
    next_->setText(page_ == LAST ? plx_i18n::tr("wiz_start_cleanup") : plx_i18n::tr("next") + u' ' + _forward_arrow());
}

}  // namespace plx_ui
