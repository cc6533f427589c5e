#include "core/own_folders.h"

#include "core/data_home.h"
#include "core/log.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace plx_const {

using plx_platform::EntryStatus;
using plx_platform::EntryType;

namespace {

constexpr unsigned GROUP_OTHER_ALL = 0077;
constexpr unsigned GROUP_OTHER_WRITE = 0022;

void say(QString* why, const QString& text) {
    if (why) *why = text;
}

// The user's own folder test on one path; with `make`, a missing folder is
// made 0700 first, and with `tighten` the user's own folder with group or
// other bits loses them.
bool own_step(const QString& path, bool make, bool tighten, QString* why) {
    plx_platform::OsError error;
    std::optional<EntryStatus> st = plx_platform::entry_status(path, /*follow=*/false, &error);
    if (!st) {
        if (!error.is_missing() || !make) {
            say(why, QStringLiteral("%1 cannot be examined: %2").arg(path, error.text()));
            return false;
        }
        // The mode is the folder's from the moment it exists: there is no
        // instant in which another user could open it.
        const plx_platform::FileResult made = plx_platform::make_folder(path, 0700);
        if (!made && !made.error().is_exists()) {
            say(why, QStringLiteral("%1 cannot be made: %2").arg(path, made.error().text()));
            return false;
        }
        st = plx_platform::entry_status(path, /*follow=*/false, &error);
        if (!st) {
            say(why, QStringLiteral("%1 cannot be examined: %2").arg(path, error.text()));
            return false;
        }
    }
    bool through_link = false;
    if (st->type == EntryType::Symlink) {
        // Only a link the user made is followed: one another user planted
        // would steer the program's files into a folder of their choosing.
        if (!st->owned_by_current_user) {
            say(why, QStringLiteral("%1 is a link another user made").arg(path));
            return false;
        }
        st = plx_platform::entry_status(path, /*follow=*/true, &error);
        if (!st) {
            say(why, QStringLiteral("%1 is a link that leads nowhere").arg(path));
            return false;
        }
        through_link = true;
    }
    if (st->type != EntryType::Directory) {
        say(why, QStringLiteral("%1 is not a folder").arg(path));
        return false;
    }
    if (!st->owned_by_current_user) {
        say(why, QStringLiteral("%1 belongs to another user").arg(path));
        return false;
    }
    if ((st->mode & GROUP_OTHER_ALL) == 0) return true;
    // set_mode never changes a link's target: a looser folder behind the
    // user's link is taken as it is, unless others can write to it.
    if (tighten && !through_link && plx_platform::set_mode(path, st->mode & ~GROUP_OTHER_ALL)) return true;
    if ((st->mode & GROUP_OTHER_WRITE) == 0) return true;
    say(why, QStringLiteral("other users can write to %1").arg(path));
    return false;
}

QString cleaned(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Each folder from `root` (excluded) down to `folder`, in order; nothing when
// `folder` is not under `root`.
std::optional<QStringList> steps_below(const QString& root, const QString& folder) {
    if (folder == root) return QStringList();
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!folder.startsWith(prefix)) return std::nullopt;
    QStringList out;
    QString at = root;
    for (const QString& part : folder.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..") return std::nullopt;
        at = at.endsWith(u'/') ? at + part : at + u'/' + part;
        out << at;
    }
    return out;
}

QString uid_text() {
#if defined(Q_OS_UNIX)
    return QString::number(::getuid());
#else
    return QStringLiteral("user");
#endif
}

std::optional<QString> spool_in(const std::optional<QString>& base) {
    if (!base) return std::nullopt;
    const QString spool = *base + u'/' + QLatin1String(SPOOL_FOLDER);
    if (!own_step(spool, /*make=*/true, /*tighten=*/true, nullptr)) return std::nullopt;
    return spool;
}

}  // namespace

bool is_own_folder(const QString& folder, QString* why) {
    return own_step(folder, /*make=*/false, /*tighten=*/false, why);
}

bool lies_in_data_home(const QString& path) {
    const QString home = cleaned(HOME_DIR());
    const QString p = cleaned(path);
    return p == home || p.startsWith(home.endsWith(u'/') ? home : home + u'/');
}

