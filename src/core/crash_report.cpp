#include "core/crash_report.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/log_file.h"
#include "platform/thread_name.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plx_log {

namespace {

// The report on standard error, as the default handling of an unhandled
// failure prints it; one write, so that reports of two threads do not mix.
void print_report(const QString& title, const QString& report) noexcept {
    try {
        QByteArray text = title.toUtf8();
        if (!report.isEmpty()) text += '\n' + report.toUtf8();
        text += '\n';
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

}  // namespace

QString thread_unhandled_header(const QString& thread_name) {
    return QStringLiteral("UNHANDLED EXCEPTION in thread %1 (before file logging was set up)")
        .arg(thread_name.isEmpty() ? QStringLiteral("?") : thread_name);
}

QByteArray emergency_record(const QString& header, const QString& report, std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[64] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    QByteArray record = "\n" + QByteArray(60, '=') + "\n";
    record += stamp;
    record += "  " + encode_escaped(header) + "\n";
    QByteArray body = encode_escaped(report);
    if (!body.isEmpty() && !body.endsWith('\n')) body += '\n';
    return record + body;
}

void emergency_log(const QString& header, const QString& report) noexcept {
    try {
        if (file_logging_attached()) return;
        // What the log writer still holds goes first, so the record comes
        // after the lines that led to it.
        flush_for_emergency();
        // Never into a refused data home, through a link, or into another
        // user's file.
        if (plx_const::check_data_home().refused) return;
        const QByteArray record = emergency_record(header, report, std::time(nullptr));
        const int fd = ::open(QFile::encodeName(plx_const::DEBUG_LOG_PATH()).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        // One write: a record of another process appending at the same time
        // lands before or after this one, never inside it.
        ssize_t n;
        do {
            n = ::write(fd, record.constData(), std::size_t(record.size()));
        } while (n < 0 && errno == EINTR);
        ::close(fd);
    } catch (...) {
    }
}

void report_thread_failure() noexcept {
    try {
        QString name = plx_platform::current_thread_name();
        if (name.isEmpty()) name = QStringLiteral("?");
        PLX_LOG_EXC(Level::Critical, "UNHANDLED EXCEPTION in thread %1", name);
        plx_const::note_unhandled_exception();
        const QString report = detail::describe_current_exception();
        emergency_log(thread_unhandled_header(name), report);
        print_report(QStringLiteral("Exception in thread %1:").arg(name), report);
    } catch (...) {
    }
}

void report_unraisable(const QString& object) noexcept {
    try {
        const QString what = object.isEmpty() ? QStringLiteral("<no object>") : object;
        PLX_LOG_EXC(Level::Critical, "UNRAISABLE in %1", what);
        plx_const::note_unhandled_exception();
        print_report(QStringLiteral("Exception ignored in: %1").arg(what), detail::describe_current_exception());
    } catch (...) {
    }
}

}  // namespace plx_log
