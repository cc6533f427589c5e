// File cards and their thumbnail job against their floors, in one run
// (bench_cards [files], offscreen, the application style sheet applied).
//
// - Build: microseconds per card for tiles at S, M, L and XL and for list
//   rows, against a plain QFrame holding the same number and kinds of child
//   widgets (labels, a check box, a button, layouts) under the same sheet, in
//   the same run. Target: at most 1.5x the floor.
// - Thumbnail job: `files` 12-megapixel JPEGs (2,000 by default; hard links
//   of a few generated sources, so every name is a cache miss) through
//   ThumbTask on a pool of _thumb_pool_size() threads, delivered queued to
//   cards, against decode_card_qimage called from as many plain threads;
//   cold cache, then warm. Target: at least 0.95x the floor's throughput.
// - GUI share: set_thumb_image with rounding per delivered result, median.
//   Target: at most 1 ms.

#include "core/budgets.h"
#include "i18n/i18n.h"
#include "image_fixtures.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/results/list_facts.h"
#include "ui/results/thumb_job.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double us_since(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// The calling thread's processor time: the GUI thread's own share, whatever
// the pool threads and the machine's other work take.
double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The floor of one card: a frame with the same children, laid out the same
// way, named so the sheet styles them, without any of the card's logic.
QFrame* plain_frame(const plx_ui::ThumbnailCard& like, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("Thumb"));
    const bool row = like.is_list_row();
    QBoxLayout* outer = row ? static_cast<QBoxLayout*>(new QHBoxLayout(frame)) : new QVBoxLayout(frame);
    // As many labels of each object name as the card holds.
    for (QObject* child : like.findChildren<QLabel*>()) {
        auto* label = new QLabel(static_cast<QLabel*>(child)->text(), frame);
        label->setObjectName(child->objectName());
        label->setVisible(!static_cast<QWidget*>(child)->isHidden());
        outer->addWidget(label);
    }
    for (int i = 0; i < int(like.findChildren<QHBoxLayout*>().size()); ++i) outer->addLayout(new QHBoxLayout);
    for (QObject* child : like.findChildren<QWidget*>())
        if (!qobject_cast<QLabel*>(child) && !qobject_cast<QCheckBox*>(child) && !qobject_cast<QPushButton*>(child)) {
            auto* w = new QWidget(frame);
            w->setObjectName(child->objectName());
            outer->addWidget(w);
        }
    auto* check = new QCheckBox(QStringLiteral("Mark"), frame);
    check->setObjectName(QStringLiteral("DeleteCheck"));
    outer->addWidget(check);
    auto* button = new QPushButton(frame);
    button->setObjectName(QStringLiteral("IconBtn"));
    outer->addWidget(button);
    return frame;
}

plx_models::PhotoPtr record(int i) {
    plx_models::PhotoFields f;
    f.path = QStringLiteral("/Pictures/Holidays %1/IMG_%2.jpg").arg(i % 7).arg(i);
    f.size = 3'000'000 + i;
    f.width = 4000;
    f.height = 3000;
    f.mtime = 1'600'000'000.0 + i;
    f.sharpness = 300.0 + i % 500;
    f.dpi = std::pair{300, 300};
    return plx_models::make_photo(std::move(f));
}

// Builds `n` widgets into a host and polishes them as showing would;
// answers microseconds per widget.
template <class Make>
double build_round(int n, Make make) {
    QWidget host;
    auto* lay = new QVBoxLayout(&host);
    const auto t = Clock::now();
    for (int i = 0; i < n; ++i) {
        QWidget* w = make(i, &host);
        lay->addWidget(w);
        w->ensurePolished();
        for (QWidget* c : w->findChildren<QWidget*>()) c->ensurePolished();
    }
    lay->activate();
    return us_since(t) / n;   // the host goes after the clock stops
}

void bench_build() {
    std::printf("%-8s %10s %10s %7s\n", "form", "card us", "floor us", "ratio");
    struct Form { const char* name; int step; bool list; };
    const Form forms[] = {{"tile S", 0, false}, {"tile M", 1, false}, {"tile L", 2, false},
                          {"tile XL", 3, false}, {"row", 1, true}};
    for (const Form& f : forms) {
        const auto& size = plx_ui::THUMB_SIZES[std::size_t(f.step)];
        plx_ui::set_cur_thumb({size.width, size.height});
        plx_ui::ui_state().cur_facts = plx_ui::_card_facts(f.step, false);
        plx_ui::ui_state().list_avail = 1400;
        const plx_ui::ThumbnailCard model(record(0), {}, {.sim = 97, .list_mode = f.list});
        const int n = 300;
        // Rounds alternate between the two, best of seven each: the machine's
        // other work weighs on both alike.
        double card = 1e300, floor = 1e300;
        for (int round = 0; round < 7; ++round) {
            card = std::min(card, build_round(n, [&](int i, QWidget* host) {
                auto* c = new plx_ui::ThumbnailCard(record(i), {}, {.sim = 97, .list_mode = f.list}, host);
                c->set_duplicate_badge(true);
                return c;
            }));
            floor = std::min(floor, build_round(n, [&](int, QWidget* host) { return plain_frame(model, host); }));
        }
        std::printf("%-8s %10.1f %10.1f %6.2fx\n", f.name, card, floor, card / floor);
    }
}

