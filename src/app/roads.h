#pragma once
// The three roads a run of the program can take, chosen at the top of main.

#include <QByteArrayView>
#include <QString>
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

// One argument of the process as text: UTF-8, each byte that is not part
// of valid UTF-8 kept as the lone surrogate U+DC80..U+DCFF, so that such
// an argument can be recognised and refused rather than read as another
// name.
QString decode_argument(QByteArrayView bytes);

// Each road that makes a Qt application object calls
// plx_const::pin_numeric_locale() right after it: the object takes the
// locale from the environment again.

// Serves the pool (pipeline/pool_serve.h: tasks on standard input, replies
// on a private copy of standard output) until the pool closes the stream:
// 0 then; 2 with a message on stderr when the marker is not the pool's; 1
// when the stream breaks or a frame is malformed.
int run_pool_worker();
// The command line (cli_run.h): moves old files into the data home again
// (nothing is left to move after the entry's own call), attaches the logs
// and logs the "[cli] " identity line, notes on standard error when the
// data folder cannot be written, sets the two streams up, parses and checks
// the options, reads the file limit of the settings and scans. Answers the
// exit status; Ctrl+C makes it CLI_INTERRUPTED, SIGTERM and SIGHUP 128 + their
// number (143, 129), after the same clean-up.
int run_cli(const QStringList& arguments);
// The window road (window_road.cpp): one running copy per user, a second
// launch's folders handed to the first, the background clean-ups, the saved
// theme, the splash while the main window is built, the fade-in and the
// event loop. Answers the exit status: 0, 3 when the lock cannot be taken
// for another reason than a live holder, 1 without a display; a window that
// cannot be built ends the process through the entry's hook (status 1).
int run_window(int& argc, char** argv);

}  // namespace plovex
