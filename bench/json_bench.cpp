// The shared JSON reader and writer on a document shaped like a saved results
// file (about 100 MB: sets of item records with hash lists, times, texts and
// non-ASCII paths), against nlohmann-json's parse and dump of the same bytes
// in the same iteration. Each benchmark reports our time ("ours_ms"), the
// peer's ("nlohmann_ms") and their ratio (ours / peer, lower is better).

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// Built on the first call and kept for the life of the process, so both benchmarks and report()
// share the same bytes. The generator has a fixed seed, and each field takes its draws in
// sequence: adding, removing or moving a draw changes all the random values after it.
const QByteArray& saved_results_document() {
    static const QByteArray doc = [] {
        std::mt19937_64 rng(7);
        // Writes only the array, so inside an object the key must come first. The draws span the
        // full 64 bits, and about half of them exceed the int64 maximum.
        const auto hashes = [&](plx_json::Writer& w, int n) {
            w.begin_array();
            for (int i = 0; i < n; ++i) w.value(std::uint64_t(rng()));
            w.end_array();
        };
        // Two of the four folders contain non-ASCII characters, so about half of the paths make
        // the dump escape them.
        const QString folders[] = {QStringLiteral("/home/ann/Pictures/2023/Holiday Trip"),
                                   QStringLiteral("/home/ann/Pictures/Fotos/Gr\u00f6\u00dfe & Sch\u00e4rfe"),
                                   QStringLiteral("/media/ann/Backup/\u5199\u771f/2019-08"),
                                   QStringLiteral("/home/ann/Downloads")};
        plx_json::Writer w;
        w.begin_object();
        w.key(u"version");
        w.value(5);
        w.key(u"groups");
        w.begin_array();
        int n = 0;
        // n counts items over all sets but is tested only between sets, so the last set is always
        // finished: the document ends with 95,000 to 95,004 items in roughly 27,000 sets.
        for (int set = 0; n < 95'000; ++set) {
            w.begin_object();
            w.key(u"label");
            if (set % 5 == 0) w.value("burst");
            else w.null();
            w.key(u"items");
            w.begin_array();
            // The member count, 2 to 5, is drawn once per set. n advances with k and isn't reset,
            // so file numbers don't repeat across sets; n = 42 gives IMG_000042.JPG.
            for (int k = 0, members = 2 + int(rng() % 4); k < members; ++k, ++n) {
                // Drawn once per item so that the three video fields agree: about one item in ten
                // has all of them filled, the others have null in each.
                const bool video = rng() % 10 == 0;
                w.begin_object();
                w.key(u"path");
                w.value(folders[rng() % 4] + QStringLiteral("/IMG_%1.JPG").arg(n, 6, 10, QLatin1Char('0')));
                w.key(u"size");
                w.value(std::int64_t(rng() % 40'000'000));
                w.key(u"width");
                w.value(6000);
                w.key(u"height");
                w.value(4000);
                w.key(u"mtime");
                // The draw counts milliseconds, which gives a fractional time: 12,345,678 becomes
                // 1600012345.678.
                w.value(1.6e9 + double(rng() % 100'000'000) / 1000.0);
                w.key(u"phash_ints");
                hashes(w, 4);
                w.key(u"dhash_ints");
                hashes(w, 4);
                w.key(u"sharpness");
                // Dividing by 37 gives a repeating decimal unless the draw is a multiple of 37
                // (100 gives 2.7027...), so these numbers need many more digits than the tenths
                // used for exposure.
                w.value(double(rng() % 100'000) / 37.0);
                w.key(u"face_count");
                w.null();
                w.key(u"ssh_hash");
                w.value(std::uint64_t(rng()));
                w.key(u"mrch_hashes");
                hashes(w, 3);
                w.key(u"pbhf_hash");
                w.value(std::uint64_t(rng()));
                w.key(u"phash_rotations");
                hashes(w, 8);
                w.key(u"fft_hash");
                w.value(std::uint64_t(rng()));
                w.key(u"video_temporal");
                if (video) hashes(w, 16);
                else w.null();
                w.key(u"video_color");
                if (video) {
                    w.begin_array();
                    for (int c = 0; c < 3; ++c) w.value(double(rng() % 25'500) / 100.0);
                    w.end_array();
                } else {
                    w.null();
                }
                w.key(u"video_secs");
                if (video) w.value(double(rng() % 600'000) / 1000.0);
                else w.null();
                w.key(u"exposure");
                w.value(double(rng() % 1000) / 10.0);
                w.key(u"dpi");
                w.begin_array();
                w.value(300);
                w.value(300);
                w.end_array();
                w.key(u"camera");
                w.value("Canon EOS R5");
                w.key(u"colour_space");
                w.value("sRGB");
                w.key(u"created");
                w.value(1.5e9 + double(rng() % 100'000'000) / 1000.0);
                w.key(u"ai_attached");
                w.value(false);
                w.key(u"md5");
                // Each draw gives up to 16 hex digits, and the zero padding keeps the text at 32
                // characters even when a draw has leading zeros.
                w.value(QString::number(rng(), 16).rightJustified(16, u'0') +
                        QString::number(rng(), 16).rightJustified(16, u'0'));
                w.end_object();
            }
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.key(u"complete");
        w.value(true);
        w.key(u"hard_links");
        w.value(false);
        w.end_object();
        return w.take();
    }();
    return doc;
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes totals over the whole run, not means. With 4 iterations, totals of 800 and 1600 ms report
// 200, 400 and a ratio of 0.5.
void report(benchmark::State& state, double ours_ms, double peer_ms) {
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours_ms / n;
    state.counters["nlohmann_ms"] = peer_ms / n;
    state.counters["ratio"] = ours_ms / peer_ms;
    state.counters["doc_MB"] = double(saved_results_document().size()) / 1e6;
}

void BM_JsonParseSavedResults(benchmark::State& state) {
    // The first use generates the document here, outside both timed sections.
    const QByteArray& doc = saved_results_document();
    const auto ours_parse = [&] {
        const auto t0 = Clock::now();
        auto v = plx_json::parse(doc);
        const double ms = ms_since(t0);   // freeing the tree is not timed, for either side
        if (!v) state.SkipWithError("our reader refused the document");
        benchmark::DoNotOptimize(v);
        return ms;
    };
    const auto peer_parse = [&] {
        const auto t0 = Clock::now();
        // nlohmann's parse throws on malformed input, so there is no result to test as there is
        // for our reader.
        auto j = nlohmann::json::parse(doc.constData(), doc.constData() + doc.size());
        const double ms = ms_since(t0);
        benchmark::DoNotOptimize(j);
        return ms;
    };
    // Once each untimed: the first run in a process pays the page faults of
    // its fresh heap, which would go to whichever side ran first.
    ours_parse();
    peer_parse();
    double ours = 0, peer = 0;
    bool ours_first = true;
    for (auto _ : state) {
        // The order alternates so that neither side always runs on the heap and caches the other
        // has just left.
        if (ours_first) {
            ours += ours_parse();
            peer += peer_parse();
        } else {
            peer += peer_parse();
            ours += ours_parse();
        }
        ours_first = !ours_first;
    }
    report(state, ours, peer);
}
// An even count lets each side go first twice. The benchmark's own time column covers both parsers
// and the freeing of their trees, so compare the counters instead.
BENCHMARK(BM_JsonParseSavedResults)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_JsonDumpSavedResults(benchmark::State& state) {
    const QByteArray& doc = saved_results_document();
    // Both trees are built once, before the loop, and only read afterwards, so the timings hold
    // serialisation alone.
    const auto ours_tree = plx_json::parse(doc);
    const auto peer_tree = nlohmann::json::parse(doc.constData(), doc.constData() + doc.size());
    const auto ours_dump = [&] {
        const auto t0 = Clock::now();
        QByteArray text = plx_json::dump(*ours_tree);
        const double ms = ms_since(t0);
        benchmark::DoNotOptimize(text);
        return ms;
    };
    const auto peer_dump = [&] {
        // Pure ASCII output, as ours: the same escaping work.
        const auto t0 = Clock::now();
        // An indent of -1 selects compact output without line breaks, which leaves the indent
        // character unused.
        std::string text = peer_tree.dump(-1, ' ', true);
        const double ms = ms_since(t0);
        benchmark::DoNotOptimize(text);
        return ms;
    };
    // One untimed dump each, for the same reason as in the parse benchmark: the first output
    // buffers would otherwise charge their page faults to one side.
    ours_dump();
    peer_dump();
    double ours = 0, peer = 0;
    bool ours_first = true;
    for (auto _ : state) {
        if (ours_first) {
            ours += ours_dump();
            peer += peer_dump();
        } else {
            peer += peer_dump();
            ours += ours_dump();
        }
        ours_first = !ours_first;
    }
    report(state, ours, peer);
}
// As with parsing, four iterations give each side two first turns, and the time column holds both
// dumps together.
BENCHMARK(BM_JsonDumpSavedResults)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
