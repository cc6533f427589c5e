#include "core/capabilities.h"

#include "core/log.h"

#include <QImageReader>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

namespace plx_const {

namespace {

// Flags that name a library which verify_capabilities() can exercise, in
// table order.
const QStringList VERIFIABLE = {"HAS_OPENCV", "HAS_LIBRAW", "HAS_PROCSTATS", "HAS_TAGS",
                                "HAS_SNDFILE", "HAS_PDFIUM", "HAS_DOCX", "HAS_XLSX",
                                "HAS_FSNOTIFY"};

struct VerificationMemo {
    std::mutex lock;
    std::map<QString, QString> missing;   // flag → why its library did not load
    QStringList checked;                  // flags already exercised, in the order checked
    std::map<QString, CapabilityCheck> checks;
};

VerificationMemo& memo() {
    static VerificationMemo m;
    return m;
}

std::atomic_bool g_probed{false};
std::mutex g_decoders_lock;
QString g_decoders_unavailable;

QStringList image_reader_formats() {
    QStringList out;
    for (const QByteArray& f : QImageReader::supportedImageFormats()) out << QString::fromLatin1(f).toLower();
    return out;
}

}  // namespace

bool Capabilities::flag(const QString& name) const {
    static const std::map<QString, bool Capabilities::*> fields = {
        {"HAS_OPENCV", &Capabilities::HAS_OPENCV},     {"HAS_LIBRAW", &Capabilities::HAS_LIBRAW},
        {"HAS_PROCSTATS", &Capabilities::HAS_PROCSTATS}, {"HAS_TAGS", &Capabilities::HAS_TAGS},
        {"HAS_SNDFILE", &Capabilities::HAS_SNDFILE},   {"HAS_PDFIUM", &Capabilities::HAS_PDFIUM},
        {"HAS_DOCX", &Capabilities::HAS_DOCX},         {"HAS_XLSX", &Capabilities::HAS_XLSX},
        {"HAS_FSNOTIFY", &Capabilities::HAS_FSNOTIFY}, {"HAS_ARRAYS", &Capabilities::HAS_ARRAYS},
        {"HAS_TRASH", &Capabilities::HAS_TRASH},       {"HAS_EXR", &Capabilities::HAS_EXR},
        {"HAS_HEIF", &Capabilities::HAS_HEIF},         {"HAS_AVIF", &Capabilities::HAS_AVIF},
        {"HAS_JXL", &Capabilities::HAS_JXL},           {"HAS_JP2", &Capabilities::HAS_JP2},
        {"HAS_QTSVG", &Capabilities::HAS_QTSVG},       {"HAS_SQLCIPHER", &Capabilities::HAS_SQLCIPHER}};
    auto it = fields.find(name);
    return it != fields.end() && this->*(it->second);
}

namespace detail {

Capabilities detect_capabilities(const QStringList& image_formats, bool heif_decodes_hevc,
                                 bool heif_decodes_av1) {
    Capabilities c;
    // Found: linked into this build (the build fails without them).
    c.HAS_OPENCV = PLX_HAVE_OPENCV;
    c.HAS_LIBRAW = PLX_HAVE_LIBRAW;
    c.HAS_TAGS = PLX_HAVE_TAGLIB;
    c.HAS_SNDFILE = PLX_HAVE_SNDFILE;
    c.HAS_PDFIUM = PLX_HAVE_POPPLER;
    c.HAS_DOCX = PLX_HAVE_LIBARCHIVE;   // office text is read from the ZIP container
    c.HAS_XLSX = PLX_HAVE_LIBARCHIVE;
    c.HAS_PROCSTATS = true;             // /proc and getrusage
    c.HAS_FSNOTIFY = true;              // inotify (FolderWatcher)
    c.HAS_QTSVG = true;                 // Qt Svg is linked
    c.HAS_SQLCIPHER = PLX_HAVE_SQLCIPHER;
    // Loaded: the array facility is compiled in; removal to the Trash is the
    // freedesktop implementation of the platform layer.
    c.HAS_ARRAYS = true;
    c.HAS_TRASH = true;
    c.HAS_HEIF = heif_decodes_hevc || image_formats.contains("heic") || image_formats.contains("heif");
    c.HAS_AVIF = heif_decodes_av1 || image_formats.contains("avif");
    c.HAS_JXL = image_formats.contains("jxl");
    c.HAS_JP2 = image_formats.contains("jp2");
    c.HAS_EXR = c.HAS_OPENCV && c.HAS_ARRAYS;
    return c;
}

void reset_verification_for_tests() {
    auto& m = memo();
    std::lock_guard guard(m.lock);
    m.missing.clear();
    m.checked.clear();
    m.checks.clear();
}

}  // namespace detail

const Capabilities& capabilities() {
    static const Capabilities caps = [] {
        detail::HeifDecoders heif;
        try {
            heif = detail::heif_decoders();
        } catch (...) {   // any failure while deciding makes the flag false
        }
        Capabilities c = detail::detect_capabilities(image_reader_formats(), heif.hevc, heif.av1);
        g_probed.store(true, std::memory_order_release);
        return c;
    }();
    return caps;
}

const Capabilities& fixed_capabilities() {
    static const Capabilities caps = detail::detect_capabilities({}, false, false);
    return caps;
}

bool image_decoders_probed() { return g_probed.load(std::memory_order_acquire); }

const QStringList& probed_flags() {
    static const QStringList flags{"HAS_HEIF", "HAS_AVIF", "HAS_JXL", "HAS_JP2"};
    return flags;
}

QString decoders_unavailable() {
    std::lock_guard guard(g_decoders_lock);
    return g_decoders_unavailable;
}

void report_decoders_unavailable(const QString& why) {
    {
        std::lock_guard guard(g_decoders_lock);
        if (!g_decoders_unavailable.isEmpty()) return;
        g_decoders_unavailable = why;
    }
    PLX_ERROR("[decoders] %1", why);
    const QByteArray line = QStringLiteral("error: %1 — files that need it (photos, RAW, HEIC, videos, PDF, audio "
                                           "tags) are not decoded in this run\n")
                                .arg(why)
                                .toUtf8();
    std::fflush(stdout);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

const QStringList& verifiable_flags() { return VERIFIABLE; }

void register_capability_check(const QString& flag, CapabilityCheck check) {
    auto& m = memo();
    std::lock_guard guard(m.lock);
    m.checks[flag] = std::move(check);
}

std::map<QString, QString> verify_capabilities(const QStringList& flags) {
    QStringList wanted;
    for (const auto& f : flags.isEmpty() ? VERIFIABLE : flags)
        if (VERIFIABLE.contains(f) && !wanted.contains(f)) wanted << f;

    std::map<QString, QString> result;
    auto& m = memo();
    // One lock for the whole call: a library is exercised at most once even
    // when two threads ask for it at the same time.
    std::lock_guard guard(m.lock);
    for (const auto& flag : wanted) {
        if (m.checked.contains(flag)) {
            if (auto it = m.missing.find(flag); it != m.missing.end()) result[flag] = it->second;
            continue;
        }
        m.checked << flag;
        // Every verifiable flag is a fixed one: asking it loads nothing.
        if (!fixed_capabilities().flag(flag)) continue;   // absent is not a failure here
        auto it = m.checks.find(flag);
        if (it == m.checks.end()) continue;         // nothing to load for this build
        std::optional<QString> failure;
        try {
            failure = it->second.load();
        } catch (const std::exception& e) {
            failure = QStringLiteral("exception: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            failure = QStringLiteral("unknown failure: no message");
        }
        if (failure) {
            const QString text = it->second.library + QStringLiteral(": ") + *failure;
            m.missing[flag] = text;
            result[flag] = text;
        }
    }
    return result;
}

std::map<QString, QString> missing_caps() {
    auto& m = memo();
    std::lock_guard guard(m.lock);
    return m.missing;
}

QStringList caps_checked() {
    auto& m = memo();
    std::lock_guard guard(m.lock);
    return m.checked;
}

}  // namespace plx_const
