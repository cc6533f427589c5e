#pragma once
// Inside plx_archive: archive indexes and their cache, the libarchive
// stream, and the one-pass store. Only this module, its tests, benchmarks
// and fuzz target include this header.

#include "store/archive.h"
#include "store/zip_reader.h"

#include "core/md5.h"
#include "platform/file_identity.h"

#include <QFile>
#include <QHash>

#include <atomic>
#include <memory>

namespace plx_archive::detail {

inline constexpr int INDEX_MAX = 4;            // archives whose index is cached
inline constexpr qint64 INDEX_PROBE = 512;     // leading bytes in the index key
inline constexpr qsizetype DIGEST_HEAD = 65'536;
inline constexpr int DIGEST_MAX = 16;          // archives whose member digests are cached
inline constexpr std::int64_t DIGEST_BLOCK = 1'048'576;
inline constexpr std::int64_t WHOLE_BUDGET_MAX = 2'147'483'648;
inline constexpr std::int64_t WHOLE_BUDGET_UNKNOWN = 536'870'912;

// What an archive's path, time, size and first bytes say about it: a
// changed archive gets a different key even when rewritten in place with the
// same time and size.
struct IndexKey {
    QString path;           // in the case form the platform compares
    double mtime = 0.0;
    std::int64_t size = 0;
    QByteArray probe;       // the first INDEX_PROBE bytes
    friend bool operator==(const IndexKey&, const IndexKey&) = default;
};

// The archive examined once: nothing when it cannot be, or is no regular file.
std::optional<plx_platform::EntryStatus> stat_archive(const QString& archive);
// Nothing when the archive cannot be read.
std::optional<IndexKey> index_key(const QString& archive, const plx_platform::EntryStatus& status);

struct MemberEntry {
    QString name;
    std::int64_t size = 0;           // declared
    std::int64_t stored = 0;         // zip: compressed size
    // zip
    std::uint64_t local_offset = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    // TAR
    std::int64_t mtime = 0;
    std::int64_t header_pos = -1;    // where its headers start in a plain TAR
};

// One archive's accepted members in archive order. A name met twice keeps
// its first place and its last entry, as readers of the archive find it.
struct Index {
    ArchiveKind kind = ArchiveKind::None;
    std::vector<MemberEntry> entries;
    QHash<QString, qsizetype> by_name;
    int locked = 0;                  // zip: password-protected members of member kinds
    int unsafe_names = 0;            // members of member kinds refused for their names
    bool capped = false;             // entries past MAX_MEMBERS were not examined
    bool direct_tar = false;         // uncompressed TAR: members can be reached by position
    const MemberEntry* find(const QString& name) const {
        const auto it = by_name.constFind(name);
        return it == by_name.cend() ? nullptr : &entries[std::size_t(*it)];
    }
    void add(MemberEntry entry);
};
using IndexPtr = std::shared_ptr<const Index>;   // null: unreadable or refused

// Refused: empty, a trailing or leading separator, a drive, a control or
// bidirectional formatting character, ":" anywhere, or a ".." component
// once "\" counts as "/".
bool _name_is_safe(QStringView name);

// The index, from the cache when `key` is given and present; built and
// cached otherwise (a missing index is cached too). Without a key nothing is
// cached.
IndexPtr _zip_index(const QString& archive, const std::optional<IndexKey>& key);
IndexPtr _seq_index(const QString& archive, const std::optional<IndexKey>& key, std::int64_t size_on_disk);
// TAR and 7z by _seq_index; everything else read as a zip.
IndexPtr index_by_kind(const QString& archive, const std::optional<IndexKey>& key, std::int64_t size_on_disk);

// Reads the named member alone (TAR or 7z), at most MAX_MEMBER_BYTES + 1
// bytes of it; logs and gives nothing on failure.
std::optional<QByteArray> read_stream_member(const QString& archive, const Index& index, const QString& name);

// The archive file as the ZIP reader sees it; every open is counted.
class FileSource final : public ByteSource {
public:
    bool open(const QString& path);
    std::int64_t size() const override { return size_; }
    bool read_at(std::int64_t offset, char* out, std::int64_t n) override;

private:
    QFile file_;
    std::int64_t size_ = 0;
};

// ---- libarchive stream ------------------------------------------------------

struct StreamEntry {
    QString name;
    bool name_ok = true;       // false: the stored name is not valid UTF-8
    bool is_regular = false;   // a regular file with its own data (not a link)
    bool is_dir = false;
    std::int64_t size = 0;     // 0 when unknown
    std::int64_t mtime = 0;
    bool encrypted = false;
    std::int64_t header_pos = 0;
};

// One libarchive reader over one archive file of ours (never blocking on a
// pipe, every read counted). TAR detects gzip, bzip2 and xz.
class ArchiveStream {
public:
    enum class Next { Entry, End, Failed };
    enum class Data { Ok, OverLimit, Failed };
    // Nothing with *why set when the file cannot be opened as `kind`. A TAR
    // stream may start at `start`, the header position of a member of an
    // uncompressed TAR.
    static std::unique_ptr<ArchiveStream> open(const QString& path, ArchiveKind kind, QString* why,
                                               std::int64_t start = 0);
    ~ArchiveStream();
    Next next(StreamEntry* entry, QString* why);
    // The current entry's data; OverLimit as soon as more than `limit` bytes
    // arrive (nothing more is decompressed). `size_hint`: the declared size.
    Data read(std::int64_t limit, std::int64_t size_hint, QByteArray* out, QString* why);
    // The current entry's data into `out`, which has room for `capacity`
    // bytes; OverLimit when more follows (at most one byte more is read).
    Data read_into(char* out, std::int64_t capacity, std::int64_t* got, QString* why);
    // The current entry's data in blocks of at most `block` bytes, until the
    // end or until `sink` returns false.
    bool stream(std::int64_t block, const std::function<bool(const char*, std::size_t)>& sink, QString* why);
    // True when a decompression filter is in use.
    bool compressed() const;
    // True when this build's libarchive can extract 7z members (LZMA included);
    // *version gets its version text.
    static bool sevenzip_usable(QString* version);

private:
    struct Impl;
    explicit ArchiveStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// ---- One-pass store and digests --------------------------------------------

// One archive's members held in one block, in the order they were read.
struct MemberMap {
    QByteArray slab;
    QHash<QString, std::pair<qsizetype, qsizetype>> spans;   // name → (offset, length)
    qsizetype size() const { return spans.size(); }
    // A copy of the member's bytes (the block goes when the store drops it).
    std::optional<QByteArray> copy(const QString& name) const;
    QByteArrayView view(qsizetype offset, qsizetype length) const { return {slab.constData() + offset, length}; }
};
using MemberMapPtr = std::shared_ptr<const MemberMap>;
using DigestMap = QHash<QString, MemberDigest>;
using DigestMapPtr = std::shared_ptr<const DigestMap>;

// min(2 GiB, a quarter of available memory (GiB × 1e9)); 512 MiB when the
// figure is not a positive number.
std::int64_t _whole_budget();
std::int64_t whole_budget_for(double available_gb);

// The archive's members from the store, read in one pass when absent;
// nothing when the archive cannot or may not be held.
MemberMapPtr _whole_members(const QString& archive, const IndexKey& key, const IndexPtr& index);
// Every wanted member's digest by one streaming pass that keeps no bytes.
DigestMapPtr _digest_pass(const QString& archive);

// Receives one member's bytes: a running MD5, the first and last DIGEST_HEAD
// bytes, and the count. Its digest keeps none of those bytes.
class DigestIO {
public:
    DigestIO();
    void write(const char* data, std::size_t n);
    std::int64_t size() const { return count_; }
    MemberDigest finish();   // spent afterwards

private:
    void take(const char* data, std::size_t n);
    plx_const::Md5 md5_;
    std::optional<plx_const::Md5> at_head_;   // md5_ as it was after the first DIGEST_HEAD bytes
    QByteArray head_;
    QByteArray ring_;        // the last DIGEST_HEAD bytes, circular
    std::int64_t count_ = 0;
};
// Gives a new sink per member about to be written and keeps each member's
// digest by name; a sink is finished as soon as the next one is asked for,
// so only the member in flight holds bytes.
class DigestFactory {
public:
    DigestIO& sink_for(const QString& name);
    // Every member's digest (the last member of a name wins); spent afterwards.
    QHash<QString, MemberDigest> finish();

private:
    void close_current();
    QString current_name_;
    std::unique_ptr<DigestIO> current_;
    QHash<QString, MemberDigest> done_;
};

// ---- Test and benchmark hooks ------------------------------------------------

struct IoCounters {
    std::atomic<int> stats{0};          // archive examinations
    std::atomic<int> probe_reads{0};    // 512-byte key reads
    std::atomic<int> archive_opens{0};  // opens to read an index or member data
};
IoCounters& io_counters();
// Forgets every cached index, the store and the digests.
void reset_caches_for_tests();
void reset_index_cache_for_tests();
// How many bytes the largest member read so far produced (cap checks).
std::int64_t largest_read_for_tests();
void note_read_size(std::int64_t produced);

// Log number texts: a fixed count of decimals, locale-free.
QString fixed(double value, int decimals);

}  // namespace plx_archive::detail
