/*
 * Builds small picture files in memory for the image opener's tests, as byte arrays that a test
 * can write out under a name of its choice. Each encoder turns a QImage, a pixel function or a
 * generated pattern into the bytes of a complete file, and they share no state. Failures come back
 * as values, an empty array from the Qt and DNG encoders and nullopt from the HEIF one, so a
 * caller checks the result first. grey16_png finishes through encode_qt, and make_dng goes by way
 * of a temporary file on disk.
 */
#include "image_open_fixtures.h"

#include "image_fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <libheif/heif.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <vector>

namespace plx_test {

QByteArray encode_qt(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return {};
    return out;
}

QByteArray encode_gif(const QImage& source) {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    // GIF stores its numbers low byte first. Two bytes hold sizes up to 65535: a width of 300
    // becomes 0x2C 0x01.
    const auto le16 = [](QByteArray& out, int v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    QByteArray out("GIF89a");
    le16(out, rgb.width());
    le16(out, rgb.height());
    out.append(char(0xF7)).append('\0').append('\0');   // a global table of 256 colours
    // Each field is stretched to 0..255: index 0x49 has red 2, green 2 and blue 1, which gives 72,
    // 72, 85. The bit layout has to match the index packed from the pixels further down.
    for (int i = 0; i < 256; ++i)                         // 3 bits red, 3 green, 2 blue
        out.append(char((i >> 5) * 255 / 7)).append(char(((i >> 2) & 7) * 255 / 7)).append(char((i & 3) * 255 / 3));
    out.append(char(0x2C));
    le16(out, 0);
    le16(out, 0);
    le16(out, rgb.width());
    le16(out, rgb.height());
    out.append('\0').append(char(8));   // no local table; LZW code size 8
    // Every code a 9-bit literal, with a clear code often enough that the
    // decoder's table never widens the codes.
    QByteArray data;
    // Codes pack from the low bit up, and bits keeps what has not yet filled a byte. put() leaves
    // at most 7 bits behind, so it never holds more than 16.
    std::uint32_t bits = 0;
    int nbits = 0;
    const auto put = [&](int code) {
        bits |= std::uint32_t(code) << nbits;
        nbits += 9;
        while (nbits >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            nbits -= 8;
        }
    };
    int run = 0;
    put(256);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3) {
            // After a clear the decoder's table starts at 258 and gains an entry for each literal
            // but the first, so 200 literals bring it to 457, short of the 512 where codes grow to
            // 10 bits. The pixel that triggers the clear is written after it, so the count
            // restarts at 1.
            if (run++ == 200) {
                put(256);
                run = 1;
            }
            // Rounds each channel to its nearest palette level: (200, 100, 50) gives 5, 3 and 1,
            // packed as 160 + 12 + 1 = 173.
            put((p[0] * 7 + 127) / 255 << 5 | (p[1] * 7 + 127) / 255 << 2 | (p[2] * 3 + 127) / 255);
        }
    }
    put(257);
    // The end code 257 may leave bits that fill no whole byte; without this flush its upper bits
    // would be lost.
    if (nbits > 0) data.append(char(bits & 0xFF));
    // Image data travels in blocks of up to 255 bytes behind a length byte, so 600 bytes become
    // 255, 255 and 90. A length of zero ends the chain, and the loop condition keeps n at 1 or
    // more.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - at);
        out.append(char(n)).append(data.mid(at, n));
    }
    out.append('\0').append(char(0x3B));
    return out;
}

QByteArray grey16_png(int w, int h, std::uint16_t (*value)(int x, int y), int dpi) {
    QImage image(w, h, QImage::Format_Grayscale16);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = value(x, y);
    }
    // PNG keeps density per metre, so 300 dpi is stored as 11811 and reads back as very nearly
    // 300.
    const int per_metre = int(dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(per_metre);
    image.setDotsPerMeterY(per_metre);
    return encode_qt(image, "png");
}

