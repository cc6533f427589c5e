/*
 * Builds archives in memory as test input. ZIP, 7z and tar headers are put together byte by byte,
 * so a test can make a header disagree with its data or describe encryption that was never carried
 * out. The compressors produce the packed bodies that build_zip wraps in headers, while
 * write_archive leaves ordinary archives to libarchive. The little-endian writers and the CRC
 * helper at the top serve both the ZIP and the 7z code. Results are returned as byte arrays, and
 * write_sparse can put such bytes at a chosen offset in a file.
 */
#include "store/archive_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plx_test {

namespace {

// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12. The wider writers
// split their value and end up here.
void put16(QByteArray& b, std::uint16_t v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void put32(QByteArray& b, std::uint32_t v) {
    put16(b, std::uint16_t(v & 0xFFFF));
    put16(b, std::uint16_t(v >> 16));
}
void put64(QByteArray& b, std::uint64_t v) {
    put32(b, std::uint32_t(v & 0xFFFFFFFFu));
    put32(b, std::uint32_t(v >> 32));
}
// zlib's CRC-32 is the checksum that both ZIP and 7z use.
std::uint32_t crc_of(const QByteArray& b) {
    return std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(b.constData()), std::size_t(b.size())));
}

}  // namespace

ZipItem zip_item(const QString& name, const QByteArray& data, int method) {
    ZipItem item;
    item.name = name.toUtf8();
    item.data = data;
    item.method = method;
    return item;
}

QByteArray deflate_raw(const QByteArray& data) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib header or checksum, the form
    // ZIP method 8 stores.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can finish without
    // a loop.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    // avail_in is a 32-bit count, so the input must be smaller than 4 GiB.
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray gzip_data(const QByteArray& data) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer. Level 1 favours
    // speed over size.
    deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray bzip2_data(const QByteArray& data) {
    // bzip2 asks for room of the input plus 1 % plus 600 bytes: 1000 bytes of input get 1610. n
    // goes in as the capacity and comes back as the size used.
    unsigned int n = unsigned(data.size() + data.size() / 100 + 600);
    QByteArray out(qsizetype(n), Qt::Uninitialized);
    BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(data.constData()), unsigned(data.size()), 9, 0, 0);
    out.truncate(qsizetype(n));
    return out;
}

// ZIP method 14 puts a small header before the raw LZMA stream: two version bytes, the length of
// the properties, then the properties. Without these a reader could not set up its decoder.
QByteArray lzma_zip_data(const QByteArray& data) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint32_t props_size = 0;
    lzma_properties_size(&props_size, &filters[0]);
    QByteArray props(qsizetype(props_size), Qt::Uninitialized);
    lzma_properties_encode(&filters[0], reinterpret_cast<std::uint8_t*>(props.data()));
    lzma_stream z = LZMA_STREAM_INIT;
    // The raw encoder writes no .lzma or .xz container, whose header would not belong inside a ZIP
    // entry.
    if (lzma_raw_encoder(&z, filters) != LZMA_OK) return {};
    QByteArray body(data.size() + 4096, Qt::Uninitialized);
    z.next_in = reinterpret_cast<const std::uint8_t*>(data.constData());
    z.avail_in = std::size_t(data.size());
    z.next_out = reinterpret_cast<std::uint8_t*>(body.data());
    z.avail_out = std::size_t(body.size());
    // Runs until the encoder reports something other than LZMA_OK, normally the end of the stream.
    // The body has 4096 bytes to spare for data that does not shrink.
    while (lzma_code(&z, LZMA_FINISH) == LZMA_OK) {
    }
    body.truncate(qsizetype(z.total_out));
    lzma_end(&z);
    QByteArray out;
    out.append(char(9));
    out.append(char(20));   // LZMA SDK version
    put16(out, std::uint16_t(props.size()));
    return out + props + body;
}

