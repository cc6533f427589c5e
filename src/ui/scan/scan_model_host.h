#pragma once
// What the scan model's widgets ask of the window: the folder handlers, the
// folder watch, the Scan button's check and the clear-cache dialog. Each
// call answers whether the window offered it; the defaults offer nothing,
// as a host without those pieces answers (folder intake, protected
// folders, the folder list and its menus, the watch, the panel foot, the
// clear-cache dialog). A test's host records the calls.

#include <QPoint>

namespace plx_ui {

class ScanModelHost {
public:
    virtual ~ScanModelHost() = default;

    // Folders.
    virtual bool choose_folder() { return false; }
    virtual bool _show_recent_menu() { return false; }
    virtual bool manage_protected() { return false; }
    virtual bool _show_folder_menu(const QPoint& /*at*/) { return false; }
    virtual bool _clear_all_folders() { return false; }
    virtual bool _choose_subfolders() { return false; }
    virtual bool _show_drive_menu() { return false; }
    virtual bool choose_archives() { return false; }
    // The folder watch.
    virtual bool _on_watch_clicked() { return false; }
    virtual bool check_folders_now() { return false; }
    // Whether the panel's Scan button may start a scan, restated.
    virtual bool _update_scan_enabled() { return false; }
    // The slow hint and the strength box, restated.
    virtual bool _update_detection_enabled() { return false; }
    virtual bool _show_clear_dialog() { return false; }
    // A scan runs now (the keep-rule combo is disabled then).
    virtual bool _scan_in_progress() const { return false; }

protected:
    ScanModelHost() = default;
};

}  // namespace plx_ui
