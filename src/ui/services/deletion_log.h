#pragma once
// The deletion log: the permanent, human-readable record of every file action
// that changed the user's folders, one line per file, grouped by batch id.
// Lines are appended (owner-only file, UTF-8, text that UTF-8 cannot hold
// written as "\uXXXX"); once the file reaches its gate the oldest lines are
// trimmed away in one atomic rewrite, under a first line that counts them.
//
//   2026-03-14 09:26:53 <TAB> recycled <TAB> 20260314T092653-3 <TAB> 1234 <TAB> 2 <TAB> /photos/a.jpg
//
// GUI thread writes (removal, undo, redo, consolidation); readers read the
// whole file. A log that cannot be written never stops a removal.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace plx_ui {

inline constexpr int LOG_BYTES_PER_RECORD = 251;       // bytes assumed per line
inline constexpr qint64 LOG_TRIM_MIN_GATE = 8'192;     // smallest size at which trimming starts
inline constexpr qint64 LOG_MARK_RESERVE = 200;        // bytes kept free for the trim mark
inline constexpr QStringView LOG_TRIM_MARK = u"# ";    // the trim mark's first characters

// One record line.
struct LogRecord {
    QString time;        // local "yyyy-MM-dd HH:mm:ss"
    QString action;      // "recycled", "moved", "quarantined", "consolidate", "linked", "erased", "restored"
    QString batch;       // batch id, perhaps with ":undo" or ":redo"; may be empty
    std::int64_t size = -1;
    QString group;       // the duplicate set's number; may be empty
    QString path;
    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// "yyyyMMddTHHmmss-<n>", n counting up from 1 for the process.
QString new_log_batch();

// Appends one record and trims the log when it has grown to its gate. False
// (and a warning) when the line could not be written; the caller counts it.
bool log_deletion(const QString& path, const QString& action, const QString& batch = {}, std::int64_t size = -1,
                  const QString& group = {});
// While one is alive the log stays open between records: a line costs one
// look at the log's path (still the file that was opened, the user's own)
// and one write, not an open and the checks of the file. A log trimmed or
// replaced meanwhile is opened afresh. Held around a batch's loop; nested
// holds share the first. GUI thread.
class DeletionLogHold {
public:
    DeletionLogHold();
    ~DeletionLogHold();
    DeletionLogHold(const DeletionLogHold&) = delete;
    DeletionLogHold& operator=(const DeletionLogHold&) = delete;

private:
    bool owner_ = false;
};
// One record per path (size unknown, no set), written with one open of the
// log: a batch of thousands costs one append, not thousands.
bool log_deletions(const QStringList& paths, const QString& action, const QString& batch = {});

// The six values of a record line (also of the older five- and three-field
// forms), or nothing for blank lines, the trim mark and anything else.
std::optional<LogRecord> parse_log_line(QStringView line);

// (target, gate) in bytes for the line limit in force.
std::pair<qint64, qint64> _log_trim_budget();

// Cuts the log to its target once it has reached its gate; failures leave the
// log as it was, silently.
void _trim_deletion_log();

namespace detail {
// The local time the log writes; a test's clock while one is held.
QDateTime log_now();
class ScopedLogClock {
public:
    explicit ScopedLogClock(std::function<QDateTime()> clock);
    ~ScopedLogClock();
    ScopedLogClock(const ScopedLogClock&) = delete;
    ScopedLogClock& operator=(const ScopedLogClock&) = delete;

private:
    std::function<QDateTime()> previous_;
};
}  // namespace detail

}  // namespace plx_ui
