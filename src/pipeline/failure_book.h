#pragma once
// The book of files and folders a scan could not read: a reason per path,
// counted without limit and kept as rows up to FAIL_LIST_MAX. Unreadable
// files never stop a scan; the window shows unread_summary() and the rows.
//
// Reasons: "locked", "broken" and "gone" for files (FILE_FAIL_REASONS, the
// order the unread summary uses), then "changed during the scan"; "folder"
// for a folder of the walk or an archive root that could not be read.
//
// Threads: written by the scan's own thread; the window reads it only after
// the scan has signalled, never while it is written.

#include "platform/os_error.h"

#include <QString>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace plx_workers {

inline constexpr int FAIL_LIST_MAX = 500;

struct ErrnoReason {
    int code;
    std::string_view reason;
};
// The reason of an operating-system error by its number; any other number,
// or none, gives "broken". The command line counts by the same table.
inline constexpr std::array<ErrnoReason, 5> FAIL_BY_ERRNO = {{
    {EACCES, "locked"},
    {EPERM, "locked"},
    {ENOENT, "gone"},
    {ENODEV, "gone"},
    {ENXIO, "gone"},
}};
inline constexpr std::array<std::string_view, 3> FILE_FAIL_REASONS = {"locked", "broken", "gone"};
// A file that changed while it was analysed, twice (the analysis says so).
inline constexpr std::string_view CHANGED_FAIL_REASON = "changed during the scan";
inline constexpr std::string_view FOLDER_FAIL_REASON = "folder";

// FAIL_BY_ERRNO applied to an error.
QString fail_reason(const plx_platform::OsError& error);

struct UnreadSummary {
    std::int64_t total = 0;                                // files, "folder" left out
    std::vector<std::pair<QString, std::int64_t>> pairs;   // FILE_FAIL_REASONS order, then a change; counts above 0
};

class FailureBook {
public:
    // One more of `reason`; the row is kept while fewer than FAIL_LIST_MAX are.
    void _note_failure(const QString& path, const QString& reason);
    void _note_os_failure(const QString& path, const plx_platform::OsError& error);
    // Adds to a reason's count without a row (failures known only by number).
    void add_count(const QString& reason, std::int64_t n);

    const std::vector<std::pair<QString, QString>>& read_failures() const { return rows_; }
    // Reason → count, in the order the reasons were first noted.
    const std::vector<std::pair<QString, std::int64_t>>& failure_counts() const { return counts_; }
    std::int64_t count(const QString& reason) const;
    // Every failure noted so far, "folder" included.
    std::int64_t noted_total() const { return total_; }
    UnreadSummary unread_summary() const;

private:
    std::vector<std::pair<QString, QString>> rows_;
    std::vector<std::pair<QString, std::int64_t>> counts_;
    std::int64_t total_ = 0;
};

}  // namespace plx_workers
