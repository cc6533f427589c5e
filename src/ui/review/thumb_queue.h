#pragma once
// ThumbQueue: which file cards get their thumbnail decoded, and when. A lazy
// pass on a debounced timer asks for the cards in or near the viewport, at
// most 60 per pass; each request becomes a pool job under the current epoch;
// results come back queued on the GUI thread and are handed to the card by
// its id. A cancel raises the epoch so that no job of an old list paints,
// drops the jobs not started and re-arms the cards that were waiting.
//
// GUI thread only, except the jobs, which read only their own copy of the
// path and size and the signal object's epoch.

#include "ui/results/thumb_job.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

class QThreadPool;

namespace plx_ui {

class RenderController;
class RenderWindow;

// Cards within this many pixels of the viewport are asked for.
inline constexpr int LAZY_MARGIN_PX = 600;
inline constexpr int LAZY_MAX_PER_PASS = 60;
// The lazy pass after a cancel that had jobs in flight.
inline constexpr int CANCEL_THUMBS_MS = 60;
inline constexpr int QUIESCE_TIMEOUT_MS = 2000;

// One request: the card's id, its file, the tile size and pixel ratio.
struct ThumbRequest {
    quint64 card_id = 0;
    QString path;
    CardSize size;
    double ratio = 1.0;
};

// What the queue works with; every pointer must outlive it.
struct ThumbHosts {
    RenderController* render = nullptr;
    RenderWindow* window = nullptr;
    // The window's pool and signal object; either may be null (nothing runs).
    std::function<QThreadPool*()> pool;
    std::function<ThumbSignals*()> thumb_signals;
    // Decodes a card thumbnail inside the job; empty: decode_card_qimage.
    CardDecoder decoder;
    // Hands a result to the card of that id; false when the card is gone.
    std::function<bool(quint64 card_id, const CardThumbResult& result)> deliver;
    // Clears the loaded flag of the card of that id, when it still exists.
    std::function<void(quint64 card_id)> rearm;
    // Forgets the ids of destroyed cards whose jobs will never report.
    std::function<void()> forget_dead;
    // Waits for the pool's running jobs up to `ms`; true when none is left.
    // Empty: QThreadPool::waitForDone.
    std::function<bool(QThreadPool* pool, int ms)> wait;
};

class ThumbQueue : public QObject {
    Q_OBJECT
public:
    explicit ThumbQueue(ThumbHosts hosts, QObject* parent = nullptr);

    // Asks for up to LAZY_MAX_PER_PASS not-yet-loaded file cards near the
    // viewport; answers how many were asked for.
    int _lazy_load_visible();
    void _enqueue_thumb(const ThumbRequest& request);
    void _on_thumb_ready(quint64 card_id, const CardThumbResult& result);
    void _cancel_pending_thumbs();
    // Drops the jobs not started yet (a clear on its own).
    void _clear_thumb_pool();
    bool _quiesce_thumbnails(int timeout_ms = QUIESCE_TIMEOUT_MS);
    // (decoding, queued) for the resource monitor.
    std::pair<int, int> thumb_queue_state() const;

    int sent() const { return _thumb_sent; }
    int done() const { return _thumb_done; }
    const QSet<quint64>& inflight() const { return _thumb_inflight; }

private:
    QThreadPool* pool() const { return h_.pool ? h_.pool() : nullptr; }
    ThumbSignals* thumb_signals() const { return h_.thumb_signals ? h_.thumb_signals() : nullptr; }

    ThumbHosts h_;
    int _thumb_sent = 0;
    int _thumb_done = 0;
    QSet<quint64> _thumb_inflight;
};

}  // namespace plx_ui
