// Writes the test fixtures as starting inputs: <folder>/tiff, <folder>/lnk
// and <folder>/zip.

#include "byte_fixtures.h"
#include "store/archive_fixtures.h"
#include "core/tiff_reader.h"

#include <QDir>
#include <QFile>

using namespace plx_test;

namespace {
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(root + "/tiff");
    QDir().mkpath(root + "/lnk");
    QDir().mkpath(root + "/zip");
    using namespace plx_const;
    for (bool little : {true, false}) {
        const QByteArray tiff =
            build_tiff(little,
                       {tiff_ascii(TAG_MAKE, "Canon"), tiff_ascii(TAG_MODEL, "EOS"),
                        tiff_ascii(TAG_DATETIME, "2020:01:01 00:00:00")},
                       {tiff_ascii(TAG_DATETIME_ORIGINAL, "2023:06:15 14:30:05"), tiff_ascii(TAG_SUBSEC_ORIGINAL, "42")});
        const QString tag = little ? "le" : "be";
        write(root + "/tiff/" + tag + ".tif", tiff);
        write(root + "/tiff/" + tag + ".raf", build_raf(tiff));
        write(root + "/tiff/" + tag + ".mrw", build_mrw(tiff));
        const QByteArray cr3 = iso_box("ftyp", "crx isom") +
                               iso_box("moov", iso_box("uuid", QByteArray(16, '\x85') + iso_box("CMT1", tiff)));
        write(root + "/tiff/" + tag + ".cr3", cr3);
    }
    write(root + "/lnk/ansi.lnk", build_lnk({.base_ansi = "C:\\Photos", .suffix_ansi = "2024"}));
    write(root + "/lnk/idlist.lnk",
          build_lnk({.base_ansi = "C:\\", .suffix_ansi = "x", .id_list = QByteArray(20, '\x14')}));
    write(root + "/lnk/unicode.lnk", build_lnk({.base_ansi = "C:\\?",
                                                .suffix_ansi = "",
                                                .base_unicode = QStringLiteral("C:\\Fotos"),
                                                .suffix_unicode = QStringLiteral("Reise")}));
    write(root + "/lnk/network.lnk", build_lnk({.base_ansi = "", .suffix_ansi = "", .info_flags = 2}));

    const QByteArray text = "the same words again and again, the same words again";
    ZipItem z64 = zip_item("big/c.nef", text.repeated(20), 12);
    z64.zip64_sizes = true;
    ZipItem legacy{.name = "caf\x82.jpg", .data = "legacy", .method = 0, .utf8 = false};
    ZipItem locked{.name = "secret.jpg", .data = "s", .method = 0, .extra_flags = 1};
    write(root + "/zip/methods.zip", build_zip({zip_item("a.jpg", text.repeated(40), 8), zip_item("b.png", text, 0),
                                                zip_item("c.mp4", text.repeated(30), 14), legacy, locked}));
    write(root + "/zip/zip64.zip", build_zip({zip_item("a.jpg", text), z64}, {.zip64_end = true}));
    write(root + "/zip/empty.zip", build_zip({}));
    return 0;
}
