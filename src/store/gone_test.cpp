#include "store/gone_test.h"

#include "core/member_key.h"
#include "core/probes.h"
#include "platform/file_identity.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace plx_cache::detail {

namespace {

// The archive of an "archive>member" key. On Linux ">" is an ordinary name
// character, so a plain file may look like one; callers judge such a path by
// its archive and by its own name.
std::optional<QString> member_key_archive(const QString& path) {
    if (!plx_const::is_member_key(path)) return std::nullopt;
    return plx_const::split_key(path).first;
}

bool name_gone(const QString& path) {
    // A name the system cannot be given at all.
    if (path.contains(QChar(0))) return true;
    plx_platform::OsError error;
    if (plx_platform::entry_status(path, /*follow=*/true, &error)) return false;
    // Only the system's word that the name does not exist counts; access
    // refused, a device not ready or a link loop leave the row alone.
    return error.is_missing() || error.code == ENOTDIR;
}

}  // namespace

bool GoneTest::is_gone(const QString& path) {
    const std::optional<QString> archive = member_key_archive(path);
    const QString& target = archive ? *archive : path;
    if (!volume_present(target)) return false;
    if (!name_gone(target)) return false;
    // A plain file whose name only looks like a member key.
    return !archive || name_gone(path);
}

bool GoneTest::volume_present(const QString& path) {
    const QStringView folder = QStringView(path).left(std::max<qsizetype>(0, path.lastIndexOf(u'/')));
    if (has_last_ && folder == last_folder_) return last_present_;
    const QString mount = plx_const::volume_mount_path(path, plx_const::PathKind::File);
    bool present = false;
    if (const auto it = mounts_.find(mount); it != mounts_.end()) {
        present = it->second;
    } else {
        present = !mount.isEmpty() && plx_platform::entry_status(mount, /*follow=*/true).has_value();
        mounts_.emplace(mount, present);
    }
    last_folder_ = folder.toString();
    last_present_ = present;
    has_last_ = true;
    return present;
}

}  // namespace plx_cache::detail
