/*
 * Gives filter code the window's filter widgets, settings and side panel actions without its
 * having to know where each one lives. The methods keep nothing themselves: each call reaches
 * through `w_`, so it sees the window as it is at that moment.
 */
#include "ui/shell/filter_bridge.h"

#include "ui/kit/panel_tabs.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

namespace plx_ui {

// The table is made anew on each call, so it holds the current pointers. An unknown name gives
// null.
QComboBox* FilterBridge::filter_combo(QStringView name) {
    const TopBarWidgets& tb = w_.top;
    const std::pair<QStringView, QComboBox*> combos[] = {
        {u"type_combo", tb.type_combo},         {u"showsize_combo", tb.showsize_combo},
        {u"date_combo", tb.date_combo},         {u"minsim_combo", tb.minsim_combo},
        {u"show_combo", tb.show_combo},         {u"folder_filter_combo", tb.folder_filter_combo},
        {u"copies_combo", tb.copies_combo},     {u"setsize_combo", tb.setsize_combo},
    };
    for (const auto& [key, combo] : combos)
        if (key == name) return combo;
    return nullptr;
}

QLineEdit* FilterBridge::search_field() { return w_.top.search_box; }

// Gives a filter only when the stored entry can be read and yields usable bounds; otherwise the
// result is the same as for no entry.
std::optional<CustomSizeFilter> FilterBridge::custom_filter(QStringView name) {
    const auto it = w_.panel._filter_custom.find(name.toString());
    if (it == w_.panel._filter_custom.end()) return std::nullopt;
    std::optional<CustomSizeFilter> bound = CustomSizeFilter::from_settings(plx_json::Value(it->second));
    if (!bound || !custom_size_bounds(*bound)) return std::nullopt;
    return bound;
}

void FilterBridge::clear_custom_filter(const QString& name) { w_.side_panel()._pn_clear_one_filter(name); }

bool FilterBridge::ignore_same_folder() const { return w_._settings_attrs()._ignore_same_folder; }
bool FilterBridge::exclude_hardlinks() const { return w_._settings_attrs()._exclude_hardlinks; }

QWidget* FilterBridge::chip_row() { return w_.top.filter_chips; }
QHBoxLayout* FilterBridge::chip_row_layout() { return w_.top._filter_chips_lay; }

void FilterBridge::refresh_filter_pane() { w_.side_panel()._refresh_filter_pane(); }

// Opens the sidebar if needed, then looks the tab up by key, so its position may change. An empty
// key marks the end of the tabs and stops the endless loop.
void FilterBridge::open_filter_tab() {
    if (!w_._sidebar_is_open()) w_._toggle_sidebar();
    SidePanel& panel = w_.side_panel();
    for (int i = 0;; ++i) {
        const QString key = SidePanel::_panel_tab_key(i);
        if (key.isEmpty()) return;
        if (key != u"filter") continue;
        // Without a tab strip the panel is switched directly.
        if (panel.panel_tabs) panel.panel_tabs->set_index(i);
        else panel._on_panel_tab(i);
        return;
    }
}

QWidget* FilterBridge::ai_found_line() {
    // The cast gives null when the object is missing or is not a widget.
    return qobject_cast<QWidget*>(w_.side_panel().pn_peek(QStringLiteral("pn_ai_found")));
}

QWidget* FilterBridge::batch_bar() { return w_.top.batch_bar; }

}  // namespace plx_ui
