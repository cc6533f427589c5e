// The window as the report export's host: the sets in the order shown, the
// content filter of the results review (main_window_filters.cpp) and the
// stored notes. The bulk bar is the window's own (bulk_bar.h).

#include "ui/shell/main_window.h"
#include "ui/services/notes_store.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/automation/report_export.h"
#include "ui/review/view.h"
#include "ui/shell/bulk_bar.h"
#include "ui/shell/review_bridge.h"

#include <QCoreApplication>

namespace plx_ui {

// Lets the report exporter run against the window. The exporter is built on the first request and
// given the window for most of its host roles, so its questions come back to the short methods
// here. They answer at the moment of the call from the result model, the view controller, the scan
// state and the review bridge, while progress and status text travel the other way, to the bulk
// bar and the bridge. The methods that reach through view_ or review_bridge_ need _make_review to
// have run.
ReportExporter& MainWindow::report_exporter() {
    // Its message boxes go where the notices' go (a test's asker when one is given).
    if (!report_) {
        Asker& asker = seams_.asker ? *seams_.asker : static_cast<Asker&>(*this);
        report_ = std::make_unique<ReportExporter>(this, *this, *this, asker, *this);
    }
    return *report_;
}

void MainWindow::export_report() { export_report(QString()); }
void MainWindow::export_report(const QString& format) { report_exporter().export_report(format); }
// Asks without making the exporter: before the first export report_ is null and the answer is
// false.
bool MainWindow::_exporting() const { return report_ && report_->_exporting(); }

bool MainWindow::_export_must_wait() const {
    return _scan_worker_running() || _busy_worker_set() || _removal_in_progress();
}
SetListPtr MainWindow::_shown_sets() const { return results.current_groups; }
SetListPtr MainWindow::_scan_dup_sets() const { return results._dup_groups; }
// Copies the view's sorted list into a vector of its own, so the order the caller works through
// stays as it was at this call.
std::vector<SetPtr> MainWindow::_sorted_groups() {
    const SetListPtr sorted = view_->_sorted_groups();
    return {sorted->begin(), sorted->end()};
}
int MainWindow::_cur_view_idx() const { return results._cur_view_idx; }
std::optional<QString> MainWindow::_review_view() const { return results._review_view; }
std::optional<QString> MainWindow::_chip_kind() const { return view_->_detect_kind_filter; }
std::optional<QString> MainWindow::_chip_ext() const { return view_->_detect_ext_filter; }
std::optional<QString> MainWindow::_dup_tab() const { return scan._dup_tab; }
LinkReader MainWindow::_link_id_reader() { return results._link_id_reader(); }
Reclaimable MainWindow::_reclaimable_of(const SetListPtr& sets) { return results._reclaimable_of(sets); }

ReportScanFacts MainWindow::_scan_facts() const {
    ReportScanFacts facts;
    const auto [unread, reasons] = review_bridge_->_unread_summary();
    facts.unread_files = unread;
    facts.unread_reasons = reasons;
    const ScanCounts counts = review_bridge_->_scan_counts();
    facts.cloud_skipped = counts.cloud_skipped;
    facts.unreadable_folders = counts.walk_errors;
    facts.capabilities_unavailable = counts.caps_broken;
    // Completeness comes from the result model, while the counts above come from the review
    // bridge.
    facts.scan_complete = results._scan_was_complete;
    return facts;
}

bool MainWindow::_has_stored_notes() { return !saved_notes()._harvest_notes().isEmpty(); }

QString MainWindow::_status_text() const { return review_bridge_->status_text; }
void MainWindow::_set_status_text(const QString& text) { review_bridge_->_set_status(text); }
bool MainWindow::_bulk_bar_begin(int total, bool cancellable) { return bulk_bar_->_bulk_bar_begin(total, cancellable); }
void MainWindow::_bulk_bar_step(int done) { bulk_bar_->_bulk_bar_step(done); }
bool MainWindow::_bulk_bar_cancelled() const { return bulk_bar_->_bulk_bar_cancelled(); }
void MainWindow::_bulk_bar_end(const char* key, int n) { bulk_bar_->_bulk_bar_end(key, n); }
void MainWindow::_bulk_bar_release() { bulk_bar_->_bulk_bar_release(); }
// Runs whatever is already queued on the event loop, clicks and timers included, before it
// returns. A caller must expect window state to have changed and read it again afterwards.
void MainWindow::_pump_events() { QCoreApplication::processEvents(); }

}  // namespace plx_ui
