#pragma once
// Why the keeper of one set was chosen: every copy ranked by the keep rule
// in force, the keeper tagged, each other copy's shortfall under the rule,
// the margin between the first two copies (or a note that the rule did not
// separate them), and a way to the window's keep-rule control. GUI thread.

#include "core/models.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;

namespace plx_ui {

// The compact text of a shortfall: "−1.5k", "−13", "−0.25" (grouping and
// decimal mark of the language); "—" for a value that is no number.
QString _short_delta(double d);

class KeptReasonDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int FIRST_W = 420;
    static constexpr int FIRST_H = 320;

    // `rule` is the key of the keep rule in force, `best` the keeper;
    // `on_change_rule` (may be empty) takes the user to the keep-rule control.
    KeptReasonDialog(const plx_models::PhotoSet& group, const QString& rule, const plx_models::PhotoPtr& best,
                     QWidget* parent = nullptr, std::optional<int> set_no = std::nullopt,
                     std::function<void()> on_change_rule = {});

    // (name, tag) of every row, in rank order.
    std::vector<std::pair<QString, QString>> row_texts() const { return rows_; }
    QString sub_text() const;
    // The margin line, or empty.
    QString margin_text() const;
    bool shows_tie_note() const { return tie_note_ != nullptr; }
    QPushButton* change_rule_button() const { return change_btn_; }
    QPushButton* close_button() const { return close_btn_; }

private:
    void change_rule();

    std::function<void()> on_change_rule_;
    std::vector<std::pair<QString, QString>> rows_;
    QLabel* sub_ = nullptr;
    QLabel* margin_ = nullptr;
    QLabel* tie_note_ = nullptr;
    QPushButton* change_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
};

}  // namespace plx_ui
