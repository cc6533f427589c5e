// The results review inside the window: the arrival controller over the
// result model and the window's bridge, and the ResultsHost operations that
// forward to it under their documented names.

#include "ui/review/arrival.h"
#include "ui/shell/main_window.h"
#include "ui/shell/review_bridge.h"

namespace plx_ui {

void MainWindow::_make_review() {
    review_bridge_ = std::make_unique<ReviewBridge>(*this);
    files_epoch_ = std::make_unique<ResultFilesEpoch>(results);
    ArrivalHosts hosts;
    hosts.model = &results;
    hosts.chrome = review_bridge_.get();
    hosts.scan = review_bridge_.get();
    hosts.automation = review_bridge_.get();
    hosts.render = review_bridge_.get();
    hosts.toasts = this;
    hosts.asker = seams_.asker ? seams_.asker : static_cast<Asker*>(this);
    hosts.box_parent = this;
    hosts.pref_store = [this] { return _pref_store(); };
    arrival_ = new ArrivalController(std::move(hosts), this);
}

FilesEpoch& MainWindow::files_epoch() { return *files_epoch_; }

bool MainWindow::_apply_scan_result(const plx_models::ScanResult& groups) {
    arrival_->_apply_scan_result(groups);
    return true;
}

bool MainWindow::_on_exact_preview(const plx_models::ScanResult& groups) {
    arrival_->_on_exact_preview(groups);
    return true;
}

bool MainWindow::_replay_parked_results() {
    results._replay_parked_results();
    return true;
}

}  // namespace plx_ui
