// Listing, examining, reading and extracting archive members.

#include "store/archive_detail.h"

#include "core/file_ops.h"
#include "core/log.h"
#include "core/log_reading.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "platform/file_rules.h"
#include "platform/files.h"

#include <QBuffer>
#include <QImageReader>

#include <ctime>
#include <mutex>

namespace plx_archive {

using namespace detail;

namespace {

using plx_const::lower_ext;

// Both sizes are in bytes. An archive of exactly MAX_ARCHIVE_BYTES still passes; one byte more is
// over.
bool over_archive_cap(const plx_platform::EntryStatus& st) { return st.size > MAX_ARCHIVE_BYTES; }

// Unpacks one zip member from an index entry the caller has already looked up. The archive is
// opened afresh here, and an open failure, a decoding failure or an over-long result is logged and
// becomes an empty optional. A member with no content still comes back as an engaged, empty
// QByteArray, so callers can tell it from a failure.
std::optional<QByteArray> read_zip_member(const QString& archive, const MemberEntry& e, const QString& name) {
    FileSource source;
    if (!source.open(archive)) {
        PLX_INFO("[archive] %1: member %2 unreadable (%3)", archive, name, QStringLiteral("I/O error: cannot open the file"));
        return std::nullopt;
    }
    const ZipEntry entry{.name = e.name,
                         .flags = e.flags,
                         .method = e.method,
                         .dos_time = e.dos_time,
                         .dos_date = e.dos_date,
                         .crc = e.crc,
                         .size = std::uint64_t(e.size),
                         .stored = std::uint64_t(e.stored),
                         .local_offset = e.local_offset};
    // The entry's size is only what the header declares, so MAX_MEMBER_BYTES is passed as well and
    // limits what is really produced. A header declaring 10 bytes cannot make the reader return
    // more than the cap.
    EntryData data = read_zip_entry(source, entry, MAX_MEMBER_BYTES);
    // The count is recorded before the status is examined, so failed and over-limit reads are
    // included.
    note_read_size(data.produced);
    switch (data.status) {
    case EntryData::Status::Ok:
        return std::move(data.bytes);
    case EntryData::Status::OverLimit:
        PLX_WARNING("[archive] %1: %2 expanded past the %3 MB cap — refused (its header under-declared the size)",
                    archive, name, fixed(double(MAX_MEMBER_BYTES) / 1e6, 0));
        return std::nullopt;
    case EntryData::Status::Failed:
        PLX_INFO("[archive] %1: member %2 unreadable (%3)", archive, name, data.why);
        return std::nullopt;
    }
    return std::nullopt;
}

// The local date and time of a zip entry in epoch seconds; nothing for the
// format's "no time" value (1980-01-01 00:00:00) and for fields that name no
// real time (an all-zero date has month 0).
std::optional<double> dos_time_to_epoch(std::uint16_t dos_date, std::uint16_t dos_time) {
    // The date packs years since 1980 in 7 bits, the month in 4 and the day in 5; the time packs
    // hours in 5, minutes in 6 and half-seconds in 5. For example 0x586F gives year 44, month 3,
    // day 15, stored as tm_year 124, tm_mon 2, tm_mday 15. Time 0x6DAF gives 13:45 and 15 * 2 = 30
    // seconds.
    std::tm tm{};
    tm.tm_year = 1980 + (dos_date >> 9) - 1900;
    tm.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    tm.tm_mday = dos_date & 0x1F;
    tm.tm_hour = dos_time >> 11;
    tm.tm_min = (dos_time >> 5) & 0x3F;
    tm.tm_sec = (dos_time & 0x1F) * 2;
    tm.tm_isdst = -1;   // the system decides whether daylight saving applies
    if (tm.tm_year == 80 && tm.tm_mon == 0 && tm.tm_mday == 1 && tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0)
        return std::nullopt;
    // The bit fields can hold more than the calendar allows: month up to 15, hour up to 31, minute
    // up to 63, second up to 62. mktime would quietly carry such values into the next unit, so
    // they are rejected before the call. The day needs no upper test because 5 bits end at 31.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
        return std::nullopt;
    const std::time_t t = std::mktime(&tm);
    // mktime reports failure as -1. No valid result is lost, since the years handled here begin at
    // 1980.
    if (t == std::time_t(-1)) return std::nullopt;
    return double(t);
}

// Where a failed write to "base:stream" (after the drive) may have created
// "base", on systems whose names carry streams.
std::optional<QString> stream_base_of(const QString& destination) {
    if (!plx_platform::file_system_rules().names_carry_streams()) return std::nullopt;
    // A leading "C:" is skipped so that the drive's colon is not taken for a stream separator.
    // "C:/out/a.jpg:tag" finds the colon at index 12 and yields "C:/out/a.jpg", while
    // "C:/out/a.jpg" has no further colon and yields nothing.
    const qsizetype drive =
        destination.size() >= 2 && destination[1] == u':' && destination[0].isLetter() ? 2 : 0;
    const qsizetype colon = destination.indexOf(u':', drive);
    if (colon < 0) return std::nullopt;
    return destination.left(colon);
}

// A path whose status cannot be obtained counts as not regular, so the cleanup in extract_member
// leaves it alone.
bool is_regular_file(const QString& path) {
    const auto st = plx_platform::entry_status(path, false);
    return st && st->type == plx_platform::EntryType::Regular;
}

}  // namespace

// Lists the members that pass the extension, size and ratio tests, in index order. An empty result
// has several causes, told apart through the optional out-parameters: over_size_cap in notes for
// an oversized archive, an entry in unreadable when no index could be built. A failed stat or an
// exception sets neither. Each pointer may be null, and the lists are appended to, not cleared.
std::vector<MemberInfo> list_members(const QString& archive, const ExtSet* member_exts, QStringList* unreadable,
                                     QStringList* locked, ListingNotes* notes) {
    try {
        const auto st = stat_archive(archive);
        if (!st) return {};
        if (over_archive_cap(*st)) {
            PLX_INFO("[archive] %1 skipped — %2 GB is over the %3 GB cap", archive, fixed(double(st->size) / 1e9, 1),
                     fixed(double(MAX_ARCHIVE_BYTES) / 1e9, 1));
            if (notes) notes->over_size_cap = true;
            return {};
        }
        // One stat result serves the cap test, the index key and the size argument, so all three
        // describe the same state of the file.
        const IndexPtr index = index_by_kind(archive, index_key(archive, *st), st->size);
        if (!index) {
            if (unreadable) unreadable->append(archive);
            return {};
        }
        // Locked entries do not stop the listing; the archive is reported and the entries in its
        // index are still gone through.
        if (index->kind == ArchiveKind::Zip && index->locked > 0 && locked) locked->append(archive);
        if (notes) {
            notes->member_cap = index->capped;
            notes->unsafe_names = index->unsafe_names;
        }
        const ExtSet& exts = member_exts ? *member_exts : MEMBER_EXTS();
        std::vector<MemberInfo> out;
        std::int64_t total = 0;
        for (const MemberEntry& e : index->entries) {
            if (!exts.contains(lower_ext(e.name))) continue;
            if (e.size > MAX_MEMBER_BYTES) continue;
            // The test on stored avoids dividing by zero. As an example, 5,000,000 declared bytes
            // over 1,000 stored ones is a 5000:1 ratio. The check is limited to zip here.
            if (index->kind == ArchiveKind::Zip && e.stored > 0 && double(e.size) / double(e.stored) > MAX_RATIO) {
                PLX_WARNING("[archive] %1: %2 declares a %3:1 ratio — refusing it", archive, e.name,
                            fixed(double(e.size) / double(e.stored), 0));
                continue;
            }
            // The running total counts declared sizes of members that passed the tests above. The
            // member that crosses the cap is left out, and so is everything after it, even a small
            // one that would have fitted.
            total += e.size;
            if (total > MAX_TOTAL_BYTES) {
                PLX_INFO("[archive] %1: stopped at the %2 MB total cap", archive,
                         fixed(double(MAX_TOTAL_BYTES) / 1e6, 0));
                break;
            }
            out.push_back({e.name, e.size});
        }
        return out;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] %1: unexpected failure listing the members", archive);
        return {};
    }
}

