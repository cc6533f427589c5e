#pragma once
// The three roads a run of the program can take, chosen at the top of main.

#include <QStringList>

namespace plovex {

// True when the environment holds the pool's worker marker. The pool marks
// its workers through the environment, never through an argument, so no
// command line can turn a normal run into a worker; run_pool_worker checks
// the marker and refuses one the pool did not set.
bool is_pool_worker();

// Whether one program argument selects the command-line road: "-h",
// "--help", or any other "--word" that is not one of Qt's own long options
// (the text after the first "=" is not looked at).
bool is_cli_option(const QString& argument);
// Whether any argument (after the program's own path) selects it.
bool wants_cli(const QStringList& arguments);

// Each road that makes a Qt application object calls
// plx_const::pin_numeric_locale() right after it: the object takes the
// locale from the environment again.

// Serves the pool on the protocol stream until the pool closes it: 0 then;
// 2 with a message on stderr when the marker or the stream is not the
// pool's; 1 when the stream breaks.
int run_pool_worker();
int run_cli(const QStringList& arguments);
int run_window(int& argc, char** argv);

}  // namespace plovex
