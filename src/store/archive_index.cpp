// Archive indexes: which members an archive holds, read once and cached
// for the last INDEX_MAX archives of the process.

#include "store/archive_detail.h"

#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "platform/files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

namespace plx_archive::detail {

namespace {

// Turns an archive into an immutable list of accepted members and later uses that list to fetch
// one member from a TAR or 7z stream. A caller stats the archive, builds an IndexKey from the
// status and the leading bytes, and passes the key to index_by_kind, which picks the zip or the
// sequential builder. Both builders run through cached_or_built, so a known key skips the work and
// a refused archive is remembered as a null index. The cache is shared by all threads under one
// lock, while the indexes themselves are handed out as shared pointers to const data and are read
// without it.
struct IndexCache {
    std::mutex lock;
    std::vector<std::pair<IndexKey, IndexPtr>> entries;   // oldest first; look-ups keep the order
};

// Never destroyed: worker threads may still list archives while the process ends.
IndexCache& index_cache() {
    static auto* cache = new IndexCache;
    return *cache;
}

// The two levels of emptiness differ: nullopt means the key was never indexed, while a contained
// null pointer means the archive was indexed and found unreadable or refused. Callers must test
// the optional, not the pointer.
std::optional<IndexPtr> cache_get(const IndexKey& key) {
    auto& c = index_cache();
    std::lock_guard guard(c.lock);
    for (const auto& [k, index] : c.entries)
        if (k == key) return index;
    return std::nullopt;
}

void cache_put(const IndexKey& key, IndexPtr index) {
    auto& c = index_cache();
    std::lock_guard guard(c.lock);
    for (const auto& entry : c.entries)
        if (entry.first == key) return;   // another thread indexed it first
    c.entries.emplace_back(key, std::move(index));
    // The list grows to five for a moment and then loses its oldest insertion, whether or not that
    // one was used recently. A thread still holding the dropped index keeps it alive through its
    // shared pointer.
    if (c.entries.size() > std::size_t(INDEX_MAX)) c.entries.erase(c.entries.begin());
}

// The build runs without the cache lock, so a slow archive does not hold up look-ups of others.
// Two threads may therefore build the same index at once; each returns its own result and
// cache_put keeps the first one stored.
IndexPtr cached_or_built(const std::optional<IndexKey>& key, const std::function<IndexPtr()>& build) {
    if (key)
        if (auto hit = cache_get(*key)) return *hit;
    IndexPtr index = build();
    // A null result is stored as well, so an unreadable archive is neither parsed nor logged again
    // while its key stays in the cache.
    if (key) cache_put(*key, index);
    return index;
}

using plx_const::lower_ext;

void log_not_readable(const QString& archive, const QString& why) {
    PLX_INFO("[archive] %1 is not readable (%2) — treated as an ordinary opaque file", archive, why);
}

std::atomic<std::int64_t> largest_read{0};

// A listing that stops at the member cap leaves the rest of the archive
// unscanned: the scan is not complete, so this is a warning.
void note_member_cap(const QString& archive, Index& index) {
    index.capped = true;
    PLX_WARNING("[archive] %1: stopped at the %2-member cap — the entries after it were not looked at", archive,
                MAX_MEMBERS);
}

// Only names of the kinds a scan reads count: the user is owed a word about
// photos left out, not about every file of the archive.
void count_unsafe(QStringView name, Index& index) {
    if (MEMBER_EXTS().contains(lower_ext(name))) ++index.unsafe_names;
}

void log_unsafe(const QString& archive, const Index& index) {
    if (index.unsafe_names > 0)
        PLX_WARNING("[archive] %1: %2 member(s) left out — their names could reach outside a folder, name a "
                    "drive or hide their text",
                    archive, index.unsafe_names);
}

}  // namespace

IoCounters& io_counters() {
    static IoCounters counters;
    return counters;
}

std::int64_t largest_read_for_tests() { return largest_read.load(); }

void reset_index_cache_for_tests() {
    auto& c = index_cache();
    std::lock_guard guard(c.lock);
    c.entries.clear();
    largest_read.store(0);
}

void note_read_size(std::int64_t produced) {
    std::int64_t seen = largest_read.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. A failed exchange reloads `seen` with the value another
    // thread stored, so the loop ends either when this value is written or when a value at least
    // as large is already there.
    while (produced > seen && !largest_read.compare_exchange_weak(seen, produced, std::memory_order_relaxed)) {
    }
}

QString fixed(double value, int decimals) {
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // The buffer takes any double with a modest number of decimals, since the integer part has at
    // most 309 digits. A very large `decimals` would overrun it; to_chars then reports an error
    // and the general format is used instead.
    if (r.ec != std::errc()) return QString::number(value, 'g', 17);
    return QString::fromLatin1(buf, qsizetype(r.ptr - buf));
}

// Positions in `by_name` must stay valid, so a repeated name overwrites its slot instead of being
// appended. Adding a, b, a leaves two entries: the second a at position 0 and b at position 1.
void Index::add(MemberEntry entry) {
    const auto it = by_name.constFind(entry.name);
    if (it != by_name.cend()) {
        entries[std::size_t(*it)] = std::move(entry);
        return;
    }
    // The name is copied into the map before the entry is moved from, and the size taken here is
    // the position the entry is about to occupy.
    by_name.insert(entry.name, qsizetype(entries.size()));
    entries.push_back(std::move(entry));
}

bool FileSource::open(const QString& path) {
    io_counters().archive_opens.fetch_add(1, std::memory_order_relaxed);
    if (!plx_platform::open_regular_for_read(path, file_)) return false;
    size_ = file_.size();
    return true;
}

bool FileSource::read_at(std::int64_t offset, char* out, std::int64_t n) {
    // The range is tested by subtraction because offset + n could overflow. With a size of 100,
    // offset 90 and n 20, 20 > 10 refuses the read. Testing offset > size_ first keeps the
    // difference from going negative.
    if (offset < 0 || n < 0 || offset > size_ || n > size_ - offset || !file_.seek(offset)) return false;
    // A read may deliver fewer bytes than asked for, so it repeats until the request is filled. On
    // false, `out` may already be partly overwritten and must not be used.
    while (n > 0) {
        const qint64 got = file_.read(out, n);
        if (got <= 0) return false;
        out += got;
        n -= got;
    }
    return true;
}

std::optional<plx_platform::EntryStatus> stat_archive(const QString& archive) {
    io_counters().stats.fetch_add(1, std::memory_order_relaxed);
    return plx_platform::entry_status(archive, true);
}

std::optional<IndexKey> index_key(const QString& archive, const plx_platform::EntryStatus& status) {
    io_counters().probe_reads.fetch_add(1, std::memory_order_relaxed);
    QFile f;
    if (!plx_platform::open_regular_for_read(archive, f)) return std::nullopt;
    QByteArray probe(qsizetype(INDEX_PROBE), Qt::Uninitialized);
    const qint64 got = f.read(probe.data(), INDEX_PROBE);
    if (got < 0) return std::nullopt;
    // The buffer starts uninitialised, so an archive shorter than 512 bytes must be cut to what
    // was read. Stray bytes left in the probe would make equal archives compare as different.
    probe.truncate(qsizetype(got));
    return IndexKey{plx_const::normpath_key(archive), status.mtime, status.size, std::move(probe)};
}

bool _name_is_safe(QStringView name) {
    if (name.isEmpty() || name.endsWith(u'/') || name.endsWith(u'\\')) return false;
    if (name.startsWith(u'/') || name.startsWith(u'\\')) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 127 && u <= 159)) return false;
        // These are the invisible direction marks, embeddings, overrides and isolates, which can
        // make a name display in a different order from the one it is stored in.
        if (u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) return false;
        if (u == u':') return false;   // also every drive part
    }
    // Splitting on both separators catches mixed forms: "a/..\b" gives the pieces "a", ".." and
    // "b" and is refused. Only a whole component counts, so "a..b.jpg" passes.
    for (const QStringView part : name.split(u'/'))
        for (const QStringView piece : part.split(u'\\'))
            if (piece == u"..") return false;
    return true;
}

