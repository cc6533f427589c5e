#pragma once
// The two rotating log files of the data home and the handler that writes them.
//
//   application log  info and above   "2026-03-01 14:05:09,123  INFO  message"
//                    524,288 bytes, 2 backups
//   debug log        everything       "2026-03-01 14:05:09.123  INFO      [func:21]  message"
//                    2,097,152 bytes, 3 backups
//
// Lines are UTF-8; text that UTF-8 cannot encode (lone surrogates from
// undecodable file names) is written as "\uXXXX". Backups are the log's name
// with ".1" (newest), ".2", … appended. A rollover that fails (another
// process holds the file) keeps writing into the same file and tries again
// only after ROLLOVER_BACKOFF.
//
// The handlers are asynchronous: publish() formats the line on the logging
// thread and queues it; the writer thread (log_writer.h) writes and rolls
// over, one file at a time under the file's lock, so lines never interleave
// and each file keeps the order in which lines were queued. plx_log::flush()
// waits for the queue; close() flushes before it closes the file.

#include "core/log.h"
#include "core/log_writer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

namespace plx_log {

inline constexpr qint64 APP_LOG_MAX_BYTES = 524288;
inline constexpr int APP_LOG_BACKUPS = 2;
inline constexpr qint64 DEBUG_LOG_MAX_BYTES = 2097152;
inline constexpr int DEBUG_LOG_BACKUPS = 3;
inline constexpr std::chrono::milliseconds ROLLOVER_BACKOFF{30000};

enum class LineFormat {
    App,     // "2026-03-01 14:05:09,123  INFO  message"
    Debug,   // "2026-03-01 14:05:09.123  INFO      [function:21]  message": level padded to 8
};

// One record as a line of its file, with its line end and, for a record
// logged with an exception, the exception's lines after it.
QByteArray format_line(const Record& record, LineFormat format);
// UTF-8, with every lone surrogate written as "\u" and four hex digits.
QByteArray encode_escaped(const QString& text);
// The same for `n` UTF-16 units into `out`, which has room for 6 bytes a
// unit; answers the bytes written. The reports share it.
std::size_t encode_escaped_into(char* out, const char16_t* units, qsizetype n);

// What a rollover asks of the file system; tests inject failures.
class RolloverFileSystem {
public:
    virtual ~RolloverFileSystem() = default;
    virtual bool exists(const QString& path);
    virtual bool remove(const QString& path);
    virtual bool rename(const QString& from, const QString& to);   // replaces `to`
};

struct RotatingFileOptions {
    QString path;
    Level level = Level::Debug;
    LineFormat format = LineFormat::Debug;
    qint64 max_bytes = 0;   // 0: never roll over
    int backup_count = 0;
    // Owner-only permissions for the file; failures are ignored.
    std::function<void(const QString&)> make_private;
    std::shared_ptr<RolloverFileSystem> file_system;                 // null: the real one
    std::function<std::chrono::steady_clock::time_point()> clock;   // null: steady_clock
};

// The size-rotating file handler with the rollover back-off.
class RotatingFileHandler final : public Handler, private detail::LogSink {
public:
    // Opens the file for appending (created owner-only); nullptr when it
    // cannot be opened.
    static std::shared_ptr<RotatingFileHandler> open(RotatingFileOptions options);
    ~RotatingFileHandler() override;   // closes

    Level level() const override { return options_.level; }
    // Formats the record here and queues its line.
    void publish(const Record& record) override;
    // Writes what is queued, then closes the file; later records are dropped.
    void close() override;

    // The absolute path of the file, as the handler is known by.
    const QString& path() const { return path_; }
    // No rollover is tried before this time (set by a failed rollover).
    std::chrono::steady_clock::time_point no_rollover_until() const;

private:
    explicit RotatingFileHandler(RotatingFileOptions options);
    bool write_pieces(std::span<const detail::Piece> pieces,
                      const std::chrono::steady_clock::time_point* deadline) override;
    bool open_stream(bool truncate);
    void close_stream();
    bool should_rollover(qint64 line_bytes);
    void do_rollover();
    std::chrono::steady_clock::time_point now() const;

    RotatingFileOptions options_;
    QString path_;
    std::atomic_bool closed_{false};
    mutable std::mutex lock_;
    int fd_ = -1;
    qint64 size_ = 0;
    std::chrono::steady_clock::time_point no_rollover_until_{};
};

// Attaches one rotating file to the logger; true when a handler
// for that absolute path is attached afterwards (also when it already was).
bool attach_log_file(Logger& logger, RotatingFileOptions options);
// Removes and closes every rotating file handler whose path is not in `keep`.
void drop_stale_log_files(Logger& logger, const QStringList& keep);

// Attaches the application log and the debug log of the data home
// (APP_LOG_PATH, DEBUG_LOG_PATH) and answers which of the two are attached.
// Calling it again attaches nothing twice; a handler for another path (an
// earlier data home) is dropped. Only the main process calls it.
std::pair<bool, bool> setup_file_logging();
// The same at the given paths; `make_private` gives a file owner-only
// permissions (the careful file operations' helper when empty).
std::pair<bool, bool> setup_file_logging(const QString& app_log_path, const QString& debug_log_path,
                                         const std::function<void(const QString&)>& make_private = {});

// True while a log file is attached to LOG (the emergency writer of the
// entry appends to the debug log itself otherwise).
bool file_logging_attached();
// True while the log file at `path` is attached to LOG.
bool log_file_attached(const QString& path);

}  // namespace plx_log
