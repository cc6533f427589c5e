// Thumbnails against their floors, in one run (bench_thumbs, no arguments).
//
// - Miss: decode_card_qimage (reduced decode, cover-crop, Lanczos, PNG
//   write) against QImageReader decoding the whole file and a smooth scale
//   to the card, same files; card M at ratio 1 and 2. Target: 3x on the
//   12-megapixel JPEGs; every format reported.
// - Hit: status, note_cache_hit and PNG load, median and 95th percentile,
//   against the miss of the same run (target 10x), with every source spoilt
//   behind an unchanged size and time, so a decode would fail the check; a
//   64-pixel thumbnail from a cached card against decoding the file.
// - Memory: peak RSS growth while a pool of _thumb_pool_size() threads makes
//   2,000 card thumbnails (hard links give 2,000 names, so every one is a
//   miss), against 3 x threads x the largest reduced decode; the peak heap of
//   one 12-megapixel thumbnail against a full-size decode.
// - The GUI thread's share of a delivered card (pixmap, rounded corners).
// - Prune of 100,000 files: time and heap per entry, against a bare walk
//   (list and status of every file).

#include "core/budgets.h"
#include "core/data_home.h"
#include "heap_meter.h"
#include "image_fixtures.h"
#include "image_open_fixtures.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/thumb_pixmaps.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(double(v.size()) * 0.95))];
}

