#include "ui/services/running_mark.h"

#include "core/data_home.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <limits>

namespace plx_ui {

namespace {

int signal_probe(long long pid) { return ::kill(pid_t(pid), 0) == 0 ? 0 : errno; }

}  // namespace

bool detail::pid_alive_by(long long pid, int (*probe)(long long pid)) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    // EPERM (a process of another user) counts as not alive too.
    return probe(pid) == 0;
}

bool _pid_alive(long long pid) { return detail::pid_alive_by(pid, &signal_probe); }

bool _session_mark_exists() { return QFileInfo::exists(plx_const::RUNNING_MARK_PATH()); }

bool _session_mark_present() {
    QFile f(plx_const::RUNNING_MARK_PATH());
    if (!f.exists()) return false;
    if (!f.open(QIODevice::ReadOnly)) return true;
    // The first line only; a mark is a few bytes, a larger file is not ours.
    const QByteArray first = f.read(64).split('\n').value(0).trimmed();
    bool ok = false;
    const long long pid = first.toLongLong(&ok);
    return !ok || !_pid_alive(pid);
}

void _mark_session_open() {
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8() + '\n';
    QFile f(plx_const::RUNNING_MARK_PATH());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size() || !f.flush())
        PLX_DEBUG("could not write the session mark: %1", f.errorString());
}

void _clear_session_mark() {
    QFile f(plx_const::RUNNING_MARK_PATH());
    if (!f.exists()) return;
    if (!f.remove()) PLX_DEBUG("could not clear the session mark: %1", f.errorString());
}

}  // namespace plx_ui
