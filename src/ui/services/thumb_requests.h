#pragma once
// Thumbnails decoded on a pool and handed to the GUI thread: the road that
// keeps decoding off the event loop. The answer arrives through the
// receiver's event queue; when the receiver is gone by then it is dropped.
// Callers that may ask again before an answer comes (scrolling, a new size)
// carry their own epoch in the callback and drop stale answers.

#include "ui/services/thumb_cache.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;
class QThreadPool;

namespace plx_ui {

// decode_card_qimage on `pool`; `done` runs on the receiver's thread.
void request_card_thumbnail(QThreadPool& pool, QObject* receiver, const QString& path, int width, int height,
                            std::optional<double> ratio, std::function<void(CardThumbResult)> done);

// decode_thumbnail_qimage on `pool`; `done` runs on the receiver's thread.
void request_thumbnail(QThreadPool& pool, QObject* receiver, const QString& path, int edge, bool use_cache,
                       std::function<void(std::optional<QImage>)> done);

}  // namespace plx_ui
