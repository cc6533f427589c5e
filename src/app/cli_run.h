#pragma once
// The command-line run: its preparation, the options and their checks, the
// file limit of the settings, then the scan; and the way it ends on Ctrl+C.
//
//     int status = plovex::run_cli(arguments);   // the entry's call
//
// run_cli prints everything it has to say itself: the listing alone on
// standard output, every other message on standard error.

#include "app/cli_options.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace plovex {

// The scan of validated options; answers the exit status. It polls the
// interrupt flag (cli_interrupt.h) and may throw CliInterrupted.
using CliScanStage = std::function<int(const CliOptions& options)>;

// The stage until the scan is built: says so on standard error, status 2.
int scan_not_built(const CliOptions& options);

// run_cli (roads.h) with another scan stage.
int run_cli(const QStringList& arguments, const CliScanStage& scan);

// A refusal: "error: <message>" on standard error, and the log line
// "[cli] refused: <message>" at error level.
void cli_error(const QString& message);

}  // namespace plovex
