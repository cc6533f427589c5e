#pragma once
// Protected folders and files: the two lists the user keeps, the one test
// every selection, keeper and removal path asks (_path_is_protected), the
// toggles, the two management dialogs, the protect button's label and the
// locks on folder-list rows.
//
// The lists belong to the window; the controller works on them in place.
// Comparisons go through path keys: a folder's resolved, case-folded form,
// and a file's resolved folder joined with its case-folded name, so two
// spellings of one place (a link, another case on Windows) compare equal.
// Resolved folders come from the keys' shared cache, and file keys from a
// set prepared once per list, so the test is cheap enough for every member
// of every shown set.
//
// GUI thread only.

#include "ui/kit/host/protection_host.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QListWidgetItem;
class QWidget;

namespace plx_ui {

class PathKeys;
class Picker;
class ResultsHost;
class SettingsHost;
class ToastHost;
struct ScanModelWidgets;

// The window's lists, worked on in place.
struct ProtectionLists {
    QStringList& protected_dirs;              // folders, in the user's own form
    QStringList& protected_files;             // single files, in the user's own form
    std::optional<QSet<QString>>& _prot_file_keys;   // none: rebuilt on the next test
};

struct ProtectionSeams {
    // Runs a modal dialog and answers its result; null: _exec_dialog.
    std::function<int(QDialog*)> run_dialog;
    // Sets are on show (a change re-renders them); null: never.
    std::function<bool()> has_sets_on_show;
    // Restates the rules pane's protected rows; null: not built yet.
    std::function<void()> refresh_rules_pane;
    // The keys to compare with; null: the program's path_keys().
    PathKeys* keys = nullptr;
};

// The protection test as the lists stand when it is made, for another
// thread: the lists' keys are made on the GUI thread, and every other path is
// resolved with keys of its own (the shared cache has no lock). Used by one
// thread at a time.
class ProtectionSnapshot {
public:
    bool _path_is_protected(const QString& path);
    bool empty() const { return dir_keys_.isEmpty() && file_keys_.isEmpty(); }

private:
    friend class ProtectionController;
    std::shared_ptr<PathKeys> keys_;
    QStringList dir_keys_;
    QSet<QString> file_keys_;
};

class ProtectionController final : public ProtectionHost {
public:
    ProtectionController(ProtectionLists lists, ScanModelWidgets& widgets, ToastHost& toasts, SettingsHost& settings,
                         ResultsHost& results, Picker& picker, QWidget* window, ProtectionSeams seams = {});

    bool _path_is_protected(const QString& path) override;
    bool offers_photo_protection() const override { return true; }
    ProtectionSnapshot snapshot();
    // Protected on its own, not through a folder.
    bool _photo_is_own_protected(const QString& path) override;
    QStringList _set_protected_files(const QStringList& paths);
    // True when the file became protected.
    bool _toggle_photo_protected(const QString& path) override;
    void _unprotect_file_path(const QString& path);
    // Protects the folder holding the file.
    void _protect_folder_path(const QString& path) override;
    void _unprotect_folder_path(const QString& path);
    void _toggle_folder_protected(const QString& folder);
    void manage_protected();
    void manage_protected_files();
    void _update_protect_label();
    void _paint_folder_lock(QListWidgetItem* row);
    void _repaint_folder_locks();

private:
    PathKeys& keys() const;
    const QSet<QString>& file_keys();
    QStringList covering(const QString& path);
    void after_change();   // relabel, re-apply the marks, save
    int run(QDialog* dialog);

    ProtectionLists lists_;
    ScanModelWidgets& w_;
    ToastHost& toasts_;
    SettingsHost& settings_;
    ResultsHost& results_;
    Picker& picker_;
    QPointer<QWidget> window_;
    ProtectionSeams seams_;
};

// The folder names a toast lists: base names (the folder itself when it has
// none, as a drive root), shortest path first, at most `shown`, then
// "…and {n} more", joined by " · ".
QString _folder_names_text(QStringList folders, int shown = 8);

}  // namespace plx_ui