IndexPtr _zip_index(const QString& archive, const std::optional<IndexKey>& key) {
    return cached_or_built(key, [&]() -> IndexPtr {
        try {
            FileSource source;
            if (!source.open(archive)) {
                log_not_readable(archive, QStringLiteral("I/O error: cannot open the file"));
                return nullptr;
            }
            auto read = read_zip_directory(source, std::size_t(MAX_MEMBERS));
            if (const QString* why = std::get_if<QString>(&read)) {
                log_not_readable(archive, *why);
                return nullptr;
            }
            const ZipDirectory& dir = std::get<ZipDirectory>(read);
            auto index = std::make_shared<Index>();
            index->kind = ArchiveKind::Zip;
            if (dir.capped) note_member_cap(archive, *index);
            for (const ZipEntry& e : dir.entries) {
                if (e.is_dir()) continue;
                // The name is tested before encryption, so a protected member with a refused name
                // counts as unsafe and not as locked.
                if (!e.name_decoded || !_name_is_safe(e.name)) {
                    count_unsafe(e.name, *index);
                    continue;
                }
                if (e.is_encrypted()) {
                    if (MEMBER_EXTS().contains(lower_ext(e.name))) ++index->locked;
                    continue;
                }
                // Zip sizes are unsigned 64-bit. Without the clamp, a declared size of 2^63 or
                // more would become negative and compare as smaller than any cap.
                constexpr std::uint64_t most = std::uint64_t(std::numeric_limits<std::int64_t>::max());
                index->add({.name = e.name,
                            .size = std::int64_t(std::min(e.size, most)),
                            .stored = std::int64_t(std::min(e.stored, most)),
                            .local_offset = e.local_offset,
                            .crc = e.crc,
                            .method = e.method,
                            .flags = e.flags,
                            .dos_time = e.dos_time,
                            .dos_date = e.dos_date});
            }
            if (index->locked > 0)
                PLX_INFO("[archive] %1: %2 password-protected member(s) cannot be read — reported as locked", archive,
                         index->locked);
            log_unsafe(archive, *index);
            return index;
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning,
                        "[archive] %1: unexpected failure reading the central directory — treated as an ordinary opaque file",
                        archive);
            return nullptr;
        }
    });
}

