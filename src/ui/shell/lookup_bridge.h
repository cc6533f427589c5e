#pragma once
// The window's side of the lookups and of the folder-copy findings: the
// strength of the sets on show, the list display of a review view, the
// search field, the busy state and the side panel's result pane.
//
// The lookup's own wait shows a busy cursor: the lookup has no worker the
// busy overlay's Stop could end.
//
// GUI thread only.

#include "ui/review/folder_copies.h"
#include "ui/review/lookup.h"

namespace plx_ui {

class MainWindow;

class LookupBridge final : public LookupHost, public FolderCopiesHost {
public:
    explicit LookupBridge(MainWindow& window) : w_(window) {}
    ~LookupBridge() override;

    // ---- LookupHost ----
    int _results_strength() const override;
    void _show_view_groups(const plx_models::ScanResult& sets, const QString& empty_text) override;
    void _clear_search() override;
    void _lookup_busy(bool on) override;

    // ---- FolderCopiesHost ----
    void _refresh_result_pane() override;

private:
    MainWindow& w_;
    bool busy_ = false;
};

}  // namespace plx_ui
