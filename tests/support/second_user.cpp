/*
 * Runs commands as another user by putting setpriv in front of them, and readies files that this
 * user can reach. A caller asks second_user_unavailable first, keeps a PassableToOthers alive over
 * the folder tree, then lets program_for_second_user make the copies. That function tries its own
 * result through run_shell_as_second_user, which takes its prefix from as_second_user.
 */
#include "support/second_user.h"

#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace plx_test {

namespace {

const QString SETPRIV = QStringLiteral("/usr/bin/setpriv");

unsigned mode_of(const QString& path) {
    struct stat st {};
    // The mask keeps the setuid, setgid and sticky bits too, so that a folder of mode 01777 would
    // be put back whole; a failed stat gives 0.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

}  // namespace

QString second_user_unavailable() {
    if (::geteuid() != 0) return QStringLiteral("needs root to run commands as a second user");
    if (!QFileInfo::exists(SETPRIV)) return QStringLiteral("setpriv is not installed");
    return {};
}

QStringList as_second_user() {
    // Both ids change and the supplementary groups go, so no access the caller has through its
    // groups carries over.
    return {SETPRIV, QStringLiteral("--reuid=%1").arg(SECOND_USER), QStringLiteral("--regid=%1").arg(SECOND_USER),
            QStringLiteral("--clear-groups")};
}

PassableToOthers::PassableToOthers(const QString& path) {
    for (QString p = QFileInfo(path).absoluteFilePath(); p != QStringLiteral("/"); p = QFileInfo(p).absolutePath()) {
        const unsigned m = mode_of(p);
        // A folder of 0700 becomes 0711 and is remembered as 0700. The group bit is set as well
        // because a member of the folder's group is judged by the group bits, not by those for
        // others. Folders that were already passable, or whose chmod failed, are not recorded and
        // so are not touched afterwards.
        if ((m & 0001) == 0 && ::chmod(QFile::encodeName(p).constData(), m | 0011) == 0) opened_.push_back({p, m});
    }
}

PassableToOthers::~PassableToOthers() {
    for (const Opened& o : opened_) ::chmod(QFile::encodeName(o.path).constData(), o.mode);
}

QString program_for_second_user(const QString& program, const QStringList& beside, const QString& folder,
                                QString& why) {
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0755) != 0) {
        why = QStringLiteral("cannot make %1 for a copy of the program").arg(folder);
        return {};
    }
    const QString from = QFileInfo(program).absolutePath();
    QStringList copies;
    // The program comes first: copies.first() below and "$1" in the trial script both rely on it.
    for (const QString& name : QStringList{QFileInfo(program).fileName()} + beside) {
        const QString to = folder + u'/' + name;
        // QFile::copy does not overwrite, so a file of that name left in the folder counts as a
        // failure.
        if (!QFile::copy(from + u'/' + name, to) || ::chmod(QFile::encodeName(to).constData(), 0755) != 0) {
            why = QStringLiteral("cannot copy %1 into %2").arg(name, folder);
            return {};
        }
        copies << to;
    }
    // A folder on a volume mounted noexec, say.
    if (run_shell_as_second_user(QStringLiteral("test -x \"$1\" && shift && for f; do test -r \"$f\" || exit 1; done"),
                                 copies) != 0) {
        // Reached when the program is not executable, when one of the files beside it is not
        // readable, or when the shell did not end by itself (-1).
        why = QStringLiteral("the second user cannot run a program in %1").arg(folder);
        return {};
    }
    return copies.first();
}

int run_shell_as_second_user(const QString& script, const QStringList& args) {
    // The list from as_second_user is split into the program and its arguments. The "sh" after the
    // script becomes $0, so that args start at $1.
    const ProgramResult r = run_program(as_second_user().first(),
                                        as_second_user().mid(1) + QStringList{QStringLiteral("/bin/sh"),
                                                                               QStringLiteral("-c"), script,
                                                                               QStringLiteral("sh")} +
                                            args);
    return r.exited ? r.exit_code : -1;
}

}  // namespace plx_test
