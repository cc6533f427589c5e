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

private:
    MainWindow& w_;
    QPointer<QDialog> dlg_;
};

}  // namespace plx_ui
