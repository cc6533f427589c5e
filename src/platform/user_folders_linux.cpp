/*
 * Looks up the user's folders from the password database, the environment and Qt; the Windows
 * shell lookups are empty here.
 */
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace plx_platform {

std::optional<QString> shell_profile_folder() { return std::nullopt; }

std::optional<QString> shell_local_appdata_folder() { return std::nullopt; }

QString account_home_folder() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, hence the fixed size.
    std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A user without an entry is no error: the call returns 0 and leaves `found` null.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

QString environment_home_folder() {
    const char* home = std::getenv("HOME");
    return home ? QFile::decodeName(home) : QString();
}

QString temp_folder() { return QDir::tempPath(); }

}  // namespace plx_platform
