#pragma once
// Ctrl+C on the command-line road, and SIGTERM and SIGHUP, which end a run
// the same way (a service manager stopping it, a terminal closed under it).
// The handler only raises a flag; the work polls it (between files of the
// walk, results of the analysis, steps of grouping, pieces of the report)
// and gives up, and the run then ends writing nothing more, with its clean-up
// done (the hash cache keeps what the run analysed). A second signal of the
// same kind, for a run stuck where nothing polls, ends the process at once
// the system's way.
//
// Deep inside the work, throw_if_interrupted() unwinds to run_cli, which
// catches CliInterrupted; anything that returns early instead leaves the
// flag raised, and run_cli looks at it when the work returns.

#include <atomic>

namespace plovex {

// Installs the handler; from then on Ctrl+C raises the flag. Idempotent.
void install_interrupt_handler();

// Raised by Ctrl+C; readable from any thread. Hand it to work that polls.
const std::atomic_bool& interrupt_flag();
inline bool interrupted() { return interrupt_flag().load(std::memory_order_relaxed); }

// The signal that raised the flag (SIGINT, SIGTERM or SIGHUP); 0 before any.
int interrupting_signal();

struct CliInterrupted {};
// Throws CliInterrupted once the flag is raised.
void throw_if_interrupted();

}  // namespace plovex