// Writes the local entries and the central directory in one pass, then joins them and adds the end
// records. Overrides in the items and options change only what the headers claim; the bytes are
// laid out as they really are. With a base_offset, offsets count from that position, but the bytes
// before it are not part of the result.
QByteArray build_zip(const std::vector<ZipItem>& items, const ZipOptions& options) {
    QByteArray body, central;
    const std::uint64_t base = std::uint64_t(options.base_offset);
    for (const ZipItem& item : items) {
        QByteArray packed;
        switch (item.method) {
        case 0: packed = item.data; break;
        case 8: packed = deflate_raw(item.data); break;
        case 12: packed = bzip2_data(item.data); break;
        case 14: packed = lzma_zip_data(item.data); break;
        // An unknown method number is still written to the headers, with the data stored unpacked.
        default: packed = item.data; break;
        }
        const std::uint64_t declared = item.declared.value_or(std::uint64_t(item.data.size()));
        const std::uint64_t stored = item.stored.value_or(std::uint64_t(packed.size()));
        // Taken before the local header is appended, because the central directory must point at
        // that header's first byte.
        const std::uint64_t offset = base + std::uint64_t(body.size());
        const std::uint16_t flags = std::uint16_t((item.utf8 ? 0x0800 : 0) | item.extra_flags);
        // The CRC covers the unpacked data, even when the declared size is overridden.
        const std::uint32_t crc = crc_of(item.data);
        QByteArray extra;
        // The ZIP64 extra field has id 1 and 24 bytes of content, three 64-bit values. The
        // unpacked size comes first here, while the fixed header fields below put the packed size
        // first.
        if (item.zip64_sizes) {
            put16(extra, 1);
            put16(extra, 24);
            put64(extra, declared);
            put64(extra, stored);
            put64(extra, offset);
        }
        // All ones tells a reader to take the value from the ZIP64 field. Without that field only
        // the low 32 bits are kept: 0x140000000 (5 GiB) becomes 0x40000000.
        auto small = [&](std::uint64_t v) { return item.zip64_sizes ? 0xFFFFFFFFu : std::uint32_t(v); };

        body += "PK\x03\x04";
        put16(body, 20);
        put16(body, flags);
        put16(body, std::uint16_t(item.method));
        put16(body, item.dos_time);
        put16(body, item.dos_date);
        put32(body, crc);
        put32(body, small(stored));
        put32(body, small(declared));
        put16(body, std::uint16_t(item.name.size()));
        put16(body, std::uint16_t(extra.size()));
        body += item.name + extra + packed;

        central += "PK\x01\x02";
        put16(central, 0x031E);
        // ZIP64 needs version 4.5 of the format, written as 45; plain deflate needs 2.0.
        put16(central, item.zip64_sizes ? 45 : 20);
        put16(central, flags);
        put16(central, std::uint16_t(item.method));
        put16(central, item.dos_time);
        put16(central, item.dos_date);
        put32(central, crc);
        put32(central, small(stored));
        put32(central, small(declared));
        put16(central, std::uint16_t(item.name.size()));
        put16(central, std::uint16_t(extra.size()));
        put16(central, 0);   // comment
        put16(central, 0);   // disk
        put16(central, 0);   // internal attributes
        put32(central, 0);   // external attributes
        put32(central, small(offset));
        central += item.name + extra;
    }
    const std::uint64_t cd_offset = options.cd_offset.value_or(base + std::uint64_t(body.size()));
    const std::uint64_t cd_size = options.cd_size.value_or(std::uint64_t(central.size()));
    // Limited before the cast, since 70000 items would otherwise wrap round to 4464.
    const std::uint16_t count = options.count.value_or(std::uint16_t(std::min<std::size_t>(items.size(), 0xFFFF)));
    QByteArray out = body + central;
    if (options.zip64_end) {
        // Remembered before the record is appended, because the locator after it has to give the
        // record's own start.
        const std::uint64_t rec_at = base + std::uint64_t(out.size());
        out += "PK\x06\x06";
        // The length leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 × 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        // This is the real number of items. options.count reaches only the short end record, and
        // only without zip64_end.
        put64(out, items.size());
        put64(out, items.size());
        put64(out, cd_size);
        put64(out, cd_offset);
        out += "PK\x06\x07";
        put32(out, 0);
        put64(out, rec_at);
        put32(out, 1);
    }
    out += "PK\x05\x06";
    put16(out, 0);
    put16(out, 0);
    // With a ZIP64 record, all ones here send the reader to it for the real values.
    put16(out, options.zip64_end ? 0xFFFF : count);
    put16(out, options.zip64_end ? 0xFFFF : count);
    put32(out, options.zip64_end ? 0xFFFFFFFFu : std::uint32_t(cd_size));
    put32(out, options.zip64_end ? 0xFFFFFFFFu : std::uint32_t(cd_offset));
    put16(out, 0);
    return out;
}

