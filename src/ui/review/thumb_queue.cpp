/*
 * Starts thumbnail decodes for cards near the viewport and keeps count of them. A scroll pass asks
 * nearby cards to load; each request becomes a thread pool task, and its result is counted and
 * handed on through the deliver hook. The sent and done counts and the set of card ids in flight
 * tie these steps together. Cancelling resets all three and rearms the cards still waiting, so a
 * later pass can ask for them again.
 */
#include "ui/review/thumb_queue.h"

#include "core/log.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"

#include <QThreadPool>

#include <algorithm>

namespace plx_ui {

ThumbQueue::ThumbQueue(ThumbHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

int ThumbQueue::_lazy_load_visible() {
    GlideScrollArea* area = h_.window ? h_.window->scroll_area() : nullptr;
    QWidget* viewport = area ? area->viewport() : nullptr;
    QWidget* host = area ? area->widget() : nullptr;
    if (!viewport || !host || !h_.render) return 0;
    const int vh = viewport->height();
    int asked = 0;
    bool seen_near = false;
    for (SetCardView* set_card : h_.render->live_cards()) {
        for (FileCardView* card : set_card->file_card_views()) {
            if (!card || card->is_loaded()) continue;
            QWidget* w = card->widget();
            if (!w || !host->isAncestorOf(w) || !w->isVisibleTo(host)) continue;
            const int y = w->mapTo(viewport, QPoint(0, 0)).y();
            // y is the card's top relative to the viewport's top. A card 200 px high in an 800 px
            // viewport is near from -200 minus the margin to 800 plus the margin.
            const bool near = y >= -w->height() - LAZY_MARGIN_PX && y <= vh + LAZY_MARGIN_PX;
            if (near) {
                seen_near = true;
                card->load_now();
                if (++asked >= LAZY_MAX_PER_PASS) return asked;
            } else if (seen_near && y > vh + LAZY_MARGIN_PX) {
                // Display order: everything after this card lies further down.
                return asked;
            }
        }
    }
    return asked;
}

void ThumbQueue::_enqueue_thumb(const ThumbRequest& request) {
    try {
        QThreadPool* p = pool();
        ThumbSignals* sig = thumb_signals();
        if (!p || !sig) return;
        p->start(new ThumbTask(request.card_id, request.path, request.size, request.ratio, sig, h_.decoder));
        // Counted only once start() has returned, so a throw leaves the count and the in-flight
        // set untouched.
        ++_thumb_sent;
        _thumb_inflight.insert(request.card_id);
    } catch (...) {
        // A card whose job could not start stays blank; the next pass may ask again.
    }
}

void ThumbQueue::_on_thumb_ready(quint64 card_id, const CardThumbResult& result) {
    ++_thumb_done;
    _thumb_inflight.remove(card_id);
    if (h_.deliver) h_.deliver(card_id, result);
}

// Drops only tasks that have not started; decodes already running go on.
void ThumbQueue::_clear_thumb_pool() {
    if (QThreadPool* p = pool()) p->clear();
}

void ThumbQueue::_cancel_pending_thumbs() {
    try {
        if (ThumbSignals* sig = thumb_signals()) sig->epoch.fetch_add(1, std::memory_order_acq_rel);
        _clear_thumb_pool();
        _thumb_sent = 0;
        _thumb_done = 0;
        QSet<quint64> waiting;
        // Swapped out first, so the loop walks a set of its own even if rearming a card enqueues
        // it again.
        waiting.swap(_thumb_inflight);
        if (h_.rearm)
            for (quint64 id : waiting) h_.rearm(id);
        if (h_.forget_dead) h_.forget_dead();
        if (!waiting.isEmpty() && h_.window) h_.window->_restart_lazy_timer(CANCEL_THUMBS_MS);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not cancel pending thumbnail decodes");
    }
}

// Cancels first, so the wait covers only decodes already running. No pool counts as idle, an
// exception as not idle.
bool ThumbQueue::_quiesce_thumbnails(int timeout_ms) {
    try {
        _cancel_pending_thumbs();
        QThreadPool* p = pool();
        if (!p) return true;
        const bool idle = h_.wait ? h_.wait(p, timeout_ms) : p->waitForDone(timeout_ms);
        if (!idle)
            PLX_INFO("thumbnail decodes still running after %1 ms — a removal may be refused on one file", timeout_ms);
        return idle;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not quiesce the thumbnail pool");
        return false;
    }
}

// Returns (decoding, queued). With 10 sent, 4 done and 3 active threads, 6 are outstanding, giving
// (3, 3). The clamp to zero covers a result counted after a cancel reset both counters.
std::pair<int, int> ThumbQueue::thumb_queue_state() const {
    const int outstanding = std::max(0, _thumb_sent - _thumb_done);
    const QThreadPool* p = pool();
    const int decoding = p ? std::min(outstanding, p->activeThreadCount()) : 0;
    return {decoding, outstanding - decoding};
}

}  // namespace plx_ui
