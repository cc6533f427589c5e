#pragma once
// What the folder intake and the folder list ask of the window beyond the
// kit's hosts (toasts, message boxes, pickers, busy state, settings): the
// scan start and its scrim, the setup dialog, the current sets, the results'
// folder filter combo, the protection of a listed folder, the folder tree,
// and the restating that follows a change of the folders. The shell
// implements it; tests fake it. GUI thread.

#include "core/models.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QComboBox;
class QDialog;
class QListWidgetItem;

namespace plx_ui {

class FolderHost {
public:
    virtual ~FolderHost() = default;

    // The window's scan flag: a scan was started and has not ended.
    virtual bool _scan_in_progress() const = 0;
    virtual void start_scan() = 0;
    virtual void _show_scan_scrim(bool on) = 0;

    // A new setup dialog over the window, open at `section` when given; null
    // when none can be made (counted as cancelled). The caller runs it and
    // deletes it.
    virtual QDialog* _make_setup_dialog(std::optional<int> section) = 0;
    // The index of a setup dialog section by its key; none when absent.
    virtual std::optional<int> _setup_section_index(const QString& key) = 0;
    // Tells an open setup dialog, and the window's start state, how many
    // folders are listed now.
    virtual void _setup_folders_changed(int count) = 0;

    // The sets on show, for the folder filter.
    virtual plx_models::SetListPtr _current_sets() const = 0;
    // The results' folder filter; null until the top bar builds it.
    virtual QComboBox* _folder_filter_combo() = 0;

    // Protection of a listed folder: the row's lock button and its paint.
    virtual void _toggle_folder_protected(const QString& folder) = 0;
    virtual void _paint_folder_lock(QListWidgetItem* row) = 0;

    // The folder tree over `roots`: the folders the user ticked, or nothing
    // when it was cancelled.
    virtual QStringList _run_folder_tree(const QStringList& roots) = 0;

    // What follows a rebuild of the folder list: the watch over the new
    // folders (when it watches), the rows' counts and a drive probe.
    virtual void _restart_folder_watch() = 0;
    virtual void _refresh_folder_counts() = 0;
    virtual void _start_drive_probe() = 0;
};

}  // namespace plx_ui