// Answers from the index without unpacking anything: the size is the declared one, and the time is
// that of the archive file, not of the member. Use member_original_mtime for the member's own
// time.
std::optional<MemberStat> member_stat(const QString& archive, const QString& name) {
    try {
        const auto st = stat_archive(archive);
        if (!st || over_archive_cap(*st)) return std::nullopt;
        const IndexPtr index = index_by_kind(archive, index_key(archive, *st), st->size);
        if (!index || index->entries.empty() || !_name_is_safe(name)) return std::nullopt;
        const MemberEntry* e = index->find(name);
        if (!e) return std::nullopt;
        return MemberStat{e->size, st->mtime};
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] %1: unexpected failure examining member %2", archive, name);
        return std::nullopt;
    }
}

// Returns a member's whole content, or nothing on failure. Tar and 7z go through libarchive, every
// other kind through the zip index. The declared size is tested first so that an oversized member
// is refused before any unpacking.
std::optional<QByteArray> read_member(const QString& archive, const QString& name) {
    try {
        const auto st = stat_archive(archive);
        if (!st || over_archive_cap(*st)) return std::nullopt;
        const auto key = index_key(archive, *st);
        const ArchiveKind kind = _kind(archive);
        if (kind == ArchiveKind::Tar || kind == ArchiveKind::SevenZip) {
            if (!_name_is_safe(name)) return std::nullopt;
            const IndexPtr index = _seq_index(archive, key, st->size);
            if (!index || index->entries.empty()) return std::nullopt;
            const MemberEntry* e = index->find(name);
            // Only an entry that was found and is too large ends the read here. A name absent from
            // the index goes on to the readers below.
            if (e && e->size > MAX_MEMBER_BYTES) return std::nullopt;
            // For a sequential archive, reaching one member means passing over those before it, so
            // a map of already unpacked members is preferred. When the map is available its answer
            // is final; when it is null, or there is no key, the member is read from the stream
            // instead.
            if (_is_sequential(archive) && key)
                if (const MemberMapPtr whole = _whole_members(archive, *key, index)) return whole->copy(name);
            return read_stream_member(archive, *index, name);
        }
        const IndexPtr index = _zip_index(archive, key);
        const MemberEntry* e = index ? index->find(name) : nullptr;
        if (!e || e->size > MAX_MEMBER_BYTES) return std::nullopt;
        return read_zip_member(archive, *e, name);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] %1: unexpected failure reading member %2", archive, name);
        return std::nullopt;
    }
}

