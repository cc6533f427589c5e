#include "app/report_guard.h"

#include "platform/file_identity.h"
#include "platform/files.h"

#include <QByteArray>

#include <cerrno>

namespace plovex {

namespace {

QString cannot_inspect(const QString& name, const plx_platform::OsError& error) {
    return QStringLiteral(
               "'%1' exists but cannot be read (%2) to check that it is a report this tool wrote — "
               "refusing to overwrite it. Name a new file, or delete that one first.")
        .arg(name, error.text());
}

}  // namespace

std::optional<QString> report_target_refusal(const QString& path) {
    using plx_platform::EntryType;
    const QString name = report_name_of(path);
    plx_platform::OsError error;
    const auto st = plx_platform::entry_status(path, /*follow=*/true, &error);
    if (!st) {
        // Nothing there (a dangling link included: the report replaces the
        // link, never what it named), or a parent that is not a folder, for
        // which the write itself then fails.
        if (error.is_missing() || error.code == ENOTDIR) return std::nullopt;
        return cannot_inspect(name, error);
    }
    if (st->type == EntryType::Directory)
        return QStringLiteral("'%1' is a folder — --report needs a filename").arg(name);
    if (st->type != EntryType::Regular)
        return QStringLiteral(
                   "'%1' is not a regular file (a pipe, a device or a socket) — refusing to write the report "
                   "there. Name a new file.")
            .arg(name);
    if (st->size == 0) return std::nullopt;

    // Opened without blocking and checked to be a regular file again: a pipe
    // put there since the look above is never waited on.
    plx_platform::NativeFile file;
    if (plx_platform::FileResult r = plx_platform::NativeFile::open_read(path, &file); !r) {
        if (r.error().is_missing()) return std::nullopt;   // gone since: nothing there
        return cannot_inspect(name, r.error());
    }
    QByteArray head, chunk;
    while (head.size() < REPORT_GUARD_HEAD_BYTES) {
        if (plx_platform::FileResult r = file.read_some(REPORT_GUARD_HEAD_BYTES - head.size(), &chunk); !r)
            return cannot_inspect(name, r.error());
        if (chunk.isEmpty()) break;
        head += chunk;
    }
    return report_head_refusal(head, name);
}

}  // namespace plovex
