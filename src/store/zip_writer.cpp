/*
 * Writes a list of sources into a ZIP archive and gives it its final name only after reading it
 * back. libarchive sends its output through a sink into a ".part" file beside the target, while
 * the name, size and CRC-32 of each finished entry are kept in memory. The file is then synced,
 * closed, reopened by path and compared with that list in the same order, and last renamed without
 * replacing an existing file. Failures after the part file is created go through one routine,
 * which deletes it if its device and inode still match.
 */
#include "store/zip_writer.h"

#include "core/log.h"
#include "core/path_text.h"
#include "platform/file_identity.h"
#include "platform/files.h"

#include <QDateTime>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <memory>

namespace plx_archive {

using plx_platform::FileResult;
using plx_platform::NativeFile;
using plx_platform::OsError;

namespace {

// Reading and writing handles share the type archive, so the deleter is what selects the matching
// free function. Freeing a writer that is still open also closes it, which can produce more
// output.
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// What libarchive writes goes to our own file, so that the system's error
// (a full disk) reaches the caller as itself.
struct Sink {
    // Borrowed, like hooks: both must outlive the archive handle that writes through this sink.
    NativeFile* file = nullptr;
    const ZipWriteHooks* hooks = nullptr;
    QString path;
    // Counts only bytes the file accepted, so it is also the offset before_write gets for the next
    // block.
    std::int64_t written = 0;
    std::optional<OsError> error;
};

// After the first failure the sink swallows what follows: libarchive then
// finishes the entry it is in and releases its compressor, which it skips
// when a write fails mid-entry. The caller sees the failure in sink.error.
bool sink_failed(Sink* sink, const OsError& e) {
    // Keeps the first error, the cause, and ignores later ones.
    if (!sink->error) sink->error = e.at(sink->path);
    return true;
}

// Reports the full length even on failure, so libarchive's return codes do not reveal a write
// error. Callers must therefore test sink.error as well after each libarchive call that may write.
la_ssize_t sink_write(archive* a, void* data, const void* buffer, size_t length) {
    (void)a;
    auto* sink = static_cast<Sink*>(data);
    if (sink->error) return la_ssize_t(length);
    if (sink->hooks && sink->hooks->before_write) {
        if (auto e = sink->hooks->before_write(sink->written, std::int64_t(length))) {
            sink_failed(sink, *e);
            return la_ssize_t(length);
        }
    }
    if (FileResult r = sink->file->write_all(static_cast<const char*>(buffer), std::int64_t(length)); !r) {
        sink_failed(sink, r.error());
        return la_ssize_t(length);
    }
    sink->written += std::int64_t(length);
    return la_ssize_t(length);
}

// What was written of one entry, to compare with what reads back.
struct Written {
    QString name;
    std::int64_t size = 0;
    std::uint32_t crc = 0;
};

// zlib takes the length as a uInt, narrower than n, so long input goes in pieces of at most 1 GiB,
// each continuing from the previous CRC: 2.5 GiB takes three calls, of 1, 1 and 0.5 GiB. With n at
// 0 the CRC comes back unchanged.
std::uint32_t crc_update(std::uint32_t crc, const char* data, std::int64_t n) {
    while (n > 0) {
        const uInt piece = uInt(std::min<std::int64_t>(n, 1 << 30));
        crc = std::uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data), piece));
        data += piece;
        n -= piece;
    }
    return crc;
}

// error stays empty when no system error is behind the failure, as with a name mismatch; cancelled
// keeps the failure out of the log.
struct Failure {
    QString why;
    std::optional<OsError> error;
    bool cancelled = false;
};

