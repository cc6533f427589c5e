// Writes starting inputs for fuzz_related_exif into <folder>: EXIF blocks
// with GPS directories in both byte orders, and stored signatures.

#include "engine/related/related_facts.h"
#include "engine/related/related_fixtures.h"

#include <QDir>
#include <QFile>

namespace {
// Stores one finished seed, replacing a file of the same name. main makes the folder first, then
// builds the EXIF seeds once per byte order and adds two payloads in the form that the
// stored-signature readers take.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(root);
    for (const bool little : {true, false}) {
        const QString tag = little ? "le" : "be";
        write(root + "/" + tag + "_north_east.bin",
              plx_test::exif_with_gps("2021:06:01 10:00:00", plx_test::gps_position(48.85, 2.29, little), little));
        // Both coordinates are negative, and the date text is empty.
        write(root + "/" + tag + "_south_west.bin",
              plx_test::exif_with_gps("", plx_test::gps_position(-33.86, -151.2, little), little));
        // Gives latitude and longitude as one signed double each, not as the usual three
        // rationals, and without hemisphere letters.
        write(root + "/" + tag + "_doubles.bin",
              plx_test::build_tiff_gps(little, {plx_test::tiff_long(256, 8, little)}, {},
                                       {plx_test::tiff_doubles(2, {10.5}, little), plx_test::tiff_doubles(4, {-20.25}, little)}));
    }
    write(root + "/gps_sig.bin", plx_related::gps_payload(plx_related::LatLon{10, 20}));
    // 1622541600 is 2021-06-01 10:00:00 in UTC, the same clock time as the north-east seeds.
    write(root + "/ts_sig.bin", plx_related::exif_ts_payload(1622541600.0));
    return 0;
}
