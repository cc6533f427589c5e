// Grouping into duplicate sets.
//
// BM_ExactStage/<threads>: build_groups with exact matching only over a
//   generated tree of 100,000 names (log-uniform sizes from 4 B to 24 MiB,
//   duplicate groups of 2 to 5, empty files, hard links, and traps of equal
//   size, head and tail with a different middle), on tmpfs so every read is
//   hot. Peer in the same iteration: `jdupes -r` over the same tree (it walks
//   the tree too; BM_WalkOnly shows what a walk costs). Counters: peer_ms,
//   ratio (ours / peer), same_sets (1 when the sets agree once hard-linked
//   names count as one file and empty files as no duplicates, as jdupes
//   counts them), sets. <threads> 0 is the default reader count.
// BM_ExactStageMemory: peak RSS of one exact stage above the RSS with the
//   records built (peak_over_records_MiB), the peak heap (heap_peak_MiB),
//   and the processor time over the wall time (cores_used).
// BM_Md5Lanes: digests of 32 buffers in lanes against one MD5 after
//   another (floor_ms, ratio).
// BM_WeakBridges: _split_weak_variant_bridges over one 2,000-member set with
//   the candidate filter, and without it in the same iteration: counters
//   unfiltered_ms, speedup, equal (1 when both give the same sets). The
//   filter needs the processor's vector bit count (AVX-512 VPOPCNTDQ);
//   without it both sides run unfiltered and the speed-up is 1.
//
// Environment: PLX_BENCH_EXACT_FILES (100000), PLX_BENCH_EXACT_ROOT (a
// folder on tmpfs; default /dev/shm), PLX_BENCH_JDUPES (jdupes). The tree is
// removed when the run ends.

#include "core/models.h"
#include "engine/grouping/grouping.h"
#include "core/md5.h"
#include "engine/grouping/grouping_splits.h"
#include "engine/hashes/md5_lanes.h"
#include "heap_meter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::int64_t status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

double process_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// ---- the tree -------------------------------------------------------------------------------

constexpr std::int64_t PAGE = 4096;
constexpr std::int64_t DENSE_MAX = 16 << 10;   // larger files hold pages of data in holes
constexpr double MAX_SIZE = 24.0 * 1024 * 1024;

void fill_random(std::vector<char>& buf, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i + 8 <= buf.size(); i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(buf.data() + i, &v, 8);
    }
}

// A file whose bytes follow from (seed, middle): small files are random
// throughout; larger ones hold a random page at the head and the tail and,
// when `middle` is not 0, one in the middle, holes elsewhere. Equal seeds
// give equal heads and tails; a different middle makes a trap.
void write_file(const QString& path, std::int64_t size, std::uint64_t seed, std::uint64_t middle) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<char> buf;
    if (size <= DENSE_MAX) {
        buf.resize(std::size_t(size) + 8);
        fill_random(buf, seed);
        [[maybe_unused]] auto n = ::write(fd, buf.data(), std::size_t(size));
    } else {
        [[maybe_unused]] int r = ::ftruncate(fd, size);
        buf.resize(PAGE);
        fill_random(buf, seed);
        [[maybe_unused]] auto n = ::pwrite(fd, buf.data(), PAGE, 0);
        fill_random(buf, seed ^ 0x5A5A);
        n = ::pwrite(fd, buf.data(), PAGE, size - PAGE);
        if (middle) {
            fill_random(buf, seed ^ middle);
            n = ::pwrite(fd, buf.data(), PAGE, (size / 2) & ~(PAGE - 1));
        }
    }
    ::close(fd);
}

