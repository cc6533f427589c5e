#pragma once
// Opening any picture the scan reads: the image object every caller gets
// (PilImage), open_pil_image for hashing and analysis, open_display_image for
// the thumbnail loaders, previews and the difference view.
//
// An opened image reports its size, colour model, EXIF block and orientation,
// ICC profile and resolution before any pixel is decoded; pixels come on
// request, reduced while decoding where the decoder can (JPEG: 1/2, 1/4,
// 1/8), so callers never decode more than they need. Through QImageReader,
// whose formats give the ICC profile and density only with the pixels, asking
// for either decodes the image once and load() then takes those pixels. RAW
// files, archive members, video frames and 16-bit grey images come decoded.
//
// Input is untrusted. Every decoder is held to twice MAX_IMAGE_PIXELS before
// it allocates pixels where its library tells the size first (JPEG, HEIF and
// AVIF, LibRaw, and the header sizes QImageReader reports; its allocation
// limit covers the rest); libheif's codec output is checked again after
// decoding, as it may differ from the declared size. Failures are ImageError values: nothing here
// throws. Threads: any function may run on any thread; one PilImage is used
// by one thread at a time. The LibRaw and libheif headers stay in the .cpp
// files.

#include "engine/decode/opened_image.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace plx_hashing {

// Error kinds beside those of opened_image.h.
inline constexpr char ERROR_MEMORY[] = "MemoryError";              // no memory for the pixels
// The SVG and EXR/HDR refusals: "SVG markup too large", "SVGZ decompresses
// too large", "invalid SVG", "EXR/HDR decode failed", "EXR/HDR too large: …".
inline constexpr char ERROR_VALUE[] = "ValueError";
// An input/output failure (is_io_error): callers that show no preview for an
// unreadable file show none for this either.
inline constexpr char ERROR_PREVIEW_TOO_LARGE[] = "PreviewTooLarge";

// Whether the failure counts as the system's input/output error kind.
bool is_io_error(const ImageError& error);

// Pixel budget of a displayed image.
inline constexpr std::int64_t DISPLAY_MAX_PIXELS = 80'000'000;

// Image modes brought down to 8-bit grey at opening: 32-bit integer grey and
// 16-bit grey in each byte order.
inline constexpr std::array<const char*, 5> DEEP_GREY_MODES = {"I", "I;16", "I;16B", "I;16L", "I;16N"};

namespace detail {
class ImageSource;
}

// The image object: one opened picture, owned by its caller; the file and any
// decoder state are released when it is destroyed (or closed).
class PilImage final : public OpenedImage {
public:
    explicit PilImage(std::unique_ptr<detail::ImageSource> source);
    ~PilImage() override;
    PilImage(const PilImage&) = delete;
    PilImage& operator=(const PilImage&) = delete;

    // ---- before decoding ----
    // The size in pixels: as the file declares it; after draft() the size the
    // decode will give; once decoded, the pixels' size.
    QSize size() const override;
    QString mode() const override;
    QByteArray exif_block() const override;
    QString icc_description() const override;
    std::optional<std::pair<double, double>> resolution() const override;
    // EXIF tag 274 as the file says (1 when absent or unreadable); 1 for an
    // image already turned upright (a RAW preview, the result of
    // exif_transpose) and for HEIF and AVIF, whose decoder turns them itself.
    std::uint32_t exif_orientation() const;
    // _plx_true_size: (width, height) of a RAW file's full sensor image as
    // LibRaw reports it, when both are above 0.
    std::optional<QSize> true_size() const { return true_size_; }
    void set_true_size(QSize size);

    // ---- decoding ----
    // Asks for a reduced decode of at least `at_least` (each side, unless the
    // image is smaller). Only JPEG acts on it, at the largest of 1/2, 1/4 and
    // 1/8 that keeps both sides; others, and images already decoded, keep
    // their size. Returns size().
    QSize draft(QSize at_least);
    // Decodes once, at the drafted size, and keeps the pixels.
    std::optional<ImageError> load();
    bool is_loaded() const { return loaded_; }
    // The decoded pixels (null before load()): RGB888, RGBA8888 (with
    // alpha), Grayscale8, or what QImageReader gives for other models.
    const QImage& pixels() const { return pixels_; }
    // load(), then the pixels as RGB888 (alpha dropped, not blended).
    std::variant<QImage, ImageError> to_rgb();
    // 8-bit grey (ITU-R 601-2 luma). Not yet loaded: decoded for this call
    // alone, reduced where the decoder can; loaded: from the kept pixels.
    std::variant<GreyImage, ImageError> decode_grey(QSize at_least) override;

    // ---- after decoding ----
    // Turns the loaded pixels upright by exif_orientation() (2 to 8: mirror
    // and rotation as EXIF defines them); the orientation becomes 1. False,
    // leaving the image as it was, when not loaded.
    bool exif_transpose();
    // Releases the pixels and the file.
    void close();

private:
    std::unique_ptr<detail::ImageSource> source_;
    QImage pixels_;
    QSize draft_;
    std::optional<QSize> true_size_;
    bool loaded_ = false;
    bool upright_ = false;
};

using PilResult = std::variant<std::unique_ptr<PilImage>, ImageError>;

// Opens any picture the scan reads, by these cases in order:
// - an archive member key: the member decoded to RGB by the archive module;
//   "archive member not decodable: {key}" (OSError) when it cannot be;
// - SVG and SVGZ: rendered at 256 × 256 (svg_image.h); EXR and HDR:
//   tone-mapped (exr_hdr_image.h); both RGB, their refusals ValueErrors;
// - a RAW extension: the camera's embedded JPEG preview turned upright by its
//   own EXIF, else a half-size development with the camera's white balance,
//   carrying true_size(); should LibRaw fail, the file as any other image,
//   decoded to RGB;
// - a video extension: its representative frame (video_frame.h), in RGB;
// - anything else by its content: JPEG through libjpeg-turbo, HEIF and AVIF
//   through libheif, every other format through QImageReader, opened but not
//   decoded; a 16-bit grey image comes decoded to 8-bit grey with its
//   resolution, ICC profile and EXIF block kept.
// Refuses, without blocking, anything but a regular file.
PilResult open_pil_image(const QString& path);

// The reduced decode open_display_image asks of an image of `size`: within
// DISPLAY_MAX_PIXELS, the caller's draft (or none); over it, for s = 2, 4, 8
// the first fit = (max(1, w div s), max(1, h div s)) within the budget, each
// side capped by the draft; the draft when none fits.
std::optional<QSize> display_request(QSize size, std::optional<QSize> draft);

// Opens a picture for display, upright: drafted by display_request; still
// over the budget after drafting: PreviewTooLarge, "{w}x{h} is over the
// 80000000-pixel preview budget: {path}". An EXIF orientation of 2 to 8 is
// applied (the image is then loaded); otherwise the image comes undecoded, to
// be decoded at the drafted size. A failed decode or turn leaves the image
// as it is.
PilResult open_display_image(const QString& path, std::optional<QSize> draft = std::nullopt);

// A 16-bit grey image ("I;16", scale 65535) or a 32-bit integer one ("I",
// scale max(largest value, 255)) to 8-bit grey (Grayscale8): value × 255 /
// scale, rounded, clipped to 0..255. The QImage form keeps the resolution
// and colour space; a null image when out of memory.
QImage _deep_grey_to_8bit(const QImage& grey16);
QImage _deep_grey_to_8bit(const std::int32_t* values, int width, int height);

}  // namespace plx_hashing
