#pragma once
// SVG and SVGZ files rendered to a 256 × 256 RGB picture by Qt's SVG
// renderer, after the markup is capped, decompressed within the cap and made
// safe (svg_markup.h).
//
// Rendering needs a Qt GUI application (fonts, painting). The window's own
// serves in the window's process; a process without any application object
// (a pool worker, the command line analysing files itself) gets an offscreen
// one at its first SVG, made on its main thread and kept for the process's
// life. A process that made a plain QCoreApplication cannot have a GUI one:
// its SVG files fail with a clear error instead of crashing in Qt's font code.

#include "engine/decode/opened_image.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <variant>

namespace plx_hashing {

// Side of the square every SVG is rendered on.
inline constexpr int SVG_CANVAS = 256;

// _QT_SVG_APP: whether this process can render SVG now, making the offscreen
// GUI application when none exists and this is the main thread
// (QT_QPA_PLATFORM set to "offscreen" only when unset; its one argument the
// process's first, or "plx"). A process that renders SVG off its main thread
// calls this on the main thread first.
enum class SvgApplication { Ready, NotGui, NotMainThread };
SvgApplication ensure_svg_application();

// gzip data decompressed; more than SVG_MAX_BYTES: "SVGZ decompresses too
// large", found before the output is kept; a damaged or cut-off stream: a
// DecodeError.
std::variant<QByteArray, ImageError> svgz_decompress(QByteArrayView gz);

// The file at `path` (a regular file; read up to SVG_MAX_BYTES + 1 bytes)
// rendered on opaque white, scaled to fill the square whatever its aspect
// ratio; RGB888.
std::variant<QImage, ImageError> _svg_to_pil(const QString& path);

}  // namespace plx_hashing
