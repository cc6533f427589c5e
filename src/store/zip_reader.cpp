/*
 * Parses a ZIP central directory into entries and decompresses one entry at a time under a byte
 * limit. The end record is searched for in the file's tail, the directory is located by counting
 * back from it, and entry offsets are made absolute in the source, which read_zip_entry() relies
 * on. Compressed data flows through Input into the decoder for its method and on into Output,
 * whose one byte beyond the limit tells a cut entry from one that fits. Size and CRC are then
 * checked against the directory. Failures come back as text.
 */
#include "store/zip_reader.h"

#include <QStringDecoder>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace plx_archive::detail {

namespace {

constexpr std::int64_t EOCD_SIZE = 22;
constexpr std::int64_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::int64_t ZIP64_EOCD_SIZE = 56;
constexpr std::int64_t CENTRAL_SIZE = 46;
constexpr std::int64_t LOCAL_SIZE = 30;
// The largest value the record's 16-bit comment length can hold; it bounds how far back the end
// record may begin.
constexpr std::int64_t MAX_COMMENT = 65535;
constexpr std::int64_t IN_CHUNK = 65536;
constexpr std::uint32_t U32_MAX = 0xFFFFFFFFu;

constexpr char EOCD_SIG[] = "PK\x05\x06";
constexpr char ZIP64_LOCATOR_SIG[] = "PK\x06\x07";
constexpr char ZIP64_EOCD_SIG[] = "PK\x06\x06";
constexpr char CENTRAL_SIG[] = "PK\x01\x02";
constexpr char LOCAL_SIG[] = "PK\x03\x04";

// Little-endian whatever the host, and free of alignment needs, since single bytes are combined.
// The cast to unsigned char matters where char is signed: 0x80 would otherwise extend its sign
// over the high byte. The bytes 34 12 give 0x1234.
std::uint16_t u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint16_t(b[0] | (b[1] << 8));
}
std::uint32_t u32(const char* p) { return std::uint32_t(u16(p)) | (std::uint32_t(u16(p + 2)) << 16); }
std::uint64_t u64(const char* p) { return std::uint64_t(u32(p)) | (std::uint64_t(u32(p + 4)) << 32); }
bool sig_at(const char* p, const char* sig) { return std::memcmp(p, sig, 4) == 0; }

// Code page 437 above ASCII, as the format's legacy names use it.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Reads forward through [pos, end) of the source in large windows, so a
// directory of many small entries costs a few reads, not two per entry.
class Cursor {
public:
    Cursor(ByteSource& source, std::int64_t pos, std::int64_t end) : source_(source), pos_(pos), end_(end) {}
    std::int64_t remaining() const { return end_ - pos_; }
    // The next `n` bytes (n ≤ remaining()), valid until the next call.
    const char* take(std::int64_t n) {
        // Null stands for both too few bytes left and a failed read; the position does not move,
        // and the callers give up at the first null.
        if (n > remaining()) return nullptr;
        // A request that crosses the window's end loads a new window from the current position,
        // reading the unused tail again so that the result is contiguous. With a window over 0 to
        // 262144 and the position at 262100, 46 bytes do not fit in the remaining 44, so the next
        // window starts at 262100.
        if (pos_ < window_start_ || n > window_start_ + window_.size() - pos_) {
            const std::int64_t want = std::min(remaining(), std::max<std::int64_t>(n, WINDOW));
            window_.resize(qsizetype(want));
            if (!source_.read_at(pos_, window_.data(), want)) return nullptr;
            window_start_ = pos_;
        }
        const char* p = window_.constData() + (pos_ - window_start_);
        pos_ += n;
        return p;
    }

private:
    static constexpr std::int64_t WINDOW = 256 * 1024;
    ByteSource& source_;
    std::int64_t pos_;
    std::int64_t end_;
    QByteArray window_;
    std::int64_t window_start_ = 0;
};

struct EndRecord {
    std::int64_t position = 0;   // of the classic end record
    bool zip64 = false;
    std::uint64_t cd_size = 0;
    std::uint64_t cd_offset = 0;
};

