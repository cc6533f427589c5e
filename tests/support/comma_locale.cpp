#include "support/comma_locale.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plx_test {

namespace {
constexpr char NAME[] = "plx_comma";
// Only the numeric category: localedef warns that the others are missing
// and, told to go on (-c), still writes this one.
constexpr char SOURCE[] =
    "LC_NUMERIC\n"
    "decimal_point \",\"\n"
    "thousands_sep \".\"\n"
    "grouping 3;3\n"
    "END LC_NUMERIC\n";
// Runs localedef with its chatter sent nowhere; true when it ran to its end
// (it reports the missing categories with a non-zero status, so that status
// says nothing). Spawned rather than forked: a fork of a process that runs
// threads ends a run under ThreadSanitizer.
bool run_localedef(const QByteArray& source, const QByteArray& output) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    QByteArray name("localedef"), force("-c"), input("-i"), src = source, out = output;
    char* argv[] = {name.data(), force.data(), input.data(), src.data(), out.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "localedef", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status);
}

}  // namespace

CommaNumericLocale::CommaNumericLocale() : dir_(QDir::tempPath() + QStringLiteral("/plx_locale_XXXXXX")) {
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString source = dir_.filePath(QStringLiteral("comma.src"));
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly) || f.write(SOURCE) != qint64(std::strlen(SOURCE))) {
        why_ = QStringLiteral("cannot write the locale source");
        return;
    }
    f.close();
    if (!run_localedef(QFile::encodeName(source), QFile::encodeName(dir_.filePath(QLatin1String(NAME))))) {
        why_ = QStringLiteral("localedef could not be run");
        return;
    }
    if (!QFileInfo::exists(dir_.filePath(QLatin1String(NAME)) + QStringLiteral("/LC_NUMERIC"))) {
        why_ = QStringLiteral("localedef made no numeric locale (are the character maps of the locales package "
                              "installed?)");
        return;
    }
    previous_numeric_ = std::setlocale(LC_NUMERIC, nullptr);
    if (const char* locpath = std::getenv("LOCPATH")) previous_locpath_ = QByteArray(locpath);
    ::setenv("LOCPATH", QFile::encodeName(dir_.path()).constData(), 1);
    if (!std::setlocale(LC_NUMERIC, NAME)) {
        why_ = QStringLiteral("the C library would not load the numeric locale");
        return;
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    active_ = std::strcmp(probe, "1,5") == 0;
    if (!active_) why_ = QStringLiteral("the numeric locale did not take effect");
}

CommaNumericLocale::~CommaNumericLocale() {
    if (!previous_numeric_.isEmpty()) std::setlocale(LC_NUMERIC, previous_numeric_.constData());
    if (previous_locpath_) ::setenv("LOCPATH", previous_locpath_->constData(), 1);
    else ::unsetenv("LOCPATH");
}

}  // namespace plx_test
