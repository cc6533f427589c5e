// The facts behind the capture and animation demotions, read from the files
// once and then served from their tables. Each benchmark measures, in the
// same iteration: the floor (opening each file and reading its first 64 KiB,
// hot in the page cache), the first pass over an empty table, and a second
// pass served from the table. Counters give the ratios the targets are
// stated in: first/floor ≤ 2, second/first ≤ 0.05; sqlite_lookup_ms is the
// bare IN-list reads of the same rows, the part of a second pass that is
// SQLCipher's own.

#include "engine/grouping/grouping_facts.h"
#include "store/store_connection.h"

#include "engine/grouping/grouping_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A library of generated files, made once for the whole run.
struct Library {
    QTemporaryDir dir;
    plx_models::PhotoList photos;   // JPEGs with EXIF
    plx_models::PhotoList anims;    // GIF and WebP, half animated

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    void add(plx_models::PhotoList& to, const QString& path, qint64 size, int i) {
        to.push_back(plx_models::make_photo({.path = path, .size = size, .mtime = 1'600'000'000.0 + i}));
    }

    Library() {
        // Whatever the store touches stays in this folder, never the real home.
        qputenv("PLX_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
        // Camera-like files: the EXIF block first, then about 100 KiB of
        // image data, so the floor's 64 KiB read is a real read.
        const QByteArray body = plx_test::jpeg_with_exif({}, 7).mid(2) + QByteArray(100 << 10, '\x5a');
        for (int i = 0; i < 10'000; ++i) {
            const QByteArray date = QStringLiteral("2021:06:01 10:%1:%2")
                                        .arg(i / 60 % 60, 2, 10, QChar('0'))
                                        .arg(i % 60, 2, 10, QChar('0'))
                                        .toLatin1();
            const QByteArray exif = plx_test::exif_block({date, QByteArray::number(i % 1000), "Canon", "EOS R5"});
            const QByteArray head = plx_test::jpeg_with_exif(exif, 7);
            // Keep the generated head up to the end of its EXIF segment.
            const qsizetype app1 = head.indexOf("\xFF\xE1");
            const qsizetype end = app1 + 2 + ((std::uint8_t(head[app1 + 2]) << 8) | std::uint8_t(head[app1 + 3]));
            const QByteArray bytes = head.left(end) + body;
            add(photos, write(QStringLiteral("p%1.jpg").arg(i), bytes), bytes.size(), i);
        }
        // Small animations (a few KiB): the floor then reads each whole file.
        const QByteArray gif = plx_test::gif_frames(8), gif1 = plx_test::gif_frames(1);
        const QByteArray webp = plx_test::webp_frames(4), webp1 = plx_test::webp_frames(1);
        for (int i = 0; i < 2'000; ++i) {
            const bool is_gif = i % 2 == 0, animated = i % 4 < 2;
            const QByteArray& bytes = is_gif ? (animated ? gif : gif1) : (animated ? webp : webp1);
            add(anims, write(QStringLiteral("a%1.%2").arg(i).arg(is_gif ? "gif" : "webp"), bytes), bytes.size(), i);
        }
    }
};

Library& library() {
    static Library lib;
    return lib;
}

double floor_pass(const plx_models::PhotoList& files) {
    return seconds_of([&] {
        QByteArray buf(64 << 10, Qt::Uninitialized);
        for (const auto& p : files) {
            QFile f(p->path);
            if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                benchmark::DoNotOptimize(f.read(buf.data(), buf.size()));
        }
    });
}

// SQLite's own part of a second pass: the same IN-list reads of every path,
// rows fetched and dropped. What a second pass costs above this is ours.
double bare_lookup_pass(const QString& db, const char* table, const plx_models::PhotoList& files) {
    auto con = plx_cache::cache_connect(db);
    return seconds_of([&] {
        const int batch = plx_grouping::FACTS_QUERY_PATHS;
        auto st = con.prepare(QStringLiteral("SELECT * FROM %1 WHERE path IN (%2)")
                                  .arg(QString::fromLatin1(table), plx_store::placeholders(batch))
                                  .toStdString());
        for (std::size_t from = 0; from + batch <= files.size(); from += batch) {
            st.reset();
            for (int i = 0; i < batch; ++i) st.bind(i + 1, files[from + std::size_t(i)]->path);
            while (st.step()) benchmark::DoNotOptimize(st.column_int64(1));
        }
    });
}

template <class Meta>
void run_passes(benchmark::State& state, const char* table, const plx_models::PhotoList& files, Meta meta) {
    // The hash-cache database exists, as it does after any scan; only the
    // table starts empty.
    const QString db = library().dir.filePath(QStringLiteral("cache.db"));
    const plx_grouping::FactsStore store{db};
    plx_cache::cache_connect(db).execute("PRAGMA journal_mode=WAL");   // as the hash cache leaves it
    double floor_s = 0, first_s = 0, second_s = 0, bare_s = 0;
    for (auto _ : state) {
        plx_cache::cache_connect(db).execute(std::string("DROP TABLE IF EXISTS ") + table);
        floor_s += floor_pass(files);
        first_s += seconds_of([&] { benchmark::DoNotOptimize(meta(files, store)); });
        second_s += seconds_of([&] { benchmark::DoNotOptimize(meta(files, store)); });
        bare_s += bare_lookup_pass(db, table, files);
        state.SetIterationTime(first_s + second_s);
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floor_s / n * 1e3;
    state.counters["first_ms"] = first_s / n * 1e3;
    state.counters["second_ms"] = second_s / n * 1e3;
    state.counters["sqlite_lookup_ms"] = bare_s / n * 1e3;
    state.counters["first_over_floor"] = first_s / floor_s;
    state.counters["second_over_first"] = second_s / first_s;
}

void BM_CaptureMeta(benchmark::State& state) {
    run_passes(state, "capture_time2", library().photos, [](const auto& files, const auto& store) {
        return plx_grouping::_capture_meta(files, store).size();
    });
}
BENCHMARK(BM_CaptureMeta)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FramesMeta(benchmark::State& state) {
    run_passes(state, "frame_count", library().anims, [](const auto& files, const auto& store) {
        return plx_grouping::_frames_meta(files, store).size();
    });
}
BENCHMARK(BM_FramesMeta)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
