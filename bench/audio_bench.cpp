// The audio pass's costs, each beside its floor in the same run:
// BM_Fingerprint/<format>: the acoustic fingerprint of a 20 s, 44.1 kHz
//   stereo file (12 s decoded), against libsndfile opening the same file and
//   reading the same 12 s as floats (the floor of any fingerprint); counters
//   floor_ms and ratio. Format 0 is WAV, 1 FLAC, 2 MP3.
// BM_AcousticPass5000: the acoustic pass over 5,000 fingerprints served by an
//   in-memory store (2,500 in clusters of five, 2,500 alone), against the
//   bare float32 block products of the same pairs; counters floor_ms, ratio,
//   peak_rss_mb (the process's high-water mark, reset before the pass) and
//   rss_growth_mb (that mark less the resident size before the pass).

#include "engine/audio/audio_acoustic.h"
#include "engine/audio/audio_fingerprint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <Eigen/Core>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr int RATE = 44100;
const int FORMATS[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III};
const char* const EXTS[] = {"wav", "flac", "mp3"};

// One 20 s tune per format for the whole run, read hot from the page cache.
QString tune_file(int format) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tune.") + EXTS[format]);
    if (QFile::exists(path)) return path;
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 2;
    info.format = FORMATS[format];
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return {};
    std::vector<float> frames(std::size_t(RATE) * 20 * 2);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        const double hz = 220.0 * (1 + (i / (RATE / 4)) % 5);
        phase += 2 * std::numbers::pi * hz / RATE;
        frames[2 * i] = frames[2 * i + 1] = float(0.3 * std::sin(phase) + 0.1 * std::sin(3 * phase));
    }
    sf_writef_float(f, frames.data(), sf_count_t(frames.size() / 2));
    sf_close(f);
    return path;
}

// Opening the file and reading its first 12 s as interleaved floats.
double read_floor(const QString& path, std::vector<float>& buffer) {
    const auto t0 = Clock::now();
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return 0;
    const sf_count_t frames = sf_count_t(info.samplerate) * 12;
    buffer.resize(std::size_t(frames) * std::size_t(info.channels));
    benchmark::DoNotOptimize(sf_readf_float(f, buffer.data(), frames));
    sf_close(f);
    return seconds_since(t0);
}

void BM_Fingerprint(benchmark::State& state) {
    const QString path = tune_file(int(state.range(0)));
    if (path.isEmpty() || !plx_media::_audio_fingerprint(path)) {
        state.SkipWithError("no fixture");
        return;
    }
    std::vector<float> buffer;
    std::vector<float> fp(plx_media::AUDIO_FP_LEN);
    plx_media::detail::FingerprintScratch scratch;
    double floor_total = 0, total = 0;
    for (auto _ : state) {
        floor_total += read_floor(path, buffer);
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(plx_media::detail::audio_fingerprint_into(
            path, 12.0, std::span<float, plx_media::AUDIO_FP_LEN>(fp), scratch));
        const double took = seconds_since(t0);
        total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floor_total / double(state.iterations()) * 1e3;
    state.counters["ratio"] = total / floor_total;
    state.SetLabel(EXTS[state.range(0)]);
}
BENCHMARK(BM_Fingerprint)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

class MemoryStore final : public plx_media::MediaSigStore {
public:
    std::map<QString, QByteArray> sigs;
    std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t, double, const QString&) override {
        const auto it = sigs.find(path);
        if (it == sigs.end()) return std::nullopt;
        return it->second;
    }
    void set_media_sig(const QString&, std::int64_t, double, const QString&, const QByteArray&) override {}
};

constexpr std::size_t FILES = 5000;

// Non-negative unit vectors, as real fingerprints are; five near copies of
// each of 500 tunes, then 2,500 tunes alone.
std::vector<float> synthetic_fingerprints() {
    std::mt19937 rng(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> out(FILES * plx_media::AUDIO_FP_LEN);
    std::vector<float> base(plx_media::AUDIO_FP_LEN);
    for (std::size_t r = 0; r < FILES; ++r) {
        if (r >= 2500 || r % 5 == 0)
            for (float& v : base) v = std::abs(normal(rng));
        float* row = out.data() + r * plx_media::AUDIO_FP_LEN;
        double norm = 0;
        for (int k = 0; k < plx_media::AUDIO_FP_LEN; ++k) {
            row[k] = std::abs(base[std::size_t(k)] + 0.05f * normal(rng));
            norm += double(row[k]) * row[k];
        }
        for (int k = 0; k < plx_media::AUDIO_FP_LEN; ++k) row[k] = float(row[k] / std::sqrt(norm));
    }
    return out;
}

// The products alone, blocks as the pass makes them.
double products_floor(const std::vector<float>& fps) {
    using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const auto t0 = Clock::now();
    const Eigen::Map<const RowMatrix> all(fps.data(), Eigen::Index(FILES), plx_media::AUDIO_FP_LEN);
    RowMatrix block(1024, 4096);
    std::size_t over = 0;
    for (std::size_t r0 = 0; r0 < FILES; r0 += 1024) {
        const auto rows = Eigen::Index(std::min<std::size_t>(1024, FILES - r0));
        for (std::size_t c0 = r0; c0 < FILES; c0 += 4096) {
            const auto cols = Eigen::Index(std::min<std::size_t>(4096, FILES - c0));
            Eigen::Map<RowMatrix> sims(block.data(), rows, cols);
            sims.noalias() =
                all.middleRows(Eigen::Index(r0), rows) * all.middleRows(Eigen::Index(c0), cols).transpose();
            over += std::size_t((sims.array() >= 0.9f).count());
        }
    }
    benchmark::DoNotOptimize(over);
    return seconds_since(t0);
}

double status_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

void BM_AcousticPass5000(benchmark::State& state) {
    const std::vector<float> fps = synthetic_fingerprints();
    MemoryStore store;
    plx_models::PhotoList infos;
    for (std::size_t i = 0; i < FILES; ++i) {
        const QString path = QStringLiteral("/library/track%1.flac").arg(i);
        infos.push_back(plx_models::make_photo({.path = path, .size = 4'000'000, .mtime = 1.7e9}));
        store.sigs[path] = plx_media::audio_fp_payload(
            std::span<const float>(fps.data() + i * plx_media::AUDIO_FP_LEN, plx_media::AUDIO_FP_LEN));
    }
    double floor_total = 0, total = 0, peak = 0, growth = 0;
    std::size_t groups = 0;
    for (auto _ : state) {
        floor_total += products_floor(fps);
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // restart the high-water mark here
        const double before = status_mb("VmRSS:");
        const auto t0 = Clock::now();
        groups = plx_media::_audio_acoustic_groups(infos, {}, {.cap = std::int64_t(FILES), .cache = &store}).size();
        const double took = seconds_since(t0);
        peak = status_mb("VmHWM:");
        growth = peak - before;
        total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floor_total / double(state.iterations()) * 1e3;
    state.counters["ratio"] = total / floor_total;
    state.counters["peak_rss_mb"] = peak;
    state.counters["rss_growth_mb"] = growth;
    state.counters["groups"] = double(groups);
}
BENCHMARK(BM_AcousticPass5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
