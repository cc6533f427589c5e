#pragma once
// LOG: the program's one logger ("plx").
//
// Every module logs through the PLX_DEBUG … PLX_CRITICAL macros; messages
// start with a bracketed area tag ("[scan] …") and take %1-style arguments
// that are formatted only when some handler wants the level:
//     PLX_WARNING("[home] cannot create %1: %2", path, reason);
// Until handlers are attached (the log files, at start-up) records go
// nowhere. A level that no handler wants costs one relaxed atomic load: the
// arguments are not even converted to text.
//
// Threads: any thread may log. The handler list is copied on change, so a
// record reads it without a lock; handlers are added and removed at start-up.
// The log files are written by one writer thread (log_file.h): the logging
// thread only formats its line and queues it. Nothing queued is lost: a
// critical record returns only once it and everything before it reached the
// files, flush() does the same on request (call it before ending the process
// with _exit), the queue is drained at normal exit, and the emergency writer
// calls flush_for_emergency().
//
// Inside a catch block, PLX_EXCEPTION (error level) or PLX_LOG_EXC (any
// level) log the message followed by the exception being handled: its type,
// its text, what it was nested on, and the stack of the handler.
//
// The logger and everything a record reaches are never destroyed, so a
// thread that logs while the process ends (after main returned) is safe.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace plx_log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };
const char* level_name(Level level);   // "DEBUG", "INFO", …

struct Record {
    Level level;
    std::chrono::system_clock::time_point time;
    const char* function;   // the logging function's own name
    int line;
    QString message;        // formatted
    QString exception;      // description and trace of an exception; empty for none
};

class Handler {
public:
    virtual ~Handler() = default;
    virtual Level level() const = 0;
    // Called on the logging thread for every record at or above level(); must
    // not throw. (Not "emit": Qt defines that word.)
    virtual void publish(const Record& record) = 0;
    // Called once when the handler is removed from a logger: release what it
    // holds (a file). Records that race with the removal may still arrive.
    virtual void close() {}
};

class Logger {
public:
    bool is_enabled(Level level) const;
    void write(Level level, const char* function, int line, QString message, QString exception = {});
    void add_handler(std::shared_ptr<Handler> handler);
    // Closes the handler. It stays alive (a record on another thread may be
    // handing it a line at this moment) but gets no new records.
    void remove_handler(const std::shared_ptr<Handler>& handler);
    std::vector<std::shared_ptr<Handler>> handlers() const;

private:
    using HandlerList = std::vector<std::shared_ptr<Handler>>;
    void publish_list(HandlerList list);   // under change_lock_

    std::atomic<const HandlerList*> current_{nullptr};
    mutable std::mutex change_lock_;
    // Every list ever published. None is freed: a record may still be walking
    // an old one, and the list changes only a few times per process.
    std::vector<std::unique_ptr<const HandlerList>> lists_;
    std::atomic<int> min_level_{1000};   // nothing enabled without handlers
};

Logger& LOG();

// Waits until every record queued for the log files before the call has been
// written (handed to the system, not synced to the disk). Returns at once on
// the writer thread itself.
void flush();
// flush() for the emergency writer: waits at most `max_wait`; when the writer
// has not finished by then (or this is the writer thread), writes what is
// still queued itself. True when nothing queued was left unwritten.
bool flush_for_emergency(std::chrono::milliseconds max_wait = std::chrono::seconds(2));

namespace detail {
inline QString to_log_text(const QString& s) { return s; }
inline QString to_log_text(const char* s) { return QString::fromUtf8(s); }
inline QString to_log_text(const std::string& s) { return QString::fromStdString(s); }
inline QString to_log_text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline QString to_log_text(const QByteArray& s) { return QString::fromUtf8(s); }
inline QString to_log_text(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
inline QString to_log_text(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }
template <class T>
    requires std::is_arithmetic_v<T>
QString to_log_text(T v) {
    if constexpr (std::is_floating_point_v<T>) return QString::number(v, 'g', 17);
    else return QString::number(v);
}

// The exception being handled, described over several lines; empty outside
// a catch block.
QString describe_current_exception();

inline QString format(const char* fmt) { return QString::fromUtf8(fmt); }
template <class... Args>
QString format(const char* fmt, const Args&... args) {
    return QString::fromUtf8(fmt).arg(to_log_text(args)...);
}
}  // namespace detail

}  // namespace plx_log

#define PLX_LOG_AT(level, ...)                                                                 \
    do {                                                                                       \
        if (::plx_log::LOG().is_enabled(level))                                                \
            ::plx_log::LOG().write(level, __func__, __LINE__, ::plx_log::detail::format(__VA_ARGS__)); \
    } while (0)
#define PLX_LOG_EXC(level, ...)                                                                \
    do {                                                                                       \
        if (::plx_log::LOG().is_enabled(level))                                                \
            ::plx_log::LOG().write(level, __func__, __LINE__, ::plx_log::detail::format(__VA_ARGS__), \
                                   ::plx_log::detail::describe_current_exception());          \
    } while (0)
#define PLX_EXCEPTION(...) PLX_LOG_EXC(::plx_log::Level::Error, __VA_ARGS__)
#define PLX_DEBUG(...) PLX_LOG_AT(::plx_log::Level::Debug, __VA_ARGS__)
#define PLX_INFO(...) PLX_LOG_AT(::plx_log::Level::Info, __VA_ARGS__)
#define PLX_WARNING(...) PLX_LOG_AT(::plx_log::Level::Warning, __VA_ARGS__)
#define PLX_ERROR(...) PLX_LOG_AT(::plx_log::Level::Error, __VA_ARGS__)
#define PLX_CRITICAL(...) PLX_LOG_AT(::plx_log::Level::Critical, __VA_ARGS__)
