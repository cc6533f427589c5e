// The decoding libraries' capability checks (capability_checks.h): one of the
// files the program reaches through its decoder module.

#include "engine/media/capability_checks.h"

#include "core/log.h"

#include <QByteArray>
#include <QVariant>

#include <libraw/libraw.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio/registry.hpp>
#include <poppler-qt6.h>
#include <taglib/tbytevector.h>
#include <taglib/taglib.h>

#include <memory>

namespace plx_media::detail {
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

}  // namespace

std::optional<QString> decoder_library_failure(DecoderLibrary library) {
    switch (library) {
    case DecoderLibrary::OpenCV: return check_opencv();
    case DecoderLibrary::LibRaw: return check_libraw();
    case DecoderLibrary::TagLib: return check_taglib();
    case DecoderLibrary::Poppler: return check_poppler();
    }
    return QStringLiteral("load error: unknown library");
}

}  // namespace plx_media::detail
