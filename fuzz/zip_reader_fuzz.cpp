// Any bytes given to the ZIP reader end with a directory or a reason, and
// every entry's read with its data or a refusal: no read outside the bytes,
// no hang, no allocation a claim in the file can size, and never more than
// the limit + 1 bytes of output.

#include "store/zip_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plx_archive::detail;
    constexpr std::int64_t limit = 1 << 20;
    MemorySource source(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const auto dir = read_zip_directory(source, 64);
    if (const auto* d = std::get_if<ZipDirectory>(&dir)) {
        for (const ZipEntry& e : d->entries) {
            const EntryData read = read_zip_entry(source, e, limit);
            if (read.produced > limit + 1) std::abort();
            if (read.status == EntryData::Status::Ok && std::uint64_t(read.bytes.size()) != e.size) std::abort();
        }
    }
    return 0;
}
