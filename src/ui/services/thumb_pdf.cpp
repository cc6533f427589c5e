/*
 * Renders the first page of a PDF to an image whose longer side is about the asked edge.
 * _pdf_page_image opens the document, has pdf_render_scale turn the page size into a factor, and
 * renders at that factor. The size is checked first, so a page with too many pixels is refused
 * before its bitmap is made.
 */
#include "core/log.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/thumb_detail.h"

#include <QVariant>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace plx_ui {
namespace {

void quiet(const QString& message, const QVariant&) { PLX_DEBUG("[poppler] %1", message); }

}  // namespace

// At 72 dpi one point is one pixel: a 600 × 800 page with edge 400 gives 400 / 800 = 0.5, a 300 ×
// 400 image, if PDF_MAX_SCALE allows 0.5.
std::optional<double> pdf_render_scale(QSizeF points, int edge) {
    const double w = points.width(), h = points.height();
    if (edge < 1 || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return std::nullopt;
    const double scale = std::min(PDF_MAX_SCALE, double(edge) / std::max(w, h));
    // The renderer rounds each side up; the product is compared in floating
    // point, which cannot overflow.
    const double pixels = std::ceil(w * scale) * std::ceil(h * scale);
    if (!(scale > 0) || pixels > double(PDF_MAX_PIXELS)) return std::nullopt;
    return scale;
}

std::optional<QImage> _pdf_page_image(const QString& path, int edge, bool* too_large) {
    if (too_large) *too_large = false;
    if (!thumb_detail::pdf_engine_on() || edge < 1) return std::nullopt;
    static std::once_flag quieted;
    // Poppler keeps one handler for the whole process, so it is set once, before the first load.
    std::call_once(quieted, [] { Poppler::setDebugErrorFunction(quiet, QVariant()); });
    try {
        // The document and its page close when these go, on every path.
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
        if (!doc || doc->isLocked() || doc->numPages() < 1) return std::nullopt;
        std::unique_ptr<Poppler::Page> page = doc->page(0);
        if (!page) return std::nullopt;
        const QSizeF points = page->pageSizeF();
        const std::optional<double> scale = pdf_render_scale(points, edge);
        if (!scale) {
            // An infinite side passes this test and counts as too large; a zero, negative or NaN
            // side leaves the flag false.
            if (too_large && points.width() > 0 && points.height() > 0) *too_large = true;
            return std::nullopt;
        }
        doc->setRenderHint(Poppler::Document::Antialiasing);
        doc->setRenderHint(Poppler::Document::TextAntialiasing);
        QImage image = page->renderToImage(72.0 * *scale, 72.0 * *scale);
        if (image.isNull()) {
            PLX_DEBUG("[pdf] could not render page 1 of %1", path);
            return std::nullopt;
        }
        return image;
    } catch (...) {
        PLX_DEBUG("[pdf] could not render page 1 of %1", path);
        return std::nullopt;
    }
}

}  // namespace plx_ui