long rss_peak_kib() {
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}
// Lets the next VmHWM read start from the current resident size.
void reset_rss_peak() {
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

struct Fixture {
    QString format;
    QString path;
};

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// The floor: the whole file through QImageReader, smooth-scaled to cover the
// card, the middle cut out.
bool floor_card(const QString& path, int pw, int ph) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage full = reader.read();
    if (full.isNull()) return false;
    QImage scaled = full.scaled(pw, ph, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    full = QImage();
    return !scaled.copy((scaled.width() - pw) / 2, (scaled.height() - ph) / 2, pw, ph).isNull();
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/plx_bench_thumbs_XXXXXX");
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(home.path() + "/home");
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(0);
    const QString src = home.path() + "/src";
    QDir().mkpath(src);
    const QString cache_dir = plx_const::THUMB_DIR();

    // ---- fixtures --------------------------------------------------------------
    std::vector<Fixture> files;
    for (int i = 0; i < 6; ++i) {
        const QString p = src + QStringLiteral("/j12_%1.jpg").arg(i);
        write(p, plx_test::encode_jpeg(plx_test::colour_pattern(plx_test::Pattern::Photo, 4000, 3000, 10 + i), 90));
        files.push_back({"jpeg 12 MP", p});
    }
    for (int i = 0; i < 2; ++i) {
        const QString p = src + QStringLiteral("/j24_%1.jpg").arg(i);
        write(p, plx_test::encode_jpeg(plx_test::colour_pattern(plx_test::Pattern::Photo, 6000, 4000, 30 + i), 90));
        files.push_back({"jpeg 24 MP", p});
    }
    for (int i = 0; i < 3; ++i) {
        const QString p = src + QStringLiteral("/p_%1.png").arg(i);
        write(p, plx_test::encode_png(plx_test::colour_pattern(plx_test::Pattern::Photo, 3000, 2000, 40 + i)));
        files.push_back({"png 6 MP", p});
    }
    if (auto heic = plx_test::encode_heif(plx_test::colour_pattern(plx_test::Pattern::Photo, 3000, 2000, 50).convertToFormat(QImage::Format_RGB888), "hevc")) {
        write(src + "/h.heic", *heic);
        files.push_back({"heic 6 MP", src + "/h.heic"});
    }
    {
        QPdfWriter pdf(src + "/d.pdf");
        QPainter p(&pdf);
        p.drawImage(QRect(0, 0, 4000, 5000), plx_test::colour_pattern(plx_test::Pattern::Photo, 800, 1000, 60));
    }
    files.push_back({"pdf (tile)", src + "/d.pdf"});
    std::printf("fixtures ready; card M (182 x 138), pool threads %d\n\n", plx_const::_thumb_pool_size());

    // ---- miss against the floor ---------------------------------------------------
    std::printf("%-12s %5s %12s %12s %8s\n", "format", "ratio", "miss ms", "floor ms", "floor/miss");
    std::map<QString, double> miss_ms_at_2;
    for (const double ratio : {1.0, 2.0}) {
        const plx_ui::PhysicalThumb pt = plx_ui::_physical_thumb(182, 138, ratio);
        std::map<QString, std::vector<double>> miss, floor;
        for (int round = 0; round < 3; ++round)
            for (const Fixture& f : files) {
                QDir(cache_dir).removeRecursively();
                auto t = Clock::now();
                const bool ok = plx_ui::thumb_image(plx_ui::decode_card_qimage(f.path, 182, 138, ratio)) != nullptr;
                miss[f.format].push_back(ok ? ms_since(t) : -1);
                t = Clock::now();
                const bool floor_ok = floor_card(f.path, pt.width, pt.height);
                floor[f.format].push_back(floor_ok ? ms_since(t) : -1);
            }
        for (const auto& [format, m] : miss) {
            const double mm = median(m), fm = median(floor[format]);
            if (fm < 0) std::printf("%-12s %5.1f %12.2f %12s %8s\n", qPrintable(format), ratio, mm, "n/a", "-");
            else std::printf("%-12s %5.1f %12.2f %12.2f %8.2fx\n", qPrintable(format), ratio, mm, fm, fm / mm);
            if (ratio == 2.0) miss_ms_at_2[format] = mm;
        }
    }
    std::printf("(no floor: QImageReader reads no HEIC and no PDF here; a PDF card is its type tile)\n");
    {
        std::vector<double> page;
        for (int round = 0; round < 5; ++round) {
            const auto t = Clock::now();
            plx_ui::decode_thumbnail_qimage(src + "/d.pdf", 168, false);
            page.push_back(ms_since(t));
        }
        std::printf("pdf first page, bounded 168 px: median %.2f ms\n\n", median(page));
    }

    // ---- hits ----------------------------------------------------------------------
    {
        QDir(cache_dir).removeRecursively();
        std::vector<double> miss, hit, small_from_card, small_decoded;
        std::vector<QString> jpegs;
        for (const Fixture& f : files)
            if (f.format == "jpeg 12 MP") jpegs.push_back(f.path);
        for (const QString& p : jpegs) {
            const auto t = Clock::now();
            plx_ui::decode_card_qimage(p);
            miss.push_back(ms_since(t));
        }
        // Spoil the sources behind an unchanged size and time: a hit must not decode.
        for (const QString& p : jpegs) {
            const auto st = plx_platform::entry_status(p, true);
            QFile f(p);
            f.open(QIODevice::ReadWrite);
            f.write(QByteArray(int(st->size), 'x'));
            f.close();
            plx_platform::set_times(p, st->atime, st->mtime);
        }
        int failed = 0;
        for (int round = 0; round < 50; ++round)
            for (const QString& p : jpegs) {
                const auto t = Clock::now();
                if (!plx_ui::thumb_image(plx_ui::decode_card_qimage(p))) ++failed;
                hit.push_back(ms_since(t));
            }
        for (int round = 0; round < 10; ++round)
            for (const QString& p : jpegs) {
                const auto st = plx_platform::entry_status(p, true);
                QFile::remove(plx_ui::_thumb_cache_path(p, st->mtime, st->size, u"64"));
                const auto t = Clock::now();
                if (!plx_ui::decode_thumbnail_qimage(p, 64)) ++failed;
                small_from_card.push_back(ms_since(t));
            }
        // The same small thumbnail decoded from an intact file, cache off.
        for (int round = 0; round < 3; ++round)
            for (const Fixture& f : files)
                if (f.format == "jpeg 24 MP" || f.path.endsWith("j12_0.jpg")) {
                    const auto t = Clock::now();
                    plx_ui::decode_thumbnail_qimage(f.path, 64, false);
                    small_decoded.push_back(ms_since(t));
                }
        std::printf("hit (12 MP JPEG, M at ratio 1): median %.3f ms, p95 %.3f ms; miss median %.2f ms: %.1fx cheaper; "
                    "hits that failed (would have decoded a spoilt source): %d\n",
                    median(hit), p95(hit), median(miss), median(miss) / median(hit), failed);
        std::printf("64 px from a cached card: median %.3f ms; decoding the file: median %.2f ms: %.1fx\n",
                    median(small_from_card), median(small_decoded), median(small_decoded) / median(small_from_card));
        // What the GUI thread does with a pool's answer: a pixmap and its corners.
        const QImage card = *plx_ui::thumb_image(plx_ui::decode_card_qimage(jpegs[0], 182, 138, 2.0));
        std::vector<double> gui;
        for (int round = 0; round < 200; ++round) {
            const auto t = Clock::now();
            const QPixmap shown = plx_ui::rounded_pixmap(plx_ui::pil_to_pixmap(card), plx_ui::THUMB_RADIUS);
            gui.push_back(ms_since(t));
        }
        std::printf("GUI thread per delivered card (ratio 2): median %.3f ms, max %.3f ms against a 50 ms block\n\n",
                    median(gui), *std::max_element(gui.begin(), gui.end()));
    }

    // ---- memory -------------------------------------------------------------------------
    {
        // Fresh sources (the hit step spoilt the 12 MP ones).
        std::vector<QString> sources;
        for (int i = 0; i < 6; ++i) {
            const QString p = src + QStringLiteral("/m12_%1.jpg").arg(i);
            write(p, plx_test::encode_jpeg(plx_test::colour_pattern(plx_test::Pattern::Photo, 4000, 3000, 70 + i), 90));
            sources.push_back(p);
        }
        for (int i = 0; i < 2; ++i) sources.push_back(src + QStringLiteral("/j24_%1.jpg").arg(i));
        // One 12 MP thumbnail alone: its heap peak against a full-size RGB decode.
        QDir(cache_dir).removeRecursively();
        const std::int64_t base = plx_bench::heap_in_use();
        plx_bench::reset_heap_peak();
        plx_ui::decode_card_qimage(sources[0], 182, 138, 2.0);
        const std::int64_t one_peak = plx_bench::heap_peak() - base;
        const std::int64_t full_rgb = 4000LL * 3000 * 3;
        std::printf("one 12 MP card at ratio 2: heap peak %.1f MiB; a full-size decode alone is %.1f MiB: %s\n",
                    one_peak / 1048576.0, full_rgb / 1048576.0, one_peak < full_rgb ? "reduced (ok)" : "FULL SIZE");

        const QString links = home.path() + "/links";
        QDir().mkpath(links);
        std::vector<QString> names;
        for (int i = 0; i < 2000; ++i) {
            const QString n = links + QStringLiteral("/l%1.jpg").arg(i);
            ::link(QFile::encodeName(sources[std::size_t(i) % sources.size()]).constData(), QFile::encodeName(n).constData());
            names.push_back(n);
        }
        // The largest reduced decode on this path: a 24 MP JPEG drafted for card M.
        const std::int64_t largest = (6000 / 4) * (4000 / 4) * 4LL;   // 1/4 scale, as RGBA
        QDir(cache_dir).removeRecursively();
        QThreadPool pool;
        pool.setMaxThreadCount(plx_const::_thumb_pool_size());
        // Warm the pool's threads and the decoders' tables before the peak is reset.
        for (int i = 0; i < pool.maxThreadCount(); ++i)
            pool.start([&, i] { plx_ui::decode_card_qimage(sources[std::size_t(i) % sources.size()], 182, 138, 1.0); });
        pool.waitForDone();
        const long before = rss_peak_kib();
        reset_rss_peak();
        const long start = rss_peak_kib();
        std::atomic<int> made{0};
        const auto t = Clock::now();
        for (const QString& n : names)
            pool.start([&, n] {
                if (plx_ui::thumb_image(plx_ui::decode_card_qimage(n, 182, 138, 1.0))) made.fetch_add(1);
            });
        pool.waitForDone();
        const double secs = ms_since(t) / 1000;
        const long growth_kib = rss_peak_kib() - start;
        const double bound_kib = 3.0 * pool.maxThreadCount() * largest / 1024;
        std::printf("pool of %d: %d of 2000 cards in %.1f s (%.0f per s); peak RSS growth %.1f MiB (before %.1f MiB) "
                    "against 3 x %d x %.1f MiB = %.1f MiB: %.2f of the bound\n",
                    pool.maxThreadCount(), made.load(), secs, 2000 / secs, growth_kib / 1024.0, before / 1024.0,
                    pool.maxThreadCount(), largest / 1048576.0, bound_kib / 1024, growth_kib / bound_kib);
        const QImage held = *plx_ui::thumb_image(plx_ui::decode_card_qimage(names[0], 182, 138, 1.0));
        std::printf("bytes per held card thumbnail: %lld at ratio 1, %lld at ratio 2\n\n", (long long)held.sizeInBytes(),
                    (long long)plx_ui::thumb_image(plx_ui::decode_card_qimage(names[0], 182, 138, 2.0))->sizeInBytes());
    }

    // ---- prune of 100,000 files ---------------------------------------------------------------
    {
        QDir(cache_dir).removeRecursively();
        QDir().mkpath(cache_dir);
        const QByteArray body(200, 'p');
        for (int i = 0; i < 100000; ++i) {
            const QString p = cache_dir + QStringLiteral("/k3-%1.png").arg(QString::number(i, 16).rightJustified(32, u'0'));
            write(p, body);
            const double when = 1.6e9 + double((i * 7919) % 100000) * 60;
            plx_platform::set_times(p, when, when);
        }
        // The floor: list the folder and read every entry's status.
        auto t = Clock::now();
        long long seen = 0;
        if (auto listing = plx_platform::FolderListing::read(cache_dir, true))
            for (std::size_t i = 0; i < listing->size(); ++i) seen += listing->status(i, false) ? 1 : 0;
        const double walk_ms = ms_since(t);
        const std::int64_t base = plx_bench::heap_in_use();
        plx_bench::reset_heap_peak();
        t = Clock::now();
        const plx_ui::PruneReport r = plx_ui::prune_thumb_cache_in(cache_dir, 100000LL * 200 / 2);
        const double prune_ms = ms_since(t);
        const std::int64_t heap = plx_bench::heap_peak() - base;
        std::printf("prune of %lld files (cap half): %.0f ms, %.2f us and %.0f heap bytes per entry; %lld deleted; "
                    "bare walk %.0f ms (%lld entries): prune/walk %.2f\n",
                    r.entries, prune_ms, prune_ms * 1000 / double(r.entries), double(heap) / double(r.entries),
                    r.lru_deleted, walk_ms, seen, prune_ms / walk_ms);
        t = Clock::now();
        const plx_ui::PruneReport under = plx_ui::prune_thumb_cache_in(cache_dir, 1LL << 40);
        std::printf("prune of %lld files under the cap (walk only): %.0f ms\n", under.entries, ms_since(t));
    }
    return 0;
}
