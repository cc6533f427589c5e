#include "core/stored_file.h"

#include "platform/files.h"

#include <algorithm>
#include <new>
#include <span>

namespace plx_const {

namespace {

StoredRead failed(StoredRead out, QString why) {
    out.state = StoredReadState::Failed;
    out.error = std::move(why);
    out.bytes.clear();
    return out;
}

}  // namespace

StoredRead read_stored_file(const QString& path, std::int64_t max_bytes) {
    StoredRead out;
    plx_platform::NativeFile file;
    const plx_platform::FileResult opened = plx_platform::NativeFile::open_read(path, &file);
    if (!opened) {
        if (opened.error().is_missing()) out.state = StoredReadState::Missing;
        else return failed(std::move(out), opened.error().text());
        return out;
    }
    // A size that cannot be read counts as 0: the reads below still stop at the ceiling.
    const auto status = file.status();
    out.size = status ? std::max<std::int64_t>(status->size, 0) : 0;
    if (out.size > max_bytes) return out;
    try {
        // One read of the whole file into a buffer of its size; the read
        // after it only confirms the end (a file that grew is read on, to the
        // ceiling and one byte beyond, which marks it too large).
        // Exactly that size: a buffer grown by appending would take up to half as much again.
        out.bytes = QByteArray(qsizetype(out.size + 1), Qt::Uninitialized);
        plx_platform::FileResult r = file.read_some(out.size + 1, &out.bytes);
        if (!r) return failed(std::move(out), r.error().text());
        QByteArray more;
        while (out.bytes.size() <= max_bytes && !out.bytes.isEmpty()) {
            const std::int64_t room = max_bytes + 1 - out.bytes.size();
            r = file.read_some(std::min<std::int64_t>(room, 1 << 16), &more);
            if (!r) return failed(std::move(out), r.error().text());
            if (more.isEmpty()) break;
            out.bytes += more;
        }
    } catch (const std::bad_alloc&) {
        return failed(std::move(out), QStringLiteral("not enough memory to read the file"));
    }
    out.size = std::max<std::int64_t>(out.size, out.bytes.size());
    if (out.size > max_bytes) out.bytes.clear();
    return out;
}

StoredRead read_stored_tail(const QString& path, std::int64_t max_bytes) {
    StoredRead out;
    plx_platform::PositionedFile file;
    if (!file.open(path)) {
        // The reason, and whether anything is there at all.
        plx_platform::OsError error;
        const auto st = plx_platform::entry_status(path, /*follow=*/true, &error);
        if (!st && error.is_missing()) {
            out.state = StoredReadState::Missing;
            return out;
        }
        if (!st) return failed(std::move(out), error.text());
        return failed(std::move(out), st->type == plx_platform::EntryType::Regular
                                          ? QStringLiteral("the file could not be opened")
                                          : QStringLiteral("not a regular file"));
    }
    out.size = file.size();
    const std::int64_t from = std::max<std::int64_t>(0, out.size - std::max<std::int64_t>(max_bytes, 0));
    try {
        out.bytes = QByteArray(qsizetype(out.size - from), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return failed(std::move(out), QStringLiteral("not enough memory to read the file"));
    }
    if (!file.read_at(from, std::span<char>(out.bytes.data(), std::size_t(out.bytes.size()))))
        return failed(std::move(out), QStringLiteral("the file could not be read to its end"));
    if (from > 0) {
        const qsizetype first_line = out.bytes.indexOf('\n');
        out.bytes.remove(0, first_line < 0 ? out.bytes.size() : first_line + 1);
    }
    return out;
}

}  // namespace plx_const
