#pragma once
// The options of the command line: the table the parser reads, the record a
// run works from, and the checks made after parsing, in the order the run
// makes them (the date, the skip patterns, the folder rules, the match
// strength, the report target).
//
// Callers: the command-line run, on its one thread.

#include "app/cli_parser.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plovex {

// Exit statuses of the command line.
enum CliStatus : int {
    CLI_OK = 0,
    CLI_BAD_ARGUMENTS = 2,
    CLI_REPORT_FAILED = 3,
    CLI_NOTHING_READ = 5,
    CLI_INCOMPLETE = 6,
    CLI_INTERRUPTED = 130,
};

inline constexpr int MIN_SIMILARITY = 70;
inline constexpr int MAX_SIMILARITY = 100;
inline constexpr int DEFAULT_SIMILARITY = 90;
// The file limit of the settings is clamped into 0..this.
inline constexpr long long FILE_LIMIT_CAP = 100'000'000;

// The parser's table: program name, description, options in help order,
// and the epilog with the exit statuses.
const ParserSpec& cli_parser_spec();

struct CliOptions {
    QStringList scan;                 // in the order given, every occurrence joined
    std::optional<QString> report;    // as the user wrote it
    int similarity = DEFAULT_SIMILARITY;   // 70..100 once validated
    bool exact_only = false;
    bool archives = false;
    bool include_videos = false;
    bool audio = false;
    bool documents = false;
    bool all_files = false;
    bool no_subfolders = false;
    bool follow_links = false;
    bool include_cloud = false;
    std::int64_t min_size = 0;
    std::int64_t max_size = 0;        // 0: no maximum
    std::int64_t min_pixels = 0;      // only a value above 0 acts
    QString changed_since;            // as given; empty: no limit
    // Local midnight at the start of that day, in seconds since the epoch
    // (before 1970 it is negative); nothing without a date.
    std::optional<double> changed_after;
    QStringList skip_glob;            // normalised, empty ones dropped
    QStringList skip_glob_in;         // the rows as given
    // Root key of a folder → its normalised patterns, folders in the order
    // first named.
    std::vector<std::pair<QString, QStringList>> folder_globs;
};

// The record of a parse the parser accepted (no check made yet).
CliOptions cli_options_from(const ParseOutcome& parsed);

// A refusal of the checks after parsing.
struct CliRefusal {
    enum class Voice {
        Parser,   // the parser's two lines (usage, "plovex: error: …"), not logged
        Error,    // one "error: …" line, logged as a refusal
    };
    Voice voice = Voice::Error;
    int status = CLI_BAD_ARGUMENTS;
    QString reason;
};

// The checks after parsing, in order; fills changed_after, normalises
// skip_glob, fills folder_globs and clamps the similarity. The first
// failure is returned.
std::optional<CliRefusal> validate_cli_options(CliOptions& options);

// "YYYY-MM-DD" (one or two digits for month and day) as the time stamp of
// local midnight at the start of that day. Nothing for a text that is no
// such date, or a day the system cannot place on its clock.
std::optional<double> local_midnight(QStringView date);

// A skip pattern as the walk matches it: trimmed, "/" made the system's
// separator, NFC, "[" made literal. Empty when nothing is left.
QString normalize_glob(QStringView pattern);

// The key that identifies a folder among the scan roots and folder rules:
// absolute, every link resolved (as far as the path exists), compared as
// the system compares paths.
QString root_key(const QString& folder);

// The file limit of the settings dictionary: its "perf_max_files" as a
// whole number (fractions cut) clamped to 0..FILE_LIMIT_CAP; 0 (no limit)
// for anything that is not a number.
long long file_limit_from(const QString& settings_path = {});

}  // namespace plovex
