#pragma once
// The "opened image": what the hashing routines read from an image file that
// has been opened but not yet decoded. A decoder plugs in by implementing
// OpenedImage; the hash base (hash_base.h) and the facts (image_facts.h) read
// nothing else, so a caller never decodes more pixels than the hashes need.
//
// Contract for implementations:
// - The metadata calls are cheap after opening and never fail: a missing
//   value is an empty one.
// - decode_grey may be called once; it may decode at a reduced size where the
//   decoder can (JPEG: 1/2, 1/4, 1/8), never below `at_least` on either side
//   unless the image itself is smaller.
// - Nothing throws. One object is used by one thread at a time; it owns its
//   file handle and releases it when destroyed.

#include "engine/hashes/grey_image.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace plx_hashing {

// Why an image could not be opened or decoded: a stable kind name and the
// decoder's message. Kinds used here:
inline constexpr char ERROR_UNREADABLE[] = "OSError";                    // the file cannot be read
inline constexpr char ERROR_UNIDENTIFIED[] = "UnidentifiedImageError";   // no decoder knows the bytes
inline constexpr char ERROR_DECODE[] = "DecodeError";                    // the decoder gave up on the data
inline constexpr char ERROR_TOO_LARGE[] = "DecompressionBombError";      // over twice MAX_IMAGE_PIXELS
struct ImageError {
    QString kind;
    QString message;
    friend bool operator==(const ImageError&, const ImageError&) = default;
};

class OpenedImage {
public:
    virtual ~OpenedImage() = default;

    // Full size in pixels as the file declares it.
    virtual QSize size() const = 0;
    // The colour model in the image library's words: "1", "L", "LA", "I;16",
    // "I", "F", "P", "RGB", "RGBA", "CMYK", "YCbCr", …; empty when unknown.
    virtual QString mode() const = 0;
    // The raw EXIF block as the file holds it (with or without a leading
    // "Exif\0\0"); empty when there is none.
    virtual QByteArray exif_block() const = 0;
    // The description text of the embedded ICC profile; empty when there is no
    // profile or it has no description.
    virtual QString icc_description() const = 0;
    // Dots per inch (x, y) as recorded in the file; nullopt when it records none.
    virtual std::optional<std::pair<double, double>> resolution() const = 0;

    // The picture as 8-bit grey (ITU-R 601-2 luma; a colour JPEG straight to
    // its luma plane), reduced while decoding where the decoder can.
    virtual std::variant<GreyImage, ImageError> decode_grey(QSize at_least) = 0;
};

using OpenResult = std::variant<std::unique_ptr<OpenedImage>, ImageError>;

// Opens `path` for hashing through open_pil_image (image_open.h): a JPEG
// (known by its first bytes) through libjpeg-turbo, reading only headers;
// HEIF and AVIF through libheif; RAW files, archive members and videos as
// that routine says; anything else through QImageReader. Refuses, without
// blocking, anything but a regular file (a named pipe, a folder), and images
// of more than twice MAX_IMAGE_PIXELS.
OpenResult open_image(const QString& path);

}  // namespace plx_hashing
