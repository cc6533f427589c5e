// The live scan display under the signal stream of a 100,000-file scan: the
// real offscreen MainWindow and its scan controller take every signal
// through the worker's queued connections, and the GUI thread's longest
// event-loop block is measured two ways: the hang watchdog's own timing
// (its clock sped up through its seams so that its threshold is 20 ms, its
// tick as short, beaten from a 5 ms GUI timer) and a 1 ms heartbeat's
// longest gap (block_meter). Runs:
//   (a) a scripted worker emitting the real worker's sequence (walk counts,
//       statistics, phases, progress and telemetry every tenth file over
//       three drives, a lost folder, an early exact preview) at a steady
//       6,000 files per second, above the fastest analysis seen here;
//   (b) the same as fast as the thread can emit;
//   (c) the real ScanWorker over a generated tree of 100,000 small files.
// Floor: the same stream of (a) and (b) into a receiver whose slots only
// count, in the same run. Reported: longest block (budget 50 ms), the lag
// of the last signal's handling behind its emission (budget 0.5 s in (a)),
// and the progress updates shown per second.
//
// Usage: bench_scan_signals [files=100000] [rate=6000]; offscreen.

#include "block_meter.h"

#include "core/models.h"
#include "pipeline/scan_worker.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/hang_watchdog.h"
#include "ui/services/ui_numbers.h"
#include "ui/shell/main_window.h"
#include "ui/shell/scan_bridge.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The watchdog with its clock sped up: HANG_THRESHOLD of its seconds is
// WATCH_MS of real time, and it ticks as often.
constexpr double WATCH_MS = 20.0;
constexpr double SPEED = plx_ui::HANG_THRESHOLD * 1000.0 / WATCH_MS;

struct WatchdogMeter {
    WatchdogMeter() {
        plx_ui::HangWatchdog::Setup s;
        s.clock = [] { return seconds_now() * SPEED; };
        s.sleep = [](double scaled) { std::this_thread::sleep_for(std::chrono::duration<double>(scaled / SPEED)); };
        s.stacks = [] { return std::vector<plx_ui::ThreadStack>{}; };
        dog = std::make_unique<plx_ui::HangWatchdog>(s);
        QObject::connect(&beat, &QTimer::timeout, [this] { dog->beat(); });
        beat.setTimerType(Qt::PreciseTimer);
    }
    void start() {
        dog->take_hang();
        dog->arm();
        beat.start(5);
    }
    // The longest stall seen in real milliseconds (0: none reached WATCH_MS).
    double stop() {
        beat.stop();
        dog->disarm();
        return dog->take_hang() / SPEED * 1000.0;
    }
    std::unique_ptr<plx_ui::HangWatchdog> dog;
    QTimer beat;
};

// The real worker's sequence for `files` files, paced at `rate` files per
// second (0: unpaced). Records when it emitted its last signal.
class ScriptedScan final : public plx_workers::ScanWorker {
public:
    ScriptedScan(const plx_workers::ScanOptions& o, std::int64_t files, double rate)
        : ScanWorker(o), files_(files), rate_(rate) {}
    std::atomic<double> last_emit{0.0};

protected:
    void run() override {
        using namespace plx_workers;
        const QStringList drives = {QStringLiteral("/mnt/a"), QStringLiteral("/mnt/b"), QStringLiteral("/mnt/c")};
        emit phase(QStringLiteral("walk"));
        emit status(QStringLiteral("Scanning folders…"));
        for (std::int64_t n = 150; n < files_; n += 150) emit walked(n);
        emit walked(files_);
        ScanStats st;
        st.files = files_;
        st.bytes = files_ * 200'000;
        st.smallest = 1000;
        st.largest = 9'000'000;
        st.roots = drives;
        emit stats(st);
        emit root_lost(drives[2]);
        plx_models::ScanResult preview;
        for (int i = 0; i < 200; ++i) {
            plx_models::PhotoList two;
            for (int k = 0; k < 2; ++k)
                two.push_back(plx_models::make_photo({.path = QStringLiteral("/mnt/a/p%1_%2.jpg").arg(i).arg(k), .size = 5000}));
            preview.push_back(plx_models::PhotoSet(std::move(two)));
        }
        emit exact_ready(preview);
        emit phase(QStringLiteral("analyze"));
        const double t0 = seconds_now();
        CountMap per_drive = {{drives[0], 0}, {drives[1], 0}, {drives[2], 0}};
        for (std::int64_t done = 10; done <= files_; done += 10) {
            if (rate_ > 0) {
                const double due = t0 + double(done) / rate_;
                const double wait = due - seconds_now();
                if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            }
            per_drive[std::size_t(done / 10 % 3)].second += 10;
            const QString path = QStringLiteral("%1/img_%2.jpg").arg(drives[std::size_t(done / 10 % 3)]).arg(done);
            emit progress(done, files_, QStringLiteral("%1 of %2 analysed").arg(done).arg(files_));
            Telemetry t;
            t.done = done;
            t.total = files_;
            t.rate = rate_ > 0 ? rate_ : 50'000.0;
            t.eta = std::int64_t(double(files_ - done) / t.rate);
            t.known = 0.1;
            t.path = path;
            t.drives = per_drive;
            emit telemetry(t);
        }
        emit phase(QStringLiteral("group"));
        st.elapsed = seconds_now() - t0;
        emit stats(st);
        last_emit.store(seconds_now());
        emit done({});
    }

private:
    std::int64_t files_;
    double rate_;
};

