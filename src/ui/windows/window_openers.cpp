/*
 * Runs the auxiliary dialogs modally, each made on the heap with the caller's window as parent and
 * handed to _exec_dialog, which also schedules its deletion. Where an answer is needed it is read
 * straight after the run, while the dialog still exists.
 */
#include "ui/windows/window_openers.h"

#include "i18n/i18n.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/modal.h"
#include "ui/windows/cleanup_wizard.h"
#include "ui/windows/folder_tree.h"
#include "ui/windows/ignored_pairs_dialog.h"
#include "ui/windows/licenses_dialog.h"
#include "ui/windows/onboarding_dialog.h"
#include "ui/windows/power_select.h"

#include <QPointer>

namespace plx_ui {

QStringList run_folder_tree(const QStringList& roots, QWidget* window) {
    // The QPointer turns null if the dialog is destroyed during the run, for instance with its
    // parent, so it is checked before the choice is read.
    QPointer<FolderTreeDialog> dialog = new FolderTreeDialog(roots, window);
    // _exec_dialog only schedules the deletion: the choice is still there.
    if (_exec_dialog(dialog) != QDialog::Accepted || !dialog) return {};
    return dialog->chosen();
}

std::optional<WizardChoice> run_cleanup_wizard(QWidget* window) {
    QPointer<CleanupWizard> wizard = new CleanupWizard(window);
    if (_exec_dialog(wizard) != QDialog::Accepted || !wizard) return std::nullopt;
    return WizardChoice{wizard->_chosen_folder, wizard->_rule};
}

void run_ignored_pairs(QWidget* window) { _exec_dialog(new IgnoredPairsDialog(window)); }

void run_licenses(QWidget* parent) { _exec_dialog(new LicensesDialog(parent)); }

void run_onboarding(QWidget* window) { _exec_dialog(new OnboardingDialog(window)); }

bool run_power_select(QWidget* window, bool has_set_cards) {
    if (!has_set_cards) {
        // Without a toast host the message is dropped; the answer is false either way.
        if (ToastHost* toasts = toast_host_of(window)) toasts->toast(plx_i18n::tr("toast_scan_first_select"));
        return false;
    }
    return _exec_dialog(new PowerSelectDialog(window)) == QDialog::Accepted;
}

}  // namespace plx_ui
