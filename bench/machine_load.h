#pragma once
// The machine's load as the benches print it beside their figures: a figure
// taken under load says so.

#include <QFile>
#include <QString>

namespace plx_bench {

// The whole /proc/loadavg line; "unknown" when it cannot be read.
inline QString load_line() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(f.readLine()).trimmed();
}

// The three load averages; "?" when they cannot be read.
inline QString load_average() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

}  // namespace plx_bench