// Gives the time recorded inside the archive, in epoch seconds. Zip times are local and go through
// dos_time_to_epoch, tar times are already epoch seconds, and other kinds give nothing.
std::optional<double> member_original_mtime(const QString& archive, const QString& name) {
    try {
        const auto st = stat_archive(archive);
        if (st && !over_archive_cap(*st)) {
            const IndexPtr index = index_by_kind(archive, index_key(archive, *st), st->size);
            if (const MemberEntry* e = index ? index->find(name) : nullptr) {
                switch (index->kind) {
                case ArchiveKind::Zip:
                    return dos_time_to_epoch(e->dos_date, e->dos_time);
                case ArchiveKind::Tar:
                    // Zero is treated as no time, which is also what ArchiveStream::next reports
                    // for an entry that has none set.
                    if (e->mtime != 0) return double(e->mtime);
                    return std::nullopt;
                default:
                    return std::nullopt;
                }
            }
        }
    } catch (...) {
    }
    // Reached when the archive or entry could not be examined, including after an exception, which
    // is swallowed above. The returns inside the switch bypass this message.
    PLX_DEBUG("[archive] no usable timestamp for %1 in %2", name, archive);
    return std::nullopt;
}

// Writes a member to destination and stamps it with its recorded time. The content is read
// completely first, so a member that cannot be read leaves the destination untouched. The result
// is true once the content is published, whether or not the stamping worked.
bool extract_member(const QString& archive, const QString& name, const QString& destination) {
    try {
        const std::optional<QByteArray> bytes = read_member(archive, name);
        if (!bytes) return false;
        const std::optional<QString> stream_base = destination.isEmpty() ? std::nullopt : stream_base_of(destination);
        // This must be noted before publishing. Afterwards a base file made by this write could
        // not be told from one that was already there, and the cleanup below might delete the
        // user's file.
        const bool base_existed = stream_base && plx_platform::entry_status(*stream_base, false).has_value();

        QString failure;
        if (destination.isEmpty()) {
            failure = QStringLiteral("no destination");
        } else {
            const auto published = plx_const::atomic_publish(destination, [&](QIODevice& out, QString* why) {
                // A short write counts as a failure too, so a truncated member is not reported as
                // written.
                if (out.write(*bytes) == bytes->size()) return true;
                if (why) *why = out.errorString();
                return false;
            });
            // An empty failure string means success further down, so a failed publish without a
            // detail needs a substitute text.
            if (!published) failure = published.detail.isEmpty() ? QStringLiteral("nothing was written") : published.detail;
        }
        if (!failure.isEmpty()) {
            PLX_WARNING("[archive] could not write %1: %2", destination, failure);
            // The publisher removes its own partial file; a ".part" already
            // there belongs to someone else and stays.
            // Writing "file:stream" can create "file" itself; remove it only
            // when this write made it.
            if (stream_base && !base_existed && is_regular_file(*stream_base)) plx_platform::remove_file(*stream_base);
            return false;
        }
        // The time is set last because writing the content would change it again. A missing time
        // or a failed stamp costs only the date, not the extraction.
        if (const auto when = member_original_mtime(archive, name); when && *when != 0.0)
            if (!plx_platform::set_times(destination, *when, *when)) PLX_DEBUG("[archive] could not stamp %1", destination);
        return true;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] could not write %1: %2", destination,
                    QStringLiteral("unexpected failure"));
        return false;
    }
}

