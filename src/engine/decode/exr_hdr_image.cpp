#include "engine/decode/exr_hdr_image.h"

#include "engine/decode/image_open.h"
#include "platform/files.h"
#include "platform/process_facts.h"

#include <QFile>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>
#include <new>

namespace plx_hashing {
namespace {

constexpr std::int64_t SATURATED = std::numeric_limits<std::int64_t>::max();

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? SATURATED : r;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? SATURATED : r;
}

// ---- EXR ------------------------------------------------------------------------

constexpr char EXR_MAGIC[] = "\x76\x2F\x31\x01";
constexpr std::uint32_t EXR_LONG_NAMES = 0x400;
constexpr std::uint32_t EXR_MULTI_PART = 0x1000;

std::optional<std::int32_t> read_i32(QIODevice& d) {
    unsigned char b[4];
    if (d.read(reinterpret_cast<char*>(b), 4) != 4) return std::nullopt;
    return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                        std::uint32_t(b[3]) << 24);
}

// A NUL-terminated name of at most `max_length` characters.
std::optional<QByteArray> read_name(QIODevice& d, int max_length) {
    QByteArray name;
    for (char c = 0;;) {
        if (!d.getChar(&c)) return std::nullopt;
        if (c == '\0') return name;
        if (name.size() == max_length) return std::nullopt;
        name.append(c);
    }
}

// One header's data window, in pixels; the device left after the header.
std::optional<std::int64_t> exr_header_pixels(QIODevice& d, int max_name) {
    std::optional<std::int64_t> pixels;
    for (;;) {
        const auto name = read_name(d, max_name);
        if (!name) return std::nullopt;
        if (name->isEmpty()) return pixels;
        const auto type = read_name(d, max_name);
        const auto size = read_i32(d);
        // An attribute larger than what is left of the file is a lie the
        // EXR library might allocate for.
        if (!type || !size || *size < 0 || *size > d.size() - d.pos()) return std::nullopt;
        if (*name == "dataWindow") {
            if (*type != "box2i" || *size != 16) return std::nullopt;
            std::int64_t box[4];
            for (std::int64_t& v : box) {
                const auto value = read_i32(d);
                if (!value) return std::nullopt;
                v = *value;
            }
            const std::int64_t width = box[2] - box[0] + 1, height = box[3] - box[1] + 1;
            if (width <= 0 || height <= 0) return std::nullopt;
            pixels = saturating_mul(width, height);
        } else if (!d.seek(d.pos() + *size)) {
            return std::nullopt;
        }
    }
}

std::optional<std::int64_t> exr_pixels(QIODevice& d) {
    if (!d.seek(4)) return std::nullopt;
    const auto version = read_i32(d);
    if (!version || (std::uint32_t(*version) & 0xFF) != 2) return std::nullopt;
    const int max_name = (std::uint32_t(*version) & EXR_LONG_NAMES) ? 255 : 31;
    const bool multi_part = std::uint32_t(*version) & EXR_MULTI_PART;
    std::int64_t total = 0;
    for (;;) {
        const auto pixels = exr_header_pixels(d, max_name);
        if (!pixels) return std::nullopt;
        total = saturating_add(total, *pixels);
        if (!multi_part) return total;
        // The headers of a multi-part file end with an empty one.
        char next = 0;
        if (!d.peek(&next, 1)) return std::nullopt;
        if (next == '\0') return total;
    }
}

// ---- Radiance HDR ---------------------------------------------------------------

// The HDR reader takes its header in pieces of at most 127 bytes, a line
// end closing a piece; the size follows the first piece that is a bare line
// end. Pieces are taken the same way here, so both read the same line.
constexpr qint64 HDR_LINE_PIECE = 127;
constexpr qint64 HDR_HEADER_MAX = 64 * 1024;