// Walks every header of the stream without asking for member data. Unlike a zip, which loses only
// the members concerned, a broken header or an encrypted entry here refuses the whole archive. Any
// kind other than 7z is opened as a TAR.
IndexPtr _seq_index(const QString& archive, const std::optional<IndexKey>& key, std::int64_t size_on_disk) {
    return cached_or_built(key, [&]() -> IndexPtr {
        try {
            const ArchiveKind kind = _kind(archive) == ArchiveKind::SevenZip ? ArchiveKind::SevenZip : ArchiveKind::Tar;
            QString why;
            auto stream = ArchiveStream::open(archive, kind, &why);
            if (!stream) {
                log_not_readable(archive, why);
                return nullptr;
            }
            auto index = std::make_shared<Index>();
            index->kind = kind;
            StreamEntry entry;
            int examined = 0;
            for (;;) {
                const auto next = stream->next(&entry, &why);
                if (next == ArchiveStream::Next::End) break;
                if (next == ArchiveStream::Next::Failed) {
                    log_not_readable(archive, why);
                    return nullptr;
                }
                // Tested after the next entry has arrived, so an archive of exactly 20,000 entries
                // reaches its end and is not marked as capped; the 20,001st entry sets the mark.
                // Directories and links count too, because examining them costs time as well.
                if (examined == MAX_MEMBERS) {
                    note_member_cap(archive, *index);
                    break;
                }
                ++examined;
                if (entry.encrypted) {
                    log_not_readable(archive, QStringLiteral("a password is required"));
                    return nullptr;
                }
                if (!entry.is_regular) continue;
                if (!entry.name_ok || !_name_is_safe(entry.name)) {
                    count_unsafe(entry.name, *index);
                    continue;
                }
                index->add({.name = entry.name, .size = entry.size, .mtime = entry.mtime, .header_pos = entry.header_pos});
            }
            // Header positions refer to the uncompressed stream, so they can serve as file offsets
            // only when no decompression filter is in use.
            index->direct_tar = kind == ArchiveKind::Tar && !stream->compressed();

            // Members are declared before any is read: an archive claiming far
            // more than it could hold is a bomb.
            double declared = 0;
            // The sum covers only members of the scanned kinds, each name once with its last
            // entry. It is kept as a double so that huge declared sizes cannot overflow it.
            for (const MemberEntry& e : index->entries)
                if (MEMBER_EXTS().contains(lower_ext(e.name))) declared += double(e.size);
            // An archive of 1,000,000 bytes declaring 250,000,000 gives 250 and is refused;
            // exactly 200 is still accepted. A size of zero or less skips the test and so avoids
            // the division.
            if (size_on_disk > 0 && declared / double(size_on_disk) > MAX_RATIO) {
                PLX_WARNING("[archive] %1 declares a %2:1 ratio over the members it would read — refusing it", archive,
                            fixed(declared / double(size_on_disk), 0));
                return nullptr;
            }
            log_unsafe(archive, *index);
            return index;
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning,
                        "[archive] %1: unexpected failure reading the index — treated as an ordinary opaque file", archive);
            return nullptr;
        }
    });
}

