/*
 * Makes image files in memory by encoding a generated pixel pattern and then splicing hand-built
 * segments into or around the result. Qt encodes the JPEG, PNG and WebP pixels and libheif the
 * HEIF and AVIF ones, while the GIF and the FLI header are written byte by byte. The chunk helpers
 * add lengths, checksums and padding, so their callers pass payloads alone. An EXIF block is built
 * first with exif_block and then handed to the JPEG, WebP or HEIF function that embeds it.
 */
#include "grouping_fixtures.h"

#include "core/byte_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <libheif/heif.h>

#include <array>
#include <vector>

namespace plx_test {

namespace {

QByteArray be16_bytes(std::uint16_t v) { return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xff)); }
// Keeps the low three bytes, so the value must stay below 2^24; 15 becomes 0F 00 00.
QByteArray le24_bytes(std::uint32_t v) { return le32_bytes(v).left(3); }

// The seed moves red by 37 and green by 1 per step, both wrapping at 256, while blue depends on
// position alone. Frames made with neighbouring seeds therefore differ in every pixel.
QImage pattern_image(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 16 + seed * 37) & 255, (y * 16 + seed) & 255, (x ^ y) * 8 & 255));
    return img;
}

QByteArray encode(const QImage& img, const char* format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    writer.write(img);
    return out;
}

// The CRC-32 that PNG uses, taken bytewise through a table built on the first call. The register
// starts as all ones and is inverted at the end, so empty input gives 0.
std::uint32_t crc32_of(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes) c = table[(c ^ std::uint8_t(b)) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The CRC covers the type and the data but not the length field, and the length counts the data
// alone. `type` must point at four characters or more.
QByteArray png_chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return be32_bytes(std::uint32_t(data.size())) + body + be32_bytes(crc32_of(body));
}

QByteArray riff_chunk(const char* type, const QByteArray& data) {
    QByteArray out = QByteArray(type, 4) + le32_bytes(std::uint32_t(data.size())) + data;
    // RIFF chunks start at even offsets. The pad byte is left out of the size field, so a reader
    // has to round an odd size up to find the next chunk.
    if (data.size() % 2) out += '\0';
    return out;
}

QByteArray riff_webp(const QByteArray& chunks) {
    // The size counts the four bytes of "WEBP" and all chunks, but not "RIFF" or the size field
    // itself.
    return "RIFF" + le32_bytes(std::uint32_t(4 + chunks.size())) + "WEBP" + chunks;
}

// The image chunk ("VP8 " or "VP8L") of a simple WebP.
QByteArray webp_image_chunk(int seed) {
    const QByteArray simple = encode(pattern_image(16, 16, seed), "webp", 100);
    // Drops the 12-byte file header ("RIFF", size, "WEBP"); the chunk keeps its own header and
    // padding and can be placed in another container as it is.
    return simple.mid(12);
}

// LZW codes of 3 bits: a clear code before every pixel keeps the code width
// fixed, so no compression is needed to make a valid image.
QByteArray gif_image_data(int w, int h, int seed) {
    std::vector<int> codes;
    for (int i = 0; i < w * h; ++i) {
        // With a minimum code size of 2, code 4 clears the dictionary, code 5 ends the data, and 0
        // and 1 are the two colours.
        codes.push_back(4);
        codes.push_back((i + seed) % 2);
    }
    codes.push_back(5);
    QByteArray packed;
    std::uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        // GIF packs codes from the low bit up. Codes 4, 0, 4 give 0x104 in nine bits: byte 0x04
        // goes out and one bit, 1, waits for the next code.
        acc |= std::uint32_t(c) << bits;
        bits += 3;
        while (bits >= 8) {
            packed += char(acc & 0xff);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits) packed += char(acc & 0xff);
    QByteArray out(1, '\x02');  // minimum code size
    // A sub-block has a one-byte length, hence at most 255 bytes each; a zero length ends the
    // data. A 4 by 4 frame has 33 codes, or 99 bits, and fits in one sub-block of 13 bytes.
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray part = packed.mid(at, 255);
        out += char(part.size()) + part;
    }
    return out + QByteArray(1, '\0');
}

