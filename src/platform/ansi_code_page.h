#pragma once
// Text in the system's ANSI code page, as older Windows file formats store
// it (shell links, for one). Windows decodes with the code page the user has
// set; elsewhere there is no such setting, and Windows-1252, the code page of
// Western European Windows installations, stands in for it.

#include <QByteArrayView>
#include <QString>

namespace plx_platform {

// Bytes the code page does not define come back as U+FFFD.
QString decode_ansi(QByteArrayView bytes);

}  // namespace plx_platform
