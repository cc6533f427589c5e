#pragma once
// The background probe threads still running, owned here from their start
// until they finish: a thread object is never destroyed while its thread
// runs, even when the window that started it gave up waiting (a probe
// blocked on a dead network drive at shut-down). A finished thread leaves
// the set and is deleted on the GUI thread's next turn.
//
// GUI thread only.

#include <QSet>

class QThread;

namespace plx_ui {

class LiveProbes {
public:
    // Takes a parentless, not yet started thread; it stays owned until its
    // `finished`. A null thread or one held already is ignored.
    void adopt(QThread* thread);
    bool holds(const QThread* thread) const { return threads_.contains(const_cast<QThread*>(thread)); }
    int count() const { return int(threads_.size()); }

private:
    QSet<QThread*> threads_;
};

// The process's set (_LIVE_PROBES).
LiveProbes& live_probes();

}  // namespace plx_ui
