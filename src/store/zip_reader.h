#pragma once
// The ZIP central directory and one entry's data, read from bytes we do not
// trust. Module-internal to plx_archive (and its fuzz target); no logging,
// no policy: the caller decides what a refusal means.
//
// Every length and offset from the file is checked against what remains
// before it is used, no count from the file sizes an allocation, and a read
// of an entry never produces more than its limit + 1 bytes, whatever the
// archive declares.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace plx_archive::detail {

// Random access to an archive's bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Exactly `n` bytes at `offset`, or false (also past the end).
    virtual bool read_at(std::int64_t offset, char* out, std::int64_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(QByteArray bytes) : bytes_(std::move(bytes)) {}
    std::int64_t size() const override { return bytes_.size(); }
    bool read_at(std::int64_t offset, char* out, std::int64_t n) override;

private:
    QByteArray bytes_;
};

struct ZipEntry {
    // UTF-8 when the entry says so (flag bit 11), else code page 437, the
    // format's legacy code page. Every reader of this module decodes names
    // through here, so a listed name always reads back.
    QString name;
    bool name_decoded = true;   // false: flagged UTF-8 but not valid UTF-8
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;           // declared (uncompressed) size
    std::uint64_t stored = 0;         // compressed size
    std::uint64_t local_offset = 0;   // of the local header, leading data included
    bool is_dir() const { return name.endsWith(u'/'); }
    bool is_encrypted() const { return (flags & 0x0001) != 0; }
};

struct ZipDirectory {
    std::vector<ZipEntry> entries;   // in directory order
    bool capped = false;             // more entries followed the last one read
};

// The central directory, at most `max_entries` entries of it; on failure the
// reason ("not a zip file", "truncated central directory", …).
std::variant<ZipDirectory, QString> read_zip_directory(ByteSource& source, std::size_t max_entries);

QString decode_cp437(const QByteArray& bytes);

struct EntryData {
    enum class Status { Ok, OverLimit, Failed };
    Status status = Status::Failed;
    QByteArray bytes;           // with Ok; with OverLimit the first `limit` bytes when asked for
    QString why;                // with Failed
    std::int64_t produced = 0;  // bytes the decompressor gave; at most limit + 1
};
// One entry's data: stored, deflated, bzip2 or LZMA. Stops as soon as more
// than `limit` bytes arrive (OverLimit). Ok only when the data has exactly
// the declared size and its CRC-32 matches. With `keep_prefix`, an entry cut
// at the limit keeps its first `limit` bytes (unchecked: the rest is unread).
EntryData read_zip_entry(ByteSource& source, const ZipEntry& entry, std::int64_t limit, bool keep_prefix = false);

}  // namespace plx_archive::detail
