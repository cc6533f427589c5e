#pragma once
// Lowers the calling thread's scheduling priority, so that background work
// (regrouping, analysis) leaves the processor to the window first.

namespace plx_platform {

// Below normal for the calling thread only. Qt's QThread::LowPriority does
// nothing under Linux's default scheduler, so this raises the thread's own
// nice value instead (Linux schedules threads one by one). False when the
// system refused; the thread then runs at its old priority.
bool lower_current_thread_priority();

}  // namespace plx_platform
