#pragma once
// The hand-over of decoded card thumbnails: pool jobs emit `ready` from their
// thread and the window receives it queued on the GUI thread. The window
// owns one ThumbSignals for all file cards and raises its epoch whenever it
// throws its cards away: a job of an older epoch then reports nothing, so no
// stale picture lands on a new card.

#include <QObject>
#include <QVariant>

#include <atomic>
#include <functional>

namespace plx_ui {

class ThumbSignals final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Read by pool jobs, raised on the GUI thread.
    std::atomic<int> epoch{0};

signals:
    // The card (or, for tiles of the scan run window, the file path) and the
    // decode result: an image, nothing, or the marker that the file was in use.
    void ready(QVariant target, QVariant result);
};

// The class-wide hook of file cards: when set, a card that needs its
// thumbnail hands itself to it instead of decoding on the GUI thread. The
// window sets it when it builds its thumbnail pool. GUI thread only.
std::function<void(QObject* card)>& card_enqueue_loader();

}  // namespace plx_ui
