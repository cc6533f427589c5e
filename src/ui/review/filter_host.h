#pragma once
// What the result filters need of the window: the hidden filter combos and
// the search field (the one source of every choice), the custom size bounds
// the side panel keeps, the two settings that act in the test, the chip row
// under the top bar, the side panel's filter pane, tab and "Edited copies"
// line. The window implements it; tests fake it.
//
// GUI thread only.

#include "ui/services/custom_size_filter.h"

#include <QString>
#include <QStringView>

#include <optional>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QWidget;

namespace plx_ui {

// The filter combos in chip order.
inline constexpr const char* FILTER_COMBOS[] = {"type_combo",   "showsize_combo",      "date_combo",   "minsim_combo",
                                                "show_combo",   "folder_filter_combo", "copies_combo", "setsize_combo"};
// The combos that also take a custom size bound.
inline constexpr const char* FILTER_CUSTOM_COMBOS[] = {"showsize_combo", "setsize_combo"};

class FilterHost {
public:
    virtual ~FilterHost() = default;
    // A filter combo by its name; null when it does not exist (yet).
    virtual QComboBox* filter_combo(QStringView name) = 0;
    virtual QLineEdit* search_field() = 0;
    // The combo's custom size filter when one is set and valid.
    virtual std::optional<CustomSizeFilter> custom_filter(QStringView name) = 0;
    // Drops the combo's custom filter as the side panel's clear does.
    virtual void clear_custom_filter(const QString& name) = 0;
    // The settings "ignore_same_folder" and "exclude_hardlinks".
    virtual bool ignore_same_folder() const = 0;
    virtual bool exclude_hardlinks() const = 0;
    // The chip row and its layout; null before the top bar is built.
    virtual QWidget* chip_row() = 0;
    virtual QHBoxLayout* chip_row_layout() = 0;
    virtual void refresh_filter_pane() = 0;
    // Opens the side panel (when closed) on its filter tab.
    virtual void open_filter_tab() = 0;
    // The side panel's "Edited copies" line; null when it does not exist.
    virtual QWidget* ai_found_line() = 0;
    // The batch bar when it sits in the results layout, else null.
    virtual QWidget* batch_bar() = 0;
};

}  // namespace plx_ui