std::variant<EndRecord, QString> find_end_record(ByteSource& source) {
    const std::int64_t size = source.size();
    if (size < EOCD_SIZE) return QStringLiteral("not a zip file");
    // A comment of full length still leaves the whole record inside this tail, so one read of at
    // most 65557 bytes is enough.
    const std::int64_t tail_len = std::min(size, EOCD_SIZE + MAX_COMMENT);
    QByteArray tail(qsizetype(tail_len), Qt::Uninitialized);
    if (!source.read_at(size - tail_len, tail.data(), tail_len)) return QStringLiteral("I/O error reading the end record");
    // The last signature whose record and comment fit in the file: a comment
    // may itself hold the signature bytes.
    std::int64_t at = -1;
    // Starts at the last place where a whole record fits and walks back. If 10 bytes follow a
    // candidate record, a comment length of 12 rejects it and one of 8 is accepted, so a few stray
    // bytes after the comment do no harm.
    for (std::int64_t i = tail_len - EOCD_SIZE; i >= 0; --i) {
        const char* p = tail.constData() + i;
        if (sig_at(p, EOCD_SIG) && u16(p + 20) <= tail_len - EOCD_SIZE - i) {
            at = i;
            break;
        }
    }
    if (at < 0) return QStringLiteral("not a zip file");
    const char* rec = tail.constData() + at;
    EndRecord end;
    // Turns the index in the tail into a file offset: with 100000 bytes and a tail of 65557, index
    // 65535 becomes 34443 + 65535 = 99978.
    end.position = size - tail_len + at;
    end.cd_size = u32(rec + 12);
    end.cd_offset = u32(rec + 16);

    // A ZIP64 locator sits directly before the classic record. It is looked for even when the
    // classic fields have not overflowed, and its record then replaces both directory values.
    if (end.position >= ZIP64_LOCATOR_SIZE) {
        char loc[ZIP64_LOCATOR_SIZE];
        if (!source.read_at(end.position - ZIP64_LOCATOR_SIZE, loc, ZIP64_LOCATOR_SIZE))
            return QStringLiteral("I/O error reading the end record");
        if (sig_at(loc, ZIP64_LOCATOR_SIG)) {
            if (u32(loc + 4) != 0 || u32(loc + 16) > 1) return QStringLiteral("zip files that span several disks are not supported");
            // Counted back from the locator instead of taken from the offset stored in it, which
            // data put in front of the archive would make wrong.
            const std::int64_t rec64_at = end.position - ZIP64_LOCATOR_SIZE - ZIP64_EOCD_SIZE;
            char rec64[ZIP64_EOCD_SIZE];
            if (rec64_at < 0 || !source.read_at(rec64_at, rec64, ZIP64_EOCD_SIZE) || !sig_at(rec64, ZIP64_EOCD_SIG))
                return QStringLiteral("the ZIP64 end record is missing or corrupt");
            end.zip64 = true;
            end.cd_size = u64(rec64 + 40);
            end.cd_offset = u64(rec64 + 48);
        }
    }
    return end;
}

// Reads the ZIP64 extra field for the 32-bit fields that overflowed; false
// when the extra data is malformed.
bool decode_extra(const char* p, std::int64_t len, ZipEntry& e, bool size_big, bool stored_big, bool offset_big) {
    // Walks blocks of a 2-byte id, a 2-byte length and that many bytes of data. A tail shorter
    // than 4 bytes is ignored, while a block that claims more than is left fails the directory.
    while (len >= 4) {
        const std::uint16_t id = u16(p);
        const std::int64_t n = u16(p + 2);
        if (n > len - 4) return false;
        if (id == 0x0001) {
            const char* q = p + 4;
            std::int64_t rem = n;
            // The ZIP64 block holds 8-byte values for the overflowed fields alone, in this fixed
            // order. If just the offset overflowed, the first 8 bytes are the offset; reading them
            // as the size would shift everything. Without such a block the 32-bit values stay as
            // they are.
            for (auto [big, field] : {std::pair{size_big, &e.size}, std::pair{stored_big, &e.stored},
                                      std::pair{offset_big, &e.local_offset}}) {
                if (!big) continue;
                if (rem < 8) return false;
                *field = u64(q);
                q += 8;
                rem -= 8;
            }
        }
        p += 4 + n;
        len -= 4 + n;
    }
    return true;
}

}  // namespace

bool MemorySource::read_at(std::int64_t offset, char* out, std::int64_t n) {
    // Compares by subtraction, since offset + n could overflow. Reading zero bytes exactly at the
    // end succeeds.
    if (offset < 0 || n < 0 || offset > bytes_.size() || n > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.constData() + offset, std::size_t(n));
    return true;
}

