// The document pass's costs, each beside its floor in the same run:
// BM_Simhash: the simhash of a 200,000-character text, against the MD5
//   digests of its distinct shingles computed alone (the floor of any
//   simhash of this recipe); counters floor_ms and ratio (target: at most 1.3).
// BM_DocText/<format>: the text of one document of about 60,000 characters,
//   against reading the file's bytes; documents per second, floor_ms, ratio.
// BM_DocPairs6000: the pass over 6,000 signatures served by an in-memory
//   store (600 clusters of five near copies, 3,000 alone), against a bare
//   loop counting the pairs within 12 bits; counters floor_ms, ratio.

#include "engine/documents/document_fixtures.h"
#include "engine/documents/document_pass.h"
#include "engine/documents/document_text.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <map>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// About `chars` characters of words, some repeated as real prose repeats.
QString prose(qsizetype chars) {
    // For 200,000 characters this asks for 28,571 words. The cut below shortens a longer text but
    // cannot lengthen a shorter one, so callers get at most `chars` characters.
    QString text = plx_test::words_text(int(chars / 7), 3);
    return text.left(chars);
}

// Each iteration times the floor and then the full simhash, so a change of machine load tends to
// touch both. Only the simhash time is handed to the library as the iteration's time.
void BM_Simhash(benchmark::State& state) {
    const QString text = prose(200'000);
    // Worked out once, outside the loop: the floor hashes ready-made shingles, while the timed
    // call starts from the text. The ratio therefore includes the cost of splitting the text and
    // dropping duplicates.
    const std::vector<QByteArray> shingles = plx_media::detail::distinct_shingles(text);
    double floor_total = 0, total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::uint64_t acc = 0;
        // Folding the hashes into one value that is then passed to DoNotOptimize keeps the
        // compiler from dropping the calls as unused.
        for (const QByteArray& s : shingles) acc ^= plx_media::detail::shingle_hash(s.constData(), std::size_t(s.size()));
        benchmark::DoNotOptimize(acc);
        floor_total += seconds_since(t0);
        t0 = Clock::now();
        benchmark::DoNotOptimize(plx_media::_simhash(text));
        const double took = seconds_since(t0);
        total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floor_total / double(state.iterations()) * 1e3;
    // Both totals cover the same iterations, so their quotient needs no division by the count.
    state.counters["ratio"] = total / floor_total;
    state.counters["shingles"] = double(shingles.size());
}
BENCHMARK(BM_Simhash)->UseManualTime()->Unit(benchmark::kMillisecond);

// The position in this list is the benchmark's argument. It must agree with the cases in
// document() and with the DenseRange below, so a new format needs a change in all three places.
const char* const FORMATS[] = {"txt", "rtf", "html", "odt", "docx", "xlsx", "pdf"};

// Writes the fixture for one format on first use and returns its path, or an empty string if the
// file could not be written in full. The formats share one temporary directory that lasts until
// the program ends.
QString document(int format) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.") + FORMATS[format]);
    // The library may run a benchmark function more than once; later calls take the file already
    // made.
    if (QFile::exists(path)) return path;
    const QString text = prose(60'000);
    const QStringList words = text.split(u' ');
    QStringList chunks;   // 400 words a paragraph, row or page
    // mid() gives a shorter last chunk when fewer than 400 words remain, so no word is lost.
    for (qsizetype w = 0; w < words.size(); w += 400) chunks << words.mid(w, 400).join(u' ');
    QByteArray bytes;
    switch (format) {
    case 0: bytes = text.toUtf8(); break;
    // Here and in the HTML, ODT and XLSX cases the words go into the markup unescaped. The
    // generated text must therefore hold no braces, backslashes, angle brackets or ampersands.
    case 1: bytes = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " + chunks.join("\\par ").toUtf8() + "}"; break;
    case 2: bytes = "<html><body><p>" + chunks.join("</p><p>").toUtf8() + "</p></body></html>"; break;
    case 3: bytes = plx_test::zip_parts({{"content.xml", "<text:p>" + chunks.join("</text:p><text:p>").toUtf8() + "</text:p>"}}); break;
    case 4: {
        QString body;
        for (const QString& c : chunks) body += plx_test::w_para(c);
        bytes = plx_test::docx_bytes(body);
        break;
    }
    case 5: {
        QString rows;
        // One row with a single cell per chunk; the text stands inline in the cell, so the sheet
        // needs no table of shared strings.
        for (const QString& c : chunks) rows += "<row><c t=\"inlineStr\"><is><t>" + c + "</t></is></c></row>";
        bytes = plx_test::xlsx_bytes({rows});
        break;
    }
    default: bytes = plx_test::pdf_bytes(chunks); break;
    }
    QFile f(path);
    // The file object closes on return, which flushes its buffer before the caller opens the path.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
    return path;
}

