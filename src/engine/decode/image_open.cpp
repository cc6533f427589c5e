// open_pil_image and open_display_image, and the two decoders without a
// library of their own here: JPEG through JpegImage and everything else
// through QImageReader. SVG and EXR/HDR have files of their own.

#include "engine/decode/image_source.h"

#include "core/kinds.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "engine/decode/exif_block.h"
#include "engine/decode/exr_hdr_image.h"
#include "engine/grouping/grouping_facts.h"
#include "engine/decode/jpeg_image.h"
#include "engine/decode/svg_image.h"
#include "engine/decode/video_frame.h"
#include "platform/files.h"
#include "store/archive.h"

#include <QBuffer>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <new>

namespace plx_hashing {
namespace detail {
namespace {

// ---- JPEG ---------------------------------------------------------------------

class JpegSource final : public ImageSource {
public:
    // The orientation is settled once, from the file's own EXIF block; without a block, or with
    // one that yields no orientation, it counts as 1, meaning no turn.
    explicit JpegSource(std::unique_ptr<JpegImage> jpeg) : jpeg_(std::move(jpeg)) {
        const QByteArray exif = jpeg_->exif_block();
        if (!exif.isEmpty()) orientation_ = exif_orientation(exif_tiff_part(exif)).value_or(1);
    }

    QSize size() const override { return jpeg_->size(); }
    QString mode() const override { return jpeg_->mode(); }
    QByteArray exif_block() const override { return jpeg_->exif_block(); }
    QString icc_description() const override { return jpeg_->icc_description(); }
    std::optional<std::pair<double, double>> resolution() const override { return jpeg_->resolution(); }
    std::uint32_t orientation() const override { return orientation_; }
    // Goes through reduction_for() just as decode() does, so the size announced for a request and
    // the pixels later delivered rest on the same reduction.
    QSize reduced_size(QSize at_least) const override {
        return jpeg_->reduced_size(reduction_for(at_least));
    }
    std::variant<QImage, ImageError> decode(QSize at_least) override {
        return jpeg_->decode_pixels(reduction_for(at_least));
    }
    // Passes the wanted size itself, not a reduction: here the choice of scale is left to
    // JpegImage.
    std::variant<GreyImage, ImageError> decode_grey(QSize at_least) override { return jpeg_->decode_grey(at_least); }

private:
    // An invalid size, such as the default QSize of -1 × -1 that decoded_now() passes, means no
    // reduction, so the factor is 1.
    int reduction_for(QSize at_least) const { return at_least.isValid() ? jpeg_reduction(size(), at_least) : 1; }