std::optional<QByteArray> encode_heif(const QImage& source, const char* codec, const QByteArray& exif) {
    // A codec string other than "av1" is taken as HEVC.
    const heif_compression_format format = std::strcmp(codec, "av1") == 0 ? heif_compression_AV1 : heif_compression_HEVC;
    // The later libheif calls whose result is checked return nullopt too, so a test sees a failed
    // encode in the same way as a missing encoder.
    if (!heif_have_encoder_for_format(format)) return std::nullopt;
    const std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
    heif_encoder* raw_encoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx.get(), format, &raw_encoder).code != heif_error_Ok) return std::nullopt;
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(raw_encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_image* raw_image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw_image).code !=
        heif_error_Ok)
        return std::nullopt;
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Rows are copied one by one because libheif and QImage may pad them differently; one copy of
    // the whole plane would shear the picture.
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(plane + std::ptrdiff_t(y) * stride, rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(ctx.get(), image.get(), encoder.get(), nullptr, &handle).code != heif_error_Ok)
        return std::nullopt;
    if (!exif.isEmpty()) heif_context_add_exif_metadata(ctx.get(), handle, exif.constData(), int(exif.size()));
    // The handle is needed to attach the EXIF data, so it is released only after that. The context
    // keeps the encoded image for the write below.
    heif_image_handle_release(handle);
    QByteArray out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // libheif takes a plain function pointer, so the lambda captures nothing and reaches the
    // output array through the user pointer given to heif_context_write.
    writer.write = [](heif_context*, const void* data, std::size_t size, void* user) {
        static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    if (heif_context_write(ctx.get(), &writer, &out).code != heif_error_Ok) return std::nullopt;
    return out;
}

QByteArray make_dng(int w, int h, const QByteArray& preview) {
    QTemporaryDir dir;
    // libtiff writes to a path here. The directory is removed when dir goes out of scope, after
    // readAll has taken the bytes into memory.
    const QString path = dir.filePath(QStringLiteral("fixture.dng"));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) return {};
    const QImage colour = colour_pattern(Pattern::Photo, w, h, 5);
    static const std::uint8_t DNG_VERSION[4] = {1, 4, 0, 0};
    static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float NEUTRAL[3] = {1, 1, 1};
    // These tags describe the camera and go into IFD0, whichever image that holds: the raw data
    // when there is no preview, otherwise the preview.
    const auto common = [&] {
        TIFFSetField(tif, TIFFTAG_MAKE, "Quobrix");
        TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
        TIFFSetField(tif, TIFFTAG_DNGVERSION, DNG_VERSION);
        TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, DNG_VERSION);
        TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quobrix Test Camera");
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, IDENTITY);
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, NEUTRAL);
    };
    const auto write_raw = [&](bool sub) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);   // colour filter array
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        static const std::uint16_t DIM[2] = {2, 2};
        static const std::uint8_t RGGB[4] = {0, 1, 1, 2};
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, DIM);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, RGGB);
        const std::uint32_t white = 4095;
        TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
        if (!sub) common();
        std::vector<std::uint16_t> row(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            const uchar* px = colour.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                // The channel follows the RGGB tag: even rows alternate red and green, odd rows
                // green and blue. Multiplying by 16 takes 255 to 4080, just under the white level
                // of 4095.
                const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
                row[std::size_t(x)] = std::uint16_t(px[x * 3 + channel] * 16);
            }
            TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
        }
        TIFFWriteDirectory(tif);
    };
    if (preview.isEmpty()) {
        write_raw(false);
    } else {
        // Decoded for its width and height; the strip written below is the JPEG itself.
        const QImage small = QImage::fromData(preview);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, small.width());
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, small.height());
        const std::uint16_t bits[3] = {8, 8, 8};
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        (void)bits;
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, small.height());
        // With SUBIFD set, libtiff makes the next directory written a child of this one and fills
        // in the offset, so 0 is a placeholder. The preview directory therefore has to be written
        // before the raw one.
        std::uint64_t sub_offset = 0;
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &sub_offset);
        common();
        // The preview's JPEG bytes go in as they are: LibRaw hands them out
        // whole as the embedded preview.
        TIFFWriteRawStrip(tif, 0, const_cast<char*>(preview.constData()), preview.size());
        TIFFWriteDirectory(tif);
        write_raw(true);
    }
    // Closing flushes what libtiff still holds, so the file is read back only after this.
    TIFFClose(tif);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace plx_test
