#pragma once
// RegroupController: the strength slider's label and hints, the Apply button,
// the regroup run with its bulk bar, Stop and note, and how a regroup's sets
// enter the set model: labelled and edited-copy sets, ruled-out and removed
// files stay out or come back as they were; marks of changed sets are
// forgotten; doubt of the deep check is carried over.
//
// GUI thread only. The grouping runs on a RegroupWorker; the window talks to
// it through its queued signals and its abort flag. Each worker gets its own
// copy of the digests and the window adopts what it computed once the worker
// has finished, so the window's digest reads never meet the worker's writes.
// When the lists changed while a worker ran, its sets are made into the list
// to show on a pool thread of this controller, which waits for it on going.

#include "core/models.h"
#include "pipeline/regroup_worker.h"
#include "ui/results/result_model.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace plx_ui {

class ArrivalController;
class AutomationSide;
class BulkBarHost;
class RefineHost;
class RenderController;
class ReviewChrome;
class ScanControl;
class ToastHost;

// What the regroup and the deep check work with; every pointer must outlive them.
struct RefineHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    ArrivalController* arrival = nullptr;
    ReviewChrome* chrome = nullptr;
    ScanControl* scan = nullptr;
    AutomationSide* automation = nullptr;
    BulkBarHost* bar = nullptr;
    ToastHost* toasts = nullptr;
    RefineHost* host = nullptr;
};

// Below this strength, with rotated or cropped matching on, the slow hint shows.
inline constexpr int SLOW_STRENGTH_BELOW = 88;
inline constexpr int REGROUP_STOP_POLL_MS = 150;
// The label's words: "Loose" up to the first, "Strict" from the second.
inline constexpr int LOOSE_UP_TO = 82;
inline constexpr int STRICT_FROM = 93;

// "Loose · 82%", "Balanced · 90%", "Strict · 95%".
QString strength_label(int value);

// What a regroup's sets are made into the shown list with: the model's lists
// as they stood when the run began.
struct RegroupInputs {
    QSet<QString> removed_paths;
    plx_models::PhotoList ruled_out;
    SetListPtr edited_copy_sets;
    SetListPtr related_snapshot;
    std::shared_ptr<const plx_models::PhotoList> infos;
    SetListPtr before;               // the list on show
    std::optional<bool> any_raw;     // whether `infos` hold a RAW file, when known
    // The sets the files stood in before a removal an undo reverses: the
    // run's sets follow them (follow_layout). Null for any other regroup.
    SetListPtr layout;
    // The same lists (a RAW answer known on one side only does not count).
    bool same_as(const RegroupInputs& other) const;
};

// A regroup's sets made into the list to show: the removed and ruled-out
// files taken out, the kept-aside sets added back, orphan RAWs attached and
// the deep check's doubt carried over; and the paths whose marks that made
// stale.
struct RegroupPrepared {
    RegroupInputs inputs;
    SetListPtr after;
    QStringList changed;
    bool changed_known = true;   // false: working them out failed
    bool any_raw = false;
};
using RegroupPreparedPtr = std::shared_ptr<const RegroupPrepared>;

// Any thread: reads only what `inputs` and `groups` hold. Throws what
// assembling the sets throws.
RegroupPreparedPtr prepare_regrouped(RegroupInputs inputs, const plx_models::ScanResult& groups);

class RegroupController : public QObject {
    Q_OBJECT
public:
    explicit RegroupController(RefineHosts hosts, QObject* parent = nullptr);
    ~RegroupController() override;

    // What every regroup worker is made with (tests fake the grouping).
    plx_workers::RegroupHooks hooks;

    // ---- State ----
    // The strength asked for with Apply, until its result is applied or stopped.
    std::optional<int> _pending_sim;
    QPointer<plx_workers::RegroupWorker> regroup_worker;
    bool _regroup_owns_bar = false;
    QTimer* _regroup_stop_timer = nullptr;

    // ---- Slider, hint and Apply ----
    void _on_strength_changed(int value);
    void _sync_apply_strength_btn();
    void _sync_slow_hint();
    void _apply_strength();

    // ---- The run ----
    // `sim` nothing: the applied strength, else the slider's. `layout`: the
    // sets from before the removal that an undo reverses (RegroupInputs).
    void _do_regroup(std::optional<int> sim = std::nullopt, SetListPtr layout = nullptr);
    // True when a running regroup was stopped.
    bool _abort_regroup();
    bool _regroup_bar_begin();
    void _regroup_check_stop();
    void _set_regroup_note(std::optional<int> sim);
    void _regroup_bar_end();
    // The worker's `done`; `ticket` tells the run that sent it.
    // `prepared`, when given, is `groups` made into the list to show where
    // the worker emitted them; it is taken when the model's lists are still
    // those it was made from, else the list is made again on a pool thread
    // and shown once it is ready (made again while the lists keep changing).
    // Until then the run is still busy: its bar, Stop and note stay.
    using SharedGroups = std::shared_ptr<const plx_models::ScanResult>;
    void _on_regroup_done(std::uint64_t ticket, SharedGroups groups, RegroupPreparedPtr prepared = nullptr);
    void _on_regroup_done(std::uint64_t ticket, const plx_models::ScanResult& groups,
                          RegroupPreparedPtr prepared = nullptr);
    // True while a run's sets are being made into the list to show off the
    // GUI thread, or wait for a removal with that list made.
    bool sets_pending() const { return pending_; }
    // Tests: run on the pool thread before each preparation (hold it there).
    std::function<void()> before_prepare;
    // The run now current; a result of any other is stale.
    std::uint64_t current_ticket() const { return ticket_; }
    // The model's lists a regroup's sets are made into the shown list with.
    RegroupInputs current_inputs() const;

private:
    void show_regrouped(const SetListPtr& after);
    void prepare_elsewhere(std::uint64_t ticket, SharedGroups groups, RegroupInputs inputs);
    void end_unshown();
    struct RunDigests;
    void on_finished(plx_workers::RegroupWorker* worker, std::uint64_t ticket, RunDigests& run);
    bool has_records() const;

    RefineHosts h_;
    std::uint64_t ticket_ = 0;
    // The layout of the current run (see RegroupInputs::layout).
    SetListPtr layout_;
    // The current run's sets are on their way (see sets_pending).
    bool pending_ = false;
    // The status line shows a run's progress; the run's end clears it.
    bool status_shown_ = false;
    // Whether the records hold any RAW file, for the records it was worked out for.
    struct RawMemo {
        std::shared_ptr<const plx_models::PhotoList> infos;
        bool any_raw = false;
    } raw_memo_;
    // Where a run's sets are made when the lists changed while it ran. Last:
    // it waits for its task before any other member goes.
    QThreadPool prepare_pool_;
};

}  // namespace plx_ui
