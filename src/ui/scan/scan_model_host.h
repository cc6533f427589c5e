#pragma once
// What the scan model's widgets ask of the window: the folder handlers, the
// folder watch, the Scan button's check and the clear-cache dialog. Each
// call answers whether the window offered it; a host without one of those
// pieces (a test's) answers false. A test's host records the calls.

#include <QPoint>

namespace plx_ui {

class ScanModelHost {
public:
    virtual ~ScanModelHost() = default;

    // Folders.
    virtual bool choose_folder() = 0;
    virtual bool _show_recent_menu() = 0;
    virtual bool manage_protected() = 0;
    virtual bool _show_folder_menu(const QPoint& at) = 0;
    virtual bool _clear_all_folders() = 0;
    virtual bool _choose_subfolders() = 0;
    virtual bool _show_drive_menu() = 0;
    virtual bool choose_archives() = 0;
    // The folder watch.
    virtual bool _on_watch_clicked() = 0;
    virtual bool check_folders_now() = 0;
    // Whether the panel's Scan button may start a scan, restated.
    virtual bool _update_scan_enabled() = 0;
    // The slow hint and the strength box, restated.
    virtual bool _update_detection_enabled() = 0;
    // The dialog that frees cached data, run over the window.
    virtual bool _show_clear_dialog() = 0;
    // A scan runs now (the keep-rule combo is disabled then).
    virtual bool _scan_in_progress() const = 0;

protected:
    ScanModelHost() = default;
};

}  // namespace plx_ui
