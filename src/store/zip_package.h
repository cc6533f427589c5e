#pragma once
// A ZIP file read as a package of parts: office documents and e-books, whose
// text lives in XML or HTML members. Built on the archive module's own ZIP
// reader, so the same rules hold: every length from the file is checked
// before use, no claim in the file sizes an allocation, and no read produces
// more than its limit + 1 bytes.
//
// Not thread-safe: one package per thread. Never throws; nothing is logged
// (the caller decides what a refusal means).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plx_archive {

class ZipPackage {
public:
    // Nothing when `path` is not a regular file (a named pipe is refused
    // without blocking) or not a readable zip. Only the first `max_entries`
    // directory entries are read.
    static std::unique_ptr<ZipPackage> open(const QString& path, std::size_t max_entries);
    // The same over bytes in memory (tests and fuzzing).
    static std::unique_ptr<ZipPackage> from_bytes(QByteArray bytes, std::size_t max_entries);
    ~ZipPackage();

    // Entry names in directory order; a name may repeat, folders are listed.
    const QStringList& names() const { return names_; }
    // The entry a reader of the format finds under `name` (the last of
    // that name), or -1.
    qsizetype find(const QString& name) const;

    enum class Status { Ok, Cut, Failed };
    struct Part {
        Status status = Status::Failed;
        // Ok: the whole data, of its declared size and CRC. Cut: more than
        // `limit` bytes followed; the first `limit` of them with keep_prefix.
        QByteArray bytes;
        std::int64_t produced = 0;   // bytes decompressed, at most limit + 1
    };
    Part read(qsizetype index, std::int64_t limit, bool keep_prefix = false);

    struct Impl;   // the source and its directory, in the .cpp

private:
    explicit ZipPackage(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    QStringList names_;
};

}  // namespace plx_archive