QString decode_cp437(const QByteArray& bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (const char c : bytes) {
        // Each byte becomes exactly one UTF-16 unit, which is why the output can be sized up
        // front. Byte 0x81 takes table index 1, giving 0x00FC.
        const auto b = static_cast<unsigned char>(c);
        *d++ = b < 0x80 ? QChar(b) : QChar(CP437_HIGH[b - 0x80]);
    }
    return out;
}

std::variant<ZipDirectory, QString> read_zip_directory(ByteSource& source, std::size_t max_entries) {
    auto found = find_end_record(source);
    if (auto* why = std::get_if<QString>(&found)) return *why;
    const EndRecord end = std::get<EndRecord>(found);

    // Leading data (a self-extracting stub) shifts every offset: the
    // directory ends where the end records begin.
    const std::int64_t records = end.zip64 ? ZIP64_EOCD_SIZE + ZIP64_LOCATOR_SIZE : 0;
    const std::int64_t dir_end = end.position - records;
    // The size is tested first so that the subtraction after it cannot wrap. Passing both tests
    // also means that the shift computed below is never negative.
    if (dir_end < 0 || end.cd_size > std::uint64_t(dir_end) || end.cd_offset > std::uint64_t(dir_end) - end.cd_size)
        return QStringLiteral("bad offset for central directory");
    const std::int64_t dir_start = dir_end - std::int64_t(end.cd_size);
    // The number of bytes in front of the archive proper. With the directory ending at 6200, a
    // size of 200 and a stated offset of 5000, it starts at 6000 and the shift is 1000; an entry
    // stated at offset 0 is then found at 1000.
    const std::int64_t concat = dir_start - std::int64_t(end.cd_offset);

    ZipDirectory dir;
    Cursor cur(source, dir_start, dir_end);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Runs until the directory's bytes are used up; the entry count in the end record is not
    // consulted.
    while (cur.remaining() > 0) {
        // Tested while bytes remain, so a directory with exactly max_entries entries and nothing
        // after them is not marked as capped.
        if (dir.entries.size() >= max_entries) {
            dir.capped = true;
            break;
        }
        // This pointer dies with the next take(), so every header field must be copied out before
        // the variable part is fetched.
        const char* h = cur.take(CENTRAL_SIZE);
        if (!h) return QStringLiteral("truncated central directory");
        if (!sig_at(h, CENTRAL_SIG)) return QStringLiteral("bad magic number for central directory");
        ZipEntry e;
        e.flags = u16(h + 8);
        e.method = u16(h + 10);
        e.dos_time = u16(h + 12);
        e.dos_date = u16(h + 14);
        e.crc = u32(h + 16);
        e.stored = u32(h + 20);
        e.size = u32(h + 24);
        const std::int64_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
        e.local_offset = u32(h + 42);
        // Remembered before decode_extra() overwrites the fields: all ones in 32 bits means that
        // the real value is in the ZIP64 block.
        const bool size_big = e.size == U32_MAX, stored_big = e.stored == U32_MAX, offset_big = e.local_offset == U32_MAX;

        // Taken in one piece so that the three parts are contiguous; at most 3 * 65535 = 196605
        // bytes, which fits in one window.
        const char* rest = cur.take(name_len + extra_len + comment_len);
        if (!rest) return QStringLiteral("truncated central directory");
        // A view into the cursor's window without a copy, so the name has to be decoded before the
        // next take().
        const QByteArray raw = QByteArray::fromRawData(rest, qsizetype(name_len));
        if (e.flags & 0x0800) {
            e.name = utf8.decode(raw);
            e.name_decoded = !utf8.hasError();
            // The decoder remembers an error until it is reset; without this, one malformed name
            // would mark the later UTF-8 names as badly decoded too.
            utf8.resetState();
        } else {
            e.name = decode_cp437(raw);
        }
        if (!decode_extra(rest + name_len, extra_len, e, size_big, stored_big, offset_big))
            return QStringLiteral("corrupt extra field");
        // Keeps the shifted offset within the signed 64-bit range, because read_zip_entry() casts
        // it to a signed value.
        if (e.local_offset > std::uint64_t(std::numeric_limits<std::int64_t>::max() - concat))
            return QStringLiteral("bad offset for a member");
        e.local_offset += std::uint64_t(concat);
        dir.entries.push_back(std::move(e));
    }
    return dir;
}

