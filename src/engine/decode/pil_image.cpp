// The image object and the pixel work shared by its decoders: grey, the EXIF
// turns, and the deep grey conversion.

#include "engine/decode/exif_block.h"
#include "engine/decode/image_source.h"

#include "core/kinds.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>
#include <new>

namespace plx_hashing {

// Compares the text of `kind`, so an error counts wherever it was built; a decode failure or a
// size refusal gives false.
bool is_io_error(const ImageError& error) {
    return error.kind == QLatin1String(ERROR_UNREADABLE) || error.kind == QLatin1String(ERROR_PREVIEW_TOO_LARGE);
}

namespace detail {

// Decodes in full, then reduces to grey. An error passes through unchanged, while a null picture
// gives an empty GreyImage and no error.
std::variant<GreyImage, ImageError> ImageSource::decode_grey(QSize at_least) {
    auto decoded = decode(at_least);
    if (auto* error = std::get_if<ImageError>(&decoded)) return std::move(*error);
    return grey_of(std::get<QImage>(decoded));
}

namespace {

// Serves pixels that are decoded already. The size is kept apart from them, so size() still
// answers after decode() has given the pixels away.
class PixelSource final : public ImageSource {
public:
    // `size_` reads the member, not the moved-from argument. That works because `pixels_` is
    // declared first and so initialised first; swapping the two declarations would break it.
    PixelSource(QImage pixels, ImageMeta meta) : pixels_(std::move(pixels)), size_(pixels_.size()), meta_(std::move(meta)) {}

