/*
 * Answers each question with one system call on the path, following links.
 */
#include "platform/disk_usage.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace plx_platform {

std::optional<std::int64_t> size_on_disk(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    // st_blocks counts 512-byte units whatever the file system's block size.
    return std::int64_t(st.st_blocks) * 512;
}

std::optional<bool> may_write(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), W_OK) == 0) return true;
    // With these errors the path itself does not resolve, so there is no answer; any other, such
    // as EACCES or EROFS, counts as not writable.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP) return std::nullopt;
    return false;
}

}  // namespace plx_platform
