// The libarchive side of plx_archive: TAR (plain, gzip, bzip2, xz) and 7z,
// read through callbacks over a file we opened ourselves.

#include "store/archive_detail.h"

#include "platform/files.h"

#include <QFile>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>

namespace plx_archive::detail {

// State behind one open archive. libarchive keeps the address of this object as its callback data,
// so it must not move while the handle exists; holding it by unique_ptr ensures that. The
// destructor body frees the handle before the members go, so file and buffer are still there if
// libarchive uses them while closing.
struct ArchiveStream::Impl {
    QFile file;
    struct archive* a = nullptr;
    std::int64_t start = 0;   // where the stream starts in the file
    // Measured once in open; skip_cb and seek_cb use it as the upper bound.
    std::int64_t file_size = 0;
    // read_cb lends this memory to libarchive without a copy, so nothing else may write to it
    // between reads.
    QByteArray buffer;
    QByteArray block;   // for stream(): one buffer for every member, not one each
    ~Impl() {
        if (a) archive_read_free(a);
    }

    QString error() const {
        const char* text = a ? archive_error_string(a) : nullptr;
        return text ? QString::fromLocal8Bit(text) : QStringLiteral("archive error");
    }

    // Follows libarchive's convention: a positive count is data, 0 is the end of the file and -1
    // an error.
    static la_ssize_t read_cb(struct archive*, void* self, const void** out) {
        auto* me = static_cast<Impl*>(self);
        const qint64 n = me->file.read(me->buffer.data(), me->buffer.size());
        *out = me->buffer.constData();
        return n < 0 ? -1 : la_ssize_t(n);
    }
    // Returns how far the file really moved, cut off at its end: at position 900 of 1000, a
    // request for 300 skips 100. Returning 0 is no error; libarchive then reads over the data
    // instead.
    static la_int64_t skip_cb(struct archive*, void* self, la_int64_t request) {
        auto* me = static_cast<Impl*>(self);
        const qint64 here = me->file.pos();
        const qint64 to = std::min<qint64>(me->file_size, here + std::max<la_int64_t>(request, 0));
        return me->file.seek(to) ? to - here : 0;
    }
    // libarchive sees a stream beginning at 0, while the file position includes start. With start
    // 512, SEEK_SET to 100 goes to file position 612 and returns 100. Positions before start or
    // past the end are refused.
    static la_int64_t seek_cb(struct archive*, void* self, la_int64_t offset, int whence) {
        auto* me = static_cast<Impl*>(self);
        qint64 to = 0;
        switch (whence) {
        case SEEK_SET: to = me->start + offset; break;
        case SEEK_CUR: to = me->file.pos() + offset; break;
        case SEEK_END: to = me->file_size + offset; break;
        default: return ARCHIVE_FATAL;
        }
        if (to < me->start || to > me->file_size || !me->file.seek(to)) return ARCHIVE_FATAL;
        return to - me->start;
    }
};

ArchiveStream::ArchiveStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
ArchiveStream::~ArchiveStream() = default;

// Opens the file at start and prepares libarchive for the given kind; any kind but SevenZip is
// treated as tar. On failure it returns null with the reason in why, which must not be null, and
// the local impl releases whatever was acquired.
std::unique_ptr<ArchiveStream> ArchiveStream::open(const QString& path, ArchiveKind kind, QString* why,
                                                   std::int64_t start) {
    auto impl = std::make_unique<Impl>();
    // Counted before the open is tried, so failed attempts are included.
    io_counters().archive_opens.fetch_add(1, std::memory_order_relaxed);
    if (!plx_platform::open_regular_for_read(path, impl->file)) {
        *why = QStringLiteral("cannot open the file");
        return nullptr;
    }
    impl->file_size = impl->file.size();
    if (start < 0 || start > impl->file_size || !impl->file.seek(start)) {
        *why = QStringLiteral("bad start offset");
        return nullptr;
    }
    impl->start = start;
    // The buffer must have its size before archive_read_open1, which already calls read_cb to
    // recognise the compression. An empty buffer would look like the end of the file.
    impl->buffer.resize(256 * 1024);
    impl->a = archive_read_new();
    if (!impl->a) {
        *why = QStringLiteral("out of memory");
        return nullptr;
    }
    struct archive* a = impl->a;
    if (kind == ArchiveKind::SevenZip) {
        archive_read_support_format_7zip(a);
    } else {
        archive_read_support_format_tar(a);
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_bzip2(a);
        archive_read_support_filter_xz(a);
    }
    archive_read_set_callback_data(a, impl.get());
    archive_read_set_read_callback(a, &Impl::read_cb);
    archive_read_set_skip_callback(a, &Impl::skip_cb);
    archive_read_set_seek_callback(a, &Impl::seek_cb);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        *why = impl->error();
        return nullptr;
    }
    return std::unique_ptr<ArchiveStream>(new ArchiveStream(std::move(impl)));
}

