#include "engine/grouping/grouping_facts.h"

#include "core/log_reading.h"
#include "core/tiff_reader.h"
#include "platform/files.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <memory>

namespace plx_grouping {

namespace {

constexpr qint64 HEAD_BYTES = 4096;
using detail::EXIF_BLOCK_MAX;
using detail::without_exif_prefix;
// More segments or chunks than any real file has before its EXIF block.
constexpr int CONTAINER_STEPS_MAX = 4096;

std::uint16_t be16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint16_t(u[0] << 8 | u[1]);
}
std::uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}
std::uint16_t le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint16_t(u[0] | u[1] << 8);
}
std::uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

// Reads of a device we do not trust, through a window of its bytes: the
// first HEAD_BYTES are read at once (most EXIF blocks start there), and a
// read outside the window moves it, WINDOW_BYTES at a time, so walking a
// container's small headers costs few system calls. A read gives at most
// what lies inside the device.
class Reader {
public:
    Reader(QIODevice& dev, qint64 size) : dev_(dev), size_(size) {
        window_ = raw(0, std::min(size_, HEAD_BYTES));
        head_ = window_;
    }
    qint64 size() const { return size_; }
    const QByteArray& head() const { return head_; }

    QByteArray read(qint64 offset, qint64 n) {
        if (offset < 0 || offset >= size_ || n <= 0) return {};
        n = std::min(n, size_ - offset);
        if (!covers(offset, n)) move_to(offset, n);
        if (!covers(offset, std::min<qint64>(n, window_at_ + window_.size() - offset)))
            return {};
        const qint64 from = offset - window_at_;
        return window_.mid(from, std::min(n, window_.size() - from));
    }
    // One byte, or -1 outside the device or on a failed read.
    int byte_at(qint64 offset) {
        if (offset < 0 || offset >= size_) return -1;
        if (!covers(offset, 1)) move_to(offset, 1);
        if (!covers(offset, 1)) return -1;
        return static_cast<unsigned char>(window_[offset - window_at_]);
    }

private:
    static constexpr qint64 WINDOW_BYTES = 64 << 10;

    bool covers(qint64 offset, qint64 n) const {
        return n > 0 && offset >= window_at_ && n <= window_at_ + window_.size() - offset;
    }
    void move_to(qint64 offset, qint64 n) {
        window_at_ = offset;
        window_ = raw(offset, std::min(std::max(n, WINDOW_BYTES), size_ - offset));
    }
    QByteArray raw(qint64 offset, qint64 n) {
        if (n <= 0 || (dev_.pos() != offset && !dev_.seek(offset))) return {};
        QByteArray out(n, Qt::Uninitialized);
        const qint64 got = dev_.read(out.data(), n);
        out.truncate(std::max<qint64>(got, 0));
        return out;
    }

    QIODevice& dev_;
    qint64 size_;
    QByteArray head_;
    QByteArray window_;
    qint64 window_at_ = 0;
};

bool is_tiff_head(const QByteArray& head) {
    return head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4));
}
bool is_webp_head(const QByteArray& head) {
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}
bool is_iso_media_head(const QByteArray& head) { return head.size() >= 12 && head.mid(4, 4) == "ftyp"; }

