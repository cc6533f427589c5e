#include "ui/services/live_probes.h"

#include <QThread>

namespace plx_ui {

void LiveProbes::adopt(QThread* thread) {
    if (!thread || threads_.contains(thread)) return;
    threads_.insert(thread);
    // Delivered on the GUI thread, where the object lives: the set is only
    // touched there.
    QObject::connect(thread, &QThread::finished, thread, [this, thread] {
        threads_.remove(thread);
        thread->deleteLater();
    });
}

LiveProbes& live_probes() {
    // Never destroyed: a probe abandoned at shut-down is left to the process end.
    static auto* probes = new LiveProbes;
    return *probes;
}

}  // namespace plx_ui
