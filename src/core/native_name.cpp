#include "core/native_name.h"

#include <QFile>

#include <algorithm>

namespace plx_const {

bool native_name_round_trips(QByteArrayView native) {
    // Every file-system encoding Qt uses on Linux keeps ASCII as it is, and
    // most names a walk meets are ASCII: skip the two conversions for them.
    if (std::all_of(native.begin(), native.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    const QByteArray bytes = native.toByteArray();
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

}  // namespace plx_const
