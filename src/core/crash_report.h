#pragma once
// Reports of failures that no code handles: the thread guard every thread
// body runs in, the report of a failure that cannot be passed to any caller,
// and the emergency record written while no log file is attached.
//
//     std::thread([] {
//         plx_platform::set_current_thread_name(QStringLiteral("plx-prune"));
//         plx_log::guard_thread([] { prune(); });   // a failure ends this thread only
//     });
//
// Each report logs at critical level with the failure's description
// (PLX_LOG_EXC) and counts it (plx_const::note_unhandled_exception). Until
// the log files are attached, a record reaches no file; the thread guard and
// the entry's own hook then append an emergency record to the debug log
// file. Nothing here throws, shows a window or ends the process.

#include <QByteArray>
#include <QString>

#include <ctime>
#include <utility>

namespace plx_log {

// The emergency record's headers.
inline constexpr char UNHANDLED_BEFORE_LOGGING[] = "UNHANDLED EXCEPTION (before file logging was set up)";
// "UNHANDLED EXCEPTION in thread <name> (before file logging was set up)",
// "?" for a thread without a name.
QString thread_unhandled_header(const QString& thread_name);

// The record as it is appended: a line break, 60 "=", the local time of
// `when` ("%Y-%m-%d %H:%M:%S"), two blanks and the header, then the report,
// each line ending in a line break. UTF-8.
QByteArray emergency_record(const QString& header, const QString& report, std::time_t when);
// Appends the record to the debug log file in one write, unless a log file is
// attached to LOG (the critical line reached the files then). A missing data
// home is not created; every failure is swallowed.
void emergency_log(const QString& header, const QString& report) noexcept;

// Inside a catch block on a thread the program started: logs CRITICAL
// "UNHANDLED EXCEPTION in thread <name>" with the failure, writes the
// emergency record while no log file is attached, and prints the report on
// standard error.
void report_thread_failure() noexcept;

// Inside a catch block where the failure cannot be passed on (a destructor,
// a callback of a library, a Qt slot): logs CRITICAL "UNRAISABLE in
// <object>" with the failure ("<no object>" when `object` is empty) and
// prints the report on standard error. No emergency record.
void report_unraisable(const QString& object) noexcept;

// Runs a thread's body; a failure that escapes it is reported as above and
// the body's thread then simply ends (returns from here).
template <class Body>
void guard_thread(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        report_thread_failure();
    }
}

}  // namespace plx_log
