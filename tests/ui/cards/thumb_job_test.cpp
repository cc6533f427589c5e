// The card side of the thumbnail job and the job itself on a real pool.

#include "cards_support.h"
#include "ui/log_capture.h"
#include "ui/results/thumb_job.h"
#include "ui/services/rounded_pixmap.h"

#include <QLabel>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

using namespace plx_ui;
using plx_test::CardsTest;
using plx_test::photo;

namespace {

// Results from other threads arrive as queued events, so this thread has to process events while
// it waits. The wait is bounded: after 4000 rounds, each with at least 1 ms of sleep, the
// condition is tried a last time and its answer returned.
bool spin_until(const std::function<bool()>& done) {
    for (int i = 0; i < 4000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

QImage picture(int w, int h, double ratio = 1.0) {
    QImage image(int(w * ratio), int(h * ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    image.setDevicePixelRatio(ratio);
    return image;
}

// One gate a decoder waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Both flags are guarded by m. Since they stay set, the order of calls does not matter: a
    // release() before wait() is not lost, and the decoder then passes straight through.
    bool open = false, reached = false;
    // Called on the decoder's thread. It announces its arrival before it sleeps; the one condition
    // variable serves both directions, so each waiter checks its own flag.
    void wait() {
        std::unique_lock l(m);
        reached = true;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
    }
    // Called by the test to be sure that the decoder has started and is inside its job.
    void wait_reached() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return reached; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

TEST_F(CardsTest, CardsThatShowNoThumbnailNeverAsk) {
    int asked = 0;
    // The hook stands in for the thumbnail queue and just counts, so no decoding takes place.
    ThumbnailCard::enqueue_loader = [&](ThumbnailCard*) { ++asked; };
    ThumbnailCard row(photo("/p/a.jpg"), {}, {.list_mode = true});
    ThumbnailCard song(photo("/m/a.flac"), {});
    ThumbnailCard paper(photo("/d/a.pdf"), {});
    for (ThumbnailCard* card : {&row, &song, &paper}) {
        card->load_now();
        // A card with no thumbnail to wait for counts as loaded at once; otherwise it would be
        // tried again at each load_now().
        EXPECT_TRUE(card->_loaded);
    }
    EXPECT_EQ(asked, 0);
    // An audio file shows its extension in capitals in place of a picture.
    EXPECT_EQ(song.img->text(), QStringLiteral("FLAC"));

    ThumbnailCard tile(photo("/p/b.jpg"), {});
    tile.load_now();
    // The first call set _loaded, so this one returns without asking.
    tile.load_now();   // asked once per arming
    EXPECT_EQ(asked, 1);
}

TEST_F(CardsTest, InUseAnswersRearmTheCardThreeTimes) {
    int asked = 0;
    ThumbnailCard::enqueue_loader = [&](ThumbnailCard*) { ++asked; };
    ThumbnailCard card(photo("/p/locked.jpg"), {});
    // Answers 1 to 3 clear _loaded, and the next load_now() asks again. The fourth leaves it set,
    // which ends the retries: one first request and three more make four.
    for (int i = 1; i <= 4; ++i) {
        card.load_now();
        card.set_thumb_image(THUMB_IN_USE);
        EXPECT_EQ(card.img->text(), QStringLiteral("in use \u2014 retrying"));
        EXPECT_EQ(card._loaded, i == 4) << i;
    }
    EXPECT_EQ(asked, 4);
    card.load_now();
    EXPECT_EQ(asked, 4);   // the fourth answer left it loaded
}

TEST_F(CardsTest, AResultIsShownRoundedOrAsNoPreview) {
    ThumbnailCard card(photo("/p/a.jpg"), {});
    // At ratio 2.0 the picture has 364 by 276 pixels. The card has to keep both the ratio and the
    // logical size, or it would appear at twice its size.
    card.set_thumb_image(picture(182, 138, 2.0));
    const QPixmap shown = card.img->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.devicePixelRatio(), 2.0);
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(182, 138));
    EXPECT_EQ(qAlpha(shown.toImage().pixel(0, 0)), 0);   // the corner is cut away
    card.set_thumb_image(std::monostate{});
    EXPECT_EQ(card.img->text(), QStringLiteral("no preview"));
    // A null image is treated like the empty result above, not shown as an empty picture.
    card.set_thumb_image(QImage());
    EXPECT_EQ(card.img->text(), QStringLiteral("no preview"));
}

TEST_F(CardsTest, AShownResultIsThePictureThroughTheRoundedCorners) {
    // Every pixel its own colour, in the formats the decoders and the cache
    // give, at ratios 1 and 2: the card shows what rounding the square
    // picture's screen copy shows, up to the anti-aliased corner edges.
    for (const QImage::Format format : {QImage::Format_RGBA8888, QImage::Format_ARGB32, QImage::Format_RGB32}) {
        for (const double ratio : {1.0, 2.0}) {
            QImage src(int(182 * ratio), int(138 * ratio), format);
            // Red follows x, green follows y and blue their product, so a shifted, mirrored or
            // scaled picture or swapped channels would show up as differences.
            for (int y = 0; y < src.height(); ++y)
                for (int x = 0; x < src.width(); ++x) src.setPixelColor(x, y, QColor(x % 256, y % 256, (x * y) % 256));
            src.setDevicePixelRatio(ratio);
            ThumbnailCard card(photo("/p/a.jpg"), {});
            card.set_thumb_image(src);
            const QPixmap shown = card.img->pixmap();
            EXPECT_EQ(shown.devicePixelRatio(), ratio);
            // Both sides are brought to the same format without premultiplied alpha, so the
            // channels can be compared one by one.
            const QImage got = shown.toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage want =
                rounded_pixmap(QPixmap::fromImage(src), THUMB_RADIUS).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(got.size(), want.size());
            int worst = 0, differ = 0;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x) {
                    const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                    // The difference of a pixel is that of its worst channel, alpha included.
                    const int d = std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                            std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                    worst = std::max(worst, d);
                    // Differences up to 2 are taken as rounding from the format conversions and
                    // are not counted.
                    differ += d > 2;
                }
            EXPECT_LE(worst, 48) << format << " at " << ratio;
            // The limit grows with the radius and the ratio, as the length of a corner's edge
            // does, and not with the area. A difference spread over the picture itself would go
            // beyond it.
            EXPECT_LT(differ, int(8 * THUMB_RADIUS * ratio)) << format << " at " << ratio;   // corners only
            EXPECT_EQ(qAlpha(got.pixel(0, 0)), 0);
        }
    }
}

TEST_F(CardsTest, WithoutTheHookACardDecodesHereAndShowsNoPreviewOnFailure) {
    ThumbnailCard card(photo("/nowhere/missing.jpg"), {});
    // No hook is set in this test, so the card decodes inside this call and the text can be
    // checked right after it.
    card.load_now();
    EXPECT_TRUE(card._loaded);
    EXPECT_EQ(card.img->text(), QStringLiteral("no preview"));
}

TEST_F(CardsTest, StaleJobsNeitherDecodeNorReport) {
    ThumbSignals hub;
    std::atomic<int> decodes{0};
    int reports = 0;
    // Connected without a receiver, so the lambda runs directly in the emitting thread. The tasks
    // are run on this thread, which is why a plain int is enough here.
    QObject::connect(&hub, &ThumbSignals::ready, [&](quint64, const CardThumbResult&) { ++reports; });

    // The epoch moved before the job started.
    ThumbTask before(1, QStringLiteral("/p/a.jpg"), {182, 138}, 1.0, &hub, [&](auto&&...) -> CardThumbResult {
        ++decodes;
        return picture(182, 138);
    });
    // The task notes the epoch when it is made. Moving it on afterwards makes the task stale
    // before run() starts, so it has to return without decoding.
    hub.epoch.fetch_add(1);
    // The task is a local variable and run by hand, so it must not be marked for deletion by a
    // pool.
    before.setAutoDelete(false);
    before.run();
    EXPECT_EQ(decodes.load(), 0);

    // The epoch moves during the decode.
    ThumbTask during(2, QStringLiteral("/p/b.jpg"), {182, 138}, 1.0, &hub, [&](auto&&...) -> CardThumbResult {
        ++decodes;
        // Moves the epoch between the check at the start and the one before the report: the decode
        // counts once, but its result has to be dropped.
        hub.epoch.fetch_add(1);
        return picture(182, 138);
    });
    during.setAutoDelete(false);
    during.run();
    EXPECT_EQ(decodes.load(), 1);
    // Gives a queued report the chance to arrive, so that zero really means that none was sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);

    // A current job reports; a decoder that throws reports nothing found.
    std::vector<bool> had_image;
    // Notes for each report whether it carried an image. The next two tasks are made after both
    // epoch changes and are therefore current.
    QObject::connect(&hub, &ThumbSignals::ready,
                     [&](quint64, const CardThumbResult& r) { had_image.push_back(thumb_image(r) != nullptr); });
    ThumbTask fine(3, QStringLiteral("/p/c.jpg"), {182, 138}, 1.0, &hub, [](auto&&...) -> CardThumbResult {
        return picture(182, 138);
    });
    ThumbTask broken(4, QStringLiteral("/p/d.jpg"), {182, 138}, 1.0, &hub, [](auto&&...) -> CardThumbResult {
        // The exception has to be caught inside run(). The report still goes out, without an
        // image, so the card can stop waiting.
        throw std::runtime_error("bad file");
    });
    fine.setAutoDelete(false);
    broken.setAutoDelete(false);
    fine.run();
    broken.run();
    EXPECT_EQ(had_image, (std::vector<bool>{true, false}));
}

TEST_F(CardsTest, TheJobKeepsWhatItWasMadeWith) {
    ThumbSignals hub;
    QString seen_path;
    int seen_w = 0, seen_h = 0;
    double seen_ratio = 0.0;
    // Size and ratio are handed over here, and the decoder has to receive exactly these when it
    // runs later.
    ThumbTask task(7, QStringLiteral("/p/a.jpg"), {240, 182}, 2.0, &hub,
                   [&](const QString& p, int w, int h, std::optional<double> r) -> CardThumbResult {
                       seen_path = p;
                       seen_w = w;
                       seen_h = h;
                       // A missing ratio turns into 0.0, which the check for 2.0 would catch.
                       seen_ratio = r.value_or(0.0);
                       return std::monostate{};
                   });
    set_cur_thumb({146, 110});   // the view changed after the job was made
    task.setAutoDelete(false);
    task.run();
    EXPECT_EQ(seen_path, QStringLiteral("/p/a.jpg"));
    EXPECT_EQ((std::pair{seen_w, seen_h}), (std::pair{240, 182}));
    EXPECT_EQ(seen_ratio, 2.0);
}

TEST_F(CardsTest, PoolResultsReachTheirCardAndACardGoneMeanwhileGetsNothing) {
    QThreadPool pool;
    // Two threads are needed: one is held at the gate while the other decodes the kept card.
    pool.setMaxThreadCount(2);
    ThumbSignals hub;
    // The signal is sent from a pool thread. The queued connection, with the hub as receiver,
    // moves the delivery to this thread, where widgets may be touched.
    QObject::connect(&hub, &ThumbSignals::ready, &hub,
                     [](quint64 id, const CardThumbResult& r) { deliver_card_thumb(id, r); }, Qt::QueuedConnection);
    Gate gate;
    ThumbnailCard::enqueue_loader = [&](ThumbnailCard* card) {
        // Worked out here, while the card is alive, and captured by value. The decoder must not
        // use the card pointer, since the card may be gone by the time it runs.
        const bool hold = card->info->path.endsWith(QStringLiteral("held.jpg"));
        // The pool owns the task and deletes it after the run. The task carries the card's id, so
        // the result can be matched without a pointer to the card.
        pool.start(new ThumbTask(card->card_id(), card->info->path, cur_thumb(), 1.0, &hub,
                                 [&gate, hold](auto&&...) -> CardThumbResult {
                                     if (hold) gate.wait();
                                     return picture(182, 138);
                                 }));
    };
    forget_dead_cards();   // what earlier tests left
    plx_test::LogCapture log;
    auto kept = std::make_unique<ThumbnailCard>(photo("/p/kept.jpg"), ThumbnailCard::Callbacks{});
    auto doomed = std::make_unique<ThumbnailCard>(photo("/p/held.jpg"), ThumbnailCard::Callbacks{});
    kept->load_now();
    doomed->load_now();
    // The kept card gets its picture while the other job still waits at the gate.
    ASSERT_TRUE(spin_until([&] { return !kept->img->pixmap().isNull(); }));

    // Without this the card could be destroyed before its job had started, and the case of a card
    // lost during the decode would go untested.
    gate.wait_reached();
    doomed.reset();   // destroyed while its job decodes
    gate.release();
    ASSERT_TRUE(pool.waitForDone(10'000));
    // waitForDone() covers the worker alone; its result is still queued for this thread. The debug
    // line shows that it arrived and was discarded.
    ASSERT_TRUE(spin_until([&] {
        return log->at(plx_log::Level::Debug).contains(QStringLiteral("thumbnail discarded, its card is gone: /p/held.jpg"));
    }));
    EXPECT_TRUE(log->at(plx_log::Level::Error).isEmpty());
    EXPECT_EQ(card_by_id(kept->card_id()), kept.get());
    // Nothing of the dead card is left behind.
    const int before = card_registry_size();
    // The late result already cleared the dead card's entry, so there is nothing left to forget
    // and the size stays the same.
    EXPECT_EQ(forget_dead_cards(), 0);
    EXPECT_EQ(card_registry_size(), before);
}

TEST_F(CardsTest, DeadCardsWhoseJobsWentStaleAreForgotten) {
    ThumbnailCard::enqueue_loader = [](ThumbnailCard*) {};   // a job that never reports
    // Clears what earlier tests left, so that the exact counts below belong to this test.
    forget_dead_cards();
    const int before = card_registry_size();
    {
        ThumbnailCard card(photo("/p/a.jpg"), {});
        card.load_now();
    }
    // A card that asked leaves an entry behind when it dies, because a result may still come for
    // it. Here none does, so the entry stays until it is cleared.
    EXPECT_EQ(card_registry_size(), before + 1);
    // Returns how many entries were dropped: the one of the dead card.
    EXPECT_EQ(forget_dead_cards(), 1);
    EXPECT_EQ(card_registry_size(), before);
    {
        ThumbnailCard card(photo("/p/b.jpg"), {});   // never asked: nothing stays
    }
    EXPECT_EQ(card_registry_size(), before);
}

TEST_F(CardsTest, LiveTileJobsReportPathAndImageWithoutAnEpoch) {
    ThumbSignals hub;
    // Each report becomes the path with "+" for an image or "-" for a null one, so one list checks
    // the order, the paths and the results.
    QStringList got;
    QObject::connect(&hub, &ThumbSignals::path_ready,
                     [&](const QString& path, const QImage& image) { got << path + (image.isNull() ? "-" : "+"); });
    // The epoch already stands at 5 when the jobs are made, and both still have to report: these
    // jobs are matched by path, not by card id and epoch.
    hub.epoch.fetch_add(5);
    std::unique_ptr<ThumbTask> a(ThumbTask::for_path(QStringLiteral("/p/a.jpg"), {96, 96}, 1.0, &hub,
                                                     [](auto&&...) -> CardThumbResult { return picture(96, 96); }));
    // An "in use" answer has no image, and this signal can carry just a path and an image, so it
    // arrives as a null one.
    std::unique_ptr<ThumbTask> b(ThumbTask::for_path(QStringLiteral("/p/b.jpg"), {96, 96}, 1.0, &hub,
                                                     [](auto&&...) -> CardThumbResult { return THUMB_IN_USE; }));
    // The unique_ptr owns the task, so automatic deletion is switched off to leave a single owner.
    a->setAutoDelete(false);
    b->setAutoDelete(false);
    a->run();
    b->run();
    EXPECT_EQ(got, (QStringList{QStringLiteral("/p/a.jpg+"), QStringLiteral("/p/b.jpg-")}));
}
