// Sequential archives (.tar.gz, .tar.xz, .7z) of a few thousand image-sized
// members. Each benchmark times its floor in the same iterations and reports
// the ratio:
//   BM_OnePassRead   the one-pass read into the store  vs libarchive reading every member once
//                    (also: the cost of the fresh memory the store fills, timed alone)
//   BM_DigestPass    the streaming digest pass         vs the same read plus MD5 of the bytes
//   BM_DigestPassRss peak RSS of a digest pass over 1 GiB of members, above the RSS before it

#include "store/archive_detail.h"
#include "store/archive_fixtures.h"

#include "platform/memory_advice.h"

#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int MEMBERS = 2000;
constexpr qsizetype MEMBER_BYTES = 96 << 10;

QByteArray random_bytes(qsizetype n, std::uint64_t seed) {
    QByteArray out(n, Qt::Uninitialized);
    std::mt19937_64 rng(seed);
    for (qsizetype i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

class BenchArchives {
public:
    static const BenchArchives& get() {
        static BenchArchives a;
        return a;
    }
    QString path(int which) const { return paths_[which]; }
    QString big(qsizetype member_bytes) const {
        const QString p = dir_.filePath(QStringLiteral("big%1.tgz").arg(member_bytes));
        if (!QFile::exists(p)) write_big(p, member_bytes);
        return p;
    }

private:
    BenchArchives() {
        std::vector<plx_test::ArchiveItem> items;
        for (int i = 0; i < MEMBERS; ++i)
            items.push_back({.name = QStringLiteral("photos/img_%1.jpg").arg(i, 5, 10, QChar(u'0')),
                             .data = random_bytes(MEMBER_BYTES, std::uint64_t(i) + 1)});
        const struct {
            const char* file;
            const char* format;
            const char* filter;
            const char* option;
        } kinds[] = {{"a.tar.gz", "pax", "gzip", nullptr},
                     {"a.tar.xz", "pax", "xz", nullptr},
                     {"a.7z", "7zip", "", "7zip:compression=lzma2,7zip:compression-level=1"}};
        for (const auto& k : kinds) {
            const QString p = dir_.filePath(QString::fromLatin1(k.file));
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write(plx_test::write_archive(items, k.format, k.filter, k.option));
            paths_ << p;
        }
    }
    // 1 GiB of members as repeated gzip members: each MiB holds 64 KiB of
    // random bytes, so the archive declares about 16:1, far from a bomb.
    static void write_big(const QString& path, qsizetype member_bytes) {
        QByteArray chunk(1 << 20, '\0');
        chunk.replace(0, 64 << 10, random_bytes(64 << 10, 99));
        const QByteArray gz_chunk = plx_test::gzip_data(chunk);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const qsizetype members = (qsizetype(1) << 30) / member_bytes;
        for (qsizetype m = 0; m < members; ++m) {
            f.write(plx_test::gzip_data(plx_test::tar_header(
                QStringLiteral("clips/c%1.mp4").arg(m, 5, 10, QChar(u'0')).toUtf8(), std::uint64_t(member_bytes))));
            for (qsizetype done = 0; done < member_bytes; done += chunk.size()) {
                if (member_bytes - done >= chunk.size()) f.write(gz_chunk);
                else f.write(plx_test::gzip_data(chunk.left(member_bytes - done)));
            }
        }
        f.write(plx_test::gzip_data(QByteArray(1024, '\0')));
    }

    QTemporaryDir dir_;
    QStringList paths_;
};

// libarchive reading every member's data once (and, with md5, digesting it).
void floor_read(const QString& path, bool md5) {
    struct archive* a = archive_read_new();
    archive_read_support_format_tar(a);
    archive_read_support_format_7zip(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_xz(a);
    archive_read_open_filename(a, QFile::encodeName(path).constData(), 256 * 1024);
    std::vector<char> buf(1 << 20);
    struct archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        plx_const::Md5 digest;
        la_ssize_t n;
        while ((n = archive_read_data(a, buf.data(), buf.size())) > 0)
            if (md5) digest.update(buf.data(), std::size_t(n));
        if (md5) benchmark::DoNotOptimize(digest.hexdigest());
    }
    archive_read_free(a);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void report(benchmark::State& state, double subject, double floor) {
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["ratio"] = subject / floor;
    state.SetBytesProcessed(state.iterations() * std::int64_t(MEMBERS) * MEMBER_BYTES);
}

// Filling a block of fresh memory as large as the held members: what any
// store pays the system for its memory, whatever reads the archive. Virtual
// machines make these page faults expensive.
double fill_fresh_block() {
    const auto t = Clock::now();
    QByteArray block;
    block.resize(qsizetype(MEMBERS) * MEMBER_BYTES);
    plx_platform::advise_huge_pages(block.data(), std::size_t(block.size()));
    std::memset(block.data(), 1, std::size_t(block.size()));
    benchmark::DoNotOptimize(block.data());
    return seconds_since(t);
}

void BM_OnePassRead(benchmark::State& state) {
    const QString path = BenchArchives::get().path(int(state.range(0)));
    const QString first = QStringLiteral("photos/img_00000.jpg");
    plx_archive::read_member(path, first);   // index and member digests, once
    double subject = 0, floor = 0, fill = 0;
    for (auto _ : state) {
        plx_archive::release_whole();
        auto t = Clock::now();
        floor_read(path, false);
        floor += seconds_since(t);
        fill += fill_fresh_block();
        t = Clock::now();
        benchmark::DoNotOptimize(plx_archive::read_member(path, first));
        const double s = seconds_since(t);
        subject += s;
        state.SetIterationTime(s);
    }
    plx_archive::release_whole();
    report(state, subject, floor);
    state.counters["fresh_memory_ms"] = fill / double(state.iterations()) * 1e3;
    state.counters["ratio_beyond_memory"] = (subject - fill) / floor;
}
BENCHMARK(BM_OnePassRead)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DigestPass(benchmark::State& state) {
    const QString path = BenchArchives::get().path(int(state.range(0)));
    double subject = 0, floor = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        floor_read(path, true);
        floor += seconds_since(t);
        t = Clock::now();
        benchmark::DoNotOptimize(plx_archive::detail::_digest_pass(path));
        const double s = seconds_since(t);
        subject += s;
        state.SetIterationTime(s);
    }
    report(state, subject, floor);
}
BENCHMARK(BM_DigestPass)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

std::int64_t status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

void BM_DigestPassRss(benchmark::State& state) {
    const QString path = BenchArchives::get().big(state.range(0));
    for (auto _ : state) {
        plx_archive::detail::reset_caches_for_tests();
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // restart the peak
        const std::int64_t before = status_kib("VmRSS:");
        const auto digests = plx_archive::detail::_digest_pass(path);
        const std::int64_t peak = status_kib("VmHWM:");
        state.counters["members"] = digests ? double(digests->size()) : 0.0;
        state.counters["peak_over_idle_MiB"] = double(peak - before) / 1024.0;
    }
}
BENCHMARK(BM_DigestPassRss)->Arg(8 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
