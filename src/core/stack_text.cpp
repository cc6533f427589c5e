/*
 * Turns code addresses into log lines by asking the dynamic loader which symbol or library holds
 * each one, then demangling the symbol.
 */
#include "core/stack_text.h"

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>

namespace plx_log {

QString demangle(const char* name) {
    if (!name) return QStringLiteral("?");
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString text = QString::fromUtf8(status == 0 && out ? out : name);
    // The demangler allocates with malloc, so the buffer must be freed here; free() accepts the
    // null of a failure.
    std::free(out);
    return text;
}

QStringList describe_frames(std::span<void* const> frames) {
    QStringList lines;
    lines.reserve(qsizetype(frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Dl_info info{};
        QString where;
        if (::dladdr(frames[i], &info) && info.dli_sname)
            where = demangle(info.dli_sname);
        else if (info.dli_fname)
            where = QString::fromLocal8Bit(info.dli_fname);
        // The two-string arg() fills both places at once, so a % sequence in a symbol name is not
        // taken for a place marker.
        lines << QStringLiteral("  #%1 %2 %3")
                     .arg(i)
                     .arg(QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16),
                          where.isEmpty() ? QStringLiteral("??") : where);
    }
    return lines;
}

}  // namespace plx_log