class ExactTree {
public:
    static ExactTree& get() {
        static ExactTree tree;
        return tree;
    }
    const PhotoList& infos() const { return infos_; }
    const QString& root() const { return root_; }

private:
    ExactTree() : dir_(base() + QStringLiteral("/plx_exact_bench_XXXXXX")) {
        root_ = dir_.path();
        const char* n_env = std::getenv("PLX_BENCH_EXACT_FILES");
        const int target = n_env ? std::max(10, std::atoi(n_env)) : 100'000;
        std::mt19937_64 rng(2808);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const auto log_size = [&](double lo) { return std::int64_t(std::exp(std::log(lo) + u(rng) * (std::log(MAX_SIZE) - std::log(lo)))); };
        std::vector<QString> regular;
        std::uint64_t next_seed = 1;
        const auto name = [&] {
            const int k = int(infos_.size());
            const QString folder = root_ + QStringLiteral("/d%1").arg(k / 500, 3, 10, QLatin1Char('0'));
            if (k % 500 == 0) QDir().mkpath(folder);
            return folder + QStringLiteral("/f%1.bin").arg(k);
        };
        const auto add = [&](const QString& path, std::int64_t size) {
            infos_.push_back(plx_models::make_photo({.path = path, .size = size}));
        };
        while (int(infos_.size()) < target) {
            const double r = u(rng);
            if (r < 0.01) {   // empty file
                const QString p = name();
                write_file(p, 0, 0, 0);
                add(p, 0);
            } else if (r < 0.02 && !regular.empty()) {   // another name of an earlier file
                const QString& of = regular[std::size_t(rng() % regular.size())];
                const QString p = name();
                if (::link(QFile::encodeName(of).constData(), QFile::encodeName(p).constData()) == 0)
                    add(p, QFileInfo(p).size());
            } else if (r < 0.023) {   // a trap: equal size, head and tail, another middle
                const std::int64_t size = log_size(256 << 10);
                const std::uint64_t seed = next_seed++;
                for (std::uint64_t middle : {1u, 2u}) {
                    const QString p = name();
                    write_file(p, size, seed, middle);
                    add(p, size);
                    regular.push_back(p);
                }
            } else {   // a unique file, or a duplicate group of 2 to 5
                const int copies = r < 0.043 ? 2 + int(rng() % 4) : 1;
                const std::int64_t size = log_size(4);
                const std::uint64_t seed = next_seed++;
                for (int c = 0; c < copies; ++c) {
                    const QString p = name();
                    write_file(p, size, seed, 0);
                    add(p, size);
                    regular.push_back(p);
                }
            }
        }
    }
    static QString base() {
        const char* env = std::getenv("PLX_BENCH_EXACT_ROOT");
        return env ? QString::fromLocal8Bit(env) : QStringLiteral("/dev/shm");
    }

    QTemporaryDir dir_;
    QString root_;
    PhotoList infos_;
};

// The sets as jdupes counts them: each name stands for its file, empty files
// are no duplicates, a set needs two different files.
using FileId = std::pair<std::uint64_t, std::uint64_t>;
using Canon = std::set<std::set<FileId>>;

std::optional<FileId> file_id(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_size == 0) return std::nullopt;
    return FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

void add_set(Canon& out, const QStringList& paths) {
    std::set<FileId> ids;
    for (const QString& p : paths)
        if (const auto id = file_id(p)) ids.insert(*id);
    if (ids.size() >= 2) out.insert(ids);
}

Canon canon_of(const ScanResult& sets) {
    Canon out;
    for (const PhotoSet& s : sets) {
        QStringList paths;
        for (const auto& p : s) paths << p->path;
        add_set(out, paths);
    }
    return out;
}

Canon canon_of_jdupes(const QString& listing) {
    Canon out;
    QFile f(listing);
    if (!f.open(QIODevice::ReadOnly)) return out;
    QStringList current;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        if (raw.isEmpty()) {
            add_set(out, current);
            current.clear();
        } else {
            current << QFile::decodeName(raw);
        }
    }
    add_set(out, current);
    return out;
}

