#pragma once
// The window's side of the result filters: its hidden combos, search field,
// custom size bounds, the two filter settings, the chip row, and the side
// panel's filter pane, filter tab and "Edited copies" line.
//
// GUI thread only.

#include "ui/review/filter_host.h"

namespace plx_ui {

class MainWindow;

class FilterBridge final : public FilterHost {
public:
    explicit FilterBridge(MainWindow& window) : w_(window) {}

    QComboBox* filter_combo(QStringView name) override;
    QLineEdit* search_field() override;
    std::optional<CustomSizeFilter> custom_filter(QStringView name) override;
    void clear_custom_filter(const QString& name) override;
    bool ignore_same_folder() const override;
    bool exclude_hardlinks() const override;
    QWidget* chip_row() override;
    QHBoxLayout* chip_row_layout() override;
    void refresh_filter_pane() override;
    void open_filter_tab() override;
    QWidget* ai_found_line() override;
    QWidget* batch_bar() override;

private:
    MainWindow& w_;
};

}  // namespace plx_ui
