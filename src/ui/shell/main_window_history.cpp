// The window's history window and its restore from the quarantine: the
// history pages read the window's scan history, undo stacks and undo
// through HistoryHost; the restore is the removal bridge's.

#include "ui/removal/history_window.h"
#include "ui/removal/quarantine_restore.h"
#include "ui/shell/main_window.h"
#include "ui/shell/removal_bridge.h"

namespace plx_ui {

namespace {

class WindowHistory final : public HistoryHost {
public:
    explicit WindowHistory(MainWindow& w) : w_(w) {}
    plx_json::Array& scan_history() override { return w_.lists.scan_history; }
    UndoStacks& undo_stacks() override { return w_.removal_bridge().undo_stacks(); }
    void undo_last() override { w_.undo_last(); }
    void _restore_quarantined() override { w_._restore_quarantined(); }
    void toast(const QString& text, const QString& kind) override { w_.toast(text, kind, {}, {}); }

private:
    MainWindow& w_;
};

}  // namespace

void MainWindow::_show_history() {
    WindowHistory host(*this);
    open_history_window(host, this);
}

void MainWindow::_restore_quarantined() { removal_bridge().restore()._restore_quarantined(); }

}  // namespace plx_ui
