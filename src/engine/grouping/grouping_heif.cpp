// HEIF and AVIF structure through libheif for the grouping facts
// (grouping_facts.h): one of the files the program reaches through its
// decoder module.

#include "engine/grouping/grouping_facts.h"

#include <QIODevice>
#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>

namespace plx_grouping {

namespace {

using detail::EXIF_BLOCK_MAX;
using detail::without_exif_prefix;

std::uint32_t be32(const char* p) { return qFromBigEndian<std::uint32_t>(p); }

struct HeifSource {
    QIODevice* dev;
    qint64 size;
};

heif_reader make_heif_reader() {
    heif_reader r{};
    r.reader_api_version = 1;
    r.get_position = [](void* u) -> std::int64_t { return static_cast<HeifSource*>(u)->dev->pos(); };
    r.read = [](void* data, std::size_t n, void* u) -> int {
        auto* s = static_cast<HeifSource*>(u);
        return s->dev->read(static_cast<char*>(data), qint64(n)) == qint64(n) ? 0 : 1;
    };
    r.seek = [](std::int64_t pos, void* u) -> int {
        auto* s = static_cast<HeifSource*>(u);
        return pos >= 0 && pos <= s->size && s->dev->seek(pos) ? 0 : 1;
    };
    r.wait_for_file_size = [](std::int64_t target, void* u) -> heif_reader_grow_status {
        return target <= static_cast<HeifSource*>(u)->size ? heif_reader_grow_status_size_reached
                                                           : heif_reader_grow_status_size_beyond_eof;
    };
    return r;
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextFree>;
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleFree>;

// A parsed HEIF/AVIF context over `dev`, or null. The reader lives in the
// caller's frame for as long as the context.
HeifContext open_heif(HeifSource& source, const heif_reader& reader) {
    HeifContext ctx(heif_context_alloc());
    if (!ctx || !source.dev->seek(0)) return {};
    const heif_error err =
        heif_context_read_from_reader(ctx.get(), &reader, &source, nullptr);
    if (err.code != heif_error_Ok) return {};
    return ctx;
}

// The primary image's first "Exif" item: four bytes giving the offset of the
// TIFF header after them, then the block (sometimes with "Exif\0\0" first).
std::optional<QByteArray> heif_exif(QIODevice& dev, qint64 size, bool* opened = nullptr) {
    HeifSource source{&dev, size};
    const heif_reader reader = make_heif_reader();
    const HeifContext ctx = open_heif(source, reader);
    if (!ctx) return std::nullopt;
    if (opened) *opened = true;
    heif_image_handle* raw_handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw_handle).code != heif_error_Ok) return std::nullopt;
    const HeifHandle handle(raw_handle);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1) return std::nullopt;
    const std::size_t n = heif_image_handle_get_metadata_size(handle.get(), id);
    if (n < 4 || n > std::size_t(EXIF_BLOCK_MAX)) return std::nullopt;
    QByteArray data(qsizetype(n), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle.get(), id, data.data()).code != heif_error_Ok) return std::nullopt;
    const std::uint32_t skip = be32(data.constData());
    if (skip > std::uint32_t(data.size() - 4)) return std::nullopt;
    return without_exif_prefix(data.mid(4 + qsizetype(skip)));
}

}  // namespace

std::optional<QByteArray> heif_exif_block(QIODevice& device, qint64 size, bool* opened) {
    if (opened) *opened = false;
    try {
        return heif_exif(device, size, opened);
    } catch (...) {   // memory for the block, or the library threw
        return std::nullopt;
    }
}

namespace detail {

std::optional<std::int64_t> heif_frame_count(QIODevice& dev, qint64 size) {
    HeifSource source{&dev, size};
    const heif_reader reader = make_heif_reader();
    const HeifContext ctx = open_heif(source, reader);
    if (!ctx) return std::nullopt;
    return std::max<std::int64_t>(heif_context_get_number_of_top_level_images(ctx.get()), 1);
}

}  // namespace detail

}  // namespace plx_grouping