// Reads the archive at `part` to the end of every entry and compares.
std::optional<Failure> verify(const QString& part, const std::vector<Written>& written,
                              const std::function<bool(std::size_t)>& before_entry) {
    std::unique_ptr<archive, ArchiveReadFree> a(archive_read_new());
    if (!a) return Failure{QStringLiteral("the archive could not be read back")};
    archive_read_support_format_zip_seekable(a.get());
    archive_read_set_options(a.get(), "zip:hdrcharset=UTF-8");
    const QByteArray native = QFile::encodeName(part);
    if (archive_read_open_filename(a.get(), native.constData(), 65536) != ARCHIVE_OK)
        return Failure{QStringLiteral("the archive could not be read back: %1")
                           .arg(QString::fromUtf8(archive_error_string(a.get())))};
    std::size_t seen = 0;
    QByteArray buffer(int(ZIP_WRITE_CHUNK), Qt::Uninitialized);
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // Even a mere libarchive warning refuses the archive here.
        if (r != ARCHIVE_OK)
            return Failure{QStringLiteral("entry %1 does not read back: %2")
                               .arg(seen)
                               .arg(QString::fromUtf8(archive_error_string(a.get())))};
        // Must come before written[seen]: with 3 entries recorded, a fourth header arrives with
        // seen at 3, past the end of the vector.
        if (seen >= written.size()) return Failure{QStringLiteral("the archive holds more entries than were written")};
        if (before_entry && !before_entry(seen)) return Failure{QStringLiteral("cancelled"), std::nullopt, true};
        const Written& want = written[seen];
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name || QString::fromUtf8(name) != want.name)
            return Failure{QStringLiteral("entry %1 reads back under another name").arg(seen)};
        std::int64_t size = 0;
        std::uint32_t crc = std::uint32_t(crc32(0, nullptr, 0));
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), size_t(buffer.size()));
            if (n == 0) break;
            if (n < 0)
                return Failure{QStringLiteral("entry %1 does not read back: %2")
                                   .arg(seen)
                                   .arg(QString::fromUtf8(archive_error_string(a.get())))};
            crc = crc_update(crc, buffer.constData(), n);
            size += n;
        }
        if (size != want.size || crc != want.crc)
            return Failure{QStringLiteral("entry %1 reads back with other bytes").arg(seen)};
        ++seen;
    }
    if (seen != written.size()) return Failure{QStringLiteral("the archive holds fewer entries than were written")};
    return std::nullopt;
}

// Another process can put a different file at the same path; device and inode together tell the
// files apart. Without a status the answer is no, so the path is left alone.
bool still_ours(const QString& path, const plx_platform::FileIdentity& id) {
    const auto st = plx_platform::entry_status(path, false);
    return st && st->id.device == id.device && st->id.inode == id.inode;
}

}  // namespace

// ZIP's basic time field holds local calendar time, so the year is taken in local time: a moment
// near New Year can pass in one time zone and fail in another. NaN and infinity go first because
// they have no integer value to convert to.
bool zip_can_hold_time(double mtime) {
    if (!std::isfinite(mtime)) return false;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(std::floor(mtime)));
    if (!local.isValid()) return false;
    const int year = local.date().year();
    return year >= ZIP_MIN_YEAR && year <= ZIP_MAX_YEAR;
}

