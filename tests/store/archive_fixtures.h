#pragma once
// Archives built in code for the archive tests: a hand-made ZIP writer that
// can lie in every field, libarchive's writer for TAR and 7z, and a
// hand-made password-protected 7z (libarchive cannot write one).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_test {

struct ZipItem {
    QByteArray name;                 // raw bytes as stored
    QByteArray data;                 // the member's real content
    int method = 8;                  // 0 stored, 8 deflate, 12 bzip2, 14 LZMA
    bool utf8 = true;                // flag bit 11
    std::uint16_t extra_flags = 0;   // e.g. 1: encrypted
    std::optional<std::uint64_t> declared;   // the size the directory claims
    std::optional<std::uint64_t> stored;     // the compressed size it claims
    std::uint16_t dos_date = (44 << 9) | (6 << 5) | 15;   // 2024-06-15
    std::uint16_t dos_time = (14 << 11) | (30 << 5) | 5;  // 14:30:10
    bool zip64_sizes = false;        // sizes and offset through the ZIP64 extra field
};
ZipItem zip_item(const QString& name, const QByteArray& data, int method = 8);

struct ZipOptions {
    bool zip64_end = false;                  // ZIP64 end record and locator
    std::int64_t base_offset = 0;            // leading bytes before the archive (not in the result)
    std::optional<std::uint64_t> cd_offset;  // lie about where the directory starts
    std::optional<std::uint64_t> cd_size;    // … and how long it is
    std::optional<std::uint16_t> count;      // … and how many entries it holds
};
// The archive's bytes; with a base offset, every offset assumes that many
// bytes precede them in the file.
QByteArray build_zip(const std::vector<ZipItem>& items, const ZipOptions& options = {});

QByteArray deflate_raw(const QByteArray& data);
QByteArray gzip_data(const QByteArray& data);   // one gzip member, fast level
QByteArray bzip2_data(const QByteArray& data);
QByteArray lzma_zip_data(const QByteArray& data);   // the zip form: header, properties, raw LZMA1

struct ArchiveItem {
    QString name;
    QByteArray data;
    enum class Type { File, Dir, Symlink, Hardlink } type = Type::File;
    std::int64_t mtime = 1'700'000'000;
    QString link;   // target of a link
};
// format: "pax", "ustar", "gnutar" or "7zip"; filter: "", "gzip", "bzip2", "xz".
// option: a libarchive option text ("7zip:compression=copy").
QByteArray write_archive(const std::vector<ArchiveItem>& items, const char* format, const char* filter = "",
                         const char* option = nullptr);

// A 7z whose one member "<name>" is AES-encrypted (or whose header is).
QByteArray encrypted_7z(const QString& name, bool encrypted_header = false);

// A plain TAR member header of 512 bytes (ustar), with any size field.
QByteArray tar_header(const QByteArray& name, std::uint64_t size, char type = '0');

// A small valid PNG of w × h pixels.
QByteArray png_bytes(int w, int h);

// Writes `bytes` at `offset` into a new file at `path` (a sparse hole before it).
bool write_sparse(const QString& path, std::int64_t offset, const QByteArray& bytes);

}  // namespace plx_test
