#pragma once
// What the command line's walk tells once it is over: the scanning line,
// the notes on what it left out or could not read, and the check of the
// optional libraries the found files need.

#include "app/cli_walk.h"

namespace plovex {

// The scanning line, the no-files note and each counted note, in order.
void tell_walk_notes(const CliOptions& options, const CliWalk& walk);

// Loads the libraries the seen extensions need (audio ones only with
// --audio, document ones only with --documents) and warns of each that
// fails; then the "[cli] walk done" log line. A failure of the check itself
// counts as no finding.
void check_walk_capabilities(const CliOptions& options, const CliWalk& walk);

// The capability flags the seen extensions call for, in name order.
QStringList walk_capability_flags(const CliOptions& options, const QSet<QString>& seen_exts);

}  // namespace plovex