namespace {

// The output of one entry: grows as data arrives, never past limit + 1.
class Output {
public:
    Output(std::int64_t limit, std::uint64_t declared) : cap_(limit + 1) {
        // The declared size is a hint, bounded by the cap. With a limit of 1000000, a declared
        // 200000 gives 200001 bytes and a declared 100 gives 65536; with a limit of 10 the buffer
        // has 11. The spare byte lets a decoder reach the end of an honest entry with room left,
        // so the buffer need not grow.
        const std::int64_t first = std::min<std::uint64_t>(std::max<std::uint64_t>(declared + 1, 65536), std::uint64_t(cap_));
        buf_.resize(qsizetype(first));
    }
    bool full() const { return produced_ >= cap_; }
    // Free room to write into (growing the buffer); 0 when full.
    std::int64_t room(char** at) {
        // Doubles only once the buffer is full, and stops at the cap.
        if (produced_ == buf_.size() && buf_.size() < cap_)
            buf_.resize(qsizetype(std::min<std::int64_t>(cap_, std::int64_t(buf_.size()) * 2)));
        *at = buf_.data() + produced_;
        // Limited to 1 GiB a step because zlib and bzip2 count free output in 32-bit fields.
        return std::min<std::int64_t>(buf_.size() - produced_, 1 << 30);
    }
    void wrote(std::int64_t n) { produced_ += n; }
    std::int64_t produced() const { return produced_; }
    QByteArray take() {
        buf_.truncate(qsizetype(produced_));
        // A small entry would otherwise keep its 64 KiB starting buffer for as long as the caller
        // holds the bytes.
        if (buf_.capacity() - produced_ > 4096) buf_.squeeze();
        return std::move(buf_);
    }

private:
    std::int64_t cap_;
    QByteArray buf_;
    std::int64_t produced_ = 0;
};

// The entry's compressed bytes in chunks.
class Input {
public:
    Input(ByteSource& source, std::int64_t start, std::int64_t length) : source_(source), pos_(start), left_(length) {}
    std::int64_t left() const { return left_; }
    // The next chunk; empty at the end; nullopt on an I/O failure.
    std::optional<std::pair<const char*, std::int64_t>> next() {
        // The chunk buffer is reused, so a decoder may ask for more only after it has consumed the
        // previous chunk; the loops below do so when avail_in is 0.
        const std::int64_t n = std::min(left_, IN_CHUNK);
        if (n == 0) return std::pair<const char*, std::int64_t>{nullptr, 0};
        if (chunk_.size() < n) chunk_.resize(qsizetype(std::min(left_, IN_CHUNK)));
        if (!source_.read_at(pos_, chunk_.data(), n)) return std::nullopt;
        pos_ += n;
        left_ -= n;
        return std::pair<const char*, std::int64_t>{chunk_.constData(), n};
    }

private:
    ByteSource& source_;
    std::int64_t pos_;
    std::int64_t left_;
    QByteArray chunk_;
};

// Each decoder returns an empty text on success (the stream ended or the
// output is full) and the reason otherwise.
QString inflate_all(Input& in, Output& out) {
    z_stream z{};
    // Negative window bits select raw deflate data, as ZIP stores it, without the zlib header and
    // checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return QStringLiteral("zlib error: cannot start");
    QString why;
    bool ended = false;
    while (!ended && !out.full()) {
        if (z.avail_in == 0) {
            const auto chunk = in.next();
            if (!chunk) {
                why = QStringLiteral("I/O error");
                break;
            }
            // Leaves with the stream unfinished, which the check after the loop turns into an
            // error.
            if (chunk->second == 0) break;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk->first));
            z.avail_in = uInt(chunk->second);
        }
        char* at;
        const std::int64_t room = out.room(&at);
        z.next_out = reinterpret_cast<Bytef*>(at);
        z.avail_out = uInt(room);
        // Z_BUF_ERROR alone is not fatal, since it also means that more input is needed. It
        // becomes an error only when both input and room were still there, where another round
        // would change nothing.
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.wrote(room - z.avail_out);
        if (rc == Z_STREAM_END) ended = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            why = QStringLiteral("zlib error: %1").arg(QString::fromLatin1(z.msg ? z.msg : "invalid data"));
            break;
        } else if (rc == Z_BUF_ERROR && z.avail_in != 0 && room != 0) {
            why = QStringLiteral("zlib error: no progress");
            break;
        }
    }
    inflateEnd(&z);
    // A full output is no error here: the decoder stops early on purpose and read_zip_entry()
    // reports the entry as over its limit.
    if (why.isEmpty() && !ended && !out.full()) why = QStringLiteral("compressed data ended before the end of the stream");
    return why;
}

