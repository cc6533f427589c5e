#include "engine/related/related_facts.h"

#include "core/kinds.h"
#include "engine/grouping/grouping_facts.h"
#include "engine/media/media_pass.h"
#include "platform/files.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>

#include <atomic>
#include <mutex>

namespace plx_related {

namespace {

// Path → fact, or → nothing for "read, has none". Each access holds the
// lock: the scan, the related-view worker and the GUI thread share it.
template <class T>
class FactCache {
public:
    // Outer nothing: not cached.
    std::optional<std::optional<T>> find(const QString& path) const {
        std::lock_guard guard(lock_);
        const auto it = map_.constFind(path);
        if (it == map_.cend()) return std::nullopt;
        return *it;
    }
    void store(const QString& path, const std::optional<T>& value) {
        std::lock_guard guard(lock_);
        map_.insert(path, value);
    }
    void clear() {
        QHash<QString, std::optional<T>> old;
        {
            std::lock_guard guard(lock_);
            old.swap(map_);
        }
        // `old` is freed here, outside the lock.
    }

private:
    mutable std::mutex lock_;
    QHash<QString, std::optional<T>> map_;
};

FactCache<LatLon> LATLON_CACHE;
FactCache<double> EXIF_TS_CACHE;
std::atomic<std::int64_t> FILE_READS{0};

const QString GPS_SIG = QString::fromLatin1(GPS_KIND);
const QString EXIF_TS_SIG = QString::fromLatin1(EXIF_TIME_KIND);

constexpr qint64 PNG_EXIF_MAX = 1 << 20;
constexpr int PNG_CHUNKS_MAX = 4096;

std::uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}

QByteArray read_at(QIODevice& dev, qint64 offset, qint64 n) {
    if (!dev.seek(offset)) return {};
    return dev.read(n);
}

// The "eXIf" chunk of a PNG, anywhere before its end.
std::optional<QByteArray> png_exif(QIODevice& dev, qint64 size) {
    qint64 pos = 8;
    for (int step = 0; step < PNG_CHUNKS_MAX && 12 <= size - pos; ++step) {
        const QByteArray h = read_at(dev, pos, 8);
        if (h.size() < 8) return std::nullopt;
        const qint64 length = be32(h.constData());
        const QByteArrayView type(h.constData() + 4, 4);
        if (length > size - pos - 12) return std::nullopt;
        if (type == "eXIf") {
            if (length > PNG_EXIF_MAX) return std::nullopt;
            QByteArray block = read_at(dev, pos + 8, length);
            if (block.size() < length) return std::nullopt;
            return block;
        }
        if (type == "IEND") return std::nullopt;
        pos += 12 + length;
    }
    return std::nullopt;
}

bool is_tiff_head(const QByteArray& head) {
    return head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4));
}
bool is_jpeg_head(const QByteArray& head) { return head.startsWith("\xFF\xD8\xFF"); }
bool is_webp_head(const QByteArray& head) {
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}
bool is_png_head(const QByteArray& head) { return head.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)); }
bool is_iso_media_head(const QByteArray& head) { return head.size() >= 12 && head.mid(4, 4) == "ftyp"; }

struct ImageExif {
    bool opened = false;   // the file opens as an image
    std::optional<plx_const::ExifBlockTags> tags;
};

std::optional<plx_const::ExifBlockTags> block_tags(QByteArray block) {
    QBuffer buffer(&block);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    return plx_const::exif_block_tags(buffer, block.size());
}

// What the image library gives for the file on `dev`: whether it opens as an
// image, and the date and GPS directory of its EXIF block. A TIFF is its own
// EXIF block; JPEG, WebP, PNG and HEIF/AVIF carry one; any other format
// opens when a Qt reader knows it, without EXIF.
ImageExif image_exif_of(QIODevice& dev, qint64 size) {
    if (!dev.seek(0)) return {};
    const QByteArray head = dev.read(16);
    ImageExif out;
    std::optional<QByteArray> block;
    if (is_tiff_head(head)) {
        out.tags = plx_const::exif_block_tags(dev, size);
        out.opened = out.tags.has_value();
        return out;
    }
    if (is_jpeg_head(head) || is_webp_head(head)) {
        out.opened = true;
        block = plx_grouping::embedded_exif_block(dev, size);
    } else if (is_png_head(head)) {
        out.opened = true;
        block = png_exif(dev, size);
    } else if (is_iso_media_head(head)) {
        block = plx_grouping::heif_exif_block(dev, size, &out.opened);
    } else {
        if (!dev.seek(0)) return {};
        QImageReader reader(&dev);
        reader.setDecideFormatFromContent(true);
        out.opened = reader.canRead();
    }
    if (block) out.tags = block_tags(std::move(*block));
    return out;
}

