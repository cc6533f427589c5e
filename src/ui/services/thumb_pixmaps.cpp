/*
 * Turns decoded or cached thumbnail images into pixmaps. The loaders fetch a QImage, give nullopt
 * when there is none, and pass the rest through pil_to_pixmap, which carries the image's device
 * pixel ratio over. A card from make_card then gets rounded corners, while one read straight from
 * the cache gets thumb_dpr() as its ratio.
 */
#include "ui/services/thumb_pixmaps.h"

#include "engine/analysis/analysis.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/thumb_detail.h"

#include <QPainter>
#include <QPainterPath>

namespace plx_ui {

std::optional<QPixmap> load_card_thumbnail(const QString& path, int width, int height, bool use_cache,
                                           std::optional<double> ratio) {
    thumb_detail::CardRoute route;
    route.type_tiles = false;
    route.plain_status = true;
    route.use_cache = use_cache;
    route.in_use_answer = false;
    const CardThumbResult made = thumb_detail::make_card(path, width, height, ratio, route);
    const QImage* image = thumb_image(made);
    if (!image) return std::nullopt;
    return rounded_pixmap(pil_to_pixmap(*image), THUMB_RADIUS);
}

std::optional<QPixmap> load_thumbnail(const QString& path, int edge, bool use_cache) {
    const auto image = decode_thumbnail_qimage(path, edge, use_cache);
    if (!image) return std::nullopt;
    return pil_to_pixmap(*image);
}

std::optional<QPixmap> _card_cached_pixmap(const QString& path, const plx_hashing::StatFor& status) {
    const QImage image = thumb_detail::cached_card_image(path, status.size, status.mtime);
    if (image.isNull()) return std::nullopt;
    QPixmap pixmap = pil_to_pixmap(image);
    // Replaces the ratio pil_to_pixmap took from the image: 364 pixels at ratio 2 show 182 wide.
    pixmap.setDevicePixelRatio(thumb_dpr());
    return pixmap;
}

std::optional<QPixmap> _pdf_page_pixmap(const QString& path, int edge) {
    // Without a too_large pointer, an oversized page and an unreadable one both end as nullopt.
    const auto image = _pdf_page_image(path, edge);
    if (!image) return std::nullopt;
    return pil_to_pixmap(*image);
}

QPixmap pil_to_pixmap(const QImage& image) {
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    pixmap.setDevicePixelRatio(image.devicePixelRatio());
    return pixmap;
}

}  // namespace plx_ui
