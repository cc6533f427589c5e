/*
 * Opens an image file and answers for its size, mode, metadata and grey pixels through one
 * interface. open_image looks at the first bytes: JPEG data goes to JpegImage, the rest to a class
 * built on QImageReader, which answers from the header where it can and otherwise decodes the
 * whole picture once. The metadata methods and decode_grey share that decoded picture, and
 * decode_grey lets go of it, so metadata must be asked for first.
 */
#include "engine/opened_image.h"

#include "core/kinds.h"
#include "engine/jpeg_image.h"
#include "platform/files.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace plx_hashing {
namespace {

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
    // Takes the formats not listed above, such as RGB32 and RGB888.
    default: return QStringLiteral("RGB");
    }
}

// Grey of a decoded QImage: grey formats as they are (16-bit scaled to 8 bits
// with rounding), everything else by luma of its non-premultiplied RGB.
GreyImage grey_of(const QImage& image) {
    GreyImage out(image.width(), image.height());
    if (image.format() == QImage::Format_Grayscale8) {
        // Copied row by row because QImage pads its scan lines to a multiple of four bytes: a row
        // 5 pixels wide takes 8 bytes there.
        for (int y = 0; y < out.height; ++y) std::copy_n(image.constScanLine(y), out.width, out.row(y));
        return out;
    }
    if (image.format() == QImage::Format_Grayscale16) {
        for (int y = 0; y < out.height; ++y) {
            const auto* in = reinterpret_cast<const quint16*>(image.constScanLine(y));
            // This is v * 255 / 65535 rounded to nearest, in whole numbers: 128 gives 0, 129 gives
            // 1 and 65535 gives 255. The largest product plus the rounding term is about 33
            // million, well within 32 bits.
            for (int x = 0; x < out.width; ++x) out.row(y)[x] = std::uint8_t((std::uint32_t(in[x]) * 510 + 65535) / 131070);
        }
        return out;
    }
    // The conversion undoes premultiplied alpha, resolves palettes and fixes the byte order as R,
    // G, B, A, so one luma routine serves all the remaining formats.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return grey_of_rgb(rgba.constBits(), rgba.width(), rgba.height(), rgba.bytesPerLine(), 4);
}

// Every format QImageReader knows, decoded whole on first need (its metadata
// comes with the pixels).
class QtReaderImage final : public OpenedImage {
public:
    QtReaderImage(std::unique_ptr<QFile> file, const QString& name) : file_(std::move(file)), name_(name) {
        reader_.setDevice(file_.get());
        // The bytes decide the format, so a file with a wrong extension still opens.
        reader_.setDecideFormatFromContent(true);
        // Without the stored orientation applied, the decoded pixels keep the width and height
        // that the header gives.
        reader_.setAutoTransform(false);
    }

    // Reads the header: whether some reader knows the bytes, then the size and
    // format where the header tells them.
    bool can_read() {
        // Must run before the other methods: until then size_ and format_ are invalid, and size()
        // and mode() would decode the picture to answer.
        if (!reader_.canRead()) return false;
        size_ = reader_.size();
        format_ = reader_.imageFormat();
        return true;
    }
    QSize header_size() const { return size_; }