QString bunzip_all(Input& in, Output& out) {
    bz_stream z{};
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return QStringLiteral("bzip2 error: cannot start");
    QString why;
    bool ended = false;
    while (!ended && !out.full()) {
        if (z.avail_in == 0) {
            const auto chunk = in.next();
            if (!chunk) {
                why = QStringLiteral("I/O error");
                break;
            }
            if (chunk->second == 0) break;
            z.next_in = const_cast<char*>(chunk->first);
            z.avail_in = unsigned(chunk->second);
        }
        char* at;
        const std::int64_t room = out.room(&at);
        z.next_out = at;
        z.avail_out = unsigned(room);
        const int rc = BZ2_bzDecompress(&z);
        // Counted before the result is judged, so the total also includes bytes written by the
        // call that failed. Failures leave the loop by break so that the decoder's state is
        // released below.
        out.wrote(room - z.avail_out);
        if (rc == BZ_STREAM_END) ended = true;
        else if (rc != BZ_OK) {
            why = QStringLiteral("bzip2 error %1").arg(rc);
            break;
        }
    }
    BZ2_bzDecompressEnd(&z);
    if (why.isEmpty() && !ended && !out.full()) why = QStringLiteral("compressed data ended before the end of the stream");
    return why;
}

// The zip form of LZMA: a 4-byte version and size header, 5 property bytes,
// then a raw LZMA1 stream.
QString unlzma_all(Input& in, Output& out, std::int64_t limit) {
    const auto head = in.next();
    if (!head) return QStringLiteral("I/O error");
    // The length is tested first because an empty entry yields a null pointer. Bytes 2 and 3 hold
    // the size of the properties, which must be 5, so the stream proper starts at 4 + 5 = 9.
    if (head->second < 9 || u16(head->first + 2) != 5) return QStringLiteral("LZMA error: bad header");
    // The second element ends the filter list, as liblzma requires.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(head->first + 4), 5) != LZMA_OK)
        return QStringLiteral("LZMA error: bad properties");
    // A dictionary larger than the output allowed can never be referenced;
    // the declared one may be 4 GiB.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // With a limit of 1000000, a declared 64 MiB dictionary shrinks to 1000001 bytes. With a limit
    // of 100 the lower bound applies, since liblzma refuses anything smaller.
    options->dict_size = std::uint32_t(std::clamp<std::int64_t>(std::min<std::int64_t>(options->dict_size, limit + 1),
                                                                LZMA_DICT_SIZE_MIN, std::numeric_limits<std::uint32_t>::max()));
    lzma_stream z = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&z, filters);
    // liblzma allocated the options with malloc as no allocator was given. They are needed only
    // for the setup, and freeing them before the test covers both outcomes.
    std::free(filters[0].options);
    if (init != LZMA_OK) return QStringLiteral("LZMA error: cannot start");
    z.next_in = reinterpret_cast<const std::uint8_t*>(head->first + 9);
    z.avail_in = std::size_t(head->second - 9);
    QString why;
    bool ended = false;
    while (!ended && !out.full()) {
        if (z.avail_in == 0) {
            const auto chunk = in.next();
            if (!chunk) {
                why = QStringLiteral("I/O error");
                break;
            }
            if (chunk->second == 0) break;   // a stream without an end marker ends with its data
            z.next_in = reinterpret_cast<const std::uint8_t*>(chunk->first);
            z.avail_in = std::size_t(chunk->second);
        }
        char* at;
        const std::int64_t room = out.room(&at);
        z.next_out = reinterpret_cast<std::uint8_t*>(at);
        z.avail_out = std::size_t(room);
        const lzma_ret rc = lzma_code(&z, LZMA_RUN);
        out.wrote(room - std::int64_t(z.avail_out));
        if (rc == LZMA_STREAM_END) ended = true;
        else if (rc != LZMA_OK) {
            why = QStringLiteral("LZMA error %1").arg(int(rc));
            break;
        }
    }
    lzma_end(&z);
    // Running out of input is not reported here, unlike in the other two decoders, because a
    // missing end marker is allowed. Data cut short is left to the size and CRC checks in
    // read_zip_entry().
    return why;
}

}  // namespace

