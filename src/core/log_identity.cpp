/*
 * Builds the one-line text that identifies the running build, in two steps: build_identity gathers
 * the facts from the version constants, the system probes, Qt and the capability flags, and
 * compose_identity turns them into text without looking anything up. Facts that may be unknown
 * travel as optionals, so their parts can be dropped or replaced. The one piece of changeable
 * shared state is the registered cache reader, which a mutex guards.
 */
#include "core/log_identity.h"

#include "core/data_home.h"

#include "core/capabilities.h"
#include "core/version.h"
#include "platform/system_probes.h"

#include <QSysInfo>
#include <QtGlobal>

#include <algorithm>
#include <mutex>

namespace plx_log {

namespace {

std::mutex g_reader_lock;
std::function<std::optional<bool>()> g_fell_back;

// A flag missing from this table shows up neither after "has:" nor as not probed.
const char* const FLAG_NAMES[] = {"HAS_OPENCV",   "HAS_LIBRAW", "HAS_PROCSTATS", "HAS_TAGS",  "HAS_SNDFILE",
                                  "HAS_PDFIUM",   "HAS_DOCX",   "HAS_XLSX",      "HAS_FSNOTIFY", "HAS_ARRAYS",
                                  "HAS_TRASH",    "HAS_EXR",    "HAS_HEIF",      "HAS_AVIF",  "HAS_JXL",
                                  "HAS_JP2",      "HAS_QTSVG",  "HAS_SQLCIPHER"};

QString toolchain() {
#if defined(__clang__)
    return QStringLiteral("Clang %1.%2.%3").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    return QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#else
    return QStringLiteral("C++ %1").arg(__cplusplus);
#endif
}

}  // namespace

QString compose_identity(const IdentityParts& parts) {
    QStringList out;
    out << QStringLiteral("Quobrix %1").arg(parts.version.isEmpty() ? QStringLiteral("?") : parts.version);
    out << QStringLiteral("frozen=%1").arg(parts.frozen ? QStringLiteral("True") : QStringLiteral("False"));
    out << (parts.platform && !parts.platform->isEmpty() ? *parts.platform : parts.short_platform);
    out << parts.toolchain;
    if (parts.qt_version) out << QStringLiteral("Qt %1").arg(*parts.qt_version);
    QStringList names;
    // HAS_LIBRAW becomes "libraw"; a name without the prefix is only lowercased.
    for (const QString& flag : parts.true_flags)
        names << (flag.startsWith(QStringLiteral("HAS_")) ? flag.mid(4) : flag).toLower();
    std::sort(names.begin(), names.end());
    QString has = QStringLiteral("has: ") + (names.isEmpty() ? QStringLiteral("-") : names.join(u','));
    if (!parts.unprobed_flags.isEmpty()) {
        QStringList unprobed;
        for (const QString& flag : parts.unprobed_flags)
            unprobed << (flag.startsWith(QStringLiteral("HAS_")) ? flag.mid(4) : flag).toLower();
        std::sort(unprobed.begin(), unprobed.end());
        has += QStringLiteral(" (not probed: %1)").arg(unprobed.join(u','));
    }
    out << has;
    if (parts.cache_encrypted)
        out << QStringLiteral("cache encrypted=%1").arg(*parts.cache_encrypted ? QStringLiteral("True")
                                                                                : QStringLiteral("False"));
    return out.join(QStringLiteral(" \u00B7 "));
}

QString build_identity() {
    IdentityParts parts;
    parts.version = QString::fromLatin1(plx_const::APP_VERSION);
    parts.frozen = !plx_const::is_development_build();
    parts.platform = plx_platform::system_probes().os_description();
    parts.short_platform = QSysInfo::kernelType();
    parts.toolchain = toolchain();
    if (const char* qt = qVersion()) parts.qt_version = QString::fromLatin1(qt);
    // Read once, so the choice of capability set and the test in the loop agree even if the
    // decoders get probed meanwhile.
    const bool probed = plx_const::image_decoders_probed();
    const plx_const::Capabilities& caps = probed ? plx_const::capabilities() : plx_const::fixed_capabilities();
    for (const char* name : FLAG_NAMES) {
        const QString flag = QString::fromLatin1(name);
        // A flag that is decided and false goes into neither list.
        if (!probed && plx_const::probed_flags().contains(flag)) parts.unprobed_flags << flag;
        else if (caps.flag(flag)) parts.true_flags << flag;
    }
    std::function<std::optional<bool>()> reader;
    {
        // The reader is copied under the lock but called after its release, so a slow reader
        // doesn't hold up set_cache_fallback_reader, and one that calls it can't deadlock.
        std::lock_guard guard(g_reader_lock);
        reader = g_fell_back;
    }
    // Without SQLCipher the answer is false and the reader isn't asked. Otherwise a reader
    // answering true (fell back) gives "cache encrypted=False", and an empty answer leaves the
    // optional unset.
    if (!caps.HAS_SQLCIPHER) {
        parts.cache_encrypted = false;
    } else if (!reader) {
        parts.cache_encrypted = true;
    } else if (const std::optional<bool> fell_back = reader()) {
        parts.cache_encrypted = !*fell_back;
    }
    return compose_identity(parts);
}

void set_cache_fallback_reader(std::function<std::optional<bool>()> fell_back) {
    std::lock_guard guard(g_reader_lock);
    g_fell_back = std::move(fell_back);
}

}  // namespace plx_log
