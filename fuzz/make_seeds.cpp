// Writes the test fixtures as starting inputs: <folder>/tiff, <folder>/lnk,
// <folder>/json (settings files, good and damaged, and a saved-results record)
// and <folder>/report (reports of every form and files that are not).

#include "byte_fixtures.h"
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
    QDir().mkpath(root + "/json");
    QDir().mkpath(root + "/report");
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
    write(root + "/json/settings.json",
          R"({"rule": 2, "folders": ["/a", "", 3], "protected": ["/p"], "sidebar_width": -5000000000, )"
          R"("minsize_bytes": "1e20", "ai_cosine": "0.95", "exact": "Yes ", "scan_history": [{"sets": NaN, "k": 1}], )"
          R"("scan_setups": {"x": {"y": Infinity}}, "zz": [18446744073709551616, -0.0, "\ud83d\ude00\ud800"]})");
    write(root + "/json/damaged.json", R"({"protected_files" :[ "a]\"b", "c" ], "protected": ["/x", )");
    write(root + "/json/saved_item.json",
          R"({"version": 5, "groups": [{"label": null, "items": [{"path": "/p/\u00e9.jpg", "size": 10, )"
          R"("mtime": 1.7e9, "phash_ints": [18446744073709551615, 0], "sharpness": null, "dpi": [300, 300]}]}]})");
    write(root + "/report/current.csv",
          "\xef\xbb\xbfgroup,path,size,width,height,keeper,removable,label,scan_complete,mtime\r\n"
          "1,\"/p/a, b.jpg\",10,0,0,True,True,,True,1.5\r\n");
    write(root + "/report/six_fields.csv", "group,path,size,width,height,keeper\n1,/a,1,0,0,True\n");
    write(root + "/report/rows.json", "[\n  {\n    \"group\": 1,\n    \"keeper\": true\n  }\n]");
    write(root + "/report/report.json", "{\n  \"schema_version\": 1,\n  \"scope\": {},\n  \"rows\": []\n}");
    write(root + "/report/letter.txt", "Dear diary,\u2028the photos are safe.\n");
    return 0;
}
