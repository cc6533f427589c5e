#include "engine/media/capability_checks.h"

#include "core/capabilities.h"
#include "core/log.h"

#include <QByteArray>
#include <QFile>

#include <archive.h>
#include <libraw/libraw.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio/registry.hpp>
#include <poppler-qt6.h>
#include <sndfile.h>
#include <sys/inotify.h>
#include <taglib/tbytevector.h>
#include <taglib/taglib.h>
#include <unistd.h>

#include <memory>

namespace plx_media {
namespace {

using Failure = std::optional<QString>;

Failure check_opencv() {
    cv::Mat colour(8, 8, CV_8UC3, cv::Scalar(10, 20, 30)), grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    if (grey.empty()) return QStringLiteral("load error: colour conversion failed");
    if (!cv::videoio_registry::hasBackend(cv::CAP_FFMPEG))
        return QStringLiteral("load error: video capture has no FFmpeg backend");
    return std::nullopt;
}

Failure check_libraw() {
    libraw_data_t* raw = libraw_init(0);
    if (!raw) return QStringLiteral("load error: libraw_init failed");
    libraw_close(raw);
    return std::nullopt;
}

Failure check_sndfile() {
    if (!sf_version_string()) return QStringLiteral("load error: no version");
    return std::nullopt;
}

Failure check_taglib() {
    const TagLib::ByteVector probe("ID3", 3);
    if (probe.size() != 3) return QStringLiteral("load error: byte vector");
    return std::nullopt;
}

Failure check_poppler() {
    // The smallest document poppler accepts: one empty page, no cross-reference
    // table (poppler rebuilds it).
    static const QByteArray pdf =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\n"
        "trailer<</Root 1 0 R>>\n%%EOF\n";
    // Poppler speaks through qDebug by default, which reaches standard error
    // on the command line ("Error: No valid XRef size in trailer" for this
    // very document): its words belong in the debug log.
    static const bool routed = [] {
        Poppler::setDebugErrorFunction([](const QString& message, const QVariant&) { PLX_DEBUG("[poppler] %1", message); },
                                       QVariant());
        return true;
    }();
    (void)routed;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->numPages() != 1) return QStringLiteral("load error: cannot open a PDF");
    return std::nullopt;
}

Failure check_libarchive() {
    struct archive* a = archive_read_new();
    if (!a) return QStringLiteral("load error: archive_read_new failed");
    const bool zip = archive_read_support_format_zip(a) == ARCHIVE_OK;
    archive_read_free(a);
    if (!zip) return QStringLiteral("load error: no ZIP reader");
    return std::nullopt;
}

Failure check_procstats() {
    QFile stat(QStringLiteral("/proc/self/statm"));
    if (!stat.open(QIODevice::ReadOnly)) return QStringLiteral("OSError: /proc is not readable");
    return std::nullopt;
}

Failure check_fsnotify() {
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) return QStringLiteral("OSError: inotify is not available");
    ::close(fd);
    return std::nullopt;
}

}  // namespace

void register_capability_checks() {
    {
        using plx_const::register_capability_check;
        register_capability_check("HAS_OPENCV", {"OpenCV", check_opencv});
        register_capability_check("HAS_LIBRAW", {"LibRaw", check_libraw});
        register_capability_check("HAS_PROCSTATS", {"procfs", check_procstats});
        register_capability_check("HAS_TAGS", {"TagLib", check_taglib});
        register_capability_check("HAS_SNDFILE", {"libsndfile", check_sndfile});
        register_capability_check("HAS_PDFIUM", {"poppler", check_poppler});
        register_capability_check("HAS_DOCX", {"libarchive", check_libarchive});
        register_capability_check("HAS_XLSX", {"libarchive", check_libarchive});
        register_capability_check("HAS_FSNOTIFY", {"inotify", check_fsnotify});
    }
}

}  // namespace plx_media
