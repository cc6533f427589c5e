#pragma once
// The main window's side of the settings window: opening it on the window's
// settings (locked while a scan, a background pass or a removal runs), and
// SettingsApplier, which puts every `applied` dictionary in force, saves the
// merged settings and tells the user. The steps run in a fixed order: the
// process-wide tuning values (not while a scan or pass is busy), the window's
// flags, the language (saved before the interface is rebuilt in it), motion,
// theme, contrast, accent and font size, the scan controls (not while busy),
// then the save. GUI thread only.

#include "core/json.h"

#include <QPointer>

#include <functional>

class QObject;
class QWidget;

namespace plx_ui {

class BusyHost;
class SettingsDialog;
class SettingsHost;
class SettingsWindowHost;
class ToastHost;

// The accent the settings may carry that is never put in force.
inline constexpr QStringView NEVER_APPLIED_ACCENT = u"#4CC2FF";

class SettingsApplier {
public:
    // Writes the full settings; false when refused or failed.
    using SaveFn = std::function<bool(const plx_json::Object& cfg)>;

    // `context` owns the zero-delay timer of the language rebuild; `save`
    // defaults to save_config.
    SettingsApplier(SettingsHost& settings, SettingsWindowHost& window, ToastHost& toasts, QObject* context,
                    SaveFn save = {});

    // The slot of SettingsDialog::applied: every received key in force,
    // then the merged save; _settings_applied_ok() true only when it ran
    // to its end.
    void _apply_settings_from_dialog(const plx_json::Object& new_cfg);
    // default_similarity, minsize and maxsize into the window's scan
    // controls; any error ends it silently.
    void _sync_sidebar_to_scan_defaults(const plx_json::Object& new_cfg);

private:
    void apply_steps(const plx_json::Object& cfg);

    SettingsHost& settings_;
    SettingsWindowHost& window_;
    ToastHost& toasts_;
    QPointer<QObject> context_;
    SaveFn save_;
};

// Opens the settings window modally over `window` on its collected settings,
// with the scan lock while busy, the scrim over the window while it is open
// (unless one is up already), and `applier` on its `applied`. `run` runs the
// dialog (default _exec_dialog) and answers its result.
int _show_settings(QWidget* window, SettingsHost& settings, SettingsWindowHost& host, BusyHost& busy,
                   SettingsApplier& applier, const std::function<int(SettingsDialog*)>& run = {});

}  // namespace plx_ui
