#pragma once
// Folder intake: how scan roots reach the window's folder list, and how the
// user gets from there to the scan setup. Every addition passes the coverage
// rule (_set_folder): no two roots share a folder key, no folder lies inside
// another listed folder (a new parent replaces its listed children), and an
// archive is a root of its own even inside a listed folder. Roots come from
// drops on the window, Ctrl+V, the folder and archive pickers and the
// Pictures shortcut; notices tell what happened, one per intake.
//
// Folder keys are real paths (links followed) case-folded by the path keys'
// rule, or the normalised absolute path when resolving fails; each path text
// is resolved once for the life of the controller.
//
// GUI thread only.

#include "ui/scan/folder_list.h"

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QLabel;
class QMimeData;
class QUrl;

namespace plx_ui {

class PathKeys;

inline constexpr QSize FOLDER_PICKER_SIZE(860, 560);
inline constexpr int FOLDER_PICKER_PLACES_W = 220;
// The setup dialog section that holds the ways to make a scan smaller.
inline constexpr char16_t SHRINK_SECTION[] = u"skip";

// The archive picker's filter: the label, a blank and the sorted patterns of
// `exts` ("*.7z *.bz2 …") in parentheses.
QString archive_filter(const QString& label, QStringList exts);

class FolderIntake {
public:
    // `keys` null: the program's path keys.
    FolderIntake(FolderLists lists, FolderList& list, FolderHosts hosts, QWidget* window, PathKeys* keys = nullptr);

    // ---- The coverage rule ----
    void _set_folder(const QString& folder, bool refresh = true, bool during_scan = false);
    static bool _is_archive_root(const QString& path);
    static bool _is_scannable_dir(const QString& path);
    void _warn_unscannable_folder(const QString& path);
    QString folder_key(const QString& path);

    // ---- Drops and paste ----
    void dragEnterEvent(QDragEnterEvent* event);
    void dragLeaveEvent();
    void dropEvent(QDropEvent* event);
    QLabel* _drop_overlay();
    QLabel* drop_overlay_if_made() const { return drop_ov_; }
    int _add_dropped_paths(const QStringList& paths, QDropEvent* event = nullptr);
    void _paste_folders();
    // The paths a clipboard's data offers: local-file URLs, else the typed
    // lines that name existing folders.
    static QStringList pasted_paths(const QMimeData* data);

    // ---- Pickers ----
    void choose_folder();
    QFileDialog* build_folder_picker();
    void _shape_folder_picker(QFileDialog* dialog);
    QList<QUrl> _folder_picker_places() const;
    QString _folder_picker_start() const;
    void choose_archives();

    // ---- The scan setup ----
    void add_folder_and_setup();
    std::optional<int> open_scan_setup();
    std::optional<int> scan_button_clicked() { return open_scan_setup(); }
    void _open_shrink_routes();
    QString _pictures_dir() const;
    void _scan_my_pictures();

    FolderRow* _folder_row(const QString& path, const QString& name);

    // The section the setup dialog opens at next; the section it asked to be
    // reopened at when it closed (the dialog sets it).
    std::optional<int> _setup_open_at;
    std::optional<int> _setup_reopen;

private:
    bool scanning() const;
    bool busy() const;
    bool inside(const QString& key, const QString& outer) const;
    QString location(QStandardPaths::StandardLocation where) const;
    void added_toast(const char* key, int n, const QString& tail = {});

    FolderLists lists_;
    FolderList& list_;
    FolderHosts hosts_;
    QPointer<QWidget> window_;
    PathKeys* keys_;
    QHash<QString, QString> _folder_key_memo;
    QPointer<QLabel> drop_ov_;
};

}  // namespace plx_ui