QImage open_member_image(const QString& archive, const QString& name) {
    // Declared outside the try so that it is still alive when the catch block logs.
    const plx_log::ReadingFile reading(plx_const::member_key(archive, name));
    try {
        std::optional<QByteArray> bytes = read_member(archive, name);
        if (!bytes || bytes->isEmpty()) return {};
        // The buffer refers to bytes rather than copying them, and the reader refers to the
        // buffer. Their order of declaration matters: they are destroyed in reverse, so nothing
        // outlives what it points to.
        QBuffer buffer(&*bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image = reader.read();
        if (image.isNull()) {
            PLX_INFO("[archive] %1: member %2 did not decode (%3)", archive, name, reader.errorString());
            return {};
        }
        // Callers get three bytes per pixel whatever the source format, without an alpha channel.
        // QImage pads rows to four bytes, so a 5-pixel row takes 16 bytes, not 15; step through
        // rows with bytesPerLine.
        return image.convertToFormat(QImage::Format_RGB888);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Info, "[archive] %1: member %2 did not decode (%3)", archive, name,
                    QStringLiteral("unexpected failure"));
        return {};
    }
}

// Settles whether 7z can be read, then installs the two member functions. The probe runs once per
// process, while the installation is repeated on each call.
void install_member_access() {
    static std::once_flag decided;
    std::call_once(decided, [] {
        QString version;
        // The probe is skipped when 7z is already marked unusable. It also fills in version, which
        // the warning needs.
        if (plx_const::sevenzip_usable() && !ArchiveStream::sevenzip_usable(&version)) {
            plx_const::set_sevenzip_usable(false);
            PLX_WARNING("[archive] the 7z reader (%1) cannot extract chosen members — .7z archives will be byte-deduped, "
                        "not read",
                        version);
        }
    });
    plx_const::install_member_access({.read_member = &read_member, .member_digest = &member_digest});
}

}  // namespace plx_archive
