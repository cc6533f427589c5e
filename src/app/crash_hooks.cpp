/*
 * Ends the process in one controlled way when a failure goes unhandled. Both the terminate handler
 * and the guarded entry lead to end_with_unhandled_failure, which reports the failure, flushes the
 * log and exits. An atomic flag lets one thread do this while others wait, and a per-thread flag
 * catches a failure inside the reporting itself.
 */
#include "app/crash_hooks.h"

#include "core/crash_report.h"
#include "core/data_home.h"
#include "core/log.h"
#include "platform/thread_name.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <unistd.h>

namespace plovex {

namespace {

// Until install_crash_hooks sets it, this id matches no running thread, so a failure would be
// reported as a thread's.
std::thread::id g_main_thread;
std::atomic_bool g_ending{false};
thread_local bool t_reporting = false;

void print_report(const QString& report) noexcept {
    try {
        const QByteArray text = "plovex: unhandled failure, ending with status 1\n" + report.toUtf8() + '\n';
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

void report_current_failure() noexcept {
    try {
        const bool on_main = std::this_thread::get_id() == g_main_thread;
        QString header = QString::fromLatin1(plx_log::UNHANDLED_BEFORE_LOGGING);
        if (on_main) {
            PLX_LOG_EXC(plx_log::Level::Critical, "UNHANDLED EXCEPTION");
        } else {
            QString name = plx_platform::current_thread_name();
            if (name.isEmpty()) name = QStringLiteral("?");
            PLX_LOG_EXC(plx_log::Level::Critical, "UNHANDLED EXCEPTION in thread %1", name);
            header = plx_log::thread_unhandled_header(name);
        }
        plx_const::note_unhandled_exception();
        QString report = plx_log::detail::describe_current_exception();
        // Happens without an exception, for example when a joinable std::thread is destroyed.
        if (report.isEmpty()) report = QStringLiteral("std::terminate was called without a failure being handled");
        plx_log::emergency_log(header, report);
        print_report(report);
    } catch (...) {
    }
}

[[noreturn]] void on_terminate() noexcept { end_with_unhandled_failure(); }

}  // namespace

void install_crash_hooks() {
    g_main_thread = std::this_thread::get_id();
    std::set_terminate(&on_terminate);
}

int run_guarded_entry(const std::function<int()>& steps) {
    try {
        return steps();
    } catch (...) {
        end_with_unhandled_failure();
    }
}

void end_with_unhandled_failure() noexcept {
    // A failure while reporting a failure ends at once.
    if (t_reporting) std::_Exit(UNHANDLED_FAILURE_STATUS);
    // Set before the exchange below: otherwise a second failure on the reporting thread would find
    // g_ending true and pause forever.
    t_reporting = true;
    if (g_ending.exchange(true)) {
        // Another thread is reporting and will end the process.
        for (;;) ::pause();
    }
    report_current_failure();
    // std::_Exit runs no destructors or exit handlers, so queued log lines must be written out
    // first.
    plx_log::flush_for_emergency();
    std::_Exit(UNHANDLED_FAILURE_STATUS);
}

}  // namespace plovex
