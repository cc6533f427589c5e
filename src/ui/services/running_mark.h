#pragma once
// The running mark: a small file in the data home (RUNNING_MARK_PATH) that
// exists while the window runs. A clean shut-down deletes it; a start that
// finds it naming a process that is gone knows the last run did not end
// cleanly and offers the last saved scan back.
//
// The file holds two lines, each with the system's line end: this process's
// id, and the local start time "%Y-%m-%d %H:%M". Only the first is read back.
// GUI thread; no operation throws.

#include <QString>

namespace plx_ui {

// True when a process with this id runs and this process may signal it. An
// id of 0 or less, a process of another user and any other failure all
// count as not alive, so a mark is never taken for another user's program.
bool _pid_alive(long long pid);

// True when the mark file exists (false when that cannot be checked).
bool _session_mark_exists();
// True when a mark of a run that did not end cleanly is there: the mark's
// process is not alive, or the mark cannot be read or holds no number.
bool _session_mark_present();
// Writes this process's mark; a failure is logged at debug level and the run
// goes on without one.
void _mark_session_open();
// Deletes the mark; a missing file is fine.
void _clear_session_mark();

namespace detail {
// _pid_alive over a probe that answers like kill(pid, 0): 0, or the error number.
bool pid_alive_by(long long pid, int (*probe)(long long pid));
}  // namespace detail

}  // namespace plx_ui
