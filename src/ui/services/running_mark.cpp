#include "ui/services/running_mark.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "core/path_text.h"
#include "core/stored_file.h"
#include "platform/files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <limits>

namespace plx_ui {

namespace {

constexpr qint64 MARK_MAX_BYTES = 64;

// A fresh file renamed over the mark: a link or another user's file put at
// its name is replaced, never written through.
bool replace_mark(const QString& path, const QByteArray& bytes, QString* why) {
    const QString temp = path + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    plx_platform::remove_file(temp);   // a leftover of an earlier run with this id
    plx_platform::NativeFile file;
    plx_platform::FileResult r = plx_platform::NativeFile::create_exclusive(temp, 0600, &file);
    if (r) r = file.write_all(bytes);
    if (r) r = file.close();
    if (r) r = plx_platform::rename_replace(temp, path);
    if (r) return true;
    plx_platform::remove_file(temp);
    *why = r.error().text();
    return false;
}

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
    // The first line only; a mark is a few bytes, a larger file is not ours.
    // A pipe or a device at the name is refused without blocking: it counts
    // as a mark whose holder is gone, as an unreadable one does.
    const plx_const::StoredRead mark = plx_const::read_stored_file(plx_const::RUNNING_MARK_PATH(), MARK_MAX_BYTES);
    if (mark.state == plx_const::StoredReadState::Missing) return false;
    if (mark.state == plx_const::StoredReadState::Failed || mark.size > MARK_MAX_BYTES) return true;
    const QByteArray first = mark.bytes.split('\n').value(0).trimmed();
    bool ok = false;
    const long long pid = first.toLongLong(&ok);
    return !ok || !_pid_alive(pid);
}

void _mark_session_open() {
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8() + '\n';
    // None in a refused home.
    QString why;
    if (!plx_const::ensure_own_folder(plx_const::folder_part(plx_const::RUNNING_MARK_PATH()), &why) ||
        !replace_mark(plx_const::RUNNING_MARK_PATH(), text, &why))
        PLX_DEBUG("could not write the session mark: %1", why);
}

void _clear_session_mark() {
    if (plx_const::check_data_home().refused) return;
    const plx_platform::FileResult removed = plx_platform::remove_file(plx_const::RUNNING_MARK_PATH());
    if (!removed && !removed.error().is_missing())
        PLX_DEBUG("could not clear the session mark: %1", removed.error().text());
}

}  // namespace plx_ui
