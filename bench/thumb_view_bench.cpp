// The window's thumbnail queue against the pool decoding the same files
// directly, in the real offscreen MainWindow with tile-M file cards over
// generated 12-megapixel JPEGs (hard links under fresh names, so every file
// is a cache miss) (bench_thumb_view [seconds]; prints each row as taken,
// with the machine's load).
//   view     files per second delivered to a viewport of set cards of five
//            file cards: from the first job the lazy pass starts until the
//            last result reaches the cards, every near card asked for;
//            floor: the window's pool running the decoder on as many fresh
//            files, started all at once. Best of three each, alternated.
//            Budget: at least 0.9x the floor.
//   renders  a full render every 100 ms for `seconds` (5 by default), each
//            of a new list of one set of small JPEGs whose cards are asked
//            for between renders, so that some pictures arrive and other
//            renders cancel decodes in flight:
//            the longest event-loop block (block meter) against the meter's
//            floor, budget 50 ms; results painted on a card of an earlier
//            list that is still shown (budget 0); the queue state's least
//            numbers, read at every heartbeat (budget: never negative).
// PLX_BENCH_GEOMETRY=1 prints the viewport and each set card's place per
// round (which cards the band reaches).

#include "block_meter.h"
#include "machine_load.h"

#include "i18n/i18n.h"
#include "image_fixtures.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/glide_scroll.h"
#include "ui/results/result_model.h"
#include "ui/results/thumb_job.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/review/thumb_queue.h"
#include "ui/services/thumb_cache.h"
#include "ui/shell/main_window.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

constexpr int MEMBERS = 5;

// Fresh hard links of the sources, so that no thumbnail of an earlier round
// is in the cache.
class Links {
public:
    Links(QString dir, std::vector<QString> sources) : dir_(std::move(dir)), sources_(std::move(sources)) {}
    // `n` new names in a folder of their own, `tag` in the folder's name.
    std::vector<QString> make(const QString& tag, int n) {
        const QString sub = dir_ + QStringLiteral("/%1-%2").arg(tag).arg(++round_);
        QDir().mkpath(sub);
        std::vector<QString> out;
        for (int i = 0; i < n; ++i) {
            const QString name = sub + QStringLiteral("/f%1.jpg").arg(i);
            ::link(QFile::encodeName(sources_[std::size_t(i) % sources_.size()]).constData(),
                   QFile::encodeName(name).constData());
            out.push_back(name);
        }
        return out;
    }

private:
    QString dir_;
    std::vector<QString> sources_;
    int round_ = 0;
};

plx_models::SetListPtr sets_of(const std::vector<QString>& files) {
    std::vector<plx_models::PhotoSet> sets;
    for (std::size_t i = 0; i + MEMBERS <= files.size(); i += MEMBERS) {
        plx_models::PhotoList members;
        for (std::size_t k = 0; k < MEMBERS; ++k)
            members.push_back(plx_models::make_photo({.path = files[i + k],
                                                      .size = 4'000'000 + std::int64_t(k),
                                                      .width = 4000,
                                                      .height = 3000,
                                                      .mtime = 1.0}));
        sets.push_back(plx_models::PhotoSet::plain(std::move(members)));
    }
    return plx_ui::make_set_list(std::move(sets));
}

void show_list(plx_ui::MainWindow& w, plx_models::SetListPtr list) {
    w.results.current_groups = list;
    w.results._dup_groups = std::move(list);
    w.render_controller()._render_all();
}

