#pragma once
// ProgressBeat: the scan's counted stages send their counts through it, and
// while a count stands because the items at work are slow (a large photo with
// its rotation and crop variants, a pair whose ORB check takes seconds), it
// sends the same count again with a text saying how many items are at work
// and how long the count has stood: the window's displays never stand still
// for long, and they never show more done than is done.
//
//     ProgressBeat beat(clock, send_count, send_beat);
//     beat.report(done, total, text);   // each count (the worker's thread)
//     beat.at_work(3);                  // items in flight now
//     beat.tick();                      // every BEAT_TICK_S (the beat thread)
//     beat.stop_counting();             // the stage's count is over
//
// A beat goes out when the count has stood BEAT_S since it was sent or last
// beaten, items are at work and the count is short of its total; never
// while `paused` says so. Counts and beats go out under one lock, so a beat
// never arrives after a newer count.
//
// Threads: every member from any thread; the senders run under the lock and
// must not call back into the beat.

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace plx_workers {

class ProgressBeat {
public:
    static constexpr double BEAT_S = 0.5;
    static constexpr double BEAT_TICK_S = 0.1;

    using Send = std::function<void(std::int64_t done, std::int64_t total, const QString& text)>;

    ProgressBeat(std::function<double()> clock, Send count, Send beat, std::function<bool()> paused = {});

    // Sends the count now; it stands from now on when it moved.
    void report(std::int64_t done, std::int64_t total, const QString& text);
    // How many items of the stage are in flight (0: none, no beats).
    void at_work(std::int64_t items);
    // No beats until the next count.
    void stop_counting();
    // Sends a beat when one is due; true when it did.
    bool tick();

    // "TEXT · N at work, T s": what a beat says of a count that stood
    // `stood_s` seconds with `items` at work.
    static QString beat_text(const QString& text, std::int64_t items, double stood_s);

private:
    struct Count {
        std::int64_t done = 0, total = 0;
        QString text;
        double moved_at = 0.0;   // when `done` or `total` last changed
    };

    std::mutex lock_;
    std::function<double()> clock_;
    Send send_count_, send_beat_;
    std::function<bool()> paused_;
    std::optional<Count> count_;
    double sent_at_ = 0.0;   // the last count or beat
    std::int64_t at_work_ = 0;
};

}  // namespace plx_workers
