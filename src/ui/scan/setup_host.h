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

#include <optional>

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
    // Extra passes, clean-up finders and the finish switches.
    bool* deep_refine = nullptr;
    bool* find_empty_dirs = nullptr;
    bool* find_zero_byte = nullptr;
    bool* find_system_junk = nullptr;
    bool* find_partial = nullptr;
    long long* big_file_bytes = nullptr;   // 0: no big-file list
    bool* notif_scan_done = nullptr;
    bool* auto_save_scan = nullptr;
    bool* auto_consolidate = nullptr;
    // Removals. learn_keep is read here and written through set_learn_keep.
    long long* confirm_over = nullptr;
    bool* backup_zip = nullptr;
    bool* confirm_delete = nullptr;
    bool* learn_keep = nullptr;
    bool* secure_delete = nullptr;
    bool* keep_tree = nullptr;
    bool* clash_skip = nullptr;
    // The schedule.
    bool* sched_enabled = nullptr;
    int* sched_hours = nullptr;
    QString* sched_mode = nullptr;        // "every" or "weekly"
    int* sched_day = nullptr;             // 0 is Monday
    int* sched_at = nullptr;              // minutes after midnight
    double* sched_last = nullptr;         // seconds since the epoch; 0: never
    // Saved setups (name to entry) and the saved scan default.
    plx_json::Object* scan_setups = nullptr;
    plx_json::Object* scan_defaults = nullptr;
    double* scan_defaults_at = nullptr;   // 0: none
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
    virtual bool _folder_offline(const QString& path) const = 0;

    // The whole settings dictionary as a save would write it; may throw.
    virtual plx_json::Object _collect_settings() = 0;
    // Applies a settings dictionary to the window; a key it lacks takes
    // the window's default.
    virtual void _restore_settings(const plx_json::Object& cfg) = 0;
    // Replaces the window's folders (the list is not rebuilt).
    virtual void set_folders(const QStringList& folders) = 0;
    virtual void _clear_scan_sim_override() = 0;
    // Makes the window open a fresh dialog at that section once this one
    // has closed.
    virtual void _set_setup_reopen(int section) = 0;
    virtual void toast(const QString& text, const QString& kind) = 0;
    // Stores the choice and refreshes the learned keeper weights.
    virtual void set_learn_keep(bool on) = 0;
    // Whether set cards are shown, and re-marking them by the current mode.
    virtual bool has_set_cards() const = 0;
    virtual void apply_current_mode() = 0;
    // Starts or stops the folder watch to match the watch switch; with no
    // folders the switch is cleared again (without signals).
    virtual void _apply_watch_state() = 0;
    // When the next scheduled scan is due, in words; the schedule in words
    // while it is on.
    virtual QString next_scan_text() = 0;
    virtual std::optional<QString> sched_summary_text() = 0;

protected:
    SetupHost() = default;
};

}  // namespace plx_ui
