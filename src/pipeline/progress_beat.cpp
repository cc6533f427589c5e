/*
 * Passes counts on at once and repeats a standing one as a beat: report() and at_work() store what
 * tick() reads, under one lock, to decide whether a beat is due.
 */
#include "pipeline/progress_beat.h"

#include "i18n/i18n.h"

#include <cmath>

namespace plx_workers {

ProgressBeat::ProgressBeat(std::function<double()> clock, Send count, Send beat, std::function<bool()> paused)
    : clock_(std::move(clock)), send_count_(std::move(count)), send_beat_(std::move(beat)), paused_(std::move(paused)) {}

void ProgressBeat::report(std::int64_t done, std::int64_t total, const QString& text) {
    std::lock_guard hold(lock_);
    const double now = clock_();
    // The same numbers with a new text keep moved_at, so the standing time goes on growing; a
    // changed done or total restarts it.
    if (!count_ || count_->done != done || count_->total != total) {
        count_.emplace();
        count_->moved_at = now;
    }
    count_->done = done;
    count_->total = total;
    count_->text = text;
    sent_at_ = now;
    send_count_(done, total, text);
}

void ProgressBeat::at_work(std::int64_t items) {
    std::lock_guard hold(lock_);
    at_work_ = std::max<std::int64_t>(0, items);
}

void ProgressBeat::stop_counting() {
    std::lock_guard hold(lock_);
    count_.reset();
    at_work_ = 0;
}

bool ProgressBeat::tick() {
    std::lock_guard hold(lock_);
    if (!count_ || at_work_ <= 0 || count_->done >= count_->total) return false;
    // A pause leaves sent_at_ alone, so the first tick after it may beat at once.
    if (paused_ && paused_()) return false;
    const double now = clock_();
    if (now - sent_at_ < BEAT_S) return false;
    sent_at_ = now;
    send_beat_(count_->done, count_->total, beat_text(count_->text, at_work_, now - count_->moved_at));
    return true;
}

// Rounds down: 1.74 s doubles to 3.48, floors to 3 and shows as 1.5; a negative time counts as 0.
QString ProgressBeat::beat_text(const QString& text, std::int64_t items, double stood_s) {
    // In half seconds: a beat every half second says something new.
    const double shown = std::floor(std::max(0.0, stood_s) * 2.0) / 2.0;
    return plx_i18n::tr_n("w_at_work", items,
                          {{"text", text}, {"n", plx_i18n::group_num(items)}, {"t", plx_i18n::group_num(shown, 1)}});
}

}  // namespace plx_workers
