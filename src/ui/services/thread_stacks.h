#pragma once
// The call stacks of every thread of this process at one moment, for the
// hang watchdog's log. Linux: each thread listed in /proc/self/task is sent
// a signal whose handler writes its own stack into a slot made in advance
// (no allocation in the handler); the caller waits a bounded time for each.
// A thread that does not answer in time (it blocks the signal, or the budget
// is spent) is listed without a stack. No thread is stopped: a thread runs
// the handler between two of its instructions and goes on.

#include <QString>

#include <chrono>
#include <vector>

namespace plx_ui {

struct ThreadStack {
    long long id = 0;   // the system's thread id
    QString name;       // the name the program gave the thread, else the id
    bool sampled = false;
    QString stack;      // frame lines, or why there are none
};

// Every thread of the process, in the order the system lists them. Waits at
// most `per_thread` for one thread and `total` for all; safe to call from any
// thread (calls are taken one at a time).
std::vector<ThreadStack> sample_thread_stacks(std::chrono::milliseconds per_thread = std::chrono::milliseconds(100),
                                              std::chrono::milliseconds total = std::chrono::milliseconds(2000));

}  // namespace plx_ui
