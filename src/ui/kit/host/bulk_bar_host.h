#pragma once
// The window's bulk bar as its users see it: one bulk operation at a time
// borrows the panel foot's progress bar, the band under the action row and,
// when it can be stopped, the foot's Stop button. The shell implements it
// (MainWindow, over its BulkBar); tests fake it. GUI thread.
//
// Calling order: begin; then steps, polling _bulk_bar_cancelled between
// items; then end (or release). When begin answers false the operation goes
// on without the bar: its steps are ignored and it does not poll Stop.

namespace plx_ui {

class BulkBarHost {
public:
    virtual ~BulkBarHost() = default;

    // A scan, a background pass or an operation holding Stop has the bar.
    virtual bool _bar_is_taken(bool allow_own_borrow = false) const = 0;
    // Takes the bar for `total` steps (0 counts as 1); `cancellable` lends
    // the Stop button, `danger` draws the band in the removal colour.
    virtual bool _bulk_bar_begin(int total, bool cancellable, bool danger) = 0;
    // `done` steps are finished: the index of the item being started.
    virtual void _bulk_bar_step(int done) = 0;
    // What the lent Stop does (also the window's close during a removal).
    virtual void _bulk_bar_cancel() = 0;
    // Stop was pressed since the last successful begin.
    virtual bool _bulk_bar_cancelled() const = 0;
    // Gives the bar back, leaving `key`'s text with {n} = n in the status
    // line ("bulk_deleted", "bulk_moved", "bulk_restored"); n = 0 clears it.
    virtual void _bulk_bar_end(const char* key, int n) = 0;
    // Gives the bar back without a line; safe without a begin.
    virtual void _bulk_bar_release() = 0;
};

}  // namespace plx_ui
