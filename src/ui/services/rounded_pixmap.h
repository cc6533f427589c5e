#pragma once
// Rounded corners for a screen pixmap: the thumbnails' and the kit's tiles'.
// Lives apart from the thumbnail library so that widgets can use it without
// linking the decoders. GUI thread.

#include <QPixmap>

namespace plx_ui {

// The pixmap clipped to a rounded rectangle of its logical size; the pixmap
// itself for a radius of 0 or less.
QPixmap rounded_pixmap(const QPixmap& pixmap, double radius);

}  // namespace plx_ui
