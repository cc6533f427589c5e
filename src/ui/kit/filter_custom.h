#pragma once
// The small form in which the user writes a size filter of their own: an
// operator (at least, at most, between), one or two whole numbers and a
// unit, with up to two recent filters above it. It applies only on the
// user's Apply, Return or Enter, or a recent button, and then only a valid
// filter. Styled by the panel sheet (`PanelCustom`, `PanelSeg`, `PanelUnit`,
// `PanelNum`, `PanelLink`, the note's `warn`). GUI thread only.

#include "core/json.h"
#include "ui/services/custom_size_filter.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace plx_ui {

class FilterCustom : public QWidget {
    Q_OBJECT
public:
    // The fixed texts of the operator buttons ("bt" is translated).
    static QString op_text(QStringView op);

    explicit FilterCustom(QWidget* parent = nullptr);

    // Unknown operators become "ge", unknown units "MB"; both emit `edited`.
    FilterCustom* set_op(const QString& op);
    FilterCustom* set_unit(const QString& unit);
    const QString& op() const { return op_; }
    const QString& unit() const { return unit_; }
    // The filter the form holds (texts trimmed, b always present), when valid.
    std::optional<CustomSizeFilter> value() const;
    // Loads a valid filter; anything else changes nothing.
    FilterCustom* set_value(const plx_json::Value& filter);
    FilterCustom* set_value(const CustomSizeFilter& filter);
    // The first two valid filters on the recent buttons; the row hidden
    // without one.
    FilterCustom* set_recents(const std::vector<plx_json::Value>& recents);
    FilterCustom* set_note(const QString& text, bool warn = false);

    QLineEdit* field_a() const { return a_; }
    QLineEdit* field_b() const { return b_; }
    QLabel* dash() const { return dash_; }
    QLabel* note() const { return note_; }
    QPushButton* apply_button() const { return apply_; }
    QPushButton* op_button(int i) const { return ops_.at(i); }
    QPushButton* unit_button(int i) const { return units_.at(i); }
    QPushButton* recent_button(int i) const { return recent_btns_.at(i); }
    QWidget* recent_row() const { return recent_row_; }

signals:
    void applied(plx_ui::CustomSizeFilter filter);
    void edited();

private:
    void apply();
    void use_recent(int i);

    QString op_;
    QString unit_;
    QWidget* recent_row_ = nullptr;
    std::array<QPushButton*, 2> recent_btns_{};
    std::array<std::optional<CustomSizeFilter>, 2> recents_;
    std::array<QPushButton*, 3> ops_{};
    std::array<QPushButton*, 3> units_{};
    QLineEdit* a_ = nullptr;
    QLineEdit* b_ = nullptr;
    QLabel* dash_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace plx_ui