EntryData read_zip_entry(ByteSource& source, const ZipEntry& entry, std::int64_t limit, bool keep_prefix) {
    EntryData result;
    // Returns the shared result with whatever it holds so far, so a failure after decoding keeps
    // its produced count.
    auto fail = [&](QString why) {
        result.status = EntryData::Status::Failed;
        result.why = std::move(why);
        return result;
    };
    if (entry.is_encrypted() || (entry.flags & 0x0040)) return fail(QStringLiteral("the member is encrypted"));
    if (entry.flags & 0x0020) return fail(QStringLiteral("compressed patched data is not supported"));
    const std::int64_t size = source.size();
    char local[LOCAL_SIZE];
    // In a file of 100 bytes, a header at 80 is refused because 30 exceeds the 20 bytes left. The
    // offset is compared first so that the cast and the subtraction stay in range.
    if (entry.local_offset > std::uint64_t(size) || LOCAL_SIZE > size - std::int64_t(entry.local_offset) ||
        !source.read_at(std::int64_t(entry.local_offset), local, LOCAL_SIZE))
        return fail(QStringLiteral("truncated archive: the member's header is outside the file"));
    if (!sig_at(local, LOCAL_SIG)) return fail(QStringLiteral("bad magic number for file header"));
    // The name and extra lengths come from the local header because they may differ from the
    // directory's. A header at 1000 with a name of 8 and an extra field of 20 puts the data at
    // 1058. Sizes and CRC come from the directory, since a local header may leave them zero.
    const std::int64_t data_start = std::int64_t(entry.local_offset) + LOCAL_SIZE + u16(local + 26) + u16(local + 28);
    if (data_start > size || entry.stored > std::uint64_t(size - data_start))
        return fail(QStringLiteral("truncated archive: the member's data is outside the file"));

    Output out(limit, entry.size);
    Input in(source, data_start, std::int64_t(entry.stored));
    QString why;
    switch (entry.method) {
    case 0:
        // Stored data goes straight from the source into the output.
        for (std::int64_t pos = data_start, left = std::int64_t(entry.stored); left > 0 && !out.full();) {
            char* at;
            // Never reads past the cap: 50 stored bytes under a limit of 10 cost one read of 11
            // bytes, which fills the output and ends the loop.
            const std::int64_t n = std::min(out.room(&at), left);
            if (!source.read_at(pos, at, n)) {
                why = QStringLiteral("I/O error");
                break;
            }
            out.wrote(n);
            pos += n;
            left -= n;
        }
        break;
    case 8:
        why = inflate_all(in, out);
        break;
    case 12:
        why = bunzip_all(in, out);
        break;
    case 14:
        why = unlzma_all(in, out, limit);
        break;
    default:
        return fail(QStringLiteral("unsupported compression method %1").arg(entry.method));
    }
    result.produced = out.produced();
    // Tested before the decoder's error, so an entry that fills the output counts as over the
    // limit even if the same step also failed. Under a limit of 10, an entry of 10 bytes goes on
    // to the checks and one of 11 stops here.
    if (out.full()) {
        result.status = EntryData::Status::OverLimit;
        if (keep_prefix) {
            result.bytes = out.take();
            // Drops the extra byte that revealed the overrun. The prefix has passed neither the
            // size nor the CRC check, as both need the whole entry.
            result.bytes.truncate(qsizetype(limit));
        }
        return result;
    }
    if (!why.isEmpty()) return fail(why);
    if (std::uint64_t(result.produced) != entry.size)
        return fail(QStringLiteral("the data does not have its declared size"));
    QByteArray bytes = out.take();
    // crc32_z takes a size_t length, where crc32 would narrow it to 32 bits. An empty entry must
    // have a CRC of 0.
    if (std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()), std::size_t(bytes.size()))) != entry.crc)
        return fail(QStringLiteral("bad CRC-32"));
    result.status = EntryData::Status::Ok;
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace plx_archive::detail
