#pragma once
// The window's side of the scan setup dialog: the SetupHost over the
// window's scan model, option fields, history and scan start, and the
// pointer to the dialog while one is open. A child of the window.
// GUI thread only.

#include "ui/scan/setup_host.h"

#include <QObject>
#include <QPointer>

class QDialog;

namespace plx_ui {

class MainWindow;

class SetupBridge final : public QObject, public SetupHost {
public:
    explicit SetupBridge(MainWindow& window);
    // Made before any dialog, it goes before them with the window: a dialog
    // still open then is told the window is gone.
    ~SetupBridge() override;

    ScanModelWidgets& scan_model() override;
    SetupFields fields() override;
    QStringList folders() const override;
    const plx_json::Array& scan_history() const override;
    const plx_models::PhotoList& scanned_infos() const override;
    int _scan_strength() const override;
    void _set_scan_sim_override(int value) override;
    void start_scan() override;
    bool _save_settings() override;
    void _refresh_folders_list() override;
    const BusyHost* busy() const override;
    QPointer<QDialog>& _setup_dlg() override { return dlg_; }
    plx_json::Object _collect_settings() override;
    void _restore_settings(const plx_json::Object& cfg) override;
    void set_folders(const QStringList& folders) override;
    void _clear_scan_sim_override() override;
    void _set_setup_reopen(int section) override;
    void toast(const QString& text, const QString& kind) override;
    void set_learn_keep(bool on) override;
    bool has_set_cards() const override;
    void apply_current_mode() override;
    void _apply_watch_state() override;
    QString next_scan_text() override;
    std::optional<QString> sched_summary_text() override;
    bool _folder_offline(const QString& path) const override;

private:
    MainWindow& w_;
    QPointer<QDialog> dlg_;
};

}  // namespace plx_ui
