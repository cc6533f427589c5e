#pragma once
// The top of main, shared by every road.

namespace plovex {

// What every process of the program needs before its road is chosen, pool
// workers included: the text locale, the libraries' process settings, and
// the explicit registrations (capability checks, media-signature kinds, the
// store's answer for the build identity).
void prepare_process();

// main's steps after the hooks: a pool worker is served and nothing else
// runs; otherwise the program's files left in the old location move into
// the data home (failures ignored), the log files are attached, and the
// arguments choose the command line or the window. Answers the status the
// process ends with.
int run_entry(int& argc, char** argv);

}  // namespace plovex