struct HeifWriter {
    // Called by heif_context_write, possibly in several pieces, so it appends; `userdata` is the
    // QByteArray given to that call.
    static heif_error write(heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    }
};

// Encodes `images` images into one context; the first gets the EXIF block.
QByteArray heif_file(int images, const QByteArray& block, bool avif) {
    const auto format = avif ? heif_compression_AV1 : heif_compression_HEVC;
    if (!heif_have_encoder_for_format(format)) return {};
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    QByteArray out;
    if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok) {
        bool ok = true;
        for (int i = 0; i < images && ok; ++i) {
            heif_image* img = nullptr;
            heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
            heif_image_add_plane(img, heif_channel_interleaved, 64, 64, 8);
            int stride = 0;
            std::uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
            // Rows are addressed through the stride, since libheif may pad a row beyond its 192
            // bytes of RGB. Adding 40 per image makes successive images differ.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64 * 3; ++x) p[y * stride + x] = std::uint8_t(x * 3 + y * 5 + i * 40);
            heif_image_handle* handle = nullptr;
            // The handle is what ties the EXIF block to this image. It is released in each round,
            // also after a failure, which ends the loop and leaves the result empty.
            ok = heif_context_encode_image(ctx, img, encoder, nullptr, &handle).code == heif_error_Ok;
            if (ok && i == 0 && !block.isEmpty())
                ok = heif_context_add_exif_metadata(ctx, handle, block.constData(), int(block.size())).code ==
                     heif_error_Ok;
            if (handle) heif_image_handle_release(handle);
            heif_image_release(img);
        }
        heif_encoder_release(encoder);
        heif_writer writer{1, &HeifWriter::write};
        if (ok && heif_context_write(ctx, &writer, &out).code != heif_error_Ok) out.clear();
        if (!ok) out.clear();
    }
    heif_context_free(ctx);
    return out;
}

}  // namespace

QByteArray exif_block(const ExifSpec& spec) {
    std::vector<TiffField> first, exif;
    // Make and model are optionals, so an empty string still writes a field, whereas an empty date
    // writes none. Fields are added in ascending tag order, as TIFF directories require.
    if (spec.make) first.push_back(tiff_ascii(271, *spec.make));
    if (spec.model) first.push_back(tiff_ascii(272, *spec.model));
    if (!spec.main_datetime.isEmpty()) first.push_back(tiff_ascii(306, spec.main_datetime));
    if (!spec.date.isEmpty()) exif.push_back(tiff_ascii(36867, spec.date));
    if (!spec.subsec.isEmpty()) exif.push_back(tiff_ascii(37521, spec.subsec));
    if (first.empty()) first.push_back(tiff_long(256, 16, spec.little));  // ImageWidth keeps it non-empty
    return build_tiff(spec.little, first, exif);
}

QByteArray jpeg_with_exif(const QByteArray& block, int seed) {
    const QByteArray plain = encode(pattern_image(16, 16, seed), "jpeg", 80);
    // SOI, then a JFIF APP0 as cameras' files often have, then the EXIF segment.
    QByteArray app0 = "JFIF" + QByteArray("\0\1\1\0\0\1\0\1\0\0", 10);
    // A JPEG segment length counts its own two bytes: 14 bytes of APP0 content are written as 16.
    // For the EXIF segment this limits `block` to 65527 bytes.
    QByteArray out = plain.left(2) + "\xFF\xE0" + be16_bytes(std::uint16_t(app0.size() + 2)) + app0;
    if (!block.isEmpty()) {
        const QByteArray content = QByteArray("Exif\0\0", 6) + block;
        out += "\xFF\xE1" + be16_bytes(std::uint16_t(content.size() + 2)) + content;
    }
    qsizetype rest = 2;
    // Skips the encoder's own APP0 so that the file does not carry two. A length of 16 gives 4 +
    // 16 = 20, the offset just past that segment.
    if (plain.mid(2, 2) == "\xFF\xE0") rest = 4 + ((std::uint8_t(plain[4]) << 8) | std::uint8_t(plain[5]));
    return out + plain.mid(rest);
}