void BM_DocText(benchmark::State& state) {
    const QString path = document(int(state.range(0)));
    // The text has about 60,000 characters, so a reader that yields fewer than 50,000 has missed
    // part of it. Without this check, a reader that gave up early would show up as a very fast
    // one.
    if (path.isEmpty() || plx_media::_doc_text(path).size() < 50'000) {
        state.SkipWithError("no fixture");
        return;
    }
    double floor_total = 0, total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        QFile f(path);
        // The check above has already read the file, so floor and timed call normally both work
        // from the system's file cache and the disk plays little part.
        if (f.open(QIODevice::ReadOnly)) benchmark::DoNotOptimize(f.readAll());
        floor_total += seconds_since(t0);
        t0 = Clock::now();
        benchmark::DoNotOptimize(plx_media::_doc_text(path));
        const double took = seconds_since(t0);
        total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floor_total / double(state.iterations()) * 1e3;
    state.counters["ratio"] = total / floor_total;
    // A rate counter is divided by the measured time, here the manual one, so the floor's reads do
    // not lower the documents per second.
    state.counters["docs_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(FORMATS[state.range(0)]);
}
BENCHMARK(BM_DocText)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond);

// Looks signatures up by path alone and ignores size, time and kind, so it suits only this
// benchmark, where each path has one signature. The benchmark fills the map directly.
class MemoryStore final : public plx_media::MediaSigStore {
public:
    std::map<QString, QByteArray> sigs;
    std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t, double, const QString&) override {
        const auto it = sigs.find(path);
        if (it == sigs.end()) return std::nullopt;
        return it->second;
    }
    // Writes are dropped, so each iteration meets the same store as the first.
    void set_media_sig(const QString&, std::int64_t, double, const QString&, const QByteArray&) override {}
};

void BM_DocPairs6000(benchmark::State& state) {
    constexpr std::size_t FILES = 6000;
    std::mt19937_64 rng(5);
    std::vector<std::uint64_t> sigs(FILES);
    for (std::size_t i = 0; i < FILES; ++i) {
        // Below 3000, every fifth index starts a cluster and the next four each flip two drawn
        // bits of their predecessor. First and last thus differ in at most 8 bits, within the
        // limit of 12. Index 0 starts a cluster, so sigs[i - 1] is never read before the array's
        // start.
        if (i >= 3000 || i % 5 == 0) sigs[i] = rng();
        else sigs[i] = sigs[i - 1] ^ (std::uint64_t(1) << (rng() % 64)) ^ (std::uint64_t(1) << (rng() % 64));
    }
    MemoryStore store;
    plx_models::PhotoList infos;
    for (std::size_t i = 0; i < FILES; ++i) {
        const QString path = QStringLiteral("/library/doc%1.txt").arg(i);
        // No file exists at these paths, so the signature has to come from the store filled on the
        // next line.
        infos.push_back(plx_models::make_photo({.path = path, .size = 40'000, .mtime = 1.7e9}));
        store.sigs[path] = plx_media::doc_sig_payload(sigs[i]);
    }
    double floor_total = 0, total = 0;
    std::size_t groups = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::size_t near = 0;
        // Starting b at a + 1 visits each pair once: 6000 * 5999 / 2 = 17,997,000 comparisons.
        for (std::size_t a = 0; a < FILES; ++a)
            for (std::size_t b = a + 1; b < FILES; ++b) near += std::popcount(sigs[a] ^ sigs[b]) <= 12;
        benchmark::DoNotOptimize(near);
        floor_total += seconds_since(t0);
        t0 = Clock::now();
        // The pass gets the same records and store in each iteration, so keeping only the last
        // group count is enough for the counter.
        groups = plx_media::_doc_similar_groups(infos, {}, {.cache = &store}).size();
        const double took = seconds_since(t0);
        total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floor_total / double(state.iterations()) * 1e3;
    state.counters["ratio"] = total / floor_total;
    state.counters["groups"] = double(groups);
}
BENCHMARK(BM_DocPairs6000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