namespace {
struct MemoryOut {
    QByteArray bytes;
};
// libarchive passes back the MemoryOut given to archive_write_open. Returning the full length
// tells it that everything was taken.
la_ssize_t write_cb(struct archive*, void* client, const void* buffer, size_t length) {
    static_cast<MemoryOut*>(client)->bytes.append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}
}  // namespace

// format, filter and option are names and option text that libarchive understands. A null or empty
// filter means no compression, and a null option sets nothing.
QByteArray write_archive(const std::vector<ArchiveItem>& items, const char* format, const char* filter,
                         const char* option) {
    struct archive* a = archive_write_new();
    archive_write_set_format_by_name(a, format);
    if (filter && *filter) archive_write_add_filter_by_name(a, filter);
    if (filter && QByteArray(filter) == "xz") archive_write_set_filter_option(a, "xz", "compression-level", "1");
    if (filter && QByteArray(filter) == "gzip") archive_write_set_filter_option(a, "gzip", "compression-level", "1");
    if (option) archive_write_set_options(a, option);
    // A last block size of 1 keeps libarchive from padding the output to a full block.
    archive_write_set_bytes_in_last_block(a, 1);
    MemoryOut out;
    archive_write_open(a, &out, nullptr, &write_cb, nullptr);
    for (const ArchiveItem& item : items) {
        struct archive_entry* e = archive_entry_new();
        const QByteArray name = item.name.toUtf8();
        archive_entry_set_pathname_utf8(e, name.constData());
        archive_entry_set_mtime(e, item.mtime, 0);
        switch (item.type) {
        case ArchiveItem::Type::File:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            // The size has to be known before the header is written, since formats such as tar
            // store it ahead of the data.
            archive_entry_set_size(e, item.data.size());
            break;
        case ArchiveItem::Type::Dir:
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            break;
        case ArchiveItem::Type::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink_utf8(e, item.link.toUtf8().constData());
            break;
        case ArchiveItem::Type::Hardlink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink_utf8(e, item.link.toUtf8().constData());
            // A hard link carries no data of its own, only the name of the entry it refers to.
            archive_entry_set_size(e, 0);
            break;
        }
        archive_write_header(a, e);
        if (item.type == ArchiveItem::Type::File && !item.data.isEmpty())
            archive_write_data(a, item.data.constData(), std::size_t(item.data.size()));
        archive_entry_free(e);
    }
    // Closing writes the remaining buffers and the end of the archive through the callback, so out
    // is complete only after this and must still exist here.
    archive_write_close(a);
    archive_write_free(a);
    return out.bytes;
}

namespace {
// 7z numbers put the count of extra bytes in the first byte's leading bits. Only the one- and
// two-byte forms are written, so v must stay below 0x4000: 300 (0x12C) becomes 81 2C.
QByteArray num7z(std::uint64_t v) {
    QByteArray b;
    if (v < 0x80) {
        b.append(char(v));
    } else {
        b.append(char(0x80 | (v >> 8)));
        b.append(char(v & 0xFF));
    }
    return b;
}
// File names in 7z are little-endian UTF-16 with a closing zero unit: "a" gives 61 00 00 00.
QByteArray utf16_name(const QString& name) {
    QByteArray b;
    for (QChar c : name) put16(b, c.unicode());
    put16(b, 0);
    return b;
}
// Main streams info of one folder whose only coder is AES over `packed` bytes.
QByteArray aes_streams(std::uint64_t pack_pos, std::uint64_t packed, std::uint64_t unpacked) {
    QByteArray s;
    // The pack section: where the packed stream starts, that there is one stream, and its size.
    // The zero byte closes the section.
    s += char(0x06) + num7z(pack_pos) + num7z(1) + char(0x09) + num7z(packed) + char(0x00);
    s += char(0x07);
    s += char(0x0B) + num7z(1) + char(0x00);
    s += char(0x01);                                     // one coder
    s += QByteArray("\x24\x06\xF1\x07\x01", 5);          // 4-byte id with properties: AES-256 + SHA-256
    s += num7z(2) + QByteArray("\x13\x00", 2);           // its properties
    s += char(0x0C) + num7z(unpacked);
    s += char(0x00);
    return s;
}
}  // namespace

