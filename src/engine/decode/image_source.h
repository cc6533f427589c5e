#pragma once
// Inside the image opener only (pil_image.cpp, image_open.cpp, heif_image.cpp,
// raw_image.cpp) and its tests and benchmarks: the decoders behind PilImage.

#include "core/path_text.h"
#include "engine/decode/image_open.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QIODevice;

namespace plx_hashing::detail {

// Most bytes of an EXIF block or ICC profile kept from a container; larger
// ones are ignored (a JPEG segment holds at most 64 KiB).
inline constexpr qsizetype METADATA_MAX_BYTES = 4 * 1024 * 1024;

// One picture's decoder. The metadata calls are cheap after opening except
// where a source says otherwise, and never fail. decode() and decode_grey()
// are called at most once between them.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual QSize size() const = 0;
    virtual QString mode() const = 0;
    virtual QByteArray exif_block() const = 0;
    virtual QString icc_description() const = 0;
    virtual std::optional<std::pair<double, double>> resolution() const = 0;
    // EXIF orientation as the file gives it; 1 when none.
    virtual std::uint32_t orientation() const = 0;
    // The size decode(at_least) will give.
    virtual QSize reduced_size(QSize at_least) const { return size(); }
    // The pixels, reduced where the decoder can to at least `at_least` (an
    // invalid size: full size).
    virtual std::variant<QImage, ImageError> decode(QSize at_least) = 0;
    // By default decode() and luma of what it gives.
    virtual std::variant<GreyImage, ImageError> decode_grey(QSize at_least);
};

using SourceResult = std::variant<std::unique_ptr<ImageSource>, ImageError>;

// What a decoded picture carries besides its pixels.
struct ImageMeta {
    QString mode;
    QByteArray exif;
    QString icc_description;
    std::optional<std::pair<double, double>> resolution;
    std::uint32_t orientation = 1;
};

// ---- sources ------------------------------------------------------------------

// Pixels already decoded.
std::unique_ptr<ImageSource> pixel_source(QImage pixels, ImageMeta meta);
// A picture known by its content: JPEG, HEIF/AVIF or anything QImageReader
// reads. `device` is open at its start; the source keeps it.
SourceResult open_device(std::unique_ptr<QIODevice> device, const QString& name);
SourceResult open_bytes(const QByteArray& bytes, const QString& name);
// The regular file at `path` by its content (a named pipe or folder is
// refused without blocking).
SourceResult open_file_source(const QString& path);
// The same, decoded now and converted to RGB888, metadata kept.
SourceResult rgb_file_source(const QString& path);
std::unique_ptr<PilImage> rgb_image(QImage pixels, ImageMeta meta);
SourceResult qt_source(std::unique_ptr<QIODevice> device, const QString& name);
SourceResult heif_source(std::unique_ptr<QIODevice> device, const QString& name);
// Whether these first bytes of a file say HEIF or AVIF.
bool looks_like_heif(QByteArrayView head);

// The RAW path: the embedded JPEG preview or a half-size development. Null
// when LibRaw cannot serve the file (`why` says why); the caller falls back.
std::unique_ptr<PilImage> open_raw_image(const QString& path, QString* why);
// How many half-size developments this process has started.
std::int64_t raw_developments();

// SVG and SVGZ (svg_image.h), EXR and HDR (exr_hdr_image.h), as RGB images.
PilResult open_svg_image(const QString& path);
PilResult open_exr_hdr_image(const QString& path);

using plx_const::lower_ext;

// ---- pixels -------------------------------------------------------------------

// The image library's name of a QImage format ("L", "RGB", "RGBA", "P", …).
QString mode_of_format(QImage::Format format);
// 8-bit grey of decoded pixels (grey formats as they are, 16-bit scaled with
// rounding, everything else by luma of its non-premultiplied RGB).
GreyImage grey_of(const QImage& image);
// The pixels turned by EXIF orientation 2 to 8; any other value: as they are.
QImage oriented(const QImage& image, std::uint32_t orientation);
// The resolution QImage reports, when it was read from the file (QImage
// gives every image a default density).
std::optional<std::pair<double, double>> qimage_resolution(const QImage& image);
QString qimage_icc_description(const QImage& image);

ImageError too_large(std::int64_t pixels, const QString& name);
bool over_pixel_limit(std::int64_t width, std::int64_t height);

}  // namespace plx_hashing::detail