QByteArray webp_with_exif(const QByteArray& block, bool exif_prefix) {
    // Flag 0x08 announces EXIF metadata, and the canvas is stored as width and height minus one,
    // so 15 stands for 16 pixels.
    const QByteArray vp8x =
        riff_chunk("VP8X", QByteArray(1, '\x08') + QByteArray(3, '\0') + le24_bytes(15) + le24_bytes(15));
    QByteArray chunks = vp8x + webp_image_chunk(0);
    if (!block.isEmpty())
        chunks += riff_chunk("EXIF", (exif_prefix ? QByteArray("Exif\0\0", 6) : QByteArray()) + block);
    return riff_webp(chunks);
}

QByteArray heif_with_exif(const QByteArray& block, bool avif) { return heif_file(1, block, avif); }
QByteArray heif_images(int images) { return heif_file(images, {}, false); }

QByteArray gif_frames(int frames, int seed) {
    const int w = 4, h = 4;
    // Lengths are passed explicitly wherever a literal holds zero bytes, because a plain
    // conversion would stop at the first one.
    QByteArray out = "GIF89a" + le16_bytes(w) + le16_bytes(h) + QByteArray("\x80\0\0", 3);  // 2-colour table
    out += QByteArray("\0\0\0\xff\xff\xff", 6);
    if (frames > 1)  // loop for ever
        out += QByteArray("\x21\xff\x0b", 3) + "NETSCAPE2.0" + QByteArray("\x03\x01\0\0\0", 5);
    for (int f = 0; f < frames; ++f) {
        out += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);  // 0.1 s a frame
        out +=
            QByteArray(1, '\x2c') + le16_bytes(0) + le16_bytes(0) + le16_bytes(w) + le16_bytes(h) + QByteArray(1, '\0');
        // Only the parity of the seed shows in the pixels, so each frame swaps the two colours of
        // the one before it.
        out += gif_image_data(w, h, seed + f);
    }
    return out + QByteArray(1, '\x3b');
}

QByteArray apng_frames(int frames) {
    const QByteArray png = encode(pattern_image(8, 8, 1), "png");
    // Signature and IHDR (8 + 25 bytes), then acTL, then the rest as it was.
    const QByteArray actl = png_chunk("acTL", be32_bytes(std::uint32_t(frames)) + be32_bytes(0));
    // PNG readers expect acTL before the first IDAT, which is why it goes straight after IHDR. The
    // count is written there alone; the pixel data remains that of one picture.
    return png.left(33) + actl + png.mid(33);
}

QByteArray webp_frames(int frames) {
    if (frames <= 1) return encode(pattern_image(16, 16, 0), "webp", 100);
    // Flags 0x12 are animation (0x02) and alpha (0x10).
    QByteArray chunks =
        riff_chunk("VP8X", QByteArray(1, '\x12') + QByteArray(3, '\0') + le24_bytes(15) + le24_bytes(15));
    chunks += riff_chunk("ANIM", le32_bytes(0xffffffff) + le16_bytes(0));
    for (int f = 0; f < frames; ++f) {
        // The fields are the x and y offset, width and height minus one, a duration of 100 ms and
        // a flag byte, followed by a complete image chunk.
        const QByteArray frame = le24_bytes(0) + le24_bytes(0) + le24_bytes(15) + le24_bytes(15) + le24_bytes(100) +
                                 QByteArray(1, '\0') + webp_image_chunk(f);
        chunks += riff_chunk("ANMF", frame);
    }
    return riff_webp(chunks);
}

QByteArray fli_frames(int frames) {
    // Just the 128-byte header, whose size field also says 128; no frame data follows. The fields
    // fill 16 bytes and zeros the other 112.
    QByteArray head = le32_bytes(128) + le16_bytes(0xAF12) + le16_bytes(std::uint16_t(frames)) + le16_bytes(320) +
                      le16_bytes(200) + le16_bytes(8) + le16_bytes(3);
    head += QByteArray(128 - head.size(), '\0');
    return head;
}

}  // namespace plx_test
