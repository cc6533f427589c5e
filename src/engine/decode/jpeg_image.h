#pragma once
// JPEG through libjpeg-turbo: headers and APP markers at open, pixels only on
// request, reduced by 1/2, 1/4 or 1/8 while decoding and straight to the luma
// plane, so hashing a 12-megapixel photo touches about 190,000 pixels.
//
// Input is untrusted: images over twice MAX_IMAGE_PIXELS are refused before
// anything is allocated for them, libjpeg's working memory is capped, a
// progressive file may have at most MAX_JPEG_SCANS scans, and a file cut
// short decodes as far as it goes (the rest grey). libjpeg's own messages are
// kept from stderr. Its headers stay out of this one.

#include "engine/decode/opened_image.h"

#include <QByteArrayView>
#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>

class QIODevice;

namespace plx_hashing {

inline constexpr int MAX_JPEG_SCANS = 1000;
inline constexpr long JPEG_MEMORY_LIMIT_BYTES = 1L << 30;

// Whether `head` starts like a JPEG file (FF D8 FF).
bool looks_like_jpeg(QByteArrayView head);

// The reduction a grey decode uses: the largest s of 8, 4, 2, 1 with
// s ≤ min(width div at_least.width, height div at_least.height).
int jpeg_reduction(QSize full, QSize at_least);

class JpegImage final : public OpenedImage {
public:
    // Reads the headers from `device` (open, at its start; the image keeps it
    // until destroyed). `name` only words errors.
    static std::variant<std::unique_ptr<JpegImage>, ImageError> open(std::unique_ptr<QIODevice> device,
                                                                      const QString& name);
    ~JpegImage() override;

    QSize size() const override;
    QString mode() const override;   // "L", "RGB" or "CMYK"
    QByteArray exif_block() const override;
    QString icc_description() const override;
    // The JFIF density in inches or centimetres, else the EXIF resolution.
    std::optional<std::pair<double, double>> resolution() const override;
    std::variant<GreyImage, ImageError> decode_grey(QSize at_least) override;

    // The size a decode reduced by 1/`reduction` (1, 2, 4 or 8) gives: each
    // side divided and rounded up.
    QSize reduced_size(int reduction) const;
    // The picture reduced by 1/`reduction` while decoding: RGB888 for colour
    // (CMYK converted as for grey), Grayscale8 for a grey JPEG. Rows go
    // straight into the image: nothing else of its size is allocated. Like
    // decode_grey, once per image (either of the two).
    std::variant<QImage, ImageError> decode_pixels(int reduction);

private:
    struct Impl;
    explicit JpegImage(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

// Decodes JPEG bytes at full size to 8-bit grey. Nothing when they are no
// JPEG, cannot be decoded, or declare more than `max_pixels` pixels.
std::optional<GreyImage> decode_jpeg_grey(QByteArrayView bytes, std::int64_t max_pixels);

}  // namespace plx_hashing
