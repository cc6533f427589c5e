#pragma once
// BusyOverlay: the one background pass of the results review that may hold
// the window's progress display at a time (a requested deep check, the
// edited-copies pass, a regroup, a group-by view built off the GUI thread).
// While a pass is registered, scans and the other passes refuse to start,
// the shared bulk bar counts as taken, and the panel foot's Stop asks the
// pass's worker to abort. The pass ends through its worker's `finished`,
// which its owner connects to _busy_hide.
//
// GUI thread only.

#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <utility>

class QProgressBar;
class QPushButton;

namespace plx_ui {

class ProgressBand;

// What the overlay drives of the window. The window implements it; tests
// fake it.
class BusyChrome {
public:
    virtual ~BusyChrome() = default;
    virtual bool _scanning() const = 0;
    // Where the registered worker is kept (the window's busy flag reads it).
    virtual QPointer<QThread>& _busy_slot() = 0;
    // The panel's progress bar, the progress band and the panel foot's Stop;
    // each null when not built.
    virtual QProgressBar* _busy_progress() = 0;
    virtual ProgressBand* _busy_band() = 0;
    virtual QPushButton* _busy_stop_button() = 0;
    // Locks the Scan button and the menu actions that must not run during a
    // scan (true), or unlocks those actions (false; the Scan button follows
    // _restate_scan_button).
    virtual void _lock_for_pass(bool locked) = 0;
    // The Scan button enabled exactly when a file type is ticked.
    virtual void _restate_scan_button() = 0;
    // The hero's headline and sub-line as shown now.
    virtual std::pair<QString, QString> _hero_texts() const = 0;
    // The result headline for the shown sets, for the view on show.
    virtual void _restate_result_hero() = 0;
    virtual void _set_status(const QString& text) = 0;
};

class BusyOverlay {
public:
    explicit BusyOverlay(BusyChrome& chrome) : c_(chrome) {}

    // Registers a pass for `total` steps (0: no measure); `worker` may be null.
    void _busy_show(int total = 0, QThread* worker = nullptr);
    void _busy_update(long long done, long long total);
    void _busy_hide();
    // The Stop button's slot: asks the registered worker to abort.
    void _busy_stop();

    QThread* worker() const { return c_._busy_slot().data(); }
    bool busy() const { return !c_._busy_slot().isNull(); }

    // How a worker of another kind than the review's own is asked to abort;
    // empty: only the known worker types are.
    std::function<bool(QThread*)> abort_other;

private:
    BusyChrome& c_;
};

// Asks a worker of one of the pipeline's background types to abort; false
// when it is of none of them.
bool abort_pass_worker(QThread* worker);

}  // namespace plx_ui
