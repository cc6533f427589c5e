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

std::optional<QImage> _pdf_page_image(const QString& path, int edge) {
    if (!thumb_detail::pdf_engine_on() || edge < 1) return std::nullopt;
    static std::once_flag quieted;
    std::call_once(quieted, [] { Poppler::setDebugErrorFunction(quiet, QVariant()); });
    try {
        // The document and its page close when these go, on every path.
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
        if (!doc || doc->isLocked() || doc->numPages() < 1) return std::nullopt;
        std::unique_ptr<Poppler::Page> page = doc->page(0);
        if (!page) return std::nullopt;
        const QSizeF points = page->pageSizeF();
        const double longer = std::max(points.width(), points.height());
        if (!(longer > 0)) return std::nullopt;
        const double scale = std::min(PDF_MAX_SCALE, std::max(0.1, edge / longer));
        doc->setRenderHint(Poppler::Document::Antialiasing);
        doc->setRenderHint(Poppler::Document::TextAntialiasing);
        QImage image = page->renderToImage(72.0 * scale, 72.0 * scale);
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
