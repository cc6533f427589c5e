#pragma once
// Ctrl+C on the command-line road. The handler only raises a flag; the
// work polls it (between files of the walk, results of the analysis, steps
// of grouping, pieces of the report) and gives up, and the run then ends
// with CLI_INTERRUPTED, writing nothing more. A second Ctrl+C, for a run
// stuck where nothing polls, ends the process at once the system's way.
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

struct CliInterrupted {};
// Throws CliInterrupted once the flag is raised.
void throw_if_interrupted();

}  // namespace plovex
