#pragma once
// What the scan setup dialog needs of the window. The dialog keeps no scan
// options of its own: it reads and writes them where they live (the scan
// model's widgets and the window's option fields named in SetupFields),
// saves the whole settings after each edit, and hands over to the window's
// scan start. The shell implements it; tests fake it. GUI thread only.

#include "core/json.h"
#include "core/models.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QDialog;

namespace plx_ui {

class BusyHost;
struct ScanModelWidgets;

// The window's option fields the setup panes write directly. A pane that
// comes later adds its own fields here; a null one is a field the window
// does not have, which the dialog leaves alone.
struct SetupFields {
    bool* scan_recursive = nullptr;
    bool* scan_follow_links = nullptr;
    bool* skip_cloud = nullptr;
    long long* min_pixels = nullptr;     // 0: no least image size
    long long* changed_days = nullptr;   // 0: any age
    QStringList* skip_globs = nullptr;   // path patterns for every folder
    // Path patterns per folder, in the order they were first stored; a
    // folder without patterns has no entry.
    std::vector<std::pair<QString, QStringList>>* folder_skips = nullptr;
};

class SetupHost {
public:
    virtual ~SetupHost() = default;

    virtual ScanModelWidgets& scan_model() = 0;
    virtual SetupFields fields() = 0;
    virtual QStringList folders() const = 0;
    // Oldest first.
    virtual const plx_json::Array& scan_history() const = 0;
    // The records of the last finished scan.
    virtual const plx_models::PhotoList& scanned_infos() const = 0;
    // The strength the next scan runs at, and the one-scan override that
    // the dialog's Start sets.
    virtual int _scan_strength() const = 0;
    virtual void _set_scan_sim_override(int value) = 0;
    virtual void start_scan() = 0;
    // Collects and writes the whole settings; false when the write was
    // refused or failed. It may throw; the dialog logs that and goes on.
    virtual bool _save_settings() = 0;
    // Rebuilds the folder list; the list then tells the open dialog how
    // many folders there are.
    virtual void _refresh_folders_list() = 0;
    // Whether a scan or a background pass holds the hash cache.
    virtual const BusyHost* busy() const = 0;
    // The window's pointer to the open dialog: set by its constructor,
    // cleared when it closes.
    virtual QPointer<QDialog>& _setup_dlg() = 0;
    // The last drive probe found the volume holding `path` offline.
    virtual bool _folder_offline(const QString& /*path*/) const { return false; }

protected:
    SetupHost() = default;
};

}  // namespace plx_ui
