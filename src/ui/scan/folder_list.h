#pragma once
// The folder list and what hangs off it: its rows (one FolderRow each, with
// the protection lock and the remove button), its height, its context menu
// and the choice of sub-folders, the results' folder filter, the recently
// scanned folders with their menu and manager, the drives menu, and the test
// that tells a cloud-synchronised folder.
//
// The lists belong to the window; the controller works on them in place.
// Additions go through the intake's coverage rule (FolderIntake). Nothing
// here changes the folders while a scan runs.
//
// GUI thread only.

#include "ui/scan/folder_host.h"

#include <QPointer>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QEvent;
class QFileDialog;
class QListWidgetItem;
class QMenu;
class QPoint;
class QPushButton;

namespace plx_ui {

class Asker;
class BusyHost;
class ElideLabel;
class FolderIntake;
class Picker;
class SettingsHost;
class ToastHost;
struct ScanModelWidgets;

inline constexpr int RECENT_FOLDERS_MAX = 8;
inline constexpr int FOLDER_LIST_ROWS_SHOWN = 5;

// One mounted volume as the drives menu and the picker's places read it.
struct VolumeInfo {
    QString root;
    QString display_name;
    bool valid = true;
    bool ready = true;
    long long available = 0;
    long long total = 0;
};
// The volumes Qt reports (QStorageInfo::mountedVolumes), in its order.
std::vector<VolumeInfo> mounted_volumes();

// The window's lists, worked on in place.
struct FolderLists {
    QStringList& folders;          // scan roots, as the user gave them
    QStringList& recent_folders;   // newest first
};

// The hosts both folder controllers reach the window through.
struct FolderHosts {
    FolderHost& window;
    ToastHost& toasts;
    Asker& asker;
    Picker& picker;
    BusyHost& busy;
    SettingsHost& settings;
};

struct FolderSeams {
    // Runs a modal dialog and answers its result; null: _exec_dialog.
    std::function<int(QDialog*)> run_dialog;
    // Runs the folder picker; the chosen paths, or nothing when it was not
    // accepted. Null: _exec_dialog, then its selected files.
    std::function<std::optional<QStringList>(QFileDialog*)> run_folder_picker;
    // The mounted volumes; null: mounted_volumes().
    std::function<std::vector<VolumeInfo>()> volumes;
    // A standard location's folder; null: QStandardPaths::writableLocation.
    std::function<QString(QStandardPaths::StandardLocation)> location;
};

// One row of the folder list. Entering it shows its remove button (the
// button's `rowhover` property, re-polished only when it changes).
class FolderRow final : public QWidget {
public:
    explicit FolderRow(QWidget* parent = nullptr);

    QWidget* _dot = nullptr;
    ElideLabel* _name_label = nullptr;
    QString _folder_path;
    QWidget* _count_badge = nullptr;
    QPushButton* _x_btn = nullptr;
    QPushButton* _lock_btn = nullptr;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void set_hover(bool on);
};

class FolderList {
public:
    FolderList(FolderLists lists, ScanModelWidgets& widgets, FolderHosts hosts, QWidget* window,
               FolderSeams seams = {});

    // The intake that adds folders (the menus and the tree add through it).
    void set_intake(FolderIntake* intake) { intake_ = intake; }

    void _refresh_folders_list();
    void _refresh_folder_filter();
    void _folder_list_context(const QPoint& pos);
    // The context menu of an item, or of the empty area for null; the caller
    // owns it (parented to the window).
    QMenu* build_folder_list_menu(QListWidgetItem* item);
    void choose_subfolders(const QString& root = {});
    void _remove_folder_by_path(const QString& path);
    void _clear_all_folders();

    void _show_recent_menu();
    QMenu* build_recent_menu();
    void _clear_recent();
    void _manage_recent();
    void _remember_folder(const QString& folder);

    void _show_drive_menu();
    QMenu* build_drive_menu();

    // The row widget of one root (the intake's _folder_row makes it).
    FolderRow* make_row(const QString& path, const QString& name);

    const FolderSeams& seams() const { return seams_; }
    std::vector<VolumeInfo> volumes() const;
    int run(QDialog* dialog) const;

private:
    bool scanning() const;
    void save_recent();

    FolderLists lists_;
    ScanModelWidgets& w_;
    FolderHosts hosts_;
    QPointer<QWidget> window_;
    FolderSeams seams_;
    FolderIntake* intake_ = nullptr;
};

// True when the path looks like a cloud-synchronised folder (OneDrive,
// Google Drive, Dropbox, iCloud, Creative Cloud, Box, MEGA, pCloud).
bool _is_cloud_folder(const QString& path);

// The recent list with `folder` first, no other entry of the same text, at
// most RECENT_FOLDERS_MAX entries.
QStringList remembered(QStringList recent, const QString& folder);

}  // namespace plx_ui
