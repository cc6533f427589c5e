#pragma once
// The tools the side panel's Toolbox tab starts, one call each. The window
// implements them; tests fake them to see which tool a row reached.
//
// GUI thread only.

#include <QString>

namespace plx_ui {

class ToolboxHost {
public:
    virtual ~ToolboxHost() = default;
    virtual void _start_deep_analyze() = 0;
    virtual void _find_copies_of_image() = 0;
    virtual void _open_power_select() = 0;
    virtual void rename_selected() = 0;
    virtual void _consolidate_keepers() = 0;
    // "html", "csv" or "json".
    virtual void export_report(const QString& format) = 0;
    virtual void _save_results_action() = 0;
    virtual void _load_results_action() = 0;
    virtual void _show_history() = 0;
    virtual void _show_resource_monitor() = 0;
    virtual void _show_cleanup_view() = 0;
    virtual void _remove_empty_folders_found() = 0;
    virtual void _show_clear_dialog() = 0;
    virtual void _force_rescan_now() = 0;
    virtual void _restore_quarantined() = 0;

protected:
    ToolboxHost() = default;
};

}  // namespace plx_ui