// The first APP1 "Exif" segment before the image data.
std::optional<QByteArray> jpeg_exif(Reader& r) {
    qint64 pos = 2;
    for (int step = 0; step < CONTAINER_STEPS_MAX; ++step) {
        const QByteArray m = r.read(pos, 4);
        if (m.size() < 2 || static_cast<unsigned char>(m[0]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(m[1]);
        if (marker == 0xFF) {   // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;   // end, or image data
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (m.size() < 4) return std::nullopt;
        const qint64 length = be16(m.constData() + 2);
        if (length < 2) return std::nullopt;
        if (marker == 0xE1 && length >= 8) {
            const QByteArray content = r.read(pos + 4, length - 2);
            if (content.size() == length - 2 && content.startsWith(QByteArrayView("Exif\0\0", 6)))
                return content.mid(6);
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

// The "EXIF" chunk of a RIFF WebP file.
std::optional<QByteArray> webp_exif(Reader& r) {
    qint64 pos = 12;
    for (int step = 0; step < CONTAINER_STEPS_MAX; ++step) {
        const QByteArray h = r.read(pos, 8);
        if (h.size() < 8) return std::nullopt;
        const qint64 length = le32(h.constData() + 4);
        if (h.startsWith("EXIF")) {
            if (length > EXIF_BLOCK_MAX) return std::nullopt;
            QByteArray block = r.read(pos + 8, length);
            if (block.size() < length) return std::nullopt;
            return without_exif_prefix(std::move(block));
        }
        pos += 8 + length + (length & 1);
    }
    return std::nullopt;
}

// A second, buffered device over an open file: libraries that read in small
// pieces then do not make a system call of each.
bool open_buffered(QFile& file, QFile& buffered) {
    return buffered.open(file.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && buffered.seek(0);
}

std::optional<plx_const::TiffExif> block_fields(QByteArray block) {
    QBuffer buffer(&block);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    return plx_const::exif_block_fields(buffer, block.size());
}

// ---- Capture facts -----------------------------------------------------------

bool is_body_trim(QChar c) { return c == u'|' || c == u' '; }

std::optional<QString> body_of(const std::optional<QString>& make, const std::optional<QString>& model) {
    if (!make && !model) return std::nullopt;
    const QString joined = make.value_or(QString()) + u'|' + model.value_or(QString());
    qsizetype a = 0, b = joined.size();
    while (a < b && is_body_trim(joined[a])) ++a;
    while (b > a && is_body_trim(joined[b - 1])) --b;
    // Nothing left names no camera: two such photos share no body.
    if (a == b) return std::nullopt;
    return joined.mid(a, b - a);
}

// The first three of the sub-second digits as a fraction: "5" 0.5, "05"
// 0.05, "123456" 0.123. Anything but digits (after blanks) adds nothing.
double subsec_fraction(const std::optional<QString>& text) {
    if (!text) return 0.0;
    const QString s = text->trimmed();
    if (s.isEmpty()) return 0.0;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return 0.0;
    const qsizetype n = std::min<qsizetype>(s.size(), 3);
    int digits = 0, scale = 1;
    for (qsizetype i = 0; i < n; ++i) {
        digits = digits * 10 + (s[i].unicode() - u'0');
        scale *= 10;
    }
    return double(digits) / scale;
}

double utc_seconds(const plx_const::ExifDateParts& p) {
    using namespace std::chrono;
    const sys_days day = year{p.year} / month{unsigned(p.month)} / std::chrono::day{unsigned(p.day)};
    // A leap second (60) runs on into the next minute, as calendar arithmetic does.
    return double(day.time_since_epoch().count()) * 86400.0 + p.hour * 3600.0 + p.minute * 60.0 + p.second;
}

// ---- Frame counts without a Qt reader ------------------------------------------

// An APNG's frame count from its acTL chunk; 1 for a plain PNG. Nothing when
// the chunks before the image data cannot be walked.
std::optional<std::int64_t> png_frames(Reader& r) {
    qint64 pos = 8;
    for (int step = 0; step < CONTAINER_STEPS_MAX; ++step) {
        const QByteArray h = r.read(pos, 8);
        if (h.size() < 8) return std::nullopt;
        const qint64 length = be32(h.constData());
        const QByteArrayView type(h.constData() + 4, 4);
        if (step == 0 && (type != "IHDR" || length != 13)) return std::nullopt;
        if (type == "IDAT") return 1;
        if (type == "acTL") {
            const QByteArray body = r.read(pos + 8, 8);
            if (body.size() < 8 || length < 8) return std::nullopt;
            return std::max<std::int64_t>(be32(body.constData()), 1);
        }
        if (length > 0x7fffffff) return std::nullopt;
        pos += 12 + length;
    }
    return std::nullopt;
}

// GIF: the images in the stream, counted by walking its blocks without
// decoding them (what a decoder reports as its frames). Nothing without a
// whole first image.
std::optional<std::int64_t> gif_frames(Reader& r) {
    const QByteArray& head = r.head();
    if (head.size() < 13) return std::nullopt;
    const auto colour_table = [](int flags) { return flags & 0x80 ? 3 * (qint64(2) << (flags & 7)) : 0; };
    qint64 pos = 13 + colour_table(static_cast<unsigned char>(head[10]));
    // Sub-blocks: a length byte, that many bytes, until a length of 0.
    const auto skip_sub_blocks = [&] {
        for (;;) {
            const int n = r.byte_at(pos);
            if (n < 0) return false;
            pos += 1 + n;
            if (n == 0) return true;
        }
    };
    std::int64_t frames = 0;
    for (;;) {
        const int block = r.byte_at(pos);
        if (block == 0x21) {   // extension: introducer, label, sub-blocks
            pos += 2;
            if (!skip_sub_blocks()) break;
        } else if (block == 0x2C) {   // image: descriptor, colour table, code size, data
            const int flags = r.byte_at(pos + 9);
            if (flags < 0) break;
            pos += 10 + colour_table(flags) + 1;
            if (!skip_sub_blocks()) break;
            ++frames;
        } else {   // trailer, end of data or bytes that are no block
            break;
        }
    }
    if (frames == 0) return std::nullopt;
    return frames;
}

// WebP: the ANMF frames of an animation (its extended header says so), 1
// for a still image; nothing when neither can be found.
std::optional<std::int64_t> webp_frames(Reader& r) {
    bool animated = false, still = false;
    std::int64_t frames = 0;
    qint64 pos = 12;
    for (;;) {
        const QByteArray h = r.read(pos, 8);
        if (h.size() < 8) break;
        const qint64 length = le32(h.constData() + 4);
        const QByteArrayView type(h.constData(), 4);
        if (type == "VP8X") animated = r.byte_at(pos + 8) > 0 && (r.byte_at(pos + 8) & 0x02);
        else if (type == "ANMF") ++frames;
        else if (type == "VP8 " || type == "VP8L") still = true;
        pos += 8 + length + (length & 1);
    }
    if (animated) return frames > 0 ? std::optional<std::int64_t>(frames) : std::nullopt;
    return still ? std::optional<std::int64_t>(1) : std::nullopt;
}

// FLI and FLC animations: the frame count of their 128-byte header.
std::optional<std::int64_t> fli_frames(const QByteArray& head) {
    if (head.size() < 128) return std::nullopt;
    const std::uint16_t magic = le16(head.constData() + 4);
    if ((magic != 0xAF11 && magic != 0xAF12) || le16(head.constData() + 12) != 8) return std::nullopt;
    return std::max<std::int64_t>(le16(head.constData() + 6), 1);
}

const QByteArray PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// The count of the formats whose structure is walked here, or nothing for
// any other format.
std::optional<WalkedFrames> walked_frames(Reader& r) {
    const QByteArray& head = r.head();
    if (head.startsWith(PNG_SIGNATURE)) return WalkedFrames{png_frames(r)};
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return WalkedFrames{gif_frames(r)};
    if (is_webp_head(head)) return WalkedFrames{webp_frames(r)};
    if (const auto n = fli_frames(head)) return WalkedFrames{n};
    return std::nullopt;
}


}  // namespace

namespace {
std::optional<QByteArray> container_exif(Reader& r) {
    const QByteArray& head = r.head();
    if (head.startsWith("\xFF\xD8\xFF")) return jpeg_exif(r);
    if (is_webp_head(head)) return webp_exif(r);
    return std::nullopt;
}
}  // namespace

std::optional<QByteArray> embedded_exif_block(QIODevice& device, qint64 size) {
    Reader r(device, size);
    return container_exif(r);
}

std::optional<WalkedFrames> walked_frame_count(QIODevice& device, qint64 size) {
    Reader r(device, size);
    return walked_frames(r);
}

CaptureFacts capture_facts_of(const plx_const::TiffExif& fields) {
    const auto parts = plx_const::exif_datetime_parts(fields.dt);
    if (!parts) return {};
    return {utc_seconds(*parts) + subsec_fraction(fields.subsec), body_of(fields.make, fields.model)};
}

CaptureFacts _pil_capture_exif(const QString& path) {
    try {
        QFile file;
        if (!plx_platform::open_regular_for_read(path, file)) return {};
        const qint64 size = file.size();
        Reader r(file, size);
        std::optional<plx_const::TiffExif> fields;
        if (is_tiff_head(r.head())) {
            fields = plx_const::exif_block_fields(file, size);
        } else if (is_iso_media_head(r.head())) {
            QFile buffered;
            if (!open_buffered(file, buffered)) return {};
            if (const auto block = heif_exif_block(buffered, size)) fields = block_fields(*block);
        } else if (const auto block = container_exif(r)) {
            fields = block_fields(*block);
        }
        return fields ? capture_facts_of(*fields) : CaptureFacts{};
    } catch (...) {   // memory for a block, or a library that threw: no facts
        return {};
    }
}

CaptureFacts _tiff_capture_exif(const QString& path) {
    const auto fields = plx_const::tiff_exif_fields(path);
    return fields ? capture_facts_of(*fields) : CaptureFacts{};
}

CaptureFacts _read_capture_exif(const QString& path) {
    CaptureFacts facts = _pil_capture_exif(path);
    if (facts.ts) return facts;
    return _tiff_capture_exif(path);
}

bool _file_readable(const QString& path) {
    QFile file;
    if (!plx_platform::open_regular_for_read(path, file)) return false;
    char byte;
    return file.read(&byte, 1) >= 0;
}

std::optional<std::int64_t> _read_frame_count(const QString& path) {
    const plx_log::ReadingFile reading(path);
    try {
        QFile file;
        if (!plx_platform::open_regular_for_read(path, file)) return std::nullopt;
        const qint64 size = file.size();
        Reader r(file, size);
        if (const auto walked = walked_frames(r)) return walked->count;
        QFile buffered;
        if (!open_buffered(file, buffered)) return std::nullopt;
        if (is_iso_media_head(r.head())) return detail::heif_frame_count(buffered, size);
        // Other formats (MNG, or an image under another format's name) as the
        // image library sees them.
        QImageReader reader(&buffered);
        reader.setDecideFormatFromContent(true);
        // canRead() looks at the signature only; a readable header is what
        // "opens" means here.
        if (!reader.canRead()) return std::nullopt;
        const int count = reader.imageCount();
        if (count <= 0 && !reader.size().isValid()) return std::nullopt;
        return std::max<std::int64_t>(count, 1);
    } catch (...) {
        return std::nullopt;
    }
}

namespace detail {

QByteArray without_exif_prefix(QByteArray block) {
    if (block.startsWith(QByteArrayView("Exif\0\0", 6))) block.remove(0, 6);
    return block;
}

}  // namespace detail

}  // namespace plx_grouping