    QSize size() const override { return size_; }
    QString mode() const override { return meta_.mode; }
    QByteArray exif_block() const override { return meta_.exif; }
    QString icc_description() const override { return meta_.icc_description; }
    std::optional<std::pair<double, double>> resolution() const override { return meta_.resolution; }
    std::uint32_t orientation() const override { return meta_.orientation; }
    // Works once: the pixels are moved out, a null image stays behind, and a second call gets the
    // error. The requested size is ignored.
    std::variant<QImage, ImageError> decode(QSize) override {
        if (pixels_.isNull()) return ImageError{ERROR_DECODE, QStringLiteral("image already decoded")};
        return std::exchange(pixels_, QImage());   // the caller's copy is the only one left
    }

private:
    QImage pixels_;
    QSize size_;
    ImageMeta meta_;
};

// Copies pixel (x, y) of `in` to where EXIF orientation `o` puts it, one
// pixel of `Bytes` bytes at a time.
template <int Bytes>
void turn_pixels(const QImage& in, QImage& out, std::uint32_t o) {
    const int w = in.width(), h = in.height();
    for (int y = 0; y < h; ++y) {
        const uchar* src = in.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            int dx = x, dy = y;
            // For a 3 × 2 image and `o` = 6, pixel (0, 0) goes to (1, 0) and (2, 1) goes to (0,
            // 2), all inside a 2 × 3 output. Values 5 to 8 swap the axes, so `out` must come with
            // width and height swapped or the writes leave its buffer.
            switch (o) {
            case 2: dx = w - 1 - x; break;                    // mirrored left-right
            case 3: dx = w - 1 - x, dy = h - 1 - y; break;    // turned 180°
            case 4: dy = h - 1 - y; break;                    // mirrored top-bottom
            case 5: dx = y, dy = x; break;                    // transposed
            case 6: dx = h - 1 - y, dy = x; break;            // turned 90° clockwise
            case 7: dx = h - 1 - y, dy = w - 1 - x; break;    // transversed
            case 8: dx = y, dy = w - 1 - x; break;            // turned 90° counter-clockwise
            }
            // The target line is looked up for each pixel because in cases 5 to 8 `dy` changes
            // with `x`.
            std::memcpy(out.scanLine(dy) + std::ptrdiff_t(dx) * Bytes, src + std::ptrdiff_t(x) * Bytes, Bytes);
        }
    }
}

}  // namespace

std::unique_ptr<ImageSource> pixel_source(QImage pixels, ImageMeta meta) {
    return std::make_unique<PixelSource>(std::move(pixels), std::move(meta));
}

// Premultiplied and deeper forms share one name with their plain form. A format not listed falls
// to "RGB", so one with alpha must be listed above the default to be reported as such.
QString mode_of_format(QImage::Format format) {
    switch (format) {
    case QImage::Format_Invalid: return {};
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return QStringLiteral("1");
    case QImage::Format_Indexed8: return QStringLiteral("P");
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8: return QStringLiteral("L");
    case QImage::Format_Grayscale16: return QStringLiteral("I;16");
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_ARGB8565_Premultiplied:
    case QImage::Format_ARGB6666_Premultiplied:
    case QImage::Format_ARGB8555_Premultiplied:
    case QImage::Format_ARGB4444_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied: return QStringLiteral("RGBA");
    default: return QStringLiteral("RGB");
    }
}

// Chooses the cheapest route by format: grey is copied or narrowed, RGB888 is read where it lies,
// and the rest is converted first. A null image gives an empty result.
GreyImage grey_of(const QImage& image) {
    if (image.isNull()) return {};
    if (image.format() == QImage::Format_Grayscale8) {
        GreyImage out(image.width(), image.height());
        // Copied row by row, because QImage pads each line to a multiple of four bytes: a width of
        // 5 takes 8.
        for (int y = 0; y < out.height; ++y) std::copy_n(image.constScanLine(y), out.width, out.row(y));
        return out;
    }
    if (image.format() == QImage::Format_Grayscale16) {
        GreyImage out(image.width(), image.height());
        for (int y = 0; y < out.height; ++y) {
            const auto* in = reinterpret_cast<const quint16*>(image.constScanLine(y));
            // Rounds to the nearest of 256 levels: 128 gives 130815 / 131070 = 0, 129 gives 131325
            // / 131070 = 1, and 65535 gives 255. The largest sum, 33488385, fits 32 bits.
            for (int x = 0; x < out.width; ++x) out.row(y)[x] = std::uint8_t((std::uint32_t(in[x]) * 510 + 65535) / 131070);
        }
        return out;
    }
    if (image.format() == QImage::Format_RGB888)
        return grey_of_rgb(image.constBits(), image.width(), image.height(), image.bytesPerLine(), 3);
    // One conversion covers palettes, premultiplied alpha and deep colour, so only a four-byte
    // step is left to handle. It yields a null image when memory runs out, which becomes an empty
    // grey.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return {};
    return grey_of_rgb(rgba.constBits(), rgba.width(), rgba.height(), rgba.bytesPerLine(), 4);
}

// When nothing is to be turned, or the turn cannot be done, the result is the input itself,
// sharing its pixels. PilImage::exif_transpose() relies on that sharing to notice a failure.
QImage oriented(const QImage& image, std::uint32_t o) {
    if (o < 2 || o > 8 || image.isNull()) return image;
    QImage in = image;
    // Pixels of 1 bit share a byte, and turn_pixels moves whole bytes only. If this conversion
    // fails, `in` is null, `out` becomes null too, and the input is returned.
    if (in.depth() < 8 || in.depth() % 8 != 0)
        in = in.convertToFormat(in.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const bool swap = o >= 5;
    QImage out(swap ? in.height() : in.width(), swap ? in.width() : in.height(), in.format());
    if (out.isNull()) return image;
    // A new QImage has none of this. Without the colour table, 8-bit palette indexes would lose
    // their meaning.
    out.setColorTable(in.colorTable());
    out.setColorSpace(in.colorSpace());
    // Resolution belongs to an axis, so it changes places with the sides in a quarter turn.
    out.setDotsPerMeterX(swap ? in.dotsPerMeterY() : in.dotsPerMeterX());
    out.setDotsPerMeterY(swap ? in.dotsPerMeterX() : in.dotsPerMeterY());
    // The depth picks the pixel size in bytes at compile time, from 1 byte for grey or palette up
    // to 16 for four 32-bit floats.
    switch (in.depth()) {
    case 8: turn_pixels<1>(in, out, o); break;
    case 16: turn_pixels<2>(in, out, o); break;
    case 24: turn_pixels<3>(in, out, o); break;
    case 32: turn_pixels<4>(in, out, o); break;
    case 64: turn_pixels<8>(in, out, o); break;
    case 128: turn_pixels<16>(in, out, o); break;
    default: return image;
    }
    return out;
}

std::optional<std::pair<double, double>> qimage_resolution(const QImage& image) {
    // Qt gives every new image a default resolution. A one-pixel image shows what it is, so that
    // an image still carrying it on both axes is reported as having none.
    static const int default_x = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    static const int default_y = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterY();
    if (image.isNull() || image.dotsPerMeterX() <= 0 || image.dotsPerMeterY() <= 0 ||
        (image.dotsPerMeterX() == default_x && image.dotsPerMeterY() == default_y))
        return std::nullopt;
    // Dots per metre to dots per inch: 11811 × 0.0254 is about 300.
    return std::pair{image.dotsPerMeterX() * 0.0254, image.dotsPerMeterY() * 0.0254};
}

QString qimage_icc_description(const QImage& image) {
    const QColorSpace space = image.colorSpace();
    return space.isValid() ? space.description() : QString();
}

ImageError too_large(std::int64_t pixels, const QString& name) {
    // The name goes in last: a "%1" inside a file name would otherwise be filled by a later arg().
    return {ERROR_TOO_LARGE, QStringLiteral("image of %1 pixels is over the limit of %2 pixels: '%3'")
                                 .arg(pixels)
                                 .arg(2 * plx_const::MAX_IMAGE_PIXELS)
                                 .arg(name)};
}

bool over_pixel_limit(std::int64_t width, std::int64_t height) {
    // Dividing avoids the overflow that width × height could meet, and is exact for whole numbers.
    // With a limit of 10 and height 3, 10 / 3 = 3, so width 3 passes (9) and width 4 is refused
    // (12). Empty or negative sizes are not over the limit.
    return width > 0 && height > 0 && width > 2 * plx_const::MAX_IMAGE_PIXELS / height;
}

}  // namespace detail

// ---- PilImage -------------------------------------------------------------------

PilImage::PilImage(std::unique_ptr<detail::ImageSource> source) : source_(std::move(source)) {}
PilImage::~PilImage() = default;

// Loaded pixels decide first, so the answer follows a turn by exif_transpose(). Before loading it
// is the source's reduced size for the draft, or its full size; after close() it is empty.
QSize PilImage::size() const {
    if (loaded_) return pixels_.size();
    if (!source_) return {};
    return draft_.isValid() ? source_->reduced_size(draft_) : source_->size();
}

QString PilImage::mode() const { return source_ ? source_->mode() : QString(); }

QByteArray PilImage::exif_block() const {
    if (!source_) return {};
    return upright_ ? exif_upright(source_->exif_block()) : source_->exif_block();
}

QString PilImage::icc_description() const { return source_ ? source_->icc_description() : QString(); }

std::optional<std::pair<double, double>> PilImage::resolution() const {
    return source_ ? source_->resolution() : std::nullopt;
}

// Reports 1 once the pixels are upright, which keeps a second exif_transpose() from turning them
// again.
std::uint32_t PilImage::exif_orientation() const { return upright_ || !source_ ? 1 : source_->orientation(); }

void PilImage::set_true_size(QSize size) {
    if (size.width() > 0 && size.height() > 0) true_size_ = size;
}

// Takes effect only before load(). An empty request, or one made after loading, changes nothing
// and just returns the current size.
QSize PilImage::draft(QSize at_least) {
    if (!loaded_ && at_least.width() > 0 && at_least.height() > 0) draft_ = at_least;
    return size();
}

namespace {

ImageError out_of_memory() { return {QString::fromLatin1(ERROR_MEMORY), QStringLiteral("out of memory while decoding")}; }

}  // namespace

// Does its work once; later calls return at once. After a failure `loaded_` stays false and the
// source is kept, so the next call asks it again.
std::optional<ImageError> PilImage::load() {
    if (loaded_) return std::nullopt;
    if (!source_) return ImageError{ERROR_DECODE, QStringLiteral("image is closed")};
    try {
        auto decoded = source_->decode(draft_);
        if (auto* error = std::get_if<ImageError>(&decoded)) return std::move(*error);
        pixels_ = std::get<QImage>(std::move(decoded));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    loaded_ = true;
    return std::nullopt;
}

// The converted copy is not stored: `pixels_` keeps its own format for later calls. An image
// already in RGB888 is returned sharing its data, and Qt copies it on the first write.
std::variant<QImage, ImageError> PilImage::to_rgb() {
    if (auto error = load()) return std::move(*error);
    if (pixels_.format() == QImage::Format_RGB888) return pixels_;
    QImage rgb = pixels_.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) return ImageError{ERROR_DECODE, QStringLiteral("cannot convert the image to RGB: out of memory")};
    return rgb;
}

// Before load() this goes straight to the source with its own size request and stores nothing. A
// PixelSource gives up its pixels here, so a later load() fails; call load() first when both are
// needed.
std::variant<GreyImage, ImageError> PilImage::decode_grey(QSize at_least) {
    try {
        if (loaded_) return detail::grey_of(pixels_);
        if (!source_) return ImageError{ERROR_DECODE, QStringLiteral("image is closed")};
        return source_->decode_grey(at_least);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

bool PilImage::exif_transpose() {
    if (!loaded_) return false;
    const std::uint32_t o = exif_orientation();
    if (o >= 2 && o <= 8) {
        QImage turned = detail::oriented(pixels_, o);
        // oriented() hands back its input when it cannot turn it, so equal addresses mean failure.
        // `upright_` then stays false and the orientation is still reported.
        if (turned.constBits() == pixels_.constBits()) return false;   // no memory for the turned copy
        pixels_ = std::move(turned);
    }
    upright_ = true;
    return true;
}

// Afterwards load() and decode_grey() return the "image is closed" error, and the properties read
// from the source are empty.
void PilImage::close() {
    pixels_ = QImage();
    loaded_ = false;
    source_.reset();
}

// ---- deep grey --------------------------------------------------------------------

QImage _deep_grey_to_8bit(const QImage& grey16) {
    if (grey16.format() != QImage::Format_Grayscale16) return grey16.convertToFormat(QImage::Format_Grayscale8);
    QImage out(grey16.width(), grey16.height(), QImage::Format_Grayscale8);
    if (out.isNull()) return out;
    for (int y = 0; y < out.height(); ++y) {
        const auto* in = reinterpret_cast<const quint16*>(grey16.constScanLine(y));
        uchar* row = out.scanLine(y);
        // value × 255 / 65535 + 0.5, truncated: never exactly half way, so
        // the integer form is exact.
        for (int x = 0; x < out.width(); ++x) row[x] = uchar((std::uint32_t(in[x]) * 510 + 65535) / 131070);
    }
    out.setDotsPerMeterX(grey16.dotsPerMeterX());
    out.setDotsPerMeterY(grey16.dotsPerMeterY());
    out.setColorSpace(grey16.colorSpace());
    return out;
}

// Scales by the largest value, but never upwards: with a maximum of 255 or less the values stay as
// they are. With a maximum of 1000, 200 becomes 51.5, cut to 51, and 1000 becomes 255.
QImage _deep_grey_to_8bit(const std::int32_t* values, int width, int height) {
    if (!values || width <= 0 || height <= 0) return {};
    // Widened before multiplying, since 50000 × 50000 does not fit an int. The check above ensures
    // `n` is not 0, so max_element has a value to point at.
    const std::size_t n = std::size_t(width) * std::size_t(height);
    const std::int32_t largest = *std::max_element(values, values + n);
    const double scale = std::max<double>(largest, 255);
    QImage out(width, height, QImage::Format_Grayscale8);
    if (out.isNull()) return out;
    for (int y = 0; y < height; ++y) {
        const std::int32_t* in = values + std::size_t(y) * std::size_t(width);
        uchar* row = out.scanLine(y);
        // Clamped before the cast, because a double outside the range of uchar has no defined
        // result. Negative values become 0.
        for (int x = 0; x < width; ++x) row[x] = uchar(std::clamp(in[x] * (255 / scale) + 0.5, 0.0, 255.0));
    }
    return out;
}

}  // namespace plx_hashing
