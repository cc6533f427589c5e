// Writes the test fixtures as starting inputs: <folder>/tiff, <folder>/lnk,
// <folder>/json (settings files, good and damaged, and a saved-results record),
// <folder>/legacy_cache (a legacy hash-cache file), <folder>/exif, <folder>/grouping and <folder>/results (saved results files:
// both versions, and a payload in the protection envelope of
// fuzz_saved_results' stand-in protector), <folder>/zip and <folder>/report
// (reports of every form and files that are not).

#include "byte_fixtures.h"
#include "engine/grouping/grouping_fixtures.h"
#include "store/archive_fixtures.h"
#include "core/tiff_reader.h"
#include "engine/decode/image_fixtures.h"

#include <QDir>
#include <QFile>

using namespace plx_test;

namespace {
// Builds seeds in memory, from fixture builders or literal text, and writes them as plain files
// with no selector byte in front. main makes a subfolder before the first write into it, because
// opening a file does not create its directory. Several payloads are built once and used again:
// one TIFF goes into three other containers, one EXIF block into two pictures, and the version 5
// results text is also the content of the envelope. Many seeds mix valid values with wrong types
// and extreme numbers.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    // mkpath creates missing parents too, so the root folder needs no call of its own.
    QDir().mkpath(root + "/tiff");
    QDir().mkpath(root + "/lnk");
    QDir().mkpath(root + "/json");
    QDir().mkpath(root + "/results");
    QDir().mkpath(root + "/zip");
    QDir().mkpath(root + "/report");
    using namespace plx_const;
    for (bool little : {true, false}) {
        // Text entries have the same bytes in either byte order; the numeric entries of the photo
        // seed below must be told the order.
        const QByteArray tiff =
            build_tiff(little,
                       {tiff_ascii(TAG_MAKE, "Canon"), tiff_ascii(TAG_MODEL, "EOS"),
                        tiff_ascii(TAG_DATETIME, "2020:01:01 00:00:00")},
                       {tiff_ascii(TAG_DATETIME_ORIGINAL, "2023:06:15 14:30:05"), tiff_ascii(TAG_SUBSEC_ORIGINAL, "42")});
        const QString tag = little ? "le" : "be";
        write(root + "/tiff/" + tag + ".tif", tiff);
        // The RAF and MRW seeds wrap the same TIFF bytes, so the container is what differs.
        write(root + "/tiff/" + tag + ".raf", build_raf(tiff));
        write(root + "/tiff/" + tag + ".mrw", build_mrw(tiff));
        // A uuid box has a 16-byte identifier before its content, here one repeated byte. The CMT1
        // box with the TIFF follows it.
        const QByteArray cr3 = iso_box("ftyp", "crx isom") +
                               iso_box("moov", iso_box("uuid", QByteArray(16, '\x85') + iso_box("CMT1", tiff)));
        write(root + "/tiff/" + tag + ".cr3", cr3);
        // The capture settings and the GPS pointer that a photo's description reads.
        write(root + "/tiff/" + tag + "_photo.tif",
              build_tiff(little,
                         {tiff_ascii(TAG_MAKE, "Nikon"), tiff_short(TAG_ORIENTATION, 6, little),
                          tiff_long(GPS_IFD_TAG, 8, little)},
                         {tiff_rational(TAG_EXPOSURE_TIME, 1, 250, little), tiff_rational(TAG_F_NUMBER, 28, 10, little),
                          tiff_short(TAG_ISO_SPEED, 400, little)}));
    }
    write(root + "/lnk/ansi.lnk", build_lnk({.base_ansi = "C:\\Photos", .suffix_ansi = "2024"}));
    // The id list comes before the path information in a shortcut, so a reader has to step over
    // these 20 bytes.
    write(root + "/lnk/idlist.lnk",
          build_lnk({.base_ansi = "C:\\", .suffix_ansi = "x", .id_list = QByteArray(20, '\x14')}));
    // The ANSI and Unicode paths differ, so the result shows which of them was read.
    write(root + "/lnk/unicode.lnk", build_lnk({.base_ansi = "C:\\?",
                                                .suffix_ansi = "",
                                                .base_unicode = QStringLiteral("C:\\Fotos"),
                                                .suffix_unicode = QStringLiteral("Reise")}));
    // Value 2 sets the network bit and leaves the local path bit clear; both path halves are
    // empty.
    write(root + "/lnk/network.lnk", build_lnk({.base_ansi = "", .suffix_ansi = "", .info_flags = 2}));
    // Needs a reader that allows NaN and Infinity. 18446744073709551616 is 2^64, one more than an
    // unsigned 64-bit integer holds, and -5000000000 is below the 32-bit range. The last string
    // has a valid surrogate pair followed by a lone high surrogate.
    write(root + "/json/settings.json",
          R"({"rule": 2, "folders": ["/a", "", 3], "protected": ["/p"], "sidebar_width": -5000000000, )"
          R"("minsize_bytes": "1e20", "ai_cosine": "0.95", "exact": "Yes ", "scan_history": [{"sets": NaN, "k": 1}], )"
          R"("scan_setups": {"x": {"y": Infinity}}, "zz": [18446744073709551616, -0.0, "\ud83d\ude00\ud800"]})");
    // The text breaks off inside the second list. The first is complete, but its first string
    // contains a bracket and an escaped quote, so a search for the next "]" would end that list
    // too early.
    write(root + "/json/damaged.json", R"({"protected_files" :[ "a]\"b", "c" ], "protected": ["/x", )");
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit hash; reading it through a
    // double would lose its low bits.
    write(root + "/json/saved_item.json",
          R"({"version": 5, "groups": [{"label": null, "items": [{"path": "/p/\u00e9.jpg", "size": 10, )"
          R"("mtime": 1.7e9, "phash_ints": [18446744073709551615, 0], "sharpness": null, "dpi": [300, 300]}]}]})");

    QDir().mkpath(root + "/legacy_cache");
    // The last two entries have the wrong shape: an array in place of an object, and a size given
    // as text. The camera text ends in a NUL and then a space, nested padding of the sort for
    // which the legacy cache target repeats its trimming.
    write(root + "/legacy_cache/entries.json",
          R"({"/p/a.jpg": {"size": 10, "mtime": 1.7e9, "ph": [18446744073709551615, 1], "dh": [2], "sim": true, )"
          R"("hv": "3npa", "emb": [0.5, -1e-3], "cnn": null, "md5": "0123456789abcdef0123456789abcdef", )"
          R"("exp": 4.5, "dpi": [300, 72], "camera": " Canon\u0000 ", "cspace": "sRGB"}, )"
          R"("/p/\u00e9.mp4": {"size": 3, "mtime": NaN, "vid_temporal": [], "vcolor": [1.5, 2], "vsecs": 9.5}, )"
          R"("/p/skip": [1], "/p/bad": {"size": "1", "mtime": 2}})");

    QDir().mkpath(root + "/exif");
    const QByteArray thumb = encode_jpeg(colour_pattern(Pattern::Photo, 160, 120), 60);
    for (bool little : {true, false}) {
        const QString tag = little ? "le" : "be";
        write(root + "/exif/" + tag + "_thumb.bin",
              QByteArray("Exif\0\0", 6) +
                  TiffBuilder(little).ascii(0, 271, "ACME").rational(0, 282, 300, 1).thumbnail(thumb).build());
        // Starts at the TIFF header, without the Exif prefix, and names a resolution unit but no
        // resolution.
        write(root + "/exif/" + tag + "_plain.bin", TiffBuilder(little).ascii(0, 272, "Z1").shorts(0, 296, 3).build());
    }

    QDir().mkpath(root + "/grouping");
    const QByteArray exif = exif_block({"2021:06:01 10:00:00", "05", "Canon", "EOS R5"});
    write(root + "/grouping/exif.jpg", jpeg_with_exif(exif));
    write(root + "/grouping/exif.webp", webp_with_exif(exif, true));
    write(root + "/grouping/anim.gif", gif_frames(3));
    write(root + "/grouping/anim.webp", webp_frames(2));
    write(root + "/grouping/anim.png", apng_frames(2));
    write(root + "/grouping/anim.fli", fli_frames(4));

    // The first item fills the optional fields, some with odd types such as the text "72" beside
    // the number 300 in dpi. The second has only path, size, width, height and mtime. The path /q
    // in ai_sets belongs to no group.
    const QByteArray v5 =
        R"({"version": 5, "groups": [{"label": "burst", "items": [{"path": "/p/\u00e9.jpg", "size": 10, "width": 2, )"
        R"("height": 3, "mtime": 1.5, "phash_ints": [18446744073709551615], "dhash_ints": [], "sharpness": 0.5, )"
        R"("face_count": 1, "ssh_hash": -1, "mrch_hashes": [1, 2, 3], "pbhf_hash": null, "phash_rotations": null, )"
        R"("fft_hash": 5, "video_temporal": [], "video_color": [12.3, 4, 5], "video_secs": 3.5, "exposure": 50.1, )"
        R"("dpi": [300, "72"], "camera": " Canon\u0000 ", "colour_space": "sRGB", "created": 1.6e9, )"
        R"("ai_attached": 1, "md5": "00112233445566778899aabbccddeeff", "embedding": [0.5], "cnn_emb": [1e-3]}], )"
        R"("title": "T"}, {"label": null, "items": [{"path": "C:\\a.jpg.", "size": 0, "width": 0, "height": 0, )"
        R"("mtime": 0}]}], "complete": false, "hard_links": true, "false_positives": [[{"path": "/f", "size": 1, )"
        R"("width": 1, "height": 1, "mtime": 1}]], "ai_sets": [["/p/\u00e9.jpg", "/q"]]})";
    write(root + "/results/v5.json", v5);
    // In version 4 a group is a bare array of items, with no label or title; the second one is
    // empty.
    write(root + "/results/v4.json",
          R"({"version": 4, "groups": [[{"path": "/a", "size": 1, "width": 1, "height": 1, "mtime": 1}], []]})");
    // Must match FuzzProtector in saved_results_fuzz.cpp, which refuses data without this prefix.
    // XOR with 0x5a undoes itself: the opening brace 0x7b becomes 0x21, and 0x21 becomes 0x7b
    // again.
    QByteArray sealed("FAKEA");
    for (char c : v5) sealed += char(c ^ 0x5a);
    // Base64 has no quotes or backslashes, so the result can stand inside a JSON string unescaped.
    write(root + "/results/envelope.json", R"({"enc": "dpapi-v1", "data": ")" + sealed.toBase64() + R"("})");

    const QByteArray text = "the same words again and again, the same words again";
    // The content is only 20 x 52 = 1,040 bytes; the flag asks for ZIP64 sizes without needing a
    // huge file.
    ZipItem z64 = zip_item("big/c.nef", text.repeated(20), 12);
    z64.zip64_sizes = true;
    // Byte 0x82 alone is not valid UTF-8, and the entry does not claim to be; in code page 437 it
    // is an accented e.
    ZipItem legacy{.name = "caf\x82.jpg", .data = "legacy", .method = 0, .utf8 = false};
    // Flag bit 0 marks the entry as encrypted, though its one data byte is stored as it is.
    ZipItem locked{.name = "secret.jpg", .data = "s", .method = 0, .extra_flags = 1};
    // Covers deflate (8), stored (0) and LZMA (14) in one archive; the ZIP64 seed adds bzip2 (12).
    write(root + "/zip/methods.zip", build_zip({zip_item("a.jpg", text.repeated(40), 8), zip_item("b.png", text, 0),
                                                zip_item("c.mp4", text.repeated(30), 14), legacy, locked}));
    write(root + "/zip/zip64.zip", build_zip({zip_item("a.jpg", text), z64}, {.zip64_end = true}));
    write(root + "/zip/empty.zip", build_zip({}));
    // Begins with a byte-order mark, uses CRLF, and has a comma inside a quoted path, so splitting
    // on commas alone would give eleven fields, not ten.
    write(root + "/report/current.csv",
          "\xef\xbb\xbfgroup,path,size,width,height,keeper,removable,label,scan_complete,mtime\r\n"
          "1,\"/p/a, b.jpg\",10,0,0,True,True,,True,1.5\r\n");
    write(root + "/report/six_fields.csv", "group,path,size,width,height,keeper\n1,/a,1,0,0,True\n");
    // An opening bracket is not enough for the report guard: a list that is not empty must also
    // contain the word "keeper" in quotes.
    write(root + "/report/rows.json", "[\n  {\n    \"group\": 1,\n    \"keeper\": true\n  }\n]");
    write(root + "/report/report.json", "{\n  \"schema_version\": 1,\n  \"scope\": {},\n  \"rows\": []\n}");
    // Not a report: its first line is no known header, and it starts with neither a bracket nor a
    // brace.
    write(root + "/report/letter.txt", "Dear diary,\u2028the photos are safe.\n");
    return 0;
}
