/*
 * Ties capability names to small functions that return nothing on success or a "kind: message"
 * text on failure. The checks for libsndfile, libarchive, procfs and inotify run here, while those
 * for OpenCV, LibRaw, TagLib and Poppler go through decoder_library_failure. The checks defined
 * here share no state and release what they open, so their order does not matter.
 */
#include "engine/media/capability_checks.h"

#include "core/capabilities.h"
#include "core/log.h"

#include <QByteArray>
#include <QFile>

#include <archive.h>
#include <sndfile.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <memory>

namespace plx_media {
namespace {

using Failure = std::optional<QString>;

Failure check_sndfile() {
    if (!sf_version_string()) return QStringLiteral("load error: no version");
    return std::nullopt;
}

Failure check_libarchive() {
    struct archive* a = archive_read_new();
    if (!a) return QStringLiteral("load error: archive_read_new failed");
    // The result is kept in a flag so that the reader is freed before either return; anything but
    // ARCHIVE_OK, even a warning, counts as failure.
    const bool zip = archive_read_support_format_zip(a) == ARCHIVE_OK;
    archive_read_free(a);
    if (!zip) return QStringLiteral("load error: no ZIP reader");
    return std::nullopt;
}

Failure check_procstats() {
    QFile stat(QStringLiteral("/proc/self/statm"));
    // Opening is the whole test: nothing is read, and QFile closes itself on return.
    if (!stat.open(QIODevice::ReadOnly)) return QStringLiteral("OSError: /proc is not readable");
    return std::nullopt;
}

Failure check_fsnotify() {
    // This also fails when the user's limit of inotify instances is reached, not only where the
    // kernel lacks inotify.
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) return QStringLiteral("OSError: inotify is not available");
    ::close(fd);
    return std::nullopt;
}

}  // namespace

void register_capability_checks() {
    {
        using plx_const::register_capability_check;
        // The decoding libraries are loaded with the program's decoder module:
        // each check exercises its library there.
        using detail::DecoderLibrary;
        using detail::decoder_library_failure;
        register_capability_check("HAS_OPENCV", {"OpenCV", [] { return decoder_library_failure(DecoderLibrary::OpenCV); }});
        register_capability_check("HAS_LIBRAW", {"LibRaw", [] { return decoder_library_failure(DecoderLibrary::LibRaw); }});
        register_capability_check("HAS_PROCSTATS", {"procfs", check_procstats});
        register_capability_check("HAS_TAGS", {"TagLib", [] { return decoder_library_failure(DecoderLibrary::TagLib); }});
        register_capability_check("HAS_SNDFILE", {"libsndfile", check_sndfile});
        register_capability_check("HAS_PDFIUM", {"poppler", [] { return decoder_library_failure(DecoderLibrary::Poppler); }});
        // DOCX and XLSX files are both ZIP packages, so one check serves both names.
        register_capability_check("HAS_DOCX", {"libarchive", check_libarchive});
        register_capability_check("HAS_XLSX", {"libarchive", check_libarchive});
        register_capability_check("HAS_FSNOTIFY", {"inotify", check_fsnotify});
    }
}

}  // namespace plx_media
