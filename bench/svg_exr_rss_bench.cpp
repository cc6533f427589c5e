// Peak resident memory of opening hostile and huge SVG, SVGZ and EXR files,
// each case in a fresh process of this program so that peaks do not mix.
// The floor is a process that made the offscreen application and rendered a
// tiny SVG: every library loaded, nothing large held. Reported per case:
// peak, peak − floor, and that growth over the 64 MiB cap (targets: about 2
// for rendering a document near the cap, far below 1 for the refusals).

#include "core/kinds.h"
#include "engine/decode/exr_hdr_image.h"
#include "engine/decode/svg_image.h"
#include "engine/decode/svg_markup.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray gzip(const QByteArray& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A document just under the cap whose bulk is a long description, as files
// exported with their history are: what the preparation and Qt's parser
// hold for the markup itself.
QByteArray near_cap_document() {
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='5' height='5'/><desc>";
    svg += QByteArray(plx_hashing::SVG_MAX_BYTES - 64 * 1024, 'x');
    return svg + "</desc></svg>";
}

// `bytes` of long outlines, as a large map or plot would be: Qt keeps every
// point of every path.
QByteArray path_document(qsizetype bytes) {
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'>";
    std::uint32_t seed = 1;
    while (svg.size() < bytes) {
        svg += "<path fill='none' stroke='black' d='M0 0";
        for (int i = 0; i < 1000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            svg += " L" + QByteArray::number(seed % 1000) + ' ' + QByteArray::number((seed >> 10) % 1000);
        }
        svg += "'/>";
    }
    return svg + "</svg>";
}

int child(const char* what, const char* path) {
    plx_const::apply_library_settings();
    if (std::strcmp(what, "exr") == 0) {
        const auto result = plx_hashing::open_exr_hdr(QString::fromLocal8Bit(path));
        return std::holds_alternative<plx_hashing::ImageError>(result) ? 0 : 1;
    }
    const auto result = plx_hashing::_svg_to_pil(QString::fromLocal8Bit(path));
    if (auto* error = std::get_if<plx_hashing::ImageError>(&result))
        std::fprintf(stderr, "  %s: %s\n", what, qPrintable(error->message));
    return 0;
}

double last_seconds = 0;

// Peak resident KiB of this program run as `what path`; its wall time in
// last_seconds.
long peak_kib(const char* self, const char* what, const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, what, p.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    last_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) return child(argv[1], argv[2]);
    plx_const::apply_library_settings();
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QString tiny = write("tiny.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect width='5' height='5'/></svg>");
    const QString big = write("near_cap.svg", near_cap_document());
    const QString paths = write("paths.svg", path_document(4 * 1024 * 1024));
    const QString bomb = write("bomb.svgz", gzip(QByteArray(512 * 1024 * 1024, ' ')));
    const QString over = write("over_cap.svg", QByteArray(plx_hashing::SVG_MAX_BYTES + 1, ' '));
    const cv::Mat small(8, 8, CV_32FC3, cv::Scalar(1, 1, 1));
    const QString exr_path = dir.filePath("huge.exr");
    cv::imwrite(QFile::encodeName(exr_path).toStdString(), small);
    QFile exr(exr_path);
    exr.open(QIODevice::ReadWrite);
    QByteArray bytes = exr.readAll();
    const std::int32_t box[4] = {0, 0, 99999, 99999};
    std::memcpy(bytes.data() + bytes.indexOf(QByteArray("dataWindow\0box2i\0", 17)) + 21, box, sizeof box);
    exr.seek(0);
    exr.write(bytes);
    exr.close();

    const QString tiny_exr = dir.filePath("tiny.exr");
    cv::imwrite(QFile::encodeName(tiny_exr).toStdString(), small);

    const double cap_mib = double(plx_hashing::SVG_MAX_BYTES) / (1 << 20);
    const long svg_floor = peak_kib(argv[0], "svg", tiny);
    const long exr_floor = peak_kib(argv[0], "exr", tiny_exr);
    std::printf("%-28s %10s %12s %14s %8s\n", "case", "peak MiB", "over floor", "growth / cap", "secs");
    std::printf("%-28s %10.1f\n", "floor: tiny SVG rendered", svg_floor / 1024.0);
    std::printf("%-28s %10.1f\n", "floor: tiny EXR decoded", exr_floor / 1024.0);
    const struct {
        const char* name;
        const char* what;
        QString path;
    } cases[] = {
        {"render 64 MiB document", "svg", big},
        {"render 4 MiB of paths", "svg", paths},
        {"refuse 512 MiB SVGZ bomb", "svg", bomb},
        {"refuse markup of cap + 1", "svg", over},
        {"refuse EXR of 10^10 pixels", "exr", exr_path},
    };
    for (const auto& c : cases) {
        const long peak = peak_kib(argv[0], c.what, c.path);
        const double growth = (peak - (std::strcmp(c.what, "exr") == 0 ? exr_floor : svg_floor)) / 1024.0;
        std::printf("%-28s %10.1f %12.1f %14.2f %8.1f\n", c.name, peak / 1024.0, growth, growth / cap_mib,
                    last_seconds);
    }
    return 0;
}
