#pragma once
// The GUI-thread half of the thumbnails: screen pixmaps from the images of
// thumb_cache.h. Each call here decodes on the calling thread when the cache
// misses, so the window asks the decoder pool (decode_card_qimage,
// decode_thumbnail_qimage) and converts the answer here.

#include "ui/services/rounded_pixmap.h"

#include <QPixmap>
#include <QString>

#include <optional>

namespace plx_hashing {
struct StatFor;
}

namespace plx_ui {

// The card thumbnail as a pixmap with rounded corners (THUMB_RADIUS); no type
// tile, and every failure, a locked file included, gives nothing. The cache
// is keyed by the plain file status, so an archive member is never cached.
std::optional<QPixmap> load_card_thumbnail(const QString& path, int width = 182, int height = 138,
                                           bool use_cache = true, std::optional<double> ratio = std::nullopt);

// The bounded thumbnail (decode_thumbnail_qimage) as a pixmap.
std::optional<QPixmap> load_thumbnail(const QString& path, int edge = 168, bool use_cache = true);

// The cached card thumbnail of the current card size at the stored ratio.
std::optional<QPixmap> _card_cached_pixmap(const QString& path, const plx_hashing::StatFor& status);

// The first page of a PDF as a pixmap (see _pdf_page_image).
std::optional<QPixmap> _pdf_page_pixmap(const QString& path, int edge);

// A screen pixmap holding a copy of the image's pixels.
QPixmap pil_to_pixmap(const QImage& image);

}  // namespace plx_ui
