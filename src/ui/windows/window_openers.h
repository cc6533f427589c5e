#pragma once
// The modal runs of the auxiliary windows, for the main window's openers:
// each runs its window through _exec_dialog and reads what the window
// answers before it is deleted. What an opener does with the answer (the
// folder list, the keep rule, the scan) stays with the main window. GUI thread.

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace plx_ui {

// The folder tree over `roots`: the chosen folders when accepted, else none.
QStringList run_folder_tree(const QStringList& roots, QWidget* window);

struct WizardChoice {
    QString folder;   // absolute, an existing folder when chosen
    QString rule;     // keep-rule key
};
// The cleanup wizard: its folder and rule when accepted.
std::optional<WizardChoice> run_cleanup_wizard(QWidget* window);

void run_ignored_pairs(QWidget* window);
void run_licenses(QWidget* parent);
void run_onboarding(QWidget* window);

// Power select over the window's set cards; without any it only shows the
// toast "toast_scan_first_select" and answers false.
bool run_power_select(QWidget* window, bool has_set_cards);

}  // namespace plx_ui
