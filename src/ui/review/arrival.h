#pragma once
// ArrivalController: how a finished scan enters the window. It takes the
// worker's `done` and `exact_ready`, cleans late results of removed files,
// records the scan in the history, states warnings and the empty state or
// hands the sets to rendering; and it keeps the review store of the set
// cards (reviewed, collapsed, sort, chosen keepers) across rebuilds.
//
// GUI thread only. The worker's attributes are read after `done` only; the
// records stay shared with the worker (it may still fill deep fields), and
// the window keeps a list of its own of those same records.

#include "core/models.h"
#include "ui/results/result_model.h"
#include "ui/review/prepared_result.h"
#include "ui/review/review_host.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace plx_cache {
class PreferenceDB;
}
namespace plx_workers {
class ScanWorker;
}

namespace plx_ui {

class Asker;
class SetCardView;
class ToastHost;

// What the controller works with; every pointer must outlive it.
struct ArrivalHosts {
    ResultModel* model = nullptr;
    ReviewChrome* chrome = nullptr;
    ScanControl* scan = nullptr;
    AutomationSide* automation = nullptr;
    RenderSide* render = nullptr;
    ToastHost* toasts = nullptr;
    Asker* asker = nullptr;
    QWidget* box_parent = nullptr;   // parent of the modal boxes
    // The preference store, null when closed or missing.
    std::function<plx_cache::PreferenceDB*()> pref_store;
    // Seams; empty: the program's own.
    std::function<bool()> cache_writes_failed;
    std::function<QDateTime()> now_local;
    std::function<double()> epoch_now;   // wall seconds
};

// Rendering at least this long is logged as slow.
inline constexpr double SLOW_RENDER_S = 0.3;

class ArrivalController : public QObject {
    Q_OBJECT
public:
    explicit ArrivalController(ArrivalHosts hosts, QObject* parent = nullptr);

    // ---- Arrival ----
    // The `done` slot: _on_done with _applying_scan_result set around it.
    void _apply_scan_result(const plx_models::ScanResult& groups);
    void _on_done(const plx_models::ScanResult& groups);
    // The `exact_ready` slot: byte-identical sets shown while the scan runs.
    void _on_exact_preview(const plx_models::ScanResult& groups);
    // The view back on the duplicate sets without running the view change;
    // with `forget_marks` also stashed view marks, overrides and the review store.
    void _reset_view_to_duplicates(bool forget_marks = false);
    // Once per run: the most used keep rule.
    void _toast_learned_rule();

    // Connects a scan worker's `done` and `exact_ready` to this controller,
    // the result prepared first (see prepare_results_of).
    void wire_scan_worker(plx_workers::ScanWorker* worker);
    // Makes `worker`'s result ready for `done` on the thread that emits it,
    // before the signal reaches the GUI thread. Call before anything else
    // connects to the worker's `done`: slots run in the order connected.
    void prepare_results_of(plx_workers::ScanWorker* worker);
    // The readier of `worker`'s result for the results host: it prepares the
    // result on the thread that emits `done` and answers the step that takes
    // it in on the GUI thread (an empty step when it could not be prepared).
    // The step must run only while this controller lives.
    std::function<std::function<void()>(const plx_models::ScanResult&)>
    readier_for(const plx_workers::ScanWorker* worker);

    // ---- Review store ----
    ReviewEntry* _review_entry(SetCardView* card, bool create = true);
    void _apply_review_state(SetCardView* card);
    void _remember_keeper(SetCardView* card);
    void _remember_sort(SetCardView* card);
    // While set, the collapse and review handlers neither scroll nor filter.
    bool _suppress_collapse_scroll = false;

    // The texts of the last empty state shown (for the snapshot and tests).
    const EmptyState& last_empty_state() const { return last_empty_; }

private:
    // The result made ready for `groups`: the one made where the worker
    // emitted, else made now.
    PreparedPtr prepared_for(const plx_models::ScanResult& groups);
    // _on_done's steps over a prepared result; a replay comes back here.
    void take_in(const PreparedPtr& prepared);
    void apply_prepared(const PreparedPtr& prepared);
    void take_worker_findings();
    void keep_worker_records(const PreparedResult& prepared);
    void record_history(const Reclaimable& counted, double elapsed);
    void state_messages();
    bool show_empty_state();
    EmptyState all_clear_state() const;
    void show_result(const SetListPtr& cleaned, const Reclaimable& counted, std::int64_t extra_files);
    void show_warning(const QString& text);

    ArrivalHosts h_;
    EmptyState last_empty_;
    std::shared_ptr<PreparedInbox> inbox_ = std::make_shared<PreparedInbox>();
};

}  // namespace plx_ui
