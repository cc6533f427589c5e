#pragma once
// The command-line report: one row per member of every set, as CSV or JSON
// by the target's extension, published atomically and only over nothing, an
// empty file or an earlier report (report_guard.h).
//
// Rows are made and written a few thousand at a time, formatted on several
// threads when there are many: memory stays flat however many rows the
// result holds (bench/report_bench.cpp).

#include "core/csv_text.h"
#include "core/models.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plovex {

inline constexpr int CLI_JSON_SCHEMA = 1;

// How much of the scan could be read; travels with the rows.
struct ReportScope {
    std::int64_t unread_files = 0;
    std::vector<std::pair<QString, std::int64_t>> unread_reasons;   // reason → count, in the order given
    std::int64_t unreadable_folders = 0;
    std::int64_t cloud_skipped = 0;   // cloud-only files left out: not an incomplete scan
    std::int64_t analyze_failed = 0;
    // Worked out here, never taken from a caller.
    bool scan_complete() const { return unread_files == 0 && unreadable_folders == 0 && analyze_failed == 0; }
};

// One row; its texts are views into the set's records and label, valid
// while the sets are.
struct ReportRow {
    std::int64_t group = 0;   // from 1
    QStringView path;
    std::int64_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool keeper = false;
    bool removable = false;
    QStringView label;
    bool scan_complete = true;
    double mtime = 0.0;
};

// The member a removable set keeps: the most pixels (a missing dimension
// counts 0), then the larger file, then the first in set order. The
// command-line listing keeps the same one. Requires a non-empty set.
std::size_t cli_keeper_index(const plx_models::PhotoSet& set);

// Calls `take` with each row in order. A row of a labelled set is its
// keeper and not removable; in a removable set every row whose path names
// the keeper's path (absolute, case-folded as the system compares paths) is
// the keeper's. The row passed is reused between calls.
void for_each_report_row(const plx_models::ScanResult& sets, bool scan_complete,
                         const std::function<void(const ReportRow&)>& take);

enum class ReportForm { Csv, Json };
struct ReportFormChoice {
    ReportForm form = ReportForm::Csv;
    QString warning;   // the whole "warning: …" line when the extension is neither .csv nor .json
};
// ".json" (any case) gives JSON, ".csv" CSV, anything else CSV with a warning.
ReportFormChoice report_form_for(const QString& path);

// The spreadsheet formula guard, shared with the window's reports.
using plx_const::csv_needs_guard;
using plx_const::csv_safe;

struct ReportOutcome {
    enum class Status {
        Written,
        Refused,       // the guard refused the target (reason: its text)
        Failed,        // writing or publishing failed (reason: the system's words)
        Interrupted,   // the interrupt flag was raised; nothing was published
    };
    Status status = Status::Written;
    QString reason;
    explicit operator bool() const { return status == Status::Written; }
};

struct ReportOptions {
    // Where the extension warning goes; standard error when empty.
    std::function<void(const QString&)> warn;
    // Polled between pieces of a few thousand rows; when raised, the write
    // stops and nothing is published.
    const std::atomic_bool* interrupted = nullptr;
};

// Writes the report of `sets` to `path`. On any outcome but Written the
// target is as it was and no ".part" of this call is left.
ReportOutcome write_cli_report(const QString& path, const plx_models::ScanResult& sets,
                               const std::optional<ReportScope>& scope, const ReportOptions& options = {});

}  // namespace plovex
