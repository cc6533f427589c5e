#pragma once
// The process-wide crash hooks of the entry: a failure that escapes main's
// steps, or reaches std::terminate on any thread, is logged at critical
// level with its description, written as an emergency record to the debug
// log while no log file is attached, printed on standard error, and the
// process then ends with status 1 once the log files have what was queued.
// Never an abort: no core dump, and the log is complete.
//
// Threads the program starts run their bodies in plx_log::guard_thread
// (core/crash_report.h), so that their failures end only that thread.

#include <functional>

namespace plovex {

inline constexpr int UNHANDLED_FAILURE_STATUS = 1;

// Installs the std::terminate handler and remembers the calling thread as
// the main thread. Called first in main, in every process of the program.
void install_crash_hooks();

// Runs main's steps and answers their status; a failure that escapes them
// ends the process as above.
int run_guarded_entry(const std::function<int()>& steps);

// In a catch block (or std::terminate's handler): reports the failure being
// handled and ends the process with UNHANDLED_FAILURE_STATUS. When another
// thread is already ending the process this way, waits for it to do so.
[[noreturn]] void end_with_unhandled_failure() noexcept;

}  // namespace plovex