// The floor: the same stream into slots that only count.
class Counter final : public QObject {
public:
    void wire(plx_workers::ScanWorker* w) {
        using W = plx_workers::ScanWorker;
        connect(w, &W::progress, this, [this](qint64, qint64, const QString&) { ++n; });
        connect(w, &W::status, this, [this](const QString&) { ++n; });
        connect(w, &W::phase, this, [this](const QString&) { ++n; });
        connect(w, &W::walked, this, [this](qint64) { ++n; });
        connect(w, &W::stats, this, [this](const plx_workers::ScanStats&) { ++n; });
        connect(w, &W::telemetry, this, [this](const plx_workers::Telemetry&) { ++n; });
        connect(w, &W::root_lost, this, [this](const QString&) { ++n; });
        connect(w, &W::exact_ready, this, [this](const plx_models::ScanResult&) { ++n; });
        connect(w, &W::done, this, [this](const plx_models::ScanResult&) { ++n; });
    }
    long long n = 0;
};

struct Figures {
    double watchdog_ms = 0, gap_ms = 0, lag_s = 0, shown_per_s = 0, wall_s = 0, result_ms = 0, preview_ms = 0;
};

// Watches one worker from before its start: when its last signal is
// handled, and how many progress updates the controller showed.
struct Probe {
    void attach(plx_workers::ScanWorker* w, plx_ui::ScanController* control) {
        worker = w;
        QObject::connect(w, &plx_workers::ScanWorker::failed, w,
                         [](const QString& why) { std::printf("scan failed: %s\n", why.toUtf8().constData()); });
        QObject::connect(w, &plx_workers::ScanWorker::cancelled, w, [] { std::printf("scan cancelled\n"); });
        QObject::connect(w, &plx_workers::ScanWorker::done, w, [this](const plx_models::ScanResult&) {
            handled_last = seconds_now();
            result_began = handled_last;
        });
        QObject::connect(w, &plx_workers::ScanWorker::exact_ready, w,
                         [this](const plx_models::ScanResult&) { preview_began = seconds_now(); });
        if (control)
            QObject::connect(w, &plx_workers::ScanWorker::progress, w, [this, control](qint64, qint64, const QString&) {
                const double now = seconds_now();
                if (!first_progress) first_progress = now;
                last_progress = now;
                if (control->live._last_prog_ui != seen) {
                    seen = control->live._last_prog_ui;
                    ++shown;
                }
            });
    }
    // After the window's own slots: how long the result and the preview
    // took to enter the results (the arrival's share of the longest block).
    void attach_after() {
        if (!worker) return;
        QObject::connect(worker, &plx_workers::ScanWorker::done, worker, [this](const plx_models::ScanResult&) {
            result_ms = (seconds_now() - result_began) * 1000.0;
        });
        QObject::connect(worker, &plx_workers::ScanWorker::exact_ready, worker, [this](const plx_models::ScanResult&) {
            preview_ms = (seconds_now() - preview_began) * 1000.0;
        });
    }
    plx_workers::ScanWorker* worker = nullptr;
    double result_began = 0, preview_began = 0, result_ms = 0, preview_ms = 0;
    double handled_last = 0, first_progress = 0, last_progress = 0;
    std::optional<double> seen;
    int shown = 0;
};

