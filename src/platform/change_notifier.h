#pragma once
// A recursive file-system change notifier: one observer watches whole folder
// trees and calls a handler per root for every change under it, on a reader
// thread of its own. A Windows form (directory change reads with subtrees)
// goes beside the Linux one, which runs over inotify.
//
//     auto observer = make_change_observer();      // null: not usable here
//     observer->schedule(root, handler, prune);   // per root; may fail alone
//     observer->start(on_armed);                  // the reader thread
//     ...; observer->stop(); observer->join(2000);
//
// Coverage is never claimed where it is lacking: a root whose own watch goes
// (removed, moved away, unmounted) or whose tree cannot be watched whole (the
// system's watch limit) marks that root's emitter dead, and a queue overflow
// reaches every handler as one `overflow` event, since changes were lost.
//
// Arming: schedule() watches a root's own folder; the reader thread watches
// the folders under it before it reads any event (a large tree takes a
// while), then calls `on_armed` once. Until then a root counts as covered
// unless it is known not to be.
//
// Threads: schedule() before start(); the handlers run on the reader thread.
// stop(), unschedule_all(), is_alive() and emitters_alive() may be called
// from any thread. After unschedule_all() or stop() returns no handler is
// called again. The reader thread is never killed: a thread that outlives
// join() keeps what it reads alive and ends on its own.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plx_platform {

struct FsEvent {
    enum class Kind { created, modified, deleted, moved, overflow };
    Kind kind = Kind::modified;
    bool is_dir = false;
    QString path;   // the subject; for a move its source
    QString dest;   // a move's destination; empty otherwise
};

using FsHandler = std::function<void(const FsEvent&)>;
// True for a folder the observer should not descend into (full path).
using FsPrune = std::function<bool(const QString& dir)>;

class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    // Watches `root` and, once started, every folder under it, then and as
    // they come. Nothing on success, else why the root cannot be watched at
    // all. A root only partly covered has its emitter dead once armed.
    virtual std::optional<QString> schedule(const QString& root, FsHandler handler, FsPrune prune = {}) = 0;
    // Starts the reader thread; false when it cannot run. `on_armed` is
    // called on the reader thread once every tree has been walked, never
    // after unschedule_all() or stop() has returned.
    virtual bool start(std::function<void()> on_armed = {}) = 0;
    // The trees have been walked (each root's emitter then tells its cover).
    virtual bool armed() const = 0;
    // Asks the reader thread to end; returns at once.
    virtual void stop() = 0;
    // Waits at most `timeout_ms` for the reader thread to end; true when it has.
    virtual bool join(int timeout_ms) = 0;
    // No handler is called after this returns.
    virtual void unschedule_all() = 0;
    virtual bool is_alive() const = 0;
    // One entry per scheduled root: its watch still covers the whole tree.
    virtual std::vector<bool> emitters_alive() const = 0;
};

// The platform's observer, or null when the facility cannot be used.
std::unique_ptr<ChangeObserver> make_change_observer();

namespace detail {
// Tests only: the most watches an observer made after this call may hold
// (0: the system's own limit).
void set_watch_cap_for_tests(int cap);
}  // namespace detail

}  // namespace plx_platform
