// The command-line road: its preparation. Parsing, the scan and the listing
// follow with their own modules.

#include "app/cli_streams.h"
#include "app/roads.h"
#include "core/data_home.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/log_identity.h"

#include <utility>

namespace plovex {

int run_cli(const QStringList&) {
    // Preparing never stops the run: a failure only leads to the note below.
    try {
        plx_const::migrate_app_data();
    } catch (...) {
    }
    std::pair<bool, bool> attached{false, false};
    try {
        attached = plx_log::setup_file_logging();
    } catch (...) {
    }
    try {
        PLX_INFO("[cli] %1", plx_log::build_identity());
    } catch (...) {
    }
    bool writable = false;
    try {
        writable = plx_const::home_is_writable();
    } catch (...) {
    }
    if ((!attached.first && !attached.second) || !writable)
        cli_err(QStringLiteral("note: Quobrix cannot write to its own data folder (%1) — no log and no cache will be "
                               "kept, so every run re-reads the whole library")
                    .arg(plx_const::HOME_DIR()));
    try {
        setup_cli_streams();
    } catch (...) {
    }

    cli_err(QStringLiteral("error: the command-line scan is not built yet"));
    return 2;
}

}  // namespace plovex
