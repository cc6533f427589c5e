// The command-line road: preparation, options, settings, then the scan.

#include "app/cli_run.h"

#include "app/cli_interrupt.h"
#include "app/cli_streams.h"
#include "app/cli_scan.h"
#include "app/cli_walk.h"
#include "app/qt_messages.h"
#include "app/quoted.h"
#include "app/roads.h"
#include "core/budgets.h"
#include "core/data_home.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/log_identity.h"
#include "platform/worker_process.h"

#include <csignal>
#include <malloc.h>
#include <utility>

namespace plovex {

namespace {

constexpr int CLI_MALLOC_ARENAS = 8;
constexpr int CLI_MMAP_THRESHOLD = 128 * 1024;   // glibc's own starting value

void refuse_as_parser(const QString& reason) {
    cli_err(format_refusal(cli_parser_spec(), reason, console_text_width()));
}

// A lone surrogate stands for a byte of an argument that was not UTF-8
// (decode_argument).
bool holds_undecodable_bytes(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) ++i;
        else if (QChar::isSurrogate(unit)) return true;
    }
    return false;
}

void prepare() {
    // Preparing never stops the run: a failure only leads to the note below.
    // The data home is checked before anything is written there.
    const plx_const::HomeCheck& home = plx_const::check_data_home();
    try {
        plx_const::migrate_app_data();
    } catch (...) {
    }
    std::pair<bool, bool> attached{false, false};
    try {
        attached = plx_log::setup_file_logging();
        plx_const::log_data_home_check();
    } catch (...) {
    }
    install_cli_message_handler();
    bool writable = false;
    try {
        writable = plx_const::home_is_writable();
    } catch (...) {
    }
    if ((!attached.first && !attached.second) || !writable)
        cli_err(QStringLiteral("note: Quobrix cannot write to its own data folder (%1) — no log and no cache will be "
                               "kept, so every run re-reads the whole library")
                    .arg(plx_const::HOME_DIR()));
    if (home.refused) cli_err(QStringLiteral("note: the data folder is not used because %1").arg(home.why));
    try {
        setup_cli_streams();
    } catch (...) {
    }
}

int run_steps(const QStringList& arguments, const CliScanStage& scan) {
    prepare();
    throw_if_interrupted();

    // A name that is not UTF-8 has no text this program could act on
    // without reaching another file or none.
    for (const QString& a : arguments) {
        if (holds_undecodable_bytes(a)) {
            refuse_as_parser(QStringLiteral("argument %1 is not valid UTF-8 text").arg(quoted(a)));
            return CLI_BAD_ARGUMENTS;
        }
    }
    const ParseOutcome parsed = parse_arguments(cli_parser_spec(), arguments);
    if (parsed.status == ParseOutcome::Status::Help) {
        cli_out(format_help(cli_parser_spec(), console_text_width()));
        return CLI_OK;
    }
    if (parsed.status == ParseOutcome::Status::Refused) {
        refuse_as_parser(parsed.reason);
        return CLI_BAD_ARGUMENTS;
    }
    CliOptions options = cli_options_from(parsed);
    if (const std::optional<CliRefusal> refusal = validate_cli_options(options)) {
        if (refusal->voice == CliRefusal::Voice::Parser) refuse_as_parser(refusal->reason);
        else cli_error(refusal->reason);
        return refusal->status;
    }
    // Only a run that scans says what it runs with: the identity asks every
    // image plugin and decoder for its formats, which the help and a refused
    // option have no use for.
    try {
        PLX_INFO("[cli] %1", plx_log::build_identity());
    } catch (...) {
    }
    throw_if_interrupted();
    plx_const::USER_MAX_FILES.store(file_limit_from(), std::memory_order_relaxed);
    throw_if_interrupted();
    return scan(options);
}

int end_interrupted() {
    // Analysis in flight is abandoned: the workers' deaths are no failure
    // of anything, since nothing waits for them any more.
    plx_platform::worker_launcher().kill_all();
    cli_err(QStringLiteral("interrupted — nothing was written"));
    const int signal = interrupting_signal();
    if (signal == SIGTERM || signal == SIGHUP) {
        PLX_INFO("[cli] interrupted by %1", signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGHUP"));
        // The shell's convention for a process a signal ended: 128 + its number.
        return 128 + signal;
    }
    PLX_INFO("[cli] interrupted by the user (Ctrl+C)");
    return CLI_INTERRUPTED;
}

}  // namespace

void cli_error(const QString& message) {
    cli_err(QStringLiteral("error: ") + message);
    PLX_ERROR("[cli] refused: %1", message);
}

int scan_not_built(const CliOptions&) {
    cli_err(QStringLiteral("error: the command-line scan is not built yet"));
    return CLI_BAD_ARGUMENTS;
}

int run_cli(const QStringList& arguments, const CliScanStage& scan) {
    install_interrupt_handler();
    // The scan's short tasks run on a few dozen threads; an allocation arena
    // for each of them keeps what they freed apart, and a large scan's peak
    // memory grows by a fifth for it (cli_exact_tree_vs_jdupes.sh: 87 MiB
    // with one arena a thread against 75 MiB with two in all), with no time
    // lost. Before any thread of this run starts.
    ::mallopt(M_ARENA_MAX, CLI_MALLOC_ARENAS);
    // Large blocks (the walk's lists, the grouping's tables) each straight
    // from the system and back to it when freed. glibc would otherwise raise
    // that bar to the largest block freed so far and carve later ones out of
    // the heap, where a block freed amid live ones stays with the process: a
    // first scan of that tree held some 7 MiB more at its peak.
    ::mallopt(M_MMAP_THRESHOLD, CLI_MMAP_THRESHOLD);
    int status = CLI_INTERRUPTED;
    try {
        status = run_steps(arguments, scan);
    } catch (const CliInterrupted&) {
        return end_interrupted();
    }
    if (interrupted()) return end_interrupted();
    return status;
}

int run_cli(const QStringList& arguments) { return run_cli(arguments, scan_for_cli); }

}  // namespace plovex