    QSize size() const override { return size_.isValid() ? size_ : image().size(); }
    QString mode() const override {
        return format_ != QImage::Format_Invalid ? mode_of_format(format_) : mode_of_format(image().format());
    }
    QByteArray exif_block() const override { return {}; }
    QString icc_description() const override {
        const QColorSpace space = image().colorSpace();
        return space.isValid() ? space.description() : QString();
    }
    std::optional<std::pair<double, double>> resolution() const override {
        const QImage& im = image();
        // QImage gives every image a density; only one that differs from the
        // default was read from the file.
        static const QImage fresh(1, 1, QImage::Format_RGB32);
        // A file that states exactly the default density on both axes cannot be told from one that
        // states none, so it too gives nothing.
        if (im.isNull() || im.dotsPerMeterX() <= 0 || im.dotsPerMeterY() <= 0 ||
            (im.dotsPerMeterX() == fresh.dotsPerMeterX() && im.dotsPerMeterY() == fresh.dotsPerMeterY()))
            return std::nullopt;
        // An inch is 0.0254 m, so 2835 dots per metre become about 72 dots per inch.
        return std::pair{im.dotsPerMeterX() * 0.0254, im.dotsPerMeterY() * 0.0254};
    }
    std::variant<GreyImage, ImageError> decode_grey(QSize) override {
        const QImage& im = image();
        if (im.isNull())
            return ImageError{ERROR_DECODE, QStringLiteral("cannot decode '%1': %2").arg(name_, error_)};
        GreyImage grey = grey_of(im);
        // The grey copy has to be made before this, since `im` refers to image_. read_ stays true,
        // so nothing is decoded again: a second decode_grey would find a null image and return an
        // error.
        image_ = QImage();   // the pixels are no longer needed
        return grey;
    }

private:
    const QImage& image() const {
        if (!read_) {
            // Set before the read, so a failed decode is not tried again; its message stays in
            // error_ for decode_grey.
            read_ = true;
            if (!reader_.read(&image_)) error_ = reader_.errorString();
        }
        return image_;
    }

    // Declared before reader_, so it is destroyed after it: the reader uses the file but does not
    // own it.
    std::unique_ptr<QFile> file_;
    mutable QImageReader reader_;
    QSize size_;
    QImage::Format format_ = QImage::Format_Invalid;
    QString name_;
    mutable bool read_ = false;
    mutable QImage image_;
    mutable QString error_;
};

ImageError too_large(std::int64_t pixels, std::int64_t limit, const QString& path) {
    return {ERROR_TOO_LARGE,
            QStringLiteral("image of %1 pixels is over the limit of %2 pixels: '%3'").arg(pixels).arg(limit).arg(path)};
}

}  // namespace

OpenResult open_image(const QString& path) {
    auto file = std::make_unique<QFile>();
    if (!plx_platform::open_regular_for_read(path, *file))
        return ImageError{ERROR_UNREADABLE, QStringLiteral("cannot open '%1' as a regular file").arg(path)};
    char head[3] = {};
    const qint64 got = file->read(head, 3);
    // Goes back to the start, since the decoders need the bytes just read. A file shorter than
    // three bytes is no error here; `got` then limits what is looked at below.
    if (got < 0 || !file->seek(0))
        return ImageError{ERROR_UNREADABLE, QStringLiteral("cannot read '%1': %2").arg(path, file->errorString())};
    if (looks_like_jpeg(QByteArrayView(head, got))) {
        auto opened = JpegImage::open(std::move(file), path);
        if (auto* error = std::get_if<ImageError>(&opened)) return *error;
        return std::unique_ptr<OpenedImage>(std::get<std::unique_ptr<JpegImage>>(std::move(opened)));
    }
    auto image = std::make_unique<QtReaderImage>(std::move(file), path);
    if (!image->can_read())
        return ImageError{ERROR_UNIDENTIFIED, QStringLiteral("cannot identify image file '%1'").arg(path)};
    // Formats that tell no size before decoding are held by the reader's
    // allocation limit instead.
    const QSize size = image->header_size();
    const std::int64_t limit = 2 * plx_const::MAX_IMAGE_PIXELS;
    // Multiplied in 64 bits, as 100000 x 100000 would overflow an int. This rejects a picture
    // before its pixels are allocated; one of exactly `limit` pixels still passes.
    if (size.isValid() && std::int64_t(size.width()) * size.height() > limit)
        return too_large(std::int64_t(size.width()) * size.height(), limit, path);
    return std::unique_ptr<OpenedImage>(std::move(image));
}

}  // namespace plx_hashing
