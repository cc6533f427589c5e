#pragma once
// Power select: marks files for removal in bulk across every shown set by
// one criterion (inside a folder, of a type, at least a size, older than an
// age), adding to the marks or replacing them. It only marks; removal stays
// with the removal road. The matching and the marking are plain functions
// over the window's set cards (PowerSelectHost). GUI thread.

#include "ui/windows/windows_host.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace plx_ui {

class PathKeys;

enum class PowerCriterion { in_folder = 0, file_type = 1, larger_than = 2, older_than = 3 };

inline constexpr std::array<const char*, 4> POWER_CRITERIA = {"crit_in_folder", "crit_file_type", "crit_larger_than",
                                                               "crit_older_than"};
inline constexpr std::array<const char*, 4> POWER_TYPES = {"videos", "photos", "audio", "documents"};
inline constexpr std::array<int, 5> POWER_SIZES_MB = {1, 5, 10, 20, 50};
inline constexpr std::array<const char*, 4> POWER_AGES = {"age_1y", "age_2y", "age_3y", "age_5y"};
inline constexpr std::array<int, 4> POWER_AGE_YEARS = {1, 2, 3, 5};

struct PowerRule {
    PowerCriterion criterion = PowerCriterion::in_folder;
    QString folder;    // the resolved typed folder; empty matches nothing
    int choice = 0;    // the row of the criterion's combo
    double now = 0.0;  // wall clock, seconds since the epoch
};

// Whether a file matches the rule. Folders compare by path keys (`keys`).
bool power_select_matches(const PowerRule& rule, const QString& path, long long size, double mtime, PathKeys& keys);

// Marks across `sets`: sets with a no-auto-delete label or hidden by the
// filters are skipped and protected cards left alone; with `replace` every
// other card is unmarked first. Answers the cards marked afterwards among
// those that matched (a card refuses to mark an archive member).
int apply_power_select(const std::vector<MarkableSet>& sets, const PowerRule& rule, bool replace, PathKeys& keys);

// What the dialog asks of its surroundings; tests replace both.
struct PowerSelectSeams {
    PathKeys* keys = nullptr;              // null: the program's path_keys()
    std::function<double()> wall_clock;    // null: the system's clock
};

class PowerSelectDialog final : public QDialog {
    Q_OBJECT
public:
    // `main` is the window: the PowerSelectHost, ResultsHost and ToastHost
    // found on it (or its ancestors) serve the marking.
    explicit PowerSelectDialog(QWidget* main = nullptr, PowerSelectSeams seams = {});

    QComboBox* criterion_combo() const { return criterion_; }
    QLineEdit* folder_edit() const { return folder_; }
    QComboBox* type_combo() const { return type_; }
    QComboBox* size_combo() const { return size_; }
    QComboBox* age_combo() const { return age_; }
    QCheckBox* replace_box() const { return replace_; }
    QPushButton* apply_button() const { return apply_; }
    QWidget* value_control(int criterion) const { return values_[std::size_t(criterion)]; }

    // The apply button: marks and accepts; stays open when the rendering
    // of the remaining set cards was cancelled.
    void apply();
    void browse();

private:
    void show_value_control(int criterion);

    QWidget* main_;
    PowerSelectSeams seams_;
    QComboBox* criterion_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* age_ = nullptr;
    QCheckBox* replace_ = nullptr;
    QPushButton* apply_ = nullptr;
    std::array<QWidget*, 4> values_{};
};

}  // namespace plx_ui
