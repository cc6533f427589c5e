#pragma once
// Where the deep features get their pixels: the whole picture of a file as
// 8-bit RGB. Every deep routine opens files through open_deep_rgb and nothing
// else, so the opener behind it can be exchanged in one place.

#include <QImage>
#include <QString>

#include <optional>

namespace plx_hashing {

// The picture at `path` decoded at full size, as a QImage of format RGB888
// (alpha dropped, not blended, as the image library's RGB conversion does).
// Opened through open_pil_image; nothing when that gives an error (not a
// regular file, unknown format, over the pixel limit, undecodable).
// Any thread; nothing throws.
std::optional<QImage> open_deep_rgb(const QString& path);

// `image` as RGB888 with its alpha dropped; a null image stays null.
QImage to_rgb888(const QImage& image);

}  // namespace plx_hashing
