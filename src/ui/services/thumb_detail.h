#pragma once
// Inside the thumbnail files only: resampling (OpenCV stays in its .cpp) and
// the shared decode steps.

#include "ui/services/thumb_cache.h"

#include <QImage>
#include <QString>

#include <optional>

namespace plx_ui::thumb_detail {

// Both take RGBA8888 or RGB888 pixels (an opaque picture is resampled in
// three channels: a quarter less work) and give RGBA8888.
// Cover-scales an image to (pw, ph): factor = max(pw / w, ph / h),
// Lanczos to the rounded size, then the centred pw × ph box. Null on failure.
QImage cover_crop(const QImage& rgba, int pw, int ph);
// Shrinks an image to fit edge × edge (bicubic), never enlarging.
QImage fit_within(const QImage& rgba, int edge);
// Shrinks to fit edge × edge with Qt's smooth filter (small thumbnails made
// from a cached card).
QImage fit_smooth(const QImage& image, int edge);

// The PDF engine is used now (capability, or the tests' choice).
bool pdf_engine_on();

// True when opening the file (or a member's archive) fails with an error the
// file rules call a lock.
bool source_is_locked(const QString& path);

// How a card thumbnail is made: decode_card_qimage takes the defaults; the
// GUI loader asks no type tile, the plain file status and no in-use answer.
struct CardRoute {
    bool type_tiles = true;
    bool plain_status = false;   // the system's status: an archive member gets no cache file
    bool use_cache = true;
    bool in_use_answer = true;
};
CardThumbResult make_card(const QString& path, int width, int height, std::optional<double> ratio, CardRoute route);

// The cached card thumbnail of the current card size at the stored ratio.
QImage cached_card_image(const QString& path, std::int64_t size, double mtime);

}  // namespace plx_ui::thumb_detail
