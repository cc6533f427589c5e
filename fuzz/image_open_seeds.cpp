// Writes starting inputs for fuzz_image_open into a folder: one picture of
// each format family the opener reads (first byte 0) and EXIF blocks with an
// orientation (first byte 1).

#include "engine/decode/image_fixtures.h"
#include "engine/decode/image_open_fixtures.h"

#include <QDir>

#include <array>
#include <QFile>

namespace {
// Puts the selector byte in front of the payload, so one fuzz target can take both whole pictures
// and bare EXIF blocks. main encodes a shared picture in memory and hands the resulting bytes
// here.
void write(const QString& path, char mode, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(1, mode) + bytes);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    // Opening a QFile for writing does not create missing directories, so this has to come first.
    QDir().mkpath(root);
    using namespace plx_test;
    const QImage picture = colour_pattern(Pattern::Photo, 48, 32, 3);
    const QByteArray exif = TiffBuilder().shorts(0, 274, 6).thumbnail(encode_jpeg(colour_pattern(Pattern::Flat, 16, 8))).build();
    write(root + "/jpeg", 0, with_exif(encode_jpeg(picture), exif));
    // The temporary array lives until the end of this statement, so the pointer from data() is
    // valid throughout the call.
    write(root + "/cmyk", 0, encode_cmyk_jpeg(16, 16, std::array<std::uint8_t, 4>{10, 20, 30, 40}.data()));
    write(root + "/png", 0, encode_png(picture));
    write(root + "/webp", 0, encode_qt(picture, "webp"));
    write(root + "/tiff", 0, encode_qt(picture, "tiff"));
    write(root + "/bmp", 0, encode_qt(picture, "bmp"));
    write(root + "/gif", 0, encode_gif(picture));
    // When the encoder gives no result, the seed is left out.
    if (const auto heic = encode_heif(picture, "hevc", exif)) write(root + "/heic", 0, *heic);
    if (const auto avif = encode_heif(picture, "av1")) write(root + "/avif", 0, *avif);
    write(root + "/exif_le", 1, exif);
    write(root + "/exif_be", 1, TiffBuilder(false).shorts(0, 274, 8).build());
    // The explicit length 6 keeps the two NULs, where a plain C string would end. The orientation
    // is a LONG here, not the usual SHORT.
    write(root + "/exif_long", 1, QByteArray("Exif\0\0", 6) + TiffBuilder().longs(0, 274, 3).build());
    return 0;
}