// Opens `path` for the readers: a regular file only (a named pipe never
// blocks), behind a buffered device so the readers' small reads do not each
// make a system call.
bool open_photo(const QString& path, QFile& file, QFile& buffered) {
    FILE_READS.fetch_add(1, std::memory_order_relaxed);
    return plx_platform::open_regular_for_read(path, file) &&
           buffered.open(file.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
}

bool store_given(plx_media::MediaSigStore* cache, const std::optional<std::int64_t>& size,
                 const std::optional<double>& mtime) {
    return cache && size && mtime;
}

// The date text of the file, and whether any reader answered: the file
// opened as an image (even without a date), or the TIFF reader found a date.
struct CaptureText {
    bool answered = false;
    std::optional<QString> text;
};

CaptureText read_capture_text(const QString& path) {
    try {
        QFile file, buffered;
        if (!open_photo(path, file, buffered)) return {};
        const qint64 size = file.size();
        CaptureText out;
        const ImageExif image = image_exif_of(buffered, size);
        out.answered = image.opened;
        if (image.tags) out.text = image.tags->dt;
        if (!out.text) {
            const auto fields = plx_const::tiff_exif_fields(buffered, size);
            if (fields && fields->dt) {
                out.text = fields->dt;
                out.answered = true;
            }
        }
        return out;
    } catch (...) {   // memory for a block, or a library that threw: no answer
        return {};
    }
}

// Nothing when the file could not be read as an image: nothing is cached.
std::optional<std::optional<LatLon>> read_latlon(const QString& path) {
    try {
        QFile file, buffered;
        if (!open_photo(path, file, buffered)) return std::nullopt;
        const ImageExif image = image_exif_of(buffered, file.size());
        if (!image.opened) return std::nullopt;
        if (!image.tags) return std::optional<LatLon>();
        return gps_ifd_to_latlon(image.tags->gps);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<LatLon> _photo_latlon(const QString& path, plx_media::MediaSigStore* cache,
                                    std::optional<std::int64_t> size, std::optional<double> mtime) {
    if (const auto hit = LATLON_CACHE.find(path)) return *hit;
    const bool use_store = store_given(cache, size, mtime);
    if (use_store) {
        if (const auto sig = plx_media::read_media_sig(cache, path, *size, *mtime, GPS_SIG)) {
            if (const auto stored = gps_from_payload(*sig)) {
                LATLON_CACHE.store(path, *stored);
                return *stored;
            }
        }
    }
    std::optional<std::optional<LatLon>> read;
    if (plx_const::IMAGE_EXTS().contains(plx_media::lower_ext(path)))
        read = read_latlon(path);
    else
        read = std::optional<LatLon>();
    if (!read) return std::nullopt;
    LATLON_CACHE.store(path, *read);
    if (use_store) plx_media::write_media_sig(cache, path, *size, *mtime, GPS_SIG, gps_payload(*read));
    return *read;
}

std::optional<double> _photo_exif_ts(const QString& path, plx_media::MediaSigStore* cache,
                                     std::optional<std::int64_t> size, std::optional<double> mtime) {
    if (const auto hit = EXIF_TS_CACHE.find(path)) return *hit;
    const bool use_store = store_given(cache, size, mtime);
    if (use_store) {
        if (const auto sig = plx_media::read_media_sig(cache, path, *size, *mtime, EXIF_TS_SIG)) {
            if (const auto stored = exif_ts_from_payload(*sig)) {
                EXIF_TS_CACHE.store(path, *stored);
                return *stored;
            }
        }
    }
    const CaptureText read = read_capture_text(path);
    if (!read.answered) return std::nullopt;
    const std::optional<double> ts = exif_text_seconds(read.text);
    EXIF_TS_CACHE.store(path, ts);
    if (use_store) plx_media::write_media_sig(cache, path, *size, *mtime, EXIF_TS_SIG, exif_ts_payload(ts));
    return ts;
}

std::optional<double> known_exif_ts(const QString& path) { return EXIF_TS_CACHE.find(path).value_or(std::nullopt); }

void clear_geo_caches() {
    LATLON_CACHE.clear();
    EXIF_TS_CACHE.clear();
}

std::int64_t exif_file_reads() { return FILE_READS.load(std::memory_order_relaxed); }

}  // namespace plx_related
