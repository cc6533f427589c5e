#pragma once
// What clearing cached data asks of the main window: whether its scan worker
// runs or a background worker (regroup, related view, deep analysis) is
// busy, since those write the stores being cleared; and closing the store
// connections the window itself keeps open, so that nothing of this process
// holds a store file while it is deleted or emptied.

namespace plx_ui {

class BusyHost {
public:
    virtual ~BusyHost() = default;
    // The window's scan worker exists and runs (one already gone does not).
    virtual bool _scan_worker_running() const = 0;
    // A background worker of the window is busy.
    virtual bool _busy_worker_set() const = 0;
    // Closes every store connection the window keeps open; each is opened
    // again when next needed.
    virtual void _close_own_stores() = 0;
    // A removal, its loop or its drain runs: guarded shortcuts and whatever
    // touches files wait.
    virtual bool _removal_in_progress() const = 0;
    // A scan's result is being taken in (recorded and shown).
    virtual bool _result_being_taken_in() const = 0;
    // A report is being written: no removal may start meanwhile.
    virtual bool _exporting() const = 0;
};

// For hosts without a main window (tests and tools): never busy, and no
// store of its own to close. The main window replaces it.
class IdleBusyHost final : public BusyHost {
public:
    bool _scan_worker_running() const override { return false; }
    bool _busy_worker_set() const override { return false; }
    void _close_own_stores() override {}
    bool _removal_in_progress() const override { return false; }
    bool _result_being_taken_in() const override { return false; }
    bool _exporting() const override { return false; }
};

}  // namespace plx_ui
