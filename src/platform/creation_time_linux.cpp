/*
 * Asks statx for the birth time and returns it as seconds with a fraction.
 */
#include "platform/creation_time.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace plx_platform {

std::optional<double> creation_time(const QString& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_STATX_SYNC_AS_STAT, STATX_BTIME, &st) != 0)
        return std::nullopt;
    // statx can succeed without a birth time; the returned mask tells.
    if (!(st.stx_mask & STATX_BTIME)) return 0.0;
    return double(st.stx_btime.tv_sec) + double(st.stx_btime.tv_nsec) / 1e9;
}

}  // namespace plx_platform
