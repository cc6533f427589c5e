#pragma once
// The three roads a run of the program can take, chosen at the top of main.

#include <QStringList>

namespace plovex {

// True when this process was started by the program's own process pool as a
// worker. The pool marks its workers through the environment, never through
// an argument, so no command line can turn a normal run into a worker.
bool is_pool_worker();
inline constexpr char POOL_WORKER_MARKER[] = "PLX_POOL_WORKER";

// Whether one program argument selects the command-line road: "-h",
// "--help", or any other "--word" that is not one of Qt's own long options
// (the text after the first "=" is not looked at).
bool is_cli_option(const QString& argument);
// Whether any argument (after the program's own path) selects it.
bool wants_cli(const QStringList& arguments);

// Each road that makes a Qt application object calls
// plx_const::pin_numeric_locale() right after it: the object takes the
// locale from the environment again.
int run_pool_worker();
int run_cli(const QStringList& arguments);
int run_window(int& argc, char** argv);

}  // namespace plovex
