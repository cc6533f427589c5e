/*
 * Pairs a byte source with the directory read from it and hands out entries by index. Both ways in
 * go through read_directory(), and no package exists when the directory cannot be read. Names are
 * copied once in directory order, so an index from find() addresses the same entry in read().
 * Nothing is decompressed before read(), and each call decodes its entry anew.
 */
#include "store/zip_package.h"

#include "store/archive_detail.h"

#include <variant>

namespace plx_archive {

using detail::ByteSource;
using detail::EntryData;
using detail::ZipEntry;

struct ZipPackage::Impl {
    std::unique_ptr<ByteSource> source;
    std::vector<ZipEntry> entries;
};

ZipPackage::ZipPackage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    names_.reserve(qsizetype(impl_->entries.size()));
    for (const ZipEntry& e : impl_->entries) names_ << e.name;
}

ZipPackage::~ZipPackage() = default;

namespace {

std::unique_ptr<ZipPackage::Impl> read_directory(std::unique_ptr<ByteSource> source, std::size_t max_entries) {
    auto dir = detail::read_zip_directory(*source, max_entries);
    auto* d = std::get_if<detail::ZipDirectory>(&dir);
    if (!d) return nullptr;
    // The source moves in with the entries because their offsets point into it and later reads
    // need both.
    return std::make_unique<ZipPackage::Impl>(ZipPackage::Impl{std::move(source), std::move(d->entries)});
}

}  // namespace

std::unique_ptr<ZipPackage> ZipPackage::open(const QString& path, std::size_t max_entries) {
    auto file = std::make_unique<detail::FileSource>();
    if (!file->open(path)) return nullptr;
    auto impl = read_directory(std::move(file), max_entries);
    return impl ? std::unique_ptr<ZipPackage>(new ZipPackage(std::move(impl))) : nullptr;
}

std::unique_ptr<ZipPackage> ZipPackage::from_bytes(QByteArray bytes, std::size_t max_entries) {
    auto impl = read_directory(std::make_unique<detail::MemorySource>(std::move(bytes)), max_entries);
    return impl ? std::unique_ptr<ZipPackage>(new ZipPackage(std::move(impl))) : nullptr;
}

// For the names a, b, a a search for a gives 2. The -1 for an unknown name may go straight to
// read(), which answers it with Failed.
qsizetype ZipPackage::find(const QString& name) const { return names_.lastIndexOf(name); }

ZipPackage::Part ZipPackage::read(qsizetype index, std::int64_t limit, bool keep_prefix) {
    Part part;
    if (index < 0 || std::size_t(index) >= impl_->entries.size() || limit < 0) return part;
    const ZipEntry& entry = impl_->entries[std::size_t(index)];
    if (entry.is_dir()) return part;
    EntryData data = detail::read_zip_entry(*impl_->source, entry, limit, keep_prefix);
    // Copied before the status is examined, so a read that fails its CRC check still reports the
    // bytes it decompressed.
    part.produced = data.produced;
    switch (data.status) {
    case EntryData::Status::Ok:
        part.status = Status::Ok;
        part.bytes = std::move(data.bytes);
        break;
    case EntryData::Status::OverLimit:
        part.status = Status::Cut;
        part.bytes = std::move(data.bytes);
        break;
    case EntryData::Status::Failed:
        break;
    }
    return part;
}

}  // namespace plx_archive
