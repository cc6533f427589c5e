// The window's result filters, card virtualisation and thumbnail queue: the
// three controllers of the results review made over the window's widgets,
// and the ResultsHost, timer and pool entry points that reach them.

#include "ui/shell/main_window.h"

#include "ui/cards/thumbnail_card.h"
#include "ui/review/filters.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/review/thumb_queue.h"
#include "ui/review/view.h"
#include "ui/review/virtualize.h"
#include "ui/shell/filter_bridge.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/view_bridge.h"

#include <QThreadPool>

namespace plx_ui {

void MainWindow::_make_filters() {
    filter_bridge_ = std::make_unique<FilterBridge>(*this);
    FilterHosts fh;
    fh.model = &results;
    fh.render = render_;
    fh.view = view_;
    fh.selection = selection_;
    fh.window = review_bridge_.get();
    fh.view_host = view_bridge_.get();
    fh.host = filter_bridge_.get();
    filters_ = new FilterController(std::move(fh), this);

    VirtHosts vh;
    vh.model = &results;
    vh.render = render_;
    vh.window = review_bridge_.get();
    vh.controls = review_bridge_.get();
    vh.protection = this;
    vh.arrival = arrival_;
    vh.notes = notes_store_.get();
    vh.status = [this](const QString& text) { _set_status_text(text); };
    // A bulk render deletes the cards a pass destroys as it goes.
    vh.drain_dying = [this]() -> std::vector<QPointer<QWidget>>* {
        return render_ && render_->_drain_dying ? &*render_->_drain_dying : nullptr;
    };
    virt_ = new Virtualizer(std::move(vh), this);

    ThumbHosts th;
    th.render = render_;
    th.window = review_bridge_.get();
    th.pool = [this] { return central._thumb_pool; };
    th.thumb_signals = [this] { return central._thumb_signals; };
    th.deliver = [](quint64 id, const CardThumbResult& result) { return deliver_card_thumb(id, result); };
    th.rearm = [](quint64 id) {
        if (ThumbnailCard* card = card_by_id(id)) card->_loaded = false;
    };
    th.forget_dead = [] { forget_dead_cards(); };
    thumbs_ = new ThumbQueue(std::move(th), this);

    render_->filters = filters_;
    render_->virt = virt_;
}

// ---- ResultsHost ---------------------------------------------------------------------

bool MainWindow::_apply_content_filter() {
    filters_->_apply_content_filter();
    return true;
}

bool MainWindow::_on_show_filter(int index) {
    filters_->_on_show_filter(index);
    return true;
}

SetPredicate MainWindow::_filter_predicate() { return filters_->_filter_predicate(); }

SetPredicate MainWindow::_filter_probe() { return filters_->_filter_probe(); }

std::vector<std::pair<QString, QString>> MainWindow::_active_filters() {
    std::vector<std::pair<QString, QString>> out;
    for (const ActiveFilterEntry& f : filters_->_active_filters()) out.emplace_back(f.key, f.label);
    return out;
}

QString MainWindow::_view_unit_key(const QString& key) { return filters_->_view_unit_key(key); }

bool MainWindow::_toggle_ai_only() {
    filters_->_toggle_ai_only();
    return true;
}

// ---- Timers and the thumbnail pool -----------------------------------------------------

void MainWindow::_lazy_load_visible() { thumbs_->_lazy_load_visible(); }

void MainWindow::_virtualize_pass() { virt_->_virtualize_pass(); }

void MainWindow::_enqueue_thumb(QObject* card) {
    auto* file_card = qobject_cast<ThumbnailCard*>(card);
    if (!file_card || !file_card->info) return;
    // The thumbnail pool's signal object is the window's; the queue starts
    // jobs on it with the card's id, so a card gone meanwhile gets nothing.
    ThumbRequest request{file_card->card_id(), file_card->info->path, cur_thumb(), file_card->devicePixelRatioF()};
    thumbs_->_enqueue_thumb(request);
}

void MainWindow::_on_thumb_ready(quint64 card_id, const CardThumbResult& result) {
    thumbs_->_on_thumb_ready(card_id, result);
}

std::pair<int, int> MainWindow::thumb_queue_state() { return thumbs_->thumb_queue_state(); }

bool MainWindow::_quiesce_thumbnails() { return thumbs_->_quiesce_thumbnails(); }

}  // namespace plx_ui