// Moves to the next entry, passing over unread data of the current one. read, read_into and stream
// then work on that entry, so a call to next must come before them. A header with only a warning
// is still accepted.
ArchiveStream::Next ArchiveStream::next(StreamEntry* entry, QString* why) {
    struct archive_entry* e = nullptr;
    const int rc = archive_read_next_header(impl_->a, &e);
    if (rc == ARCHIVE_EOF) return Next::End;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        *why = impl_->error();
        return Next::Failed;
    }
    // One decoding for every reader: the entry's UTF-8 form, refused when it
    // is not valid UTF-8 (a name that would not read back).
    const char* utf8 = archive_entry_pathname_utf8(e);
    // The UTF-8 form can be missing when libarchive cannot convert the name; the raw bytes are
    // then put through the same strict decoding.
    const char* raw = utf8 ? utf8 : archive_entry_pathname(e);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    entry->name = raw ? decoder.decode(QByteArrayView(raw)) : QString();
    entry->name_ok = raw && !decoder.hasError();
    const auto type = archive_entry_filetype(e);
    entry->is_dir = type == AE_IFDIR;
    // A tar hard link can carry the regular file type although it merely refers to another entry,
    // so it is excluded.
    entry->is_regular = type == AE_IFREG && archive_entry_hardlink(e) == nullptr;
    // Zero can mean an empty entry or a size that was not recorded, so it serves only as a hint.
    entry->size = archive_entry_size_is_set(e) ? std::max<la_int64_t>(archive_entry_size(e), 0) : 0;
    entry->mtime = archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : 0;
    entry->encrypted = archive_entry_is_encrypted(e) != 0;
    // The position counts uncompressed bytes. In a plain tar opened at 10240, a header at 512
    // gives 10752, a true file offset; behind a compression filter the sum is not a place in the
    // file.
    entry->header_pos = impl_->start + archive_read_header_position(impl_->a);
    return Next::Entry;
}

// Reads the current entry into memory, trusting neither the hint nor the header for its length.
// out is set only on Ok. The limit must be at least 4095, because clamp needs its lower bound of
// 4096 not to exceed cap.
ArchiveStream::Data ArchiveStream::read(std::int64_t limit, std::int64_t size_hint, QByteArray* out, QString* why) {
    // The extra byte separates an entry of exactly limit bytes from a longer one without reading
    // the rest.
    const std::int64_t cap = limit + 1;
    QByteArray buf;
    // One byte past the declared size shows the end without a second buffer.
    buf.resize(qsizetype(std::clamp<std::int64_t>(size_hint + 1, 4096, cap)));
    std::int64_t got = 0;
    for (;;) {
        // A full buffer doubles up to cap. A hint of 10000 starts with 10001 bytes and a correct
        // entry never grows it; a hint of 0 starts at 4096, then 8192 and so on.
        if (got == buf.size()) {
            if (got >= cap) break;
            buf.resize(qsizetype(std::min<std::int64_t>(cap, got * 2)));
        }
        const la_ssize_t n = archive_read_data(impl_->a, buf.data() + got, std::size_t(buf.size() - got));
        if (n < 0) {
            *why = impl_->error();
            return Data::Failed;
        }
        if (n == 0) break;
        got += n;
    }
    note_read_size(got);
    if (got > limit) return Data::OverLimit;
    buf.truncate(qsizetype(got));
    if (buf.capacity() - got > 4096) buf.squeeze();   // kept bytes may live in the store
    *out = std::move(buf);
    return Data::Ok;
}

// Like read, but fills the caller's memory and never writes past capacity. got holds the bytes
// stored so far, even on failure.
ArchiveStream::Data ArchiveStream::read_into(char* out, std::int64_t capacity, std::int64_t* got, QString* why) {
    *got = 0;
    for (;;) {
        char spare;
        // Once the memory is full, one byte is requested into spare. With capacity 100, a 100-byte
        // entry then returns 0 and is Ok, while a 101-byte entry delivers a byte and is OverLimit.
        const bool full = *got == capacity;
        const la_ssize_t n = archive_read_data(impl_->a, full ? &spare : out + *got,
                                               full ? 1 : std::size_t(capacity - *got));
        if (n < 0) {
            *why = impl_->error();
            return Data::Failed;
        }
        if (n == 0) break;
        if (full) {
            note_read_size(capacity + 1);
            return Data::OverLimit;
        }
        *got += n;
    }
    note_read_size(*got);
    return Data::Ok;
}

// Hands the entry to sink in pieces of at most block bytes, valid only during the call. A sink
// that returns false stops the reading, and the result is still true, so the caller must remember
// that it stopped early. False means a read error.
bool ArchiveStream::stream(std::int64_t block, const std::function<bool(const char*, std::size_t)>& sink,
                           QString* why) {
    QByteArray& buf = impl_->block;
    if (buf.size() != block) buf.resize(qsizetype(block));
    for (;;) {
        const la_ssize_t n = archive_read_data(impl_->a, buf.data(), std::size_t(buf.size()));
        if (n < 0) {
            *why = impl_->error();
            return false;
        }
        if (n == 0 || !sink(buf.constData(), std::size_t(n))) return true;
    }
}

// libarchive's filter list also contains the plain input, coded as NONE, so the count alone would
// not answer this.
bool ArchiveStream::compressed() const {
    const int filters = archive_filter_count(impl_->a);
    for (int i = 0; i < filters; ++i)
        if (archive_filter_code(impl_->a, i) != ARCHIVE_FILTER_NONE) return true;
    return false;
}

// Probes the linked libarchive with a throwaway handle, without needing a file. version is written
// first, so it is available even when the answer is false.
bool ArchiveStream::sevenzip_usable(QString* version) {
    *version = QString::fromLatin1(archive_version_string());
    struct archive* a = archive_read_new();
    if (!a) return false;
    const bool format = archive_read_support_format_7zip(a) == ARCHIVE_OK;
    archive_read_free(a);
    // Without liblzma only uncompressed 7z members could be extracted.
    return format && archive_liblzma_version() != nullptr;
}

}  // namespace plx_archive::detail
