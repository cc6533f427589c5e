/*
 * Turns an SVG file into a fixed-size picture. _svg_to_pil reads the file under a byte cap,
 * unpacks it when it starts as gzip, makes sure of a Qt GUI application, prepares the markup and
 * only then lets Qt parse and paint it. Unpacking runs inflate_members twice, first to count and
 * then to keep, so the cap is checked before output is stored. The application object is shared by
 * the whole process and made under a mutex.
 */
#include "engine/decode/svg_image.h"

#include "engine/decode/image_open.h"
#include "engine/decode/svg_markup.h"
#include "platform/files.h"
#include "platform/process_facts.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace plx_hashing {
namespace {

ImageError value_error(const char* text) { return {ERROR_VALUE, QString::fromLatin1(text)}; }

ImageError damaged_svgz() {
    return {ERROR_DECODE, QStringLiteral("compressed SVG data is damaged or cut short")};
}

// Reads at most `limit` bytes, growing with what the file holds rather than
// with the limit.
std::optional<QByteArray> read_at_most(QFile& file, qsizetype limit) {
    QByteArray data;
    const qint64 size = file.size();
    // The reported size is only a first guess: it may be 0 or change during the read, and the loop
    // grows the buffer as needed.
    data.reserve(qsizetype(std::clamp<qint64>(size, 0, limit)));
    constexpr qsizetype CHUNK = 1 << 20;
    while (data.size() < limit) {
        const qsizetype want = std::min(CHUNK, limit - data.size());
        const qsizetype before = data.size();
        data.resize(before + want);
        const qint64 got = file.read(data.data() + before, want);
        if (got < 0) return std::nullopt;
        // Cuts the buffer back to what really arrived; a short read is not the end, only a read of
        // 0 bytes is.
        data.resize(before + qsizetype(got));
        if (got == 0) break;
    }
    return data;
}

// One pass over every gzip member: the decompressed size, kept in `out`
// when given. A size above SVG_MAX_BYTES stops the pass at SVG_MAX_BYTES + 1.
std::variant<qsizetype, ImageError> inflate_members(QByteArrayView gz, QByteArray* out) {
    z_stream z{};
    // Adding 16 makes zlib accept the gzip wrapper only.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return damaged_svgz();
    qsizetype in_pos = 0;
    qsizetype total = 0;
    unsigned char chunk[64 * 1024];
    // Damage is the starting answer, so each exit that does not set a result reports it.
    std::variant<qsizetype, ImageError> result = damaged_svgz();
    for (;;) {
        // zlib counts input in 32 bits, so larger data is fed in pieces of at most 1 GiB.
        const qsizetype in_size = std::min<qsizetype>(gz.size() - in_pos, 1 << 30);
        z.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(gz.data() + in_pos));
        z.avail_in = uInt(in_size);
        z.next_out = chunk;
        z.avail_out = uInt(sizeof chunk);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - z.avail_out);
        in_pos += in_size - qsizetype(z.avail_in);
        total += produced;
        // Tested before the append, so `out` never grows past the cap. The total runs over all
        // members and is not reset between them.
        if (total > SVG_MAX_BYTES) {
            result = qsizetype(SVG_MAX_BYTES + 1);
            break;
        }
        if (out) out->append(reinterpret_cast<const char*>(chunk), produced);
        if (rc == Z_STREAM_END) {
            // Members may follow, and zero bytes may pad the end.
            while (in_pos < gz.size() && gz[in_pos] == '\0') ++in_pos;
            if (in_pos == gz.size()) {
                result = total;
                break;
            }
            // What follows a member must start with the gzip signature; anything else makes the
            // whole stream damaged.
            if (gz.size() - in_pos < 2 || uchar(gz[in_pos]) != 0x1F || uchar(gz[in_pos + 1]) != 0x8B) break;
            inflateReset(&z);
            continue;
        }
        // Z_BUF_ERROR: no progress, the input ended inside a member.
        if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    return result;
}

// Without the lock, two threads could both find no application and each make one.
std::mutex app_mutex;
QGuiApplication* svg_app = nullptr;   // immortal: destroying it at exit would outlive Qt's own statics

}  // namespace

