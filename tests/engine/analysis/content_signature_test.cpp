// The signature test that keeps bytes of the wrong kind from the decoders.

#include "engine/analysis/content_signature.h"

#include "support/temp_tree.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace plx_hashing {
namespace {

// Saves a small picture through Qt's own writer, so the head under test is what a real encoder
// puts out. A format that Qt cannot write fails the test here, under its own name.
QByteArray encoded(const char* format) {
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Builds a stream cut at an arbitrary point: offset filler bytes, then four packets that each
// begin with the sync byte 0x47. With size 188 and offset 57 there are 809 bytes, with syncs at
// 57, 245, 433 and 621.
QByteArray packets(int size, int offset) {
    QByteArray ts = plx_test::patterned_bytes(4 * size + offset);
    for (int at = offset; at < ts.size(); at += size) ts[at] = 0x47;
    return ts;
}

TEST(SignatureFit, RandomBytesFitNoKindThatHasSignatures) {
    const QByteArray noise = plx_test::patterned_bytes(SIGNATURE_HEAD_BYTES, 47);
    for (const char* ext : {".jpg", ".png", ".tif", ".heic", ".webp", ".nef", ".cr3", ".svg", ".exr", ".mp4", ".mov",
                            ".mkv", ".avi", ".wmv", ".mpg", ".ts", ".m2ts", ".flv", ".webm"})
        EXPECT_EQ(signature_fit(QString::fromLatin1(ext), noise), SignatureFit::foreign) << ext;
    // No bytes at all count as foreign, not as unchecked, for a kind that has signatures.
    EXPECT_EQ(signature_fit(QStringLiteral(".jpg"), {}), SignatureFit::foreign);
}

TEST(SignatureFit, EveryFormatFitsItsKindWhateverItsName) {
    const struct {
        const char* name;
        const char* ext;
        // QByteArray stops at the first NUL of a bare literal, so heads that need the bytes after
        // one give their length.
        QByteArray head;
    } cases[] = {
        {"jpeg", ".jpg", encoded("JPG")},
        {"png_named_jpg", ".jpg", encoded("PNG")},
        {"bmp", ".bmp", encoded("BMP")},
        {"tiff_named_nef", ".nef", encoded("TIFF")},
        {"gif", ".gif", QByteArray("GIF89a\x10\0")},
        {"heic", ".heic", QByteArray("\0\0\0\x18" "ftypheic", 12)},
        {"raf", ".raf", QByteArray("FUJIFILMCCD-RAW ")},
        {"svg_after_bom_and_blanks", ".svg", QByteArray("\xEF\xBB\xBF\n  <svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
        {"svgz", ".svgz", QByteArray("\x1F\x8B\x08\0")},
        {"mp4", ".mp4", QByteArray("\0\0\0\x20" "ftypmp42", 12)},
        {"quicktime_mdat_first", ".mov", QByteArray("\0\0\x10\0mdat", 8)},
        {"matroska_named_mp4", ".mp4", QByteArray("\x1A\x45\xDF\xA3")},
        {"avi", ".avi", QByteArray("RIFF\0\0\0\0AVI LIST", 16)},
        {"asf", ".wmv", QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11")},
        {"program_stream_after_padding", ".mpg", QByteArray(100, '\0') + QByteArray("\0\0\1\xBA", 4)},
        {"transport_stream_mid_packet", ".ts", packets(188, 57)},
        {"blu_ray_stream", ".m2ts", packets(192, 4)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(signature_fit(QString::fromLatin1(c.ext), c.head), SignatureFit::fits) << c.name;
}

// Unchecked is an answer of its own: the same kind of noise that is foreign to .jpg must not count
// against these extensions, nor against an empty one.
TEST(SignatureFit, KindsWithoutSignaturesAreNeverRefused) {
    const QByteArray noise = plx_test::patterned_bytes(SIGNATURE_HEAD_BYTES, 3);
    for (const char* ext : {".tga", ".dib", ".kdc", ".raw", ".mdc", ".dv", ".dav", ".mp3", ".pdf", ".bin", ""})
        EXPECT_EQ(signature_fit(QString::fromLatin1(ext), noise), SignatureFit::unchecked) << ext;
}

}  // namespace
}  // namespace plx_hashing