// Sources that were left out are reported by index and do not make the result a failure.
// report.target is set only on success and differs from target when next_target supplied another
// name.
ZipWriteReport write_verified_zip(const QString& target, const std::vector<ZipSource>& sources,
                                  const ZipWriteOptions& options) {
    ZipWriteReport report;
    const QString part = target + QStringLiteral(".part");
    NativeFile out;
    // This failure returns directly, before any cleanup exists: a file already at that path
    // belongs to someone else and must stay.
    if (FileResult r = NativeFile::create_exclusive(part, 0600, &out); !r) {
        report.error = r.error().at(part);
        report.why = r.error().is_exists() ? QStringLiteral("a file named %1 is in the way").arg(plx_const::base_name(part))
                                           : report.error->full_text();
        return report;
    }
    std::optional<plx_platform::FileIdentity> ours;
    if (auto st = out.status()) ours = st->id;

    // Once the archive is open, it must be closed before this is called: out is closed here, and
    // freeing an open writer later would still push output into it.
    auto fail = [&](Failure f) {
        out.close();
        if (ours && still_ours(part, *ours)) plx_platform::remove_file(part);
        report.ok = false;
        report.why = f.why;
        report.error = f.error;
        report.entries = 0;
        report.cancelled = f.cancelled;
        if (f.cancelled) return report;
        PLX_WARNING("[backup] the archive %1 was not written: %2", plx_const::base_name(target), f.why);
        return report;
    };
    // With no identity to compare, fail leaves the part file where it is.
    if (!ours) return fail({QStringLiteral("the new archive cannot be identified")});

    Sink sink{&out, &options.hooks, part};
    std::vector<Written> written;
    {
        std::unique_ptr<archive, ArchiveWriteFree> a(archive_write_new());
        if (!a) return fail({QStringLiteral("the archive writer could not start")});
        archive_write_set_format_zip(a.get());
        archive_write_set_format_option(a.get(), "zip", "compression", "deflate");
        archive_write_set_format_option(a.get(), "zip", "hdrcharset", "UTF-8");
        // Lets the last block have its real length; otherwise libarchive may pad it with zeros
        // after the end of the archive.
        archive_write_set_bytes_in_last_block(a.get(), 1);
        if (archive_write_open2(a.get(), &sink, nullptr, sink_write, nullptr, nullptr) != ARCHIVE_OK)
            return fail({QStringLiteral("the archive writer could not start"), sink.error});
        // A failure inside an entry lets libarchive finish it (into nothing)
        // first, so that its compressor is released.
        bool in_entry = false;
        // Marking the sink as failed first makes the finish and close below write nothing to the
        // file. The Failure was built before that, so the substitute EIO is not reported, and
        // libarchive's message is still that of the failing call.
        auto fail_inside = [&](Failure f) {
            if (!sink.error) sink.error = OsError{EIO, 0, part};
            if (in_entry) archive_write_finish_entry(a.get());
            archive_write_close(a.get());
            return fail(std::move(f));
        };
        auto library_failure = [&](const char* what) {
            return Failure{sink.error ? sink.error->full_text()
                                      : QStringLiteral("%1: %2").arg(QString::fromUtf8(what),
                                                                      QString::fromUtf8(archive_error_string(a.get()))),
                           sink.error};
        };

        QByteArray chunk;
        // Each source counts once for writing and once for reading back: with 4 sources, steps is
        // 8, writing reports 0 to 3 and verification starts at 4. Left-out sources are not read
        // back, so the count then ends earlier.
        const std::size_t steps = sources.size() * 2;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const ZipSource& src = sources[i];
            if (options.progress && !options.progress(i, steps)) {
                archive_write_close(a.get());
                return fail({QStringLiteral("cancelled"), std::nullopt, true});
            }
            NativeFile in;
            std::int64_t size = 0;
            double mtime = 0.0;
            std::optional<QByteArray> whole_bytes;
            if (src.read_whole) {
                whole_bytes = src.read_whole();
                // missing_fails is not consulted here: a source without bytes is left out either
                // way.
                if (!whole_bytes) {
                    report.left_out.push_back(i);
                    continue;
                }
                size = whole_bytes->size();
                mtime = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            } else {
                if (FileResult r = NativeFile::open_read(src.path, &in); !r) {
                    if (r.error().is_missing() && !options.missing_fails) {
                        report.left_out.push_back(i);
                        continue;
                    }
                    return fail_inside({r.error().at(src.path).full_text(), r.error().at(src.path)});
                }
                OsError st_error;
                // Asked of the open handle, so size and time belong to the file being read even if
                // the path changes. The entry header needs the size before any data.
                const auto st = in.status(&st_error);
                if (!st) return fail_inside({st_error.at(src.path).full_text(), st_error.at(src.path)});
                size = st->size;
                mtime = st->mtime;
            }
            if (!zip_can_hold_time(mtime))
                return fail_inside({QStringLiteral("the time of %1 cannot be stored in a ZIP archive").arg(plx_const::base_name(src.path))});

            std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
            const QByteArray name = src.name.toUtf8();
            archive_entry_set_pathname_utf8(entry.get(), name.constData());
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_size(entry.get(), size);
            const double whole = std::floor(mtime);
            // Split into whole seconds and nanoseconds: 12.25 becomes 12 and 250000000.
            archive_entry_set_mtime(entry.get(), time_t(whole), long((mtime - whole) * 1e9));
            if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK || sink.error)
                return fail_inside(library_failure("entry header"));
            in_entry = true;

            Written w{src.name, 0, std::uint32_t(crc32(0, nullptr, 0))};
            if (whole_bytes) {
                if (size > 0 && (archive_write_data(a.get(), whole_bytes->constData(), size_t(size)) != la_ssize_t(size) ||
                                 sink.error))
                    return fail_inside(library_failure("entry data"));
                w.crc = crc_update(w.crc, whole_bytes->constData(), size);
                w.size = size;
            }
            // Runs only for sources read from a file; an empty chunk marks the end.
            while (!whole_bytes) {
                if (FileResult r = in.read_some(ZIP_WRITE_CHUNK, &chunk); !r)
                    return fail_inside({r.error().at(src.path).full_text(), r.error().at(src.path)});
                if (chunk.isEmpty()) break;
                if (w.size + chunk.size() > size) break;   // grew while read: caught below
                if (archive_write_data(a.get(), chunk.constData(), size_t(chunk.size())) != la_ssize_t(chunk.size()) ||
                    sink.error)
                    return fail_inside(library_failure("entry data"));
                w.crc = crc_update(w.crc, chunk.constData(), chunk.size());
                w.size += chunk.size();
            }
            // The header already declares size, so a file that ended early, say at 60 of 100
            // bytes, cannot be kept.
            if (w.size != size)
                return fail_inside({QStringLiteral("%1 changed while it was being copied").arg(plx_const::base_name(src.path))});
            // Cleared before the call, so that a failure in it does not make fail_inside finish
            // the same entry again.
            in_entry = false;
            if (archive_write_finish_entry(a.get()) != ARCHIVE_OK || sink.error) return fail_inside(library_failure("entry end"));
            // Added only once the entry is complete, so an index here is the position in the
            // archive, which differs from i after a source was left out.
            written.push_back(std::move(w));
        }
        // Plain fail is enough, as the close has already been attempted.
        if (archive_write_close(a.get()) != ARCHIVE_OK || sink.error) return fail(library_failure("archive end"));
    }
    // Sync and close come before the rename, so an error from either still keeps the archive from
    // its final name.
    if (FileResult r = out.sync(); !r) return fail({r.error().at(part).full_text(), r.error().at(part)});
    if (FileResult r = out.close(); !r) return fail({r.error().at(part).full_text(), r.error().at(part)});

    if (options.hooks.before_verify) options.hooks.before_verify(part);
    std::function<bool(std::size_t)> before_entry;
    if (options.progress)
        before_entry = [&](std::size_t j) { return options.progress(sources.size() + j, sources.size() * 2); };
    if (auto bad = verify(part, written, before_entry)) return fail(*bad);

    QString name = target;
    // Only a name already taken leads to another try, and only with next_target; the part file
    // keeps its path throughout. If the limit were 3, attempts 0 and 1 could ask for a new name
    // and attempt 2 would fail.
    for (int attempt = 0;; ++attempt) {
        // Checked again before each rename, since verification and next_target leave time for the
        // path to change.
        if (!still_ours(part, *ours)) return fail({QStringLiteral("the new archive was replaced while it was written")});
        const FileResult r = plx_platform::rename_no_replace(part, name);
        if (r) break;
        if (!r.error().is_exists() || !options.next_target || attempt + 1 >= ZIP_PUBLISH_ATTEMPTS)
            return fail({r.error().at(name).full_text(), r.error().at(name)});
        name = options.next_target(name);
    }
    // The archive already has its name by now, so a failure here is only logged.
    if (FileResult r = plx_platform::sync_folder(plx_const::folder_part(name)); !r)
        PLX_DEBUG("[backup] could not force the folder of %1 to the device: %2", name, r.error().text());
    report.ok = true;
    report.target = name;
    report.entries = written.size();
    return report;
}

}  // namespace plx_archive
