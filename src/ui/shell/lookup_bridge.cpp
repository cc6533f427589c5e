#include "ui/shell/lookup_bridge.h"

#include "core/log.h"
#include "engine/grouping/ignored_pairs.h"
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

LookupBridge::~LookupBridge() {
    if (busy_) QApplication::restoreOverrideCursor();
}

int LookupBridge::_results_strength() const { return w_._results_strength(); }

void LookupBridge::_show_view_groups(const plx_models::ScanResult& sets, const QString& empty_text) {
    PLX_DEBUG("stand-in: %1 is not built yet", QStringLiteral("_show_view_groups (plain display)"));
    plx_models::ScanResult kept = plx_grouping::_filter_ignored_groups(sets);
    _clear_search();
    w_.results.current_groups = make_set_list(std::move(kept));
    if (w_.results.current_groups->empty()) {
        w_.render_controller()._clear_results();
        w_.review_bridge()._set_empty({QStringLiteral("search"), empty_text, {}, {}});
    } else {
        w_.review_bridge()._hide_empty();
        w_.render_controller()._render_all();
    }
    w_._update_stat_pills(w_.results.current_groups);
    w_.selection()._update_summary();
}

void LookupBridge::_clear_search() {
    if (auto* box = qobject_cast<QLineEdit*>(w_.central.search_box)) {
        const QSignalBlocker quiet(box);
        box->clear();
    }
}

void LookupBridge::_lookup_busy(bool on) {
    if (on == busy_) return;
    busy_ = on;
    if (on) QApplication::setOverrideCursor(Qt::BusyCursor);
    else QApplication::restoreOverrideCursor();
}

void LookupBridge::_refresh_result_pane() { w_.side_panel()._refresh_result_pane(); }

}  // namespace plx_ui
