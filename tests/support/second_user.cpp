#include "support/second_user.h"

#include "support/child_process.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace plx_test {

namespace {

const QString SETPRIV = QStringLiteral("/usr/bin/setpriv");

unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

}  // namespace

QString second_user_unavailable() {
    if (::geteuid() != 0) return QStringLiteral("needs root to run commands as a second user");
    if (!QFileInfo::exists(SETPRIV)) return QStringLiteral("setpriv is not installed");
    return {};
}

QStringList as_second_user() {
    return {SETPRIV, QStringLiteral("--reuid=%1").arg(SECOND_USER), QStringLiteral("--regid=%1").arg(SECOND_USER),
            QStringLiteral("--clear-groups")};
}

PassableToOthers::PassableToOthers(const QString& path) {
    for (QString p = QFileInfo(path).absoluteFilePath(); p != QStringLiteral("/"); p = QFileInfo(p).absolutePath()) {
        const unsigned m = mode_of(p);
        if ((m & 0001) == 0 && ::chmod(QFile::encodeName(p).constData(), m | 0011) == 0) opened_.push_back({p, m});
    }
}

PassableToOthers::~PassableToOthers() {
    for (const Opened& o : opened_) ::chmod(QFile::encodeName(o.path).constData(), o.mode);
}

int run_shell_as_second_user(const QString& script, const QStringList& args) {
    const ProgramResult r = run_program(as_second_user().first(),
                                        as_second_user().mid(1) + QStringList{QStringLiteral("/bin/sh"),
                                                                               QStringLiteral("-c"), script,
                                                                               QStringLiteral("sh")} +
                                            args);
    return r.exited ? r.exit_code : -1;
}

}  // namespace plx_test