    std::unique_ptr<JpegImage> jpeg_;
    std::uint32_t orientation_ = 1;
};

// ---- QImageReader ----------------------------------------------------------------

std::uint32_t orientation_of(QImageIOHandler::Transformations t) {
    // The flags are compared as one number because a turn can be a combination: mirror and flip
    // set together equal TransformationRotate180, which gives 3. No transformation falls to the
    // default, 1.
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

// Every other format. The size and pixel format come from the header; the ICC
// profile and the density only with the pixels, so asking for either decodes
// the image, once, and decode() then hands over those same pixels.
class QtSource final : public ImageSource {
public:
    // The EXIF block must be read from the device beforehand, as the reader takes over the
    // device's position from here on. Nothing is known about the image until identify() has run.
    QtSource(std::unique_ptr<QIODevice> device, const QString& name, QByteArray exif)
        : device_(std::move(device)), name_(name), exif_(std::move(exif)) {
        reader_.setDevice(device_.get());
        reader_.setDecideFormatFromContent(true);
        // Pixels must come as stored, since orientation() still reports the turn they need; if the
        // reader turned them as well, a later exif_transpose() would turn them twice.
        reader_.setAutoTransform(false);
    }

    // Whether a reader knows the bytes; then the header's facts.
    bool identify() {
        // Must succeed before any other method is used. A refusal here becomes the
        // ERROR_UNIDENTIFIED failure in qt_source().
        if (!reader_.canRead()) return false;
        size_ = reader_.size();
        // Qt's JPEG reader leaves the format unset when it cannot read the
        // header (a file that starts like a JPEG but is none): ask only once
        // a size was read.
        if (size_.isValid()) format_ = reader_.imageFormat();
        // Every GIF is palette-based; Qt's reader gives it as 32-bit colour.
        if (reader_.format() == "gif") format_ = QImage::Format_Indexed8;
        // The file's own EXIF block takes precedence: when there is one, the reader's
        // transformation is not asked for, even if the block yields no orientation.
        if (!exif_.isEmpty()) orientation_ = exif_orientation(exif_tiff_part(exif_)).value_or(1);
        else if (reader_.supportsOption(QImageIOHandler::ImageTransformation))
            orientation_ = orientation_of(reader_.transformation());
        return true;
    }
    // May be invalid when the header tells no size. Unlike size(), it does not decode to find out,
    // so qt_source() can check the pixel limit first.
    QSize header_size() const { return size_; }
    QImage::Format header_format() const { return format_; }

    // Without a size in the header this costs a full decode. The fallback has to be used before
    // decode(), which leaves no pixels behind to measure.
    QSize size() const override { return size_.isValid() ? size_ : pixels().size(); }
    QString mode() const override {
        return mode_of_format(format_ != QImage::Format_Invalid ? format_ : pixels().format());
    }
    QByteArray exif_block() const override { return exif_; }
    QString icc_description() const override {
        // Called for its side effect: the first call fills icc_ along with the pixels, later ones
        // return at once.
        pixels();
        return icc_;
    }
    std::optional<std::pair<double, double>> resolution() const override {
        pixels();
        return resolution_;
    }
    std::uint32_t orientation() const override { return orientation_; }
    // The requested size is ignored, so the picture comes whole. The pixels can be taken once; a
    // second call gets an error rather than an empty image.
    std::variant<QImage, ImageError> decode(QSize) override {
        if (taken_) return ImageError{ERROR_DECODE, QStringLiteral("image already decoded: '%1'").arg(name_)};
        // Has to come before taken_ is set, because pixels() no longer reads once it is. A read
        // that failed earlier, say while the ICC profile was asked for, is reported here from the
        // kept error.
        const QImage& image = pixels();
        taken_ = true;
        if (image.isNull())
            return ImageError{error_kind_, QStringLiteral("cannot decode '%1': %2").arg(name_, error_)};
        // Leaves image_ null, so this source holds no second reference to the pixels and a caller
        // that changes them is not forced into a copy on its account.
        return std::exchange(image_, QImage());
    }

private:
    // Const so that the metadata getters can trigger the decode, which is why the fields it fills
    // are mutable. A failure is not returned but kept in error_ and error_kind_; callers see a
    // null image until decode() words it.
    const QImage& pixels() const {
        if (!read_ && !taken_) {
            // Set before reading, so that a failed read is not tried again on a device that is
            // closed below.
            read_ = true;
            try {
                if (!reader_.read(&image_)) {
                    error_ = reader_.errorString();
                    // Qt says "Unsupported image format" when the header was
                    // readable but the data is not an image of that format.
                    error_kind_ = QString::fromLatin1(ERROR_DECODE);
                }
            } catch (const std::bad_alloc&) {
                // Drops whatever the interrupted read left, since decode() recognises a failure by
                // the null image.
                image_ = QImage();
                error_ = QStringLiteral("out of memory");
                error_kind_ = QString::fromLatin1(ERROR_MEMORY);
            }
            // Copied out while the pixels are still here, so both facts can be answered after
            // decode() has handed the image away.
            icc_ = qimage_icc_description(image_);
            resolution_ = qimage_resolution(image_);
            device_->close();   // the reader is done with the file
        }
        return image_;
    }

    // Declared before reader_, which keeps a plain pointer to it: members are destroyed in reverse
    // order, so the reader goes first.
    std::unique_ptr<QIODevice> device_;
    mutable QImageReader reader_;
    QString name_;
    QByteArray exif_;
    QSize size_;
    QImage::Format format_ = QImage::Format_Invalid;
    std::uint32_t orientation_ = 1;
    mutable bool read_ = false;
    bool taken_ = false;
    mutable QImage image_;
    mutable QString icc_;
    mutable std::optional<std::pair<double, double>> resolution_;
    mutable QString error_;
    mutable QString error_kind_ = QString::fromLatin1(ERROR_DECODE);
};

// The first bytes of a device, which is left at its start.
std::optional<QByteArray> peek_head(QIODevice& device, qint64 n) {
    QByteArray head = device.peek(n);
    // Nothing peeked although bytes are waiting is a read failure. An empty file has none waiting
    // and gives an empty head instead.
    if (head.isEmpty() && device.bytesAvailable() > 0) return std::nullopt;
    return head;
}

ImageError unreadable(const QString& name, const QString& why) {
    return {ERROR_UNREADABLE, QStringLiteral("cannot read '%1': %2").arg(name, why)};
}

// The whole picture decoded now, with its metadata kept, for a source that
// must give a converted image (16-bit grey, RAW fall-back).
std::variant<std::unique_ptr<ImageSource>, ImageError> decoded_now(ImageSource& source, ImageMeta meta,
                                                                  QImage (*convert)(const QImage&)) {
    // The metadata is collected before decode(), since a source may let go of its file there. For
    // a QtSource the ICC request already decodes, and decode() then hands over those same pixels.
    // Only the mode set by the caller is kept from `meta`; these four fields are overwritten.
    meta.exif = source.exif_block();
    meta.icc_description = source.icc_description();
    meta.resolution = source.resolution();
    meta.orientation = source.orientation();
    auto decoded = source.decode({});
    if (auto* error = std::get_if<ImageError>(&decoded)) return std::move(*error);
    QImage converted = convert(std::get<QImage>(decoded));
    // The decode succeeded, so a null result is put down to the conversion finding no memory.
    if (converted.isNull()) return ImageError{QString::fromLatin1(ERROR_MEMORY), QStringLiteral("out of memory")};
    return pixel_source(std::move(converted), std::move(meta));
}

QImage to_rgb888(const QImage& image) {
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace


// Takes the bytes no other decoder claimed. The order matters: EXIF search, rewind,
// identification, pixel limit, and only then a possible decode.
SourceResult qt_source(std::unique_ptr<QIODevice> device, const QString& name) {
    QByteArray exif;
    // The EXIF search needs to move about in the file, which a sequential device cannot do; such a
    // device goes on without a block.
    if (device->isSequential() == false) {
        if (auto block = plx_grouping::embedded_exif_block(*device, device->size())) exif = std::move(*block);
        // The search may have left the position anywhere, and the reader has to begin at the first
        // byte.
        if (!device->seek(0)) return unreadable(name, device->errorString());
    }
    auto source = std::make_unique<QtSource>(std::move(device), name, std::move(exif));
    if (!source->identify())
        return ImageError{ERROR_UNIDENTIFIED, QStringLiteral("cannot identify image file '%1'").arg(name)};
    // Formats whose header tells no size are held by the reader's allocation
    // limit instead.
    const QSize size = source->header_size();
    if (size.isValid() && over_pixel_limit(size.width(), size.height()))
        return too_large(std::int64_t(size.width()) * size.height(), name);
    // Converted at once, so that callers meet 8-bit grey, mode "L". The limit above has already
    // been applied to the declared size, and the source with its file is released on return.
    if (source->header_format() == QImage::Format_Grayscale16) {
        ImageMeta meta;
        meta.mode = QStringLiteral("L");
        return decoded_now(*source, std::move(meta), [](const QImage& grey16) { return _deep_grey_to_8bit(grey16); });
    }
    return std::unique_ptr<ImageSource>(std::move(source));
}

// The decoder is chosen by the first 32 bytes, not by the name, so a JPEG named .png is still read
// as a JPEG. Ownership of the device passes to the chosen decoder.
SourceResult open_device(std::unique_ptr<QIODevice> device, const QString& name) {
    const auto head = peek_head(*device, 32);
    if (!head) return unreadable(name, device->errorString());
    if (looks_like_jpeg(*head)) {
        auto opened = JpegImage::open(std::move(device), name);
        if (auto* error = std::get_if<ImageError>(&opened)) return std::move(*error);
        return std::unique_ptr<ImageSource>(
            std::make_unique<JpegSource>(std::get<std::unique_ptr<JpegImage>>(std::move(opened))));
    }
    if (looks_like_heif(*head)) return heif_source(std::move(device), name);
    return qt_source(std::move(device), name);
}

SourceResult open_bytes(const QByteArray& bytes, const QString& name) {
    auto buffer = std::make_unique<QBuffer>();
    // The buffer keeps its own QByteArray, which shares the data, so the source may outlive the
    // caller's variable.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return open_device(std::move(buffer), name);
}

namespace {

PilResult rgb_or_error(std::variant<QImage, ImageError> result) {
    if (auto* error = std::get_if<ImageError>(&result)) return std::move(*error);
    ImageMeta meta;
    meta.mode = QStringLiteral("RGB");
    return rgb_image(std::get<QImage>(std::move(result)), std::move(meta));
}

}  // namespace

PilResult open_svg_image(const QString& path) { return rgb_or_error(_svg_to_pil(path)); }
PilResult open_exr_hdr_image(const QString& path) { return rgb_or_error(open_exr_hdr(path)); }

std::unique_ptr<PilImage> rgb_image(QImage pixels, ImageMeta meta) {
    return std::make_unique<PilImage>(pixel_source(std::move(pixels), std::move(meta)));
}

SourceResult open_file_source(const QString& path) {
    auto file = std::make_unique<QFile>();
    if (!plx_platform::open_regular_for_read(path, *file))
        return ImageError{ERROR_UNREADABLE, QStringLiteral("cannot open '%1' as a regular file").arg(path)};
    return open_device(std::move(file), path);
}

// Decodes at full size straight away. The opened source lives only for this call; the result holds
// converted pixels and copied metadata, not the file.
SourceResult rgb_file_source(const QString& path) {
    auto source = open_file_source(path);
    if (auto* error = std::get_if<ImageError>(&source)) return std::move(*error);
    ImageMeta meta;
    meta.mode = QStringLiteral("RGB");
    return decoded_now(*std::get<std::unique_ptr<ImageSource>>(source), std::move(meta), to_rgb888);
}

}  // namespace detail

namespace {

PilResult opened(detail::SourceResult result) {
    if (auto* error = std::get_if<ImageError>(&result)) return std::move(*error);
    return std::make_unique<PilImage>(std::get<std::unique_ptr<detail::ImageSource>>(std::move(result)));
}

PilResult open_member(const QString& key) {
    const auto [archive, member] = plx_const::split_key(key);
    QImage image;
    if (member) image = plx_archive::open_member_image(archive, *member);
    // One test covers both failures: a key that names no member, for which nothing was opened, and
    // a member that gave no image.
    if (image.isNull())
        return ImageError{ERROR_UNREADABLE, QStringLiteral("archive member not decodable: %1").arg(key)};
    detail::ImageMeta meta;
    meta.mode = QStringLiteral("RGB");
    return detail::rgb_image(std::move(image), std::move(meta));
}

PilResult open_video(const QString& path) {
    auto frame = video_representative_frame(path);
    if (auto* error = std::get_if<ImageError>(&frame)) return std::move(*error);
    detail::ImageMeta meta;
    meta.mode = QStringLiteral("RGB");
    return detail::rgb_image(std::get<QImage>(std::move(frame)), std::move(meta));
}

}  // namespace

PilResult open_pil_image(const QString& path) {
    try {
        // Comes before the extension tests, so that a member key is not opened as a plain path.
        if (plx_const::is_member_key(path)) return open_member(path);
        const QString ext = detail::lower_ext(path);
        if (ext == u".svg" || ext == u".svgz") return detail::open_svg_image(path);
        if (ext == u".exr" || ext == u".hdr") return detail::open_exr_hdr_image(path);
        if (plx_const::RAW_EXTS().contains(ext)) {
            if (plx_const::capabilities().HAS_LIBRAW) {
                QString why;
                // An empty result is no error yet: it falls through to the general decoders below,
                // and the reason in `why` is not passed on.
                if (auto raw = detail::open_raw_image(path, &why)) return raw;
            }
            return opened(detail::rgb_file_source(path));
        }
        if (plx_const::VIDEO_EXTS().contains(ext)) return open_video(path);
        return opened(detail::open_file_source(path));
    } catch (const std::bad_alloc&) {
        // An allocation failure thrown by any of the openers above ends here as an error value;
        // what they owned has been released by then.
        return ImageError{QString::fromLatin1(ERROR_MEMORY), QStringLiteral("out of memory while opening '%1'").arg(path)};
    }
}

std::optional<QSize> display_request(QSize size, std::optional<QSize> draft) {
    // Held in 64 bits because the product can pass the int range: 50000 × 50000 is 2.5 billion.
    const std::int64_t w = size.width(), h = size.height();
    // The budget itself still counts as within: 10000 × 8000 is exactly 80000000 and keeps the
    // caller's draft.
    if (w * h <= DISPLAY_MAX_PIXELS) return draft;
    for (const int s : {2, 4, 8}) {
        // For 12000 × 9000, 108 million pixels, s = 2 gives 6000 × 4500, 27 million, and is taken.
        // For 40000 × 30000, s = 2 leaves 300 million, so s = 4 is used: 10000 × 7500, 75 million.
        if ((w / s) * (h / s) > DISPLAY_MAX_PIXELS) continue;
        // Division can bring a thin side to 0: 1 × 100000000 at s = 2 gives 0 × 50000000, which
        // passes the test above and becomes 1 × 50000000.
        QSize fit(std::max<int>(1, int(w / s)), std::max<int>(1, int(h / s)));
        if (draft) fit = QSize(std::min(fit.width(), draft->width()), std::min(fit.height(), draft->height()));
        return fit;
    }
    // Even an eighth is too large, as with 80000 × 80000, which leaves 100 million pixels. The
    // caller's draft may still be small enough; open_display_image() checks the outcome.
    return draft;
}

PilResult open_display_image(const QString& path, std::optional<QSize> draft) {
    PilResult result = open_pil_image(path);
    auto* image = std::get_if<std::unique_ptr<PilImage>>(&result);
    if (!image) return result;
    PilImage& im = **image;
    if (const auto request = display_request(im.size(), draft)) im.draft(*request);
    // Asked again because a draft is only a request: a 12000 × 9000 JPEG can shrink to 6000 ×
    // 4500, while a PNG keeps its 108 million pixels and is refused before it is loaded for
    // display.
    const QSize size = im.size();
    if (std::int64_t(size.width()) * size.height() > DISPLAY_MAX_PIXELS)
        return ImageError{ERROR_PREVIEW_TOO_LARGE, QStringLiteral("%1x%2 is over the %3-pixel preview budget: %4")
                                                       .arg(size.width())
                                                       .arg(size.height())
                                                       .arg(DISPLAY_MAX_PIXELS)
                                                       .arg(path)};
    // Orientation 1 and values outside the EXIF range skip this block, so such images are not
    // loaded here.
    if (const std::uint32_t o = im.exif_orientation(); o >= 2 && o <= 8) {
        // A failed decode or turn leaves the image as it is; the caller's own
        // decode then reports the failure.
        if (!im.load()) im.exif_transpose();
    }
    return result;
}

}  // namespace plx_hashing