struct Timing {
    double seconds = 0;
    double gui_median_us = 0;
};

// Every file through ThumbTask on the pool, delivered to cards.
Timing run_tasks(const std::vector<QString>& files, int threads) {
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    plx_ui::ThumbSignals hub;
    std::vector<double> gui_us;
    gui_us.reserve(files.size());
    std::size_t delivered = 0;
    QEventLoop loop;
    QObject::connect(&hub, &plx_ui::ThumbSignals::ready, &hub,
                     [&](quint64 id, const plx_ui::CardThumbResult& r) {
                         const double t = thread_cpu_us();
                         plx_ui::deliver_card_thumb(id, r);
                         gui_us.push_back(thread_cpu_us() - t);
                         if (++delivered == files.size()) loop.quit();
                     },
                     Qt::QueuedConnection);
    std::vector<std::unique_ptr<plx_ui::ThumbnailCard>> cards;
    cards.reserve(files.size());
    plx_ui::ThumbnailCard::enqueue_loader = [&](plx_ui::ThumbnailCard* card) {
        pool.start(new plx_ui::ThumbTask(card->card_id(), card->info->path, plx_ui::cur_thumb(), plx_ui::thumb_dpr(),
                                         &hub));
    };
    for (const QString& f : files) {
        plx_models::PhotoFields rec;
        rec.path = f;
        cards.push_back(std::make_unique<plx_ui::ThumbnailCard>(plx_models::make_photo(std::move(rec)),
                                                                plx_ui::ThumbnailCard::Callbacks{}));
    }
    // What building the cards left queued is handled before the clock starts.
    QCoreApplication::processEvents();
    const auto t = Clock::now();
    for (auto& c : cards) c->load_now();
    if (delivered < files.size()) loop.exec();
    Timing out;
    out.seconds = us_since(t) / 1e6;
    out.gui_median_us = median(gui_us);
    plx_ui::ThumbnailCard::enqueue_loader = nullptr;
    return out;
}

// The floor: the decoder from as many plain threads.
double run_plain(const std::vector<QString>& files, int threads) {
    std::atomic<std::size_t> next{0};
    const plx_ui::CardSize size = plx_ui::cur_thumb();
    const double ratio = plx_ui::thumb_dpr();
    const auto t = Clock::now();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            for (std::size_t k; (k = next.fetch_add(1)) < files.size();)
                (void)plx_ui::decode_card_qimage(files[k], size.width, size.height, ratio);
        });
    for (auto& th : pool) th.join();
    return us_since(t) / 1e6;
}

void clear_cache(const QString& home) { QDir(home + QStringLiteral("/.plovex_thumbs")).removeRecursively(); }

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    const plx_theme::Palette palette = plx_theme::make_dark();
    plx_theme::apply_palette(palette);
    plx_theme::apply_stylesheet(app, plx_theme::build_stylesheet(palette));
    const int files_n = argc > 1 ? std::atoi(argv[1]) : 2000;

    bench_build();
    if (files_n <= 0) return 0;   // "bench_cards 0": the build table alone

    // Sources: a few distinct 12 MP JPEGs, linked under `files_n` names.
    const QString dir = home.path() + QStringLiteral("/pics");
    QDir().mkpath(dir);
    std::vector<QString> sources;
    for (int i = 0; i < 8; ++i) {
        const QString p = dir + QStringLiteral("/src%1.jpg").arg(i);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(plx_test::encode_jpeg(plx_test::colour_pattern(plx_test::Pattern::Photo, 4000, 3000, 10 + i), 90));
        sources.push_back(p);
    }
    const auto links = [&](const QString& tag) {
        std::vector<QString> names;
        const QString sub = dir + u'/' + tag;
        QDir().mkpath(sub);
        for (int i = 0; i < files_n; ++i) {
            const QString n = sub + QStringLiteral("/l%1.jpg").arg(i);
            ::link(QFile::encodeName(sources[std::size_t(i) % sources.size()]).constData(), QFile::encodeName(n).constData());
            names.push_back(n);
        }
        return names;
    };
    plx_ui::set_cur_thumb({182, 138});
    const int threads = plx_const::_thumb_pool_size();
    const std::vector<QString> task_files = links(QStringLiteral("task"));
    const std::vector<QString> plain_files = links(QStringLiteral("plain"));
    const QString data_home = qEnvironmentVariable("PLX_HOME");

    clear_cache(data_home);
    const double plain_cold = run_plain(plain_files, threads);
    const Timing task_cold = run_tasks(task_files, threads);
    const double plain_warm = run_plain(plain_files, threads);
    const Timing task_warm = run_tasks(task_files, threads);
    std::printf("\nthumbnail job, %d files of 12 MP, %d threads (throughput, files/s)\n", files_n, threads);
    std::printf("%-6s %10s %10s %7s %16s\n", "cache", "job", "floor", "ratio", "GUI cpu median us");
    std::printf("%-6s %10.1f %10.1f %6.2fx %16.1f\n", "cold", files_n / task_cold.seconds, files_n / plain_cold,
                plain_cold / task_cold.seconds, task_cold.gui_median_us);
    std::printf("%-6s %10.1f %10.1f %6.2fx %16.1f\n", "warm", files_n / task_warm.seconds, files_n / plain_warm,
                plain_warm / task_warm.seconds, task_warm.gui_median_us);
    return 0;
}