// Wall time of `jdupes -r` over the tree, its listing in `listing`.
double run_jdupes(const QString& root, const QString& listing) {
    const char* exe = std::getenv("PLX_BENCH_JDUPES");
    const QString command = QStringLiteral("%1 -r -q '%2' > '%3' 2>/dev/null")
                                .arg(QString::fromLocal8Bit(exe ? exe : "jdupes"), root, listing);
    const auto t = Clock::now();
    const int rc = std::system(QFile::encodeName(command).constData());
    const double s = seconds_since(t);
    return rc == 0 ? s : -1.0;
}

void BM_ExactStage(benchmark::State& state) {
    const ExactTree& tree = ExactTree::get();
    const plx_grouping::detail::ScopedExactReaders readers({{}, {}, int(state.range(0))});
    QTemporaryDir scratch;
    const QString listing = scratch.filePath(QStringLiteral("jdupes.txt"));
    run_jdupes(tree.root(), listing);   // both sides start with a warm tree
    plx_grouping::build_groups(tree.infos(), 90, true, false);
    double ours = 0, peer = 0;
    ScanResult sets;
    for (auto _ : state) {
        plx_grouping::Md5Cache digests;
        const auto t = Clock::now();
        sets = plx_grouping::build_groups(tree.infos(), 90, true, false, &digests);
        const double s = seconds_since(t);
        ours += s;
        state.SetIterationTime(s);
        peer += run_jdupes(tree.root(), listing);
    }
    const double n = double(state.iterations());
    state.counters["peer_ms"] = peer / n * 1e3;
    state.counters["ratio"] = peer > 0 ? ours / peer : -1.0;
    state.counters["same_sets"] = canon_of(sets) == canon_of_jdupes(listing) ? 1.0 : 0.0;
    state.counters["sets"] = double(sets.size());
    state.counters["files"] = double(tree.infos().size());
}
BENCHMARK(BM_ExactStage)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WalkOnly(benchmark::State& state) {
    const ExactTree& tree = ExactTree::get();
    for (auto _ : state) {
        std::int64_t files = 0;
        QDirIterator it(tree.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            files += it.fileInfo().size() >= 0;
        }
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExactStageMemory(benchmark::State& state) {
    const ExactTree& tree = ExactTree::get();
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // restart the peak
        const std::int64_t before = status_kib("VmRSS:");
        plx_bench::reset_heap_peak();
        const std::int64_t heap_before = plx_bench::heap_in_use();
        plx_grouping::Md5Cache digests;
        const double cpu_before = process_cpu_seconds();
        const auto t = Clock::now();
        const ScanResult sets = plx_grouping::build_groups(tree.infos(), 90, true, false, &digests);
        state.counters["cores_used"] = (process_cpu_seconds() - cpu_before) / seconds_since(t);
        state.counters["peak_over_records_MiB"] = double(status_kib("VmHWM:") - before) / 1024.0;
        state.counters["heap_peak_MiB"] = double(plx_bench::heap_peak() - heap_before) / (1024.0 * 1024.0);
        state.counters["digests"] = double(digests.size());
        benchmark::DoNotOptimize(sets);
    }
}
BENCHMARK(BM_ExactStageMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// MD5_LANES buffers of 4 MiB digested in lanes, against one plain MD5 after
// another over the same bytes (the floor one core reaches without lanes).
void BM_Md5Lanes(benchmark::State& state) {
    std::vector<QByteArray> buffers;
    for (int i = 0; i < plx_grouping::MD5_LANES; ++i) {
        QByteArray b(4 << 20, Qt::Uninitialized);
        std::vector<char> fill(std::size_t(b.size()) + 8);
        fill_random(fill, std::uint64_t(i + 1));
        std::memcpy(b.data(), fill.data(), std::size_t(b.size()));
        buffers.push_back(b);
    }
    double lanes = 0, floor = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(plx_grouping::detail::md5_buffers(buffers));
        const double s = seconds_since(t);
        lanes += s;
        state.SetIterationTime(s);
        t = Clock::now();
        for (const auto& b : buffers) benchmark::DoNotOptimize(plx_const::md5_digest(b));
        floor += seconds_since(t);
    }
    state.counters["floor_ms"] = floor / double(state.iterations()) * 1e3;
    state.counters["ratio"] = lanes / floor;
    state.SetBytesProcessed(state.iterations() * std::int64_t(buffers.size()) * (4 << 20));
}
BENCHMARK(BM_Md5Lanes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- weak variant bridges ---------------------------------------------------------------------

// 2,000 photos in 20 families of 100 near copies, each photo with a dHash
// list of five variants and four rotation hashes. Neighbouring families are
// joined by one match through rotation hashes, a weak link the vote does not
// accept, so the step splits the set into its 20 families.
PhotoSet bridge_set() {
    std::mt19937_64 rng(2116);
    const auto near = [&](Hash h, int bits) {
        for (int i = 0; i < bits; ++i) h ^= Hash(1) << (rng() % 64);
        return h;
    };
    constexpr int FAMILIES = 20, EACH = 100;
    std::vector<Hash> centres(FAMILIES), bridges(FAMILIES);
    for (Hash& c : centres) c = rng();
    for (Hash& b : bridges) b = rng();
    const Hash dhash_centre = rng();   // every pair passes the dHash bar: only pHashes decide
    PhotoList members;
    for (int f = 0; f < FAMILIES; ++f)
        for (int i = 0; i < EACH; ++i) {
            const Hash c = centres[std::size_t(f)];
            std::vector<Hash> ph, dh, rot;
            for (int k = 0; k < 5; ++k) ph.push_back(k == 0 ? near(c, int(rng() % 3)) : rng());
            ph.push_back(rng());   // the trailing block hash
            for (int k = 0; k < 5; ++k) dh.push_back(near(dhash_centre, int(rng() % 3)));
            for (int k = 0; k < 4; ++k) rot.push_back(rng());
            // The first photo of a family matches the last of the one before.
            if (i == 0 && f > 0) rot[0] = bridges[std::size_t(f)];
            if (i == EACH - 1 && f + 1 < FAMILIES) rot[0] = bridges[std::size_t(f + 1)];
            members.push_back(plx_models::make_photo({.path = QStringLiteral("/bench/f%1/p%2.jpg").arg(f, 2, 10, QLatin1Char('0')).arg(i, 3, 10, QLatin1Char('0')),
                                                      .size = 1,
                                                      .phash_ints = HashList(ph),
                                                      .dhash_ints = HashList(dh),
                                                      .phash_rotations = HashList(rot)}));
        }
    std::shuffle(members.begin(), members.end(), rng);
    return PhotoSet::plain(members);
}

std::vector<QStringList> paths_of(const ScanResult& sets) {
    std::vector<QStringList> out;
    for (const auto& s : sets) {
        QStringList paths;
        for (const auto& p : s) paths << p->path;
        out.push_back(paths);
    }
    return out;
}

void BM_WeakBridges(benchmark::State& state) {
    const PhotoSet set = bridge_set();
    double filtered = 0, unfiltered = 0;
    bool equal = true;
    for (auto _ : state) {
        auto t = Clock::now();
        const ScanResult a = plx_grouping::detail::split_weak_variant_bridges({set}, 90, {}, true);
        const double s = seconds_since(t);
        filtered += s;
        state.SetIterationTime(s);
        t = Clock::now();
        const ScanResult b = plx_grouping::detail::split_weak_variant_bridges({set}, 90, {}, false);
        unfiltered += seconds_since(t);
        equal = equal && paths_of(a) == paths_of(b);
        state.counters["parts"] = double(a.size());
    }
    state.counters["unfiltered_ms"] = unfiltered / double(state.iterations()) * 1e3;
    state.counters["speedup"] = unfiltered / filtered;
    state.counters["equal"] = equal ? 1.0 : 0.0;
}
BENCHMARK(BM_WeakBridges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