bool ensure_own_folder(const QString& folder_in, QString* why) {
    if (folder_in.isEmpty()) {
        say(why, QStringLiteral("no folder named"));
        return false;
    }
    const QString folder = cleaned(folder_in);
    const QString home = cleaned(HOME_DIR());
    if (const std::optional<QStringList> steps = steps_below(home, folder)) {
        const HomeCheck& check = check_data_home();
        if (check.refused) {
            say(why, QStringLiteral("the data folder %1 is not used: %2").arg(home, check.why));
            return false;
        }
        if (!ensure_data_home(why)) return false;
        for (const QString& step : *steps)
            if (!own_step(step, /*make=*/true, /*tighten=*/true, why)) return false;
        return true;
    }
    // A folder the caller chose: its parents as the umask makes them, the
    // folder itself owner-only.
    if (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent)) {
            say(why, QStringLiteral("%1 cannot be made").arg(parent));
            return false;
        }
    }
    return own_step(folder, /*make=*/true, /*tighten=*/true, why);
}

bool own_file_writable(const QString& path, QString* why) {
    if (!ensure_own_folder(QFileInfo(path).absolutePath(), why)) return false;
    plx_platform::OsError error;
    const std::optional<EntryStatus> st = plx_platform::entry_status(path, /*follow=*/false, &error);
    if (!st) {
        if (error.is_missing()) return true;
        say(why, QStringLiteral("%1 cannot be examined: %2").arg(path, error.text()));
        return false;
    }
    if (st->type != EntryType::Regular) {
        say(why, st->type == EntryType::Symlink ? QStringLiteral("%1 is a link").arg(path)
                                                : QStringLiteral("%1 is not a regular file").arg(path));
        return false;
    }
    if (!st->owned_by_current_user) {
        say(why, QStringLiteral("%1 belongs to another user").arg(path));
        return false;
    }
    return true;
}

std::optional<QString> runtime_dir() {
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) return std::nullopt;
    // Private by its definition; checked all the same, as anyone can set the
    // variable to anything.
    if (!own_step(dir, /*make=*/false, /*tighten=*/false, nullptr)) return std::nullopt;
    return QDir::cleanPath(dir);
}

QString private_temp_dir_path() {
    return QDir::cleanPath(plx_platform::temp_folder()) + QStringLiteral("/plovex-") + uid_text();
}

std::optional<QString> existing_private_temp_dir() {
    const QString dir = private_temp_dir_path();
    if (!plx_platform::entry_status(dir, /*follow=*/false)) return std::nullopt;
    QString why;
    if (!own_step(dir, /*make=*/false, /*tighten=*/true, &why)) {
        PLX_WARNING("[home] %1 — not used", why);
        return std::nullopt;
    }
    return dir;
}

std::optional<QString> private_temp_dir() {
    const QString dir = private_temp_dir_path();
    QString why;
    if (!own_step(dir, /*make=*/true, /*tighten=*/true, &why)) {
        PLX_WARNING("[home] %1 — not used", why);
        return std::nullopt;
    }
    return dir;
}

std::optional<QString> spool_root(QString* why) {
    if (home_is_writable()) {
        const QString spool = HOME_DIR() + u'/' + QLatin1String(SPOOL_FOLDER);
        if (ensure_own_folder(spool, why)) return spool;
    }
    if (auto spool = spool_in(runtime_dir())) return spool;
    if (auto spool = spool_in(private_temp_dir())) return spool;
    say(why, QStringLiteral("no folder of this user's alone could hold it"));
    return std::nullopt;
}

QStringList existing_spool_roots() {
    QStringList out;
    const auto add = [&out](const std::optional<QString>& base) {
        if (!base) return;
        const QString spool = *base + u'/' + QLatin1String(SPOOL_FOLDER);
        if (plx_platform::entry_status(spool, /*follow=*/false) && is_own_folder(spool) && !out.contains(spool))
            out << spool;
    };
    if (!check_data_home().refused && is_own_folder(HOME_DIR())) add(HOME_DIR());
    add(runtime_dir());
    add(existing_private_temp_dir());
    return out;
}

}  // namespace plx_const