qsizetype skip_blank(const QByteArray& s, qsizetype i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// "-Y 480 +X 640" and the other orientations: the count after each axis.
std::optional<std::int64_t> hdr_resolution(const QByteArray& line) {
    std::int64_t product = 1;
    qsizetype i = skip_blank(line, 0);
    for (int axis = 0; axis < 2; ++axis) {
        if (i + 1 >= line.size() || (line[i] != '-' && line[i] != '+')) return std::nullopt;
        const char letter = line[i + 1];
        if (letter != 'X' && letter != 'Y') return std::nullopt;
        i = skip_blank(line, i + 2);
        std::int64_t count = 0;
        const qsizetype digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            count = saturating_add(saturating_mul(count, 10), line[i++] - '0');
        if (i == digits || count == 0) return std::nullopt;
        product = saturating_mul(product, count);
        i = skip_blank(line, i);
    }
    return product;
}

std::optional<std::int64_t> hdr_pixels(QIODevice& d) {
    bool after_blank = false;
    while (d.pos() < HDR_HEADER_MAX) {
        const QByteArray piece = d.readLine(HDR_LINE_PIECE + 1);
        if (piece.isEmpty()) return std::nullopt;
        if (after_blank) return hdr_resolution(piece);
        after_blank = piece == "\n";
    }
    return std::nullopt;
}

// ---- tone mapping ---------------------------------------------------------------

ImageError decode_failed() { return {ERROR_VALUE, QStringLiteral("EXR/HDR decode failed")}; }

ImageError too_large_exr(std::int64_t pixels) {
    return {ERROR_VALUE, QStringLiteral("EXR/HDR too large: %1 pixels > %2").arg(pixels).arg(EXR_HDR_MAX_PIXELS)};
}

// The tone mapping, in place on the single-precision array of the colour
// channels (the first min(3, channels) of each pixel; alpha is not colour);
// then into RGB888. A grey image is mapped once and written to all three
// channels, which gives the same bytes as mapping three copies.
QImage tone_mapped(cv::Mat& image) {
    const int channels = image.channels();
    const int colours = channels >= 3 ? 3 : 1;
    const int rows = image.rows, cols = image.cols;
    float largest = 0.0f;
    bool has_nan = false;
    for (int y = 0; y < rows; ++y) {
        float* p = image.ptr<float>(y);
        for (int x = 0; x < cols; ++x, p += channels)
            for (int c = 0; c < colours; ++c) {
                if (p[c] < 0.0f) p[c] = 0.0f;   // NaN stays NaN, as the largest value then is
                if (std::isnan(p[c])) has_nan = true;
                else if (p[c] > largest) largest = p[c];
            }
    }
    const bool divide = !has_nan && largest > 0.0f;
    const float gamma = float(EXR_HDR_GAMMA);
    QImage out(cols, rows, QImage::Format_RGB888);
    if (out.isNull()) throw std::bad_alloc();
    for (int y = 0; y < rows; ++y) {
        float* p = image.ptr<float>(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < cols; ++x, p += channels, o += 3) {
            uchar mapped[3];
            for (int c = 0; c < colours; ++c) {
                float v = p[c];
                if (divide) v = v / largest;
                v = std::pow(v, gamma) * 255.0f;
                v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
                mapped[c] = std::isnan(v) ? 0 : uchar(v);
            }
            if (colours == 1) o[0] = o[1] = o[2] = mapped[0];
            else {
                o[0] = mapped[2];   // blue-green-red to red-green-blue
                o[1] = mapped[1];
                o[2] = mapped[0];
            }
        }
    }
    return out;
}

}  // namespace

std::optional<std::int64_t> exr_hdr_declared_pixels(QIODevice& device) {
    char head[10] = {};
    const qint64 got = device.peek(head, sizeof head);
    if (got >= 4 && std::memcmp(head, EXR_MAGIC, 4) == 0) return exr_pixels(device);
    const QByteArrayView start(head, qsizetype(std::max<qint64>(got, 0)));
    if (start.startsWith("#?RADIANCE") || start.startsWith("#?RGBE")) return hdr_pixels(device);
    return std::nullopt;
}

std::variant<QImage, ImageError> open_exr_hdr(const QString& path) {
    QFile file;
    if (!plx_platform::open_regular_for_read(path, file))
        return ImageError{ERROR_UNREADABLE, QStringLiteral("cannot open '%1' as a regular file").arg(path)};
    const std::optional<std::int64_t> declared = exr_hdr_declared_pixels(file);
    if (!declared) return decode_failed();
    if (*declared > EXR_HDR_MAX_PIXELS) return too_large_exr(*declared);
    // OpenCV opens files by name: the name of the descriptor checked above,
    // so a file put in the path's place meanwhile is not the one decoded.
    const QByteArray name = plx_platform::path_of_open_file(file.handle());
    if (name.isEmpty()) return decode_failed();
    try {
        cv::Mat image = cv::imread(name.toStdString(), cv::IMREAD_UNCHANGED);
        file.close();
        if (image.empty()) return decode_failed();
        const std::int64_t pixels = std::int64_t(image.rows) * image.cols;
        if (pixels > EXR_HDR_MAX_PIXELS) return too_large_exr(pixels);
        if (image.depth() != CV_32F) {
            cv::Mat single;
            image.convertTo(single, CV_32F);
            image = std::move(single);
        }
        return tone_mapped(image);
    } catch (const cv::Exception&) {
        return decode_failed();
    } catch (const std::bad_alloc&) {
        return ImageError{ERROR_MEMORY, QStringLiteral("out of memory while decoding '%1'").arg(path)};
    }
}

}  // namespace plx_hashing