// Runs `start` (which starts the probe's worker) and the event loop until
// the worker ends, measuring.
Figures measure(Probe& probe, const std::function<void()>& start) {
    Figures f;
    WatchdogMeter dog;
    plx_bench::BlockMeter gap;
    QEventLoop loop;
    dog.start();
    gap.start();
    QElapsedTimer wall;
    wall.start();
    start();
    if (!probe.worker) return f;
    probe.attach_after();
    QObject::connect(probe.worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (probe.worker->isRunning()) loop.exec();
    probe.worker->wait();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    f.wall_s = double(wall.elapsed()) / 1000.0;
    f.gap_ms = gap.stop();
    f.watchdog_ms = dog.stop();
    if (auto* s = dynamic_cast<ScriptedScan*>(probe.worker); s && probe.handled_last)
        f.lag_s = probe.handled_last - s->last_emit.load();
    f.result_ms = probe.result_ms;
    f.preview_ms = probe.preview_ms;
    if (probe.last_progress > probe.first_progress)
        f.shown_per_s = double(probe.shown) / (probe.last_progress - probe.first_progress);
    return f;
}

void report(const char* run, const Figures& win, const Figures* floor) {
    std::printf("%-34s longest block: watchdog %6.1f ms, heartbeat %6.1f ms | last-signal lag %6.3f s | "
                "progress shown %5.1f/s | %6.2f s\n",
                run, win.watchdog_ms, win.gap_ms, win.lag_s, win.shown_per_s, win.wall_s);
    std::printf("%-34s of which the result's arrival %6.1f ms, the exact preview's %6.1f ms\n", "", win.result_ms,
                win.preview_ms);
    if (floor)
        std::printf("%-34s floor (counting slots): heartbeat %6.1f ms, lag %6.3f s; block ratio %.2f\n", "",
                    floor->gap_ms, floor->lag_s, floor->gap_ms > 0 ? win.gap_ms / floor->gap_ms : 0.0);
}

void make_tree(const QString& root, std::int64_t files) {
    for (std::int64_t i = 0; i < files; ++i) {
        const QString dir = QStringLiteral("%1/d%2").arg(root).arg(i / 1000);
        if (i % 1000 == 0) QDir().mkpath(dir);
        QFile f(QStringLiteral("%1/f%2.blob").arg(dir).arg(i));   // a kind of its own: "all types"
        if (!f.open(QIODevice::WriteOnly)) continue;
        // One file in ten has a twin.
        const std::int64_t content = i % 10 == 1 ? i - 1 : i;
        f.write(QByteArray::number(content).repeated(8));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::int64_t files = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const double rate = argc > 2 ? std::atof(argv[2]) : 6000.0;

    std::function<plx_workers::ScanWorker*(const plx_workers::ScanOptions&)> factory;
    plx_ui::MainWindowSeams seams;
    seams.available_area = [] { return std::optional<QSize>(QSize(1600, 1000)); };
    seams.watchdog = nullptr;
    seams.later = [](int, QObject*, std::function<void()>) {};
    seams.scan_deps = [&factory](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&factory](const plx_workers::ScanOptions& o) { return factory(o); };
    };
    plx_ui::MainWindow window(seams);
    window.show();
    QTemporaryDir data;
    window.lists.folders = {data.path()};
    plx_ui::ScanController& control = window.scan_control();

    std::printf("load average at start: ");
    if (QFile l(QStringLiteral("/proc/loadavg")); l.open(QIODevice::ReadOnly)) std::printf("%s", l.readLine().constData());

    for (const double pace : {rate, 0.0}) {
        // Floor first: the same stream into counting slots.
        Counter counter;
        Probe bare_probe;
        auto* bare = new ScriptedScan(plx_workers::ScanOptions{}, files, pace);
        counter.wire(bare);
        bare_probe.attach(bare, nullptr);
        const Figures floor = measure(bare_probe, [bare] { bare->start(); });
        delete bare;

        Probe probe;
        factory = [&](const plx_workers::ScanOptions& o) {
            auto* w = new ScriptedScan(o, files, pace);
            probe.attach(w, &control);
            return w;
        };
        const Figures win = measure(probe, [&] { window.start_scan(true); });
        char name[64];
        std::snprintf(name, sizeof name, pace > 0 ? "(a) scripted, %.0f files/s" : "(b) scripted, unpaced", pace);
        report(name, win, &floor);
    }

    // (c) the real worker over a generated tree.
    std::printf("generating %lld files…\n", static_cast<long long>(files));
    make_tree(data.path(), files);
    Probe probe;
    factory = [&](const plx_workers::ScanOptions& given) {
        plx_workers::ScanOptions o = given;
        o.scan_all_types = true;
        o.deep_refine = false;
        auto* w = new plx_workers::ScanWorker(o);
        probe.attach(w, &control);
        return w;
    };
    const Figures c = measure(probe, [&] { window.start_scan(true); });
    if (!probe.worker) {
        std::printf("(c) the real worker did not start\n");
        return 1;
    }
    report("(c) real ScanWorker", c, nullptr);
    std::printf("%-34s files walked %lld, steps timed %zu, status \"%s\"\n", "",
                static_cast<long long>(control.live._scan_walked.value_or(-1)), control.live._scan_step_took.size(),
                control.live._scan_status_msg.toUtf8().constData());

    // The live display's part of the scan end over the result on show.
    {
        QElapsedTimer clock;
        clock.start();
        plx_ui::LiveScanDisplay& live = window.scan_bridge().live_display();
        live._clear_drive_chips();
        live._sync_bar_pill();
        live._sync_num_column();
        std::printf("%-34s the live display's scan-end restatement over %zu sets: %6.1f ms\n", "",
                    window.results.current_groups->size(), double(clock.nsecsElapsed()) / 1e6);
    }

    // The GUI-thread cost of one shown progress update and of one telemetry
    // signal (drive chips included) while a scan is on show; the floor is
    // the same call into a counting slot.
    {
        const int n = 2000;
        window.scan._scanning = true;
        plx_workers::Telemetry t;
        t.total = files;
        t.rate = 900.0;
        t.known = 0.1;
        t.drives = plx_workers::CountMap{{QStringLiteral("/mnt/a"), 0}, {QStringLiteral("/mnt/b"), 0},
                                         {QStringLiteral("/mnt/c"), 0}};
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= n; ++i) {
            control.live._last_prog_ui.reset();   // every update is shown
            control._on_progress(i * 10, files, QStringLiteral("%1 of %2 analysed").arg(i * 10).arg(files));
        }
        const double progress_us = double(clock.nsecsElapsed()) / 1000.0 / n;
        clock.restart();
        for (int i = 1; i <= n; ++i) {
            t.done = i * 10;
            for (auto& [drive, count] : *t.drives) count += 3 + i % 4;
            t.eta = (files - t.done) / 900;
            t.path = QStringLiteral("/mnt/a/img_%1.jpg").arg(i);
            control._on_telemetry(t);
        }
        const double telemetry_us = double(clock.nsecsElapsed()) / 1000.0 / n;
        long long counted = 0;
        std::function<void(const plx_workers::Telemetry&)> floor_slot = [&counted](const plx_workers::Telemetry& x) {
            counted += x.done;
        };
        clock.restart();
        for (int i = 1; i <= n; ++i) {
            t.done = i;
            floor_slot(t);
        }
        const double floor_us = std::max(0.001, double(clock.nsecsElapsed()) / 1000.0 / n);
        window.scan._scanning = false;
        std::printf("one shown progress update %8.1f us | one telemetry signal %8.1f us | floor %6.3f us "
                    "(ratios %.0f, %.0f; %lld)\n",
                    progress_us, telemetry_us, floor_us, progress_us / floor_us, telemetry_us / floor_us, counted % 10);
    }
    std::printf("budget: longest block <= 50 ms in every run; (a) last-signal lag <= 0.5 s\n");
    return 0;
}