SvgApplication ensure_svg_application() {
    std::lock_guard lock(app_mutex);
    // An application that exists already settles the answer on any thread; the thread matters only
    // when one must be made.
    if (QCoreApplication* app = QCoreApplication::instance())
        return qobject_cast<QGuiApplication*>(app) ? SvgApplication::Ready : SvgApplication::NotGui;
    if (!plx_platform::is_main_thread()) return SvgApplication::NotMainThread;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv for its life.
    static int argc = 1;
    // Static because argv[0] points into its bytes, which must live as long as the application.
    static QByteArray argument;
    static char* argv[2] = {nullptr, nullptr};
    argument = plx_platform::first_argument();
    if (argument.isEmpty()) argument = "plx";
    argv[0] = argument.data();
    svg_app = new QGuiApplication(argc, argv);
    return SvgApplication::Ready;
}

std::variant<QByteArray, ImageError> svgz_decompress(QByteArrayView gz) {
    // Counted first, so that a bomb is refused without holding its output.
    auto counted = inflate_members(gz, nullptr);
    if (auto* error = std::get_if<ImageError>(&counted)) return std::move(*error);
    const qsizetype size = std::get<qsizetype>(counted);
    if (size > SVG_MAX_BYTES) return value_error("SVGZ decompresses too large");
    QByteArray out;
    // The first pass gave the exact size, so the second fills one allocation.
    out.reserve(size);
    auto written = inflate_members(gz, &out);
    if (auto* error = std::get_if<ImageError>(&written)) return std::move(*error);
    return out;
}

std::variant<QImage, ImageError> _svg_to_pil(const QString& path) {
    QByteArray data;
    {
        QFile file;
        if (!plx_platform::open_regular_for_read(path, file))
            return ImageError{ERROR_UNREADABLE, QStringLiteral("cannot open '%1' as a regular file").arg(path)};
        if (file.size() > SVG_MAX_BYTES) return value_error("SVG markup too large");
        // Reads one byte more than allowed, so a file that grew after the size check is still
        // caught by the check below.
        auto read = read_at_most(file, SVG_MAX_BYTES + 1);
        if (!read)
            return ImageError{ERROR_UNREADABLE, QStringLiteral("cannot read '%1': %2").arg(path, file.errorString())};
        data = std::move(*read);
    }
    if (data.size() > SVG_MAX_BYTES) return value_error("SVG markup too large");
    if (data.startsWith("\x1F\x8B")) {
        auto inflated = svgz_decompress(data);
        if (auto* error = std::get_if<ImageError>(&inflated)) return std::move(*error);
        data = std::get<QByteArray>(std::move(inflated));
    }
    // Settled before the renderer exists, and after the file checks, so an unreadable file is
    // reported as that even where SVG cannot be rendered.
    switch (ensure_svg_application()) {
    case SvgApplication::Ready: break;
    case SvgApplication::NotGui:
        return ImageError{ERROR_DECODE, QStringLiteral("SVG needs a Qt GUI application; this process has a plain one")};
    case SvgApplication::NotMainThread:
        return ImageError{ERROR_DECODE,
                          QStringLiteral("SVG needs a Qt GUI application, which only the main thread can make")};
    }
    data = prepare_svg_markup(std::move(data));
    QSvgRenderer renderer;
    if (!renderer.load(data)) return value_error("invalid SVG");
    // The markup is no longer needed once parsed; its memory goes before the canvas is allocated.
    data = QByteArray();
    QImage canvas(SVG_CANVAS, SVG_CANVAS, QImage::Format_RGBA8888);
    if (canvas.isNull()) return ImageError{ERROR_MEMORY, QStringLiteral("out of memory")};
    // A new QImage holds undefined pixels. White also shows wherever the drawing is transparent or
    // leaves gaps.
    canvas.fill(QColor(255, 255, 255, 255));
    QPainter painter(&canvas);
    renderer.render(&painter, QRectF(0, 0, SVG_CANVAS, SVG_CANVAS));
    // Painting must end before the canvas is read; the conversion then drops an alpha channel that
    // is opaque by now.
    painter.end();
    return canvas.convertToFormat(QImage::Format_RGB888);
}

}  // namespace plx_hashing
