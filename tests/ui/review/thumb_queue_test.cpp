// The thumbnail queue with file cards placed by hand in a shown results
// area and a real pool whose decoder the test holds: the band's edge, the
// per-pass cap, a cancel while jobs run (no stale result lands, counts start
// over, waiting cards are asked again), a quiesce that gives up, and counts
// that never read negative.

#include "render_fakes.h"

#include "support/widget_application.h"
#include "ui/review/thumb_queue.h"
#include "ui/support/host_fakes.h"

#include <QPixmap>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

using namespace plx_ui;
using namespace plx_test;

namespace {

// A file card whose widget the test places; load_now asks the queue.
class PlacedCard final : public FileCardView {
public:
    // The card keeps a reference to the fixture's pointer, not a copy of it, so it uses whatever
    // `queue` holds when load_now runs. The widget belongs to `parent` through Qt, so the card
    // never deletes it. The parent has no layout, so the geometry set here stays as given.
    PlacedCard(quint64 id, QWidget* parent, int y, int h, ThumbQueue*& queue) : id_(id), queue_(queue) {
        w_ = new QWidget(parent);
        w_->setGeometry(0, y, 100, h);
        w_->show();
    }
    plx_models::PhotoPtr record() const override { return nullptr; }
    bool is_selected() const override { return false; }
    void set_selected(bool) override {}
    bool is_keeper() const override { return false; }
    void set_best(bool) override {}
    bool is_protected() const override { return false; }
    bool can_mark() const override { return true; }
    void follow_path() override {}
    QPixmap shown_thumbnail() const override { return {}; }
    bool is_loaded() const override { return loaded; }
    void load_now() override {
        // The flag goes up before the queue is asked, so a later pass skips this card until
        // `rearm` clears it again.
        if (loaded) return;
        loaded = true;
        // The path need not exist: the fixture's decoder ignores it.
        if (queue_) queue_->_enqueue_thumb({id_, QStringLiteral("/x/%1.jpg").arg(id_), CardSize{}, 1.0});
    }
    QWidget* widget() override { return w_; }
    quint64 id() const { return id_; }
    bool loaded = false;

private:
    quint64 id_;
    ThumbQueue*& queue_;
    QWidget* w_ = nullptr;
};

// A tall set card holding placed file cards.
class TallSetCard final : public QWidget, public BareSetCardView {
public:
    // The height gives the results area enough to scroll through: the tests scroll to 2000 and
    // place a card 5000 px below the viewport.
    explicit TallSetCard(QWidget* parent) : QWidget(parent) { setFixedHeight(20'000); }
    const plx_models::PhotoSet* group() const override { return nullptr; }
    std::vector<FileCardView*> file_card_views() const override {
        // Views come out in the order they were placed, not sorted by height. The walk test relies
        // on this when it puts a visible card after a far one.
        std::vector<FileCardView*> out;
        for (const auto& c : cards) out.push_back(c.get());
        return out;
    }
    bool _keeper_chosen() const override { return false; }
    void _set_keeper_chosen(bool) override {}
    std::optional<QString> _sort_col() const override { return std::nullopt; }
    bool _sort_desc() const override { return false; }
    bool apply_sort(const QString&, bool) override { return false; }
    bool is_reviewed() const override { return false; }
    void tick_reviewed() override {}
    bool is_collapsed() const override { return false; }
    void toggle_collapse() override {}
    QWidget* widget() override { return this; }
    std::vector<std::unique_ptr<PlacedCard>> cards;
};

class Thumbs : public ::testing::Test {
protected:
    Thumbs() {
        // Two threads and a closed gate make the split predictable: of four jobs, two sit in the
        // decoder and two wait in the pool.
        pool.setMaxThreadCount(2);
        rig.window.layout->setContentsMargins(0, 0, 0, 0);
        set_card = new TallSetCard(rig.window.results_host());
        rig.window.layout->insertWidget(0, set_card);
        rig.render->group_cards.push_back({set_card, set_card});
        ThumbHosts th;
        th.render = rig.render.get();
        th.window = &rig.window;
        th.pool = [this] { return &pool; };
        th.thumb_signals = [this] { return &thumb_signals; };
        // Runs on pool threads, hence the atomic counter and the semaphore. The count rises before
        // the decode blocks, so a test can wait until a known number of decodes are held, then let
        // them finish one permit at a time.
        th.decoder = [this](const QString&, int, int, std::optional<double>) -> CardThumbResult {
            ++decodes_started;
            gate.acquire();
            return QImage(4, 4, QImage::Format_RGB32);
        };
        th.deliver = [this](quint64 id, const CardThumbResult&) {
            delivered << id;
            return true;
        };
        // Clears the flag that load_now checks, so the card can be asked for again, and records
        // the id for the test to count.
        th.rearm = [this](quint64 id) {
            for (const auto& c : set_card->cards)
                if (c->id() == id) c->loaded = false;
            rearmed << id;
        };
        // A test can put its own answer in `wait_result` to play a pool that does not finish in
        // time; left empty, the real pool is waited for.
        th.wait = [this](QThreadPool* p, int ms) { return wait_result ? wait_result(p, ms) : p->waitForDone(ms); };
        queue = new ThumbQueue(th);
        // The queued connection makes a result land when the test runs the event loop, not on the
        // decoding thread. A test can therefore act between the end of a decode and its delivery.
        QObject::connect(&thumb_signals, &ThumbSignals::ready, queue, &ThumbQueue::_on_thumb_ready,
                         Qt::QueuedConnection);
        rig.window.area.show();
        settle();
    }
    ~Thumbs() override {
        // Order matters here. Decodes held at the gate must be let go before the pool can finish,
        // and the pool must be idle before the queue and then the gate are destroyed. Members go
        // in reverse order, so `gate` would go before `pool`.
        gate.release(1000);
        pool.waitForDone();
        delete queue;
    }
    void settle() {
        rig.window.layout->activate();
        QCoreApplication::processEvents();
    }
    // Cards 1..n at the given tops, in display order.
    void place(const std::vector<int>& tops, int h = 100) {
        // Ids go on from the cards already placed and start at 1, so the card at index 0 has id 1.
        quint64 id = set_card->cards.size() + 1;
        for (int y : tops) set_card->cards.push_back(std::make_unique<PlacedCard>(id++, set_card, y, h, queue));
        settle();
    }
    int vh() const { return rig.window.area.viewport()->height(); }
    void wait_for(const std::function<bool()>& done) {
        // Gives up quietly after five seconds, so the caller's next assertion is what reports a
        // condition that never came true.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    RenderRig rig;
    QThreadPool pool;
    ThumbSignals thumb_signals;
    QSemaphore gate;
    std::atomic<int> decodes_started{0};
    TallSetCard* set_card = nullptr;
    ThumbQueue* queue = nullptr;
    QList<quint64> delivered, rearmed;
    std::function<bool(QThreadPool*, int)> wait_result;
};

TEST_F(Thumbs, ACardSixHundredPixelsBelowTheViewportIsAskedForAndOneMoreIsNot) {
    // The band's edge is inclusive: a top exactly LAZY_MARGIN_PX below the viewport is loaded, one
    // pixel further is not.
    place({vh() + LAZY_MARGIN_PX, vh() + LAZY_MARGIN_PX + 1});
    EXPECT_EQ(queue->_lazy_load_visible(), 1);
    EXPECT_TRUE(set_card->cards[0]->loaded);
    EXPECT_FALSE(set_card->cards[1]->loaded);
    EXPECT_EQ(queue->sent(), 1);
    EXPECT_EQ(queue->inflight(), QSet<quint64>{1});
}

TEST_F(Thumbs, ACardJustAboveTheBandIsLeftAndTheWalkStopsPastTheBand) {
    rig.window.area.verticalScrollBar()->setValue(2000);
    // Bottom edge 601 px above the viewport; then one in view; then one far
    // below; then one in view again, which the walk never reaches.
    place({2000 - 100 - LAZY_MARGIN_PX - 1, 2100, 2000 + vh() + 5000, 2200});
    // The card above the band is passed over without ending the walk, while the one far below ends
    // it. The count is therefore 1 although two cards are in view.
    EXPECT_EQ(queue->_lazy_load_visible(), 1);
    EXPECT_FALSE(set_card->cards[0]->loaded);
    EXPECT_TRUE(set_card->cards[1]->loaded);
    EXPECT_FALSE(set_card->cards[3]->loaded);
}

TEST_F(Thumbs, AHundredCardsInViewTakeTwoPasses) {
    std::vector<int> tops;
    // A hundred cards of 5 px fill 500 px, less than the margin alone, so they are in the band
    // whatever the viewport's height.
    for (int i = 0; i < 100; ++i) tops.push_back(i * 5);
    place(tops, 5);
    EXPECT_EQ(queue->_lazy_load_visible(), LAZY_MAX_PER_PASS);
    EXPECT_EQ(queue->_lazy_load_visible(), 100 - LAZY_MAX_PER_PASS);
    EXPECT_EQ(queue->_lazy_load_visible(), 0);
    EXPECT_EQ(queue->sent(), 100);
}

TEST_F(Thumbs, ACancelWhileJobsRunLetsNoStaleResultLandAndCountsStartOver) {
    place({0, 100, 200, 300});
    ASSERT_EQ(queue->_lazy_load_visible(), 4);
    wait_for([&] { return decodes_started.load() == 2; });   // two decoding, two queued
    ASSERT_EQ(queue->thumb_queue_state(), (std::pair<int, int>{2, 2}));

    queue->_cancel_pending_thumbs();
    EXPECT_EQ(thumb_signals.epoch.load(), 1);
    EXPECT_EQ(queue->thumb_queue_state(), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(queue->inflight().isEmpty());
    // The cards whose decodes are still running are rearmed along with the two still queued.
    EXPECT_EQ(rearmed.size(), 4);
    EXPECT_EQ(rig.window.lazy_ms, CANCEL_THUMBS_MS);
    for (const auto& c : set_card->cards) EXPECT_FALSE(c->loaded) << "asked for again by the next pass";

    // Two permits are enough for the two running decodes. Had the queued jobs reached the decoder
    // as well, they would block at the gate and the wait below would not return.
    gate.release(2);
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.isEmpty()) << "the running decodes were of the old epoch";
    EXPECT_EQ(decodes_started.load(), 2) << "the queued jobs never started";
    EXPECT_EQ(queue->thumb_queue_state(), (std::pair<int, int>{0, 0}));

    // The next pass asks again under the new epoch, and those results land.
    gate.release(4);
    // The four permits were given beforehand, so these decodes pass the gate without stopping.
    EXPECT_EQ(queue->_lazy_load_visible(), 4);
    wait_for([&] { return delivered.size() == 4; });
    EXPECT_EQ(delivered.size(), 4);
    EXPECT_EQ(queue->thumb_queue_state(), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(queue->inflight().isEmpty());
}

TEST_F(Thumbs, AQuiesceGivesUpAfterItsTimeoutAndAnIdlePoolIsQuiet) {
    // Starts at a value no real timeout has, so the check below shows that the wait was asked for
    // at all.
    int waited_ms = -1;
    wait_result = [&](QThreadPool*, int ms) {
        waited_ms = ms;
        return false;
    };
    place({0});
    queue->_lazy_load_visible();
    EXPECT_FALSE(queue->_quiesce_thumbnails());
    EXPECT_EQ(waited_ms, QUIESCE_TIMEOUT_MS);
    EXPECT_EQ(thumb_signals.epoch.load(), 1) << "it cancelled first";

    wait_result = {};
    // Opens the gate for the decode still held since the first pass, so the real wait can now
    // succeed.
    gate.release(10);
    EXPECT_TRUE(queue->_quiesce_thumbnails(5000));
}

TEST_F(Thumbs, MoreResultsThanSentSinceTheCancelNeverReadNegative) {
    // Nothing was sent, so two results would leave the count at minus two if it were not held at
    // zero. Both ids are still passed on to `deliver`.
    queue->_on_thumb_ready(7, std::monostate{});
    queue->_on_thumb_ready(8, std::monostate{});
    EXPECT_EQ(queue->thumb_queue_state(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(delivered, (QList<quint64>{7, 8})) << "the card, when it still exists, decides";
}

}  // namespace
