#pragma once
// The deletion log read back as batch records: one record per group of lines
// sharing a batch token and an action, newest group first. The history
// window lists them; the crash-recovery offer reads the newest few.
//
// The reader keeps only the last `limit` lines, widened backwards so that the
// group at the border is never cut, and says how much it left out (the cut
// pair, also kept for the history window's note). GUI thread.

#include "ui/services/ui_numbers.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_ui {

inline constexpr int LOG_READ_LIMIT = 4000;          // lines read by default
// Most bytes read from the end of the log: far above the size it is trimmed
// at, so only a log grown by something else is cut.
inline constexpr qint64 LOG_READ_MAX_BYTES = 64LL << 20;
inline constexpr int LOG_PATHS_PER_BATCH = 200;      // paths a record keeps
// LOG_SETS_PER_BATCH_CAP (ui_numbers.h): distinct set ids a record counts.
inline constexpr QStringView LOG_PATHS_MORE = u"…";  // follows the kept paths when there were more

struct DeletionBatchRecord {
    QString when;                      // the newest line's time text
    QString action;                    // the lines' action word
    QString batch;                     // the lines' token; may be empty
    std::int64_t files = 0;            // lines in the group
    std::optional<std::int64_t> freed; // none when every size was unknown
    QStringList paths;                 // the first paths, then LOG_PATHS_MORE when there were more
    int sets = 0;                      // distinct non-empty set ids, up to the cap
    bool sets_capped = false;
    bool _undone = false;              // put back by an undo that no later redo overtook
    bool _bin_emptied = false;         // set by the history window
    // A scan row of the history window (never made by the reader).
    bool _scan_walked = false;
    QString _scan_label;
};

// (lines left out at the start, lines the log had).
struct HistoryCut {
    std::int64_t left_out = 0;
    std::int64_t lines = 0;
    friend bool operator==(const HistoryCut&, const HistoryCut&) = default;
};

struct DeletionBatches {
    enum class Status { ok, missing, unreadable };
    Status status = Status::ok;
    QString error;                             // the reason when unreadable
    std::vector<DeletionBatchRecord> records;  // newest first
    HistoryCut cut;
    bool ok() const { return status == Status::ok; }
};

// Reads the deletion log at `path` (empty: the data home's), at most its last
// LOG_READ_MAX_BYTES. A missing log and a log that cannot be read (a named
// pipe, a folder or a device there included, refused without blocking)
// answer their status and no records.
DeletionBatches read_deletion_batches(const QString& path = {}, int limit = LOG_READ_LIMIT);

// The cut of the last read; (0, 0) until one succeeded.
HistoryCut _HISTORY_CUT();

}  // namespace plx_ui
