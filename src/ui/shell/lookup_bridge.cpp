/*
 * Passes the requests of the lookups and folder-copy findings on to the window's parts, and keeps
 * only one state of its own: whether it has a busy cursor set.
 */
#include "ui/shell/lookup_bridge.h"

#include "core/log.h"
#include "ui/review/group_views.h"
#include "ui/review/render.h"
#include "ui/review/review_host.h"
#include "ui/review/selection.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/review_bridge.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalBlocker>

namespace plx_ui {

// Qt stacks override cursors application-wide, so one left behind would outlive the window.
LookupBridge::~LookupBridge() {
    if (busy_) QApplication::restoreOverrideCursor();
}

int LookupBridge::_results_strength() const { return w_._results_strength(); }

void LookupBridge::_show_view_groups(const plx_models::ScanResult& sets, const QString& empty_text) {
    w_.group_views()._show_view_groups(share_sets(sets), empty_text);
}

void LookupBridge::_clear_search() {
    if (auto* box = qobject_cast<QLineEdit*>(w_.central.search_box)) {
        // Blocks the field's change signals, so emptying it does not set off a search.
        const QSignalBlocker quiet(box);
        box->clear();
    }
}

void LookupBridge::_lookup_busy(bool on) {
    // Repeated calls are dropped, which keeps one restore for each override.
    if (on == busy_) return;
    busy_ = on;
    if (on) QApplication::setOverrideCursor(Qt::BusyCursor);
    else QApplication::restoreOverrideCursor();
}

void LookupBridge::_refresh_result_pane() { w_.side_panel()._refresh_result_pane(); }

}  // namespace plx_ui