IndexPtr index_by_kind(const QString& archive, const std::optional<IndexKey>& key, std::int64_t size_on_disk) {
    switch (_kind(archive)) {
    case ArchiveKind::Tar:
    case ArchiveKind::SevenZip:
        return _seq_index(archive, key, size_on_disk);
    default:
        return _zip_index(archive, key);
    }
}

std::optional<QByteArray> read_stream_member(const QString& archive, const Index& index, const QString& name) {
    const MemberEntry* wanted = index.find(name);
    QString why;
    auto take = [&](ArchiveStream& stream, const StreamEntry& entry) -> std::optional<QByteArray> {
        QByteArray bytes;
        // The declared size is only a hint. The limit applies to the bytes that really arrive, so
        // a header that understates its member cannot get past the cap.
        switch (stream.read(MAX_MEMBER_BYTES, entry.size, &bytes, &why)) {
        case ArchiveStream::Data::Ok:
            return bytes;
        case ArchiveStream::Data::OverLimit:
            PLX_WARNING("[archive] %1: %2 expanded past the %3 MB cap — refused (its header under-declared the size)",
                        archive, name, fixed(double(MAX_MEMBER_BYTES) / 1e6, 0));
            return std::nullopt;
        case ArchiveStream::Data::Failed:
            PLX_INFO("[archive] %1: member %2 unreadable (%3)", archive, name, why);
            return std::nullopt;
        }
        return std::nullopt;
    };
    StreamEntry entry;
    // In an uncompressed TAR the member's headers are found where the index
    // saw them: one seek instead of a walk over every header before it.
    if (wanted && index.direct_tar && wanted->header_pos >= 0) {
        // The position is used only if a regular entry of the same name is found there. Otherwise,
        // for instance when the file changed after indexing, control falls through to the full
        // walk. Once the entry matches, a failed read is final and is not retried.
        if (auto stream = ArchiveStream::open(archive, ArchiveKind::Tar, &why, wanted->header_pos))
            if (stream->next(&entry, &why) == ArchiveStream::Next::Entry && entry.is_regular && entry.name_ok &&
                entry.name == name)
                return take(*stream, entry);
    }
    auto stream = ArchiveStream::open(archive, index.kind, &why);
    if (!stream) {
        PLX_INFO("[archive] %1: member %2 unreadable (%3)", archive, name, why);
        return std::nullopt;
    }
    for (;;) {
        const auto next = stream->next(&entry, &why);
        if (next == ArchiveStream::Next::Failed) {
            PLX_INFO("[archive] %1: member %2 unreadable (%3)", archive, name, why);
            return std::nullopt;
        }
        if (next == ArchiveStream::Next::End) break;
        if (!entry.name_ok || entry.name != name) continue;
        // The entry the index kept: the last of that name.
        if (wanted && entry.header_pos != wanted->header_pos) continue;
        if (!entry.is_regular) return std::nullopt;
        return take(*stream, entry);
    }
    if (index.kind == ArchiveKind::Tar)
        PLX_INFO("[archive] %1: member %2 unreadable (%3)", archive, name, QStringLiteral("not found in the archive"));
    return std::nullopt;
}

}  // namespace plx_archive::detail