QByteArray encrypted_7z(const QString& name, bool encrypted_header) {
    // Filler, not real ciphertext: 32 bytes make two whole AES blocks. The archive can be
    // recognised as encrypted, but no password yields meaningful content.
    const QByteArray packed(32, '\x5A');
    QByteArray header;
    if (encrypted_header) {
        // An encoded header only describes the packed stream that holds the real header, here 40
        // bytes once unpacked. The file name is therefore not used in this case.
        header += char(0x17) + aes_streams(0, std::uint64_t(packed.size()), 40) + char(0x00);
    } else {
        // The leading zero says that the names follow inline, and it counts towards the size:
        // "a.txt" takes 1 + 5 × 2 + 2 = 13 bytes.
        const QByteArray names = char(0x00) + utf16_name(name);
        header += char(0x01);
        header += char(0x04) + aes_streams(0, std::uint64_t(packed.size()), std::uint64_t(packed.size())) +
                  QByteArray("\x08\x00\x00", 3);   // default substreams, end
        header += char(0x05) + num7z(1) + char(0x11) + num7z(std::uint64_t(names.size())) + names + char(0x00);
        header += char(0x00);
    }
    QByteArray start;
    // The header's position counts from the end of the 32-byte start block, so it equals the
    // length of the packed data in between.
    put64(start, std::uint64_t(packed.size()));
    put64(start, std::uint64_t(header.size()));
    put32(start, crc_of(header));
    QByteArray out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    // This CRC covers the 20 bytes of start, which hold the header's own CRC, so the header must
    // be finished first.
    put32(out, crc_of(start));
    return out + start + packed + header;
}

QByteArray tar_header(const QByteArray& name, std::uint64_t size, char type) {
    QByteArray h(512, '\0');
    // The name field holds 100 bytes and a longer name is cut there.
    std::memcpy(h.data(), name.constData(), std::size_t(std::min<qsizetype>(name.size(), 100)));
    std::memcpy(h.data() + 100, "0000644", 7);
    std::memcpy(h.data() + 108, "0000000", 7);
    std::memcpy(h.data() + 116, "0000000", 7);
    // Eleven octal digits hold sizes below 8 GiB: 1000 is written as 00000001750.
    const QByteArray sz = QByteArray::number(qulonglong(size), 8).rightJustified(11, '0');
    std::memcpy(h.data() + 124, sz.constData(), 11);
    std::memcpy(h.data() + 136, "14537266000", 11);
    h[156] = type;
    std::memcpy(h.data() + 257, "ustar", 6);
    std::memcpy(h.data() + 263, "00", 2);
    // The checksum is defined with its own eight bytes read as spaces, so they are filled before
    // summing.
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    // Bytes count as unsigned; a signed char would subtract for non-ASCII names.
    for (char c : h) sum += static_cast<unsigned char>(c);
    const QByteArray chk = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::memcpy(h.data() + 148, chk.constData(), 6);
    // The field ends as six digits, a zero byte and the space left over from the fill.
    h[154] = '\0';
    return h;
}

QByteArray png_bytes(int w, int h) {
    // One flat colour, so only the dimensions tell two of these images apart.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 40, 90));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// Writing past the end of the emptied file leaves a hole, so bytes at a huge offset need little
// disk space where the file system supports holes. A failed open or a short write returns false.
bool write_sparse(const QString& path, std::int64_t offset, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = ::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), offset) == bytes.size();
    ::close(fd);
    return ok;
}

}  // namespace plx_test
