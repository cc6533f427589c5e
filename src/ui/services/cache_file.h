#pragma once
// Writing one file of the thumbnail cache: bytes already encoded go in under
// a temporary name in the cache's folder and are renamed into place, so a
// reader never sees half a file. Not forced to the device: a cache file lost
// to a power cut is made again. Any thread; nothing here throws.

#include <QByteArray>
#include <QString>

namespace plx_ui::detail {

// False (nothing left behind) on any failure, also for empty bytes.
bool write_cached_bytes(const QString& cache_path, const QByteArray& bytes);

}  // namespace plx_ui::detail
