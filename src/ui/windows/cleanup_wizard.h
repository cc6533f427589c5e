#pragma once
// The cleanup wizard: a guided start for a first clean-up in three steps
// (choose a folder, choose which copy to keep, review). It removes nothing:
// the opener reads the chosen folder and keep rule after an accepted run and
// scans that folder in automatic mode with that rule. GUI thread.

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace plx_ui {

class PathKeys;
class PhaseSteps;

struct WizardRule {
    const char* key;
    const char* label;
    const char* tip;
};
inline constexpr std::array<WizardRule, 4> WIZARD_RULES = {{
    {"sharp", "rule_sharp", "rule_sharp_tip"},
    {"res", "rule_res", "rule_res_tip"},
    {"largest", "rule_largest", "rule_largest_tip"},
    {"newest", "rule_newest", "rule_newest_tip"},
}};

// What the wizard asks of the file system; tests replace both.
struct WizardSeams {
    const PathKeys* keys = nullptr;                      // null: the program's path_keys()
    std::function<bool(const QString& path)> is_folder;  // null: an existing folder
};

class CleanupWizard final : public QDialog {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 3> STEPS = {"wiz_choose_folder", "what_to_keep", "wiz_review"};
    static constexpr int LAST = 2;

    explicit CleanupWizard(QWidget* parent = nullptr, WizardSeams seams = {});

    // Read by the opener after an accepted run.
    QString _chosen_folder;
    QString _rule = QStringLiteral("sharp");

    int page() const { return page_; }
    QLabel* step_title() const { return title_; }
    PhaseSteps* steps() const { return steps_; }
    QLineEdit* folder_edit() const { return folder_; }
    QButtonGroup* rule_group() const { return rules_; }
    QLabel* summary() const { return summary_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* next_button() const { return next_; }

    void go_next();
    void go_back();
    void browse();

private:
    void show_page(int index);
    void update_chrome();

    WizardSeams seams_;
    int page_ = 0;
    QLabel* title_ = nullptr;
    PhaseSteps* steps_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QButtonGroup* rules_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
};

}  // namespace plx_ui