void wait_until(const std::function<bool()>& done, int ms = 60'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// ---- The viewport against the pool ----

struct Round {
    int files = 0;
    double ms = 0;
    double per_s() const { return ms > 0 ? files * 1000.0 / ms : 0.0; }
};

Round view_round(plx_ui::MainWindow& w, Links& links, std::optional<Clock::time_point>& first_job,
                 Clock::time_point& last_result) {
    // More sets than the viewport and its margin hold.
    const plx_models::SetListPtr list = sets_of(links.make(QStringLiteral("view"), 12 * MEMBERS));
    first_job.reset();
    show_list(w, list);
    plx_ui::RenderController& r = w.render_controller();
    plx_ui::ThumbQueue& q = w.thumbs();
    // Settled: the page built, the lazy pass run, every job back.
    wait_until([&] {
        return !r._page_building() && q.sent() > 0 && q.inflight().isEmpty() && !w.timers._lazy_timer->isActive();
    });
    Round out;
    if (qEnvironmentVariableIsSet("PLX_BENCH_GEOMETRY")) {
        plx_ui::GlideScrollArea* area = w.central.scroll_area;
        std::printf("  viewport %dx%d, set cards %zu\n", area->viewport()->width(), area->viewport()->height(),
                    r.live_cards().size());
        for (plx_ui::SetCardView* c : r.live_cards())
            std::printf("    card y %d h %d files %zu\n", c->widget()->mapTo(area->viewport(), QPoint()).y(),
                        c->widget()->height(), c->file_card_views().size());
    }
    out.files = q.done();
    out.ms = first_job ? ms_between(*first_job, last_result) : 0.0;
    return out;
}

Round pool_round(QThreadPool& pool, Links& links, int n) {
    const plx_ui::CardSize size = plx_ui::cur_thumb();
    const std::vector<QString> files = links.make(QStringLiteral("pool"), n);
    const auto t = Clock::now();
    for (const QString& f : files)
        pool.start([f, size] { (void)plx_ui::decode_card_qimage(f, size.width, size.height, 1.0); });
    pool.waitForDone();
    return {n, ms_between(t, Clock::now())};
}

// ---- Full renders while decodes run ----

struct RenderFigures {
    int renders = 0;
    double block_ms = 0;
    int asked = 0;          // jobs started over all renders
    int painted = 0;        // results that reached a card of the list on show
    int dropped = 0;        // results whose card was gone
    int stale_shown = 0;    // results painted on a shown card of an earlier list
    int least_decoding = INT_MAX;
    int least_queued = INT_MAX;
};

RenderFigures full_renders(plx_ui::MainWindow& w, Links& links, int seconds, int& generation) {
    RenderFigures out;
    plx_ui::ThumbQueue& q = w.thumbs();
    // Each render's list lives in folders named after its generation.
    const auto current_tag = [&] { return QStringLiteral("/gen%1-").arg(generation); };
    auto* sig = w.central._thumb_signals;
    // Runs after the window's own delivery (connected later, same thread).
    const QMetaObject::Connection watch = QObject::connect(
        sig, &plx_ui::ThumbSignals::ready, sig,
        [&](quint64 id, const plx_ui::CardThumbResult&) {
            plx_ui::ThumbnailCard* card = plx_ui::card_by_id(id);
            if (!card || !card->info) {
                ++out.dropped;
                return;
            }
            if (card->info->path.contains(current_tag())) ++out.painted;
            else if (card->isVisible()) ++out.stale_shown;
        },
        Qt::QueuedConnection);

    QTimer render_timer;
    render_timer.setInterval(100);
    QObject::connect(&render_timer, &QTimer::timeout, [&] {
        out.asked += q.sent();   // what the render about to go started
        ++generation;
        show_list(w, sets_of(links.make(QStringLiteral("gen%1").arg(generation), MEMBERS)));
        ++out.renders;
    });
    QTimer sample;
    sample.setInterval(1);
    sample.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const auto [decoding, queued] = w.thumb_queue_state();
        out.least_decoding = std::min(out.least_decoding, decoding);
        out.least_queued = std::min(out.least_queued, queued);
    });

    plx_bench::BlockMeter meter;
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    meter.start();
    render_timer.start();
    sample.start();
    loop.exec();
    out.block_ms = meter.stop();
    render_timer.stop();
    sample.stop();
    out.asked += q.sent();
    QObject::disconnect(watch);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::REDUCE_MOTION().set(true);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const QString dir = home.path() + QStringLiteral("/pics");
    QDir().mkpath(dir);
    const auto write_photos = [&dir](const QString& stem, int count, int w, int h, int seed) {
        std::vector<QString> paths;
        for (int i = 0; i < count; ++i) {
            const QString p = dir + QStringLiteral("/%1%2.jpg").arg(stem).arg(i);
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write(plx_test::encode_jpeg(plx_test::colour_pattern(plx_test::Pattern::Photo, w, h, seed + i), 90));
            paths.push_back(p);
        }
        return paths;
    };
    // A few distinct 12-megapixel photos, linked under fresh names per round.
    Links links(dir, write_photos(QStringLiteral("src"), 6, 4000, 3000, 20));
    // The full renders' files: small photos, so that some decodes end
    // between two renders and others are cut off by the next one.
    const std::vector<QString> small = write_photos(QStringLiteral("small"), 3, 800, 600, 40);
    Links small_links(dir, small);

    plx_ui::MainWindowSeams seams;
    seams.watchdog = nullptr;
    seams.later = [](int, QObject*, std::function<void()>) {};
    plx_ui::MainWindow w(std::move(seams));
    w.resize(1400, 1000);
    w.show();
    plx_ui::set_cur_thumb({182, 138});   // tile M
    QThreadPool* pool = w.central._thumb_pool;

    // The first job of a round and the last result, seen around the
    // window's own hook and after its own delivery.
    std::optional<Clock::time_point> first_job;
    Clock::time_point last_result = Clock::now();
    const auto window_loader = plx_ui::ThumbnailCard::enqueue_loader;
    plx_ui::ThumbnailCard::enqueue_loader = [&](plx_ui::ThumbnailCard* card) {
        if (!first_job) first_job = Clock::now();
        window_loader(card);
    };
    QObject::connect(w.central._thumb_signals, &plx_ui::ThumbSignals::ready, w.central._thumb_signals,
                     [&](quint64, const plx_ui::CardThumbResult&) { last_result = Clock::now(); },
                     Qt::QueuedConnection);

    std::printf("thumbnails in a viewport of tile-M cards (%d per set), 12 MP JPEGs, %d pool threads; load %s\n",
                MEMBERS, pool->maxThreadCount(), qPrintable(plx_bench::load_line()));
    std::printf("  %-6s %6s %9s %9s %s\n", "round", "files", "ms", "files/s", "load");
    std::fflush(stdout);
    Round best_view, best_pool;
    for (int k = 0; k < 3; ++k) {
        const Round v = view_round(w, links, first_job, last_result);
        std::printf("  %-6s %6d %9.1f %9.1f %s\n", "view", v.files, v.ms, v.per_s(),
                    qPrintable(plx_bench::load_average()));
        std::fflush(stdout);
        const Round p = pool_round(*pool, links, std::max(1, v.files));
        std::printf("  %-6s %6d %9.1f %9.1f %s\n", "pool", p.files, p.ms, p.per_s(),
                    qPrintable(plx_bench::load_average()));
        std::fflush(stdout);
        if (v.per_s() > best_view.per_s()) best_view = v;
        if (p.per_s() > best_pool.per_s()) best_pool = p;
    }
    std::printf("  best: view %.1f files/s, pool %.1f files/s, ratio %.2f (budget >= 0.9)\n", best_view.per_s(),
                best_pool.per_s(), best_pool.per_s() > 0 ? best_view.per_s() / best_pool.per_s() : 0.0);
    std::fflush(stdout);

    plx_bench::BlockMeter meter;
    const double floor_ms = meter.measure([] {});
    int generation = 0;
    const RenderFigures f = full_renders(w, small_links, seconds, generation);
    std::printf("full render every 100 ms for %d s (%d renders, one set of 0.5 MP each); load %s\n", seconds, f.renders,
                qPrintable(plx_bench::load_line()));
    std::printf("  longest block %.1f ms (meter floor %.1f ms; budget 50 ms)\n", f.block_ms, floor_ms);
    std::printf("  jobs started %d; results painted on the list on show %d, dropped (card gone) %d, painted on a "
                "shown card of an earlier list %d (budget 0)\n",
                f.asked, f.painted, f.dropped, f.stale_shown);
    std::printf("  queue state's least numbers: decoding %d, queued %d (budget: never negative)\n",
                f.least_decoding == INT_MAX ? 0 : f.least_decoding, f.least_queued == INT_MAX ? 0 : f.least_queued);
    std::fflush(stdout);

    plx_ui::ThumbnailCard::enqueue_loader = window_loader;
    w.close();
    return 0;
}
