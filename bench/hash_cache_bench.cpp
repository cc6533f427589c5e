// The hash cache on a library of 100,000 typical image rows (twelve pHashes,
// eleven dHashes and the facts), each measured against its floor in the
// same iteration:
//  - BM_CacheWrite: the rows stored through HashCache (upsert, cadence
//    commits), against the same rows, already encoded, inserted with one
//    prepared plain INSERT in one transaction through the same wrapper.
//  - BM_CacheRewrite: the same rows stored again over rows already there (a
//    rescan of changed files, or --exact-only's analyses), against one
//    prepared plain UPDATE of every column in one transaction.
//  - BM_CacheRead: get_many of every path, against bare IN-list selects of
//    the same 900-path chunks that only take the column values out.
//  - BM_CachePrune: prune_missing over rows of 100,000 present files,
//    against a bare status-read loop over the same paths.
// Counters: rows per second of ours and of the floor, their ratio (ours
// time / floor time; the targets are 2, 2 and 1.5), the process's peak RSS
// during our run (the benchmark's own data included) and how far it rose
// above the resident size at the run's start.

#include "platform/file_identity.h"
#include "store/cache_codec.h"
#include "store/hash_cache.h"
#include "store/store_connection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using namespace plx_cache;

// Every benchmark times two runs back to back in each iteration, first HashCache and then the bare
// floor, and reports only the first as the iteration time, while the floor shows up in the
// counters. The rows come from one shared library, built on first use and never changed. Stores
// live in temporary directories and are created through HashCache itself, so both sides work on
// the same schema. Where memory is measured, the peak is reset before our run and read before the
// floor starts, since the high-water mark covers the whole process.
constexpr int ROWS = 100'000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line of /proc/self/status in MiB ("VmRSS:", "VmHWM:").
double status_mb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // Takes the first number after the field name, which the kernel gives in kB: "VmRSS: 204800
    // kB" becomes 200. A missing file or field gives -1.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}
// Starts a new peak at the present resident size and returns that size.
double reset_peak_rss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs makes Linux reset VmHWM to the current resident size. The byte may
    // sit in the file's buffer until f closes on return, so call this before starting the clock.
    if (f.open(QIODevice::WriteOnly)) f.write("5");
    return status_mb("VmRSS:");
}
double peak_rss_mb() { return status_mb("VmHWM:"); }

// Parallel lists: entries[i] is the row for paths[i].
struct Library {
    QStringList paths;
    std::vector<CacheEntry> entries;
};

// Built once, on the first call, so a benchmark must call it before its clock starts. The fixed
// seed gives the same rows in every run, but the values depend on the order of the draws: moving
// or adding an rng() call changes everything after it.
const Library& library() {
    static const Library lib = [] {
        Library l;
        std::mt19937_64 rng(11);
        l.paths.reserve(ROWS);
        l.entries.reserve(ROWS);
        // Spreads the rows over 100 folders of 1,000 files: i = 12345 lands in folder 2012 as
        // IMG_012345.JPG.
        for (int i = 0; i < ROWS; ++i) {
            l.paths << QStringLiteral("/home/ann/Pictures/%1/IMG_%2.JPG")
                           .arg(2000 + i / 1000)
                           .arg(i, 6, 10, QChar(u'0'));
            CacheEntry e;
            // A whole number held in a double, so the cast to an integer in encode loses nothing.
            e.size = double(rng() % 40'000'000);
            e.mtime = 1.6e9 + double(rng() % 100'000'000) / 1000.0;
            e.w = 6000;
            e.h = 4000;
            e.sharp = double(rng() % 100'000) / 37.0;
            std::vector<std::uint64_t> ph(12), dh(11);
            for (auto& h : ph) h = rng();
            for (auto& h : dh) h = rng();
            e.ph = HashList(ph);
            e.dh = HashList(dh);
            e.sim = true;
            e.rot = true;
            e.hv = QStringLiteral("3npa");
            plx_const::Digest d;
            for (auto& b : d.bytes) b = std::uint8_t(rng());
            e.md5 = d;
            e.exposure = double(rng() % 1000) / 10.0;
            e.dpi = Dpi(300, 300);
            e.camera = QStringLiteral("Canon EOS R5");
            e.colour_space = QStringLiteral("sRGB");
            e.created = 1.5e9 + double(rng() % 100'000'000) / 1000.0;
            l.entries.push_back(std::move(e));
        }
        return l;
    }();
    return lib;
}

// Gives an empty store under this name, whatever an earlier iteration left there.
QString fresh_store(const QTemporaryDir& dir, const QString& name) {
    const QString db = dir.filePath(name);
    // SQLite's -wal and -shm files must go along with the database, or a leftover log could be
    // taken for part of the new one.
    for (const char* suffix : {"", "-wal", "-shm", ".key"}) QFile::remove(db + QLatin1String(suffix));
    HashCache(db).close();   // the same schema and settings for ours and the floor
    return db;
}

// A row as the floor of writing inserts it: already encoded.
std::vector<plx_store::Value> encode(const QString& path, const CacheEntry& e) {
    // The order is positional: the path first, then the columns as ENTRY_COLUMN_NAMES lists them,
    // so a column added or moved there needs the same change here. The optionals are dereferenced
    // unchecked, which holds because library() fills each of them. std::monostate stands where the
    // generated entries carry no value.
    return {path,
            std::int64_t(*e.size),
            *e.mtime,
            std::int64_t(*e.w),
            std::int64_t(*e.h),
            *e.sharp,
            QString::fromLatin1(detail::hash_list_json(e.ph)),
            QString::fromLatin1(detail::hash_list_json(e.dh)),
            std::int64_t(e.sim),
            std::int64_t(e.rot),
            std::int64_t(e.crop),
            std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
            std::monostate{},
            e.hv,
            std::monostate{}, std::monostate{}, std::monostate{},
            e.md5->hex(),
            std::monostate{}, std::monostate{},
            *e.exposure,
            detail::dpi_text(e.dpi),
            e.camera,
            e.colour_space,
            *e.created};
}

// The floor's rows are encoded before any clock starts, so the ratio charges our side for encoding
// as well as for its upserts and commits.
void BM_CacheWrite(benchmark::State& state) {
    const Library& lib = library();
    std::vector<std::vector<plx_store::Value>> encoded;
    encoded.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) encoded.push_back(encode(lib.paths[i], lib.entries[std::size_t(i)]));
    QTemporaryDir dir;
    double ours_total = 0, floor_total = 0, peak_mb = 0, growth_mb = 0;
    for (auto _ : state) {
        // Both stores are made anew in each iteration, outside the timed spans, so every write is
        // an insert and never an update.
        const QString ours_db = fresh_store(dir, QStringLiteral("ours.db"));
        const double base_mb = reset_peak_rss();
        auto start = Clock::now();
        {
            HashCache cache(ours_db);
            for (int i = 0; i < ROWS; ++i) cache.set(lib.paths[i], lib.entries[std::size_t(i)]);
            // Closing inside the timed span makes our side pay for whatever is still to be
            // written.
            cache.close();
        }
        const double ours = seconds_since(start);
        // Read before the floor runs; the mark only rises until the next reset, so the floor's
        // memory would otherwise count as ours.
        peak_mb = std::max(peak_mb, peak_rss_mb());
        growth_mb = std::max(growth_mb, peak_rss_mb() - base_mb);

        const QString floor_db = fresh_store(dir, QStringLiteral("floor.db"));
        start = Clock::now();
        {
            plx_store::Connection c = cache_connect(floor_db);
            // SQLite keeps this setting per connection, not in the database file, so the floor has
            // to set it for itself after connecting.
            c.execute_script("PRAGMA synchronous = NORMAL");
            // One transaction around all the rows; without it SQLite would commit after each
            // INSERT. The statement is declared later and so is destroyed before the transaction
            // and the connection.
            plx_store::Transaction tx(c);
            std::string sql = "INSERT INTO files (path";
            for (const char* column : detail::ENTRY_COLUMN_NAMES) sql += std::string(", ") + column;
            // One placeholder more than there are entry columns, for the path.
            sql += ") VALUES (" + plx_store::placeholders(detail::ENTRY_COLUMNS + 1).toStdString() + ")";
            plx_store::Statement st = c.prepare(sql);
            for (const auto& row : encoded) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                st.reset();
                // Parameters count from 1, so row[0], the path, goes to the first.
                for (std::size_t k = 0; k < row.size(); ++k) st.bind(int(k) + 1, row[k]);
                st.step();
            }
            tx.commit();
        }
        const double floor = seconds_since(start);
        // Only our time reaches the library, which is why the benchmark is registered with
        // UseManualTime.
        state.SetIterationTime(ours);
        ours_total += ours;
        floor_total += floor;
    }
    const double n = double(state.iterations());
    // Rows over all iterations divided by their total time: three passes taking 6 s together give
    // 50,000 rows per second.
    state.counters["ours_rows_per_s"] = ROWS * n / ours_total;
    state.counters["floor_rows_per_s"] = ROWS * n / floor_total;
    state.counters["x_floor"] = ours_total / floor_total;
    state.counters["peak_rss_mb"] = peak_mb;
    state.counters["rss_growth_mb"] = growth_mb;
}
BENCHMARK(BM_CacheWrite)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both stores are filled once, through HashCache and outside the timing, and then kept for all
// iterations, so each timed write meets an existing row. The values written are the ones already
// stored.
void BM_CacheRewrite(benchmark::State& state) {
    const Library& lib = library();
    std::vector<std::vector<plx_store::Value>> encoded;
    encoded.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) encoded.push_back(encode(lib.paths[i], lib.entries[std::size_t(i)]));
    QTemporaryDir dir;
    const QString ours_db = fresh_store(dir, QStringLiteral("ours.db"));
    const QString floor_db = fresh_store(dir, QStringLiteral("floor.db"));
    for (const QString& db : {ours_db, floor_db}) {
        HashCache cache(db);
        for (int i = 0; i < ROWS; ++i) cache.set(lib.paths[i], lib.entries[std::size_t(i)]);
    }
    std::string sql = "UPDATE files SET ";
    // Column k takes parameter k + 2, because ?1 is the path in the WHERE clause. The rows from
    // encode, path first, can then be bound in order just as for the INSERT.
    for (int k = 0; k < detail::ENTRY_COLUMNS; ++k)
        sql += std::string(k ? ", " : "") + detail::ENTRY_COLUMN_NAMES[std::size_t(k)] + " = ?" + std::to_string(k + 2);
    sql += " WHERE path = ?1";
    double ours_total = 0, floor_total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            HashCache cache(ours_db);
            for (int i = 0; i < ROWS; ++i) cache.set(lib.paths[i], lib.entries[std::size_t(i)]);
            cache.close();
        }
        const double ours = seconds_since(start);

        start = Clock::now();
        {
            plx_store::Connection c = cache_connect(floor_db);
            c.execute_script("PRAGMA synchronous = NORMAL");
            plx_store::Transaction tx(c);
            plx_store::Statement st = c.prepare(sql);
            for (const auto& row : encoded) {
                st.reset();
                for (std::size_t k = 0; k < row.size(); ++k) st.bind(int(k) + 1, row[k]);
                st.step();
            }
            // The commit falls inside the timed span, as our side's close() does.
            tx.commit();
        }
        const double floor = seconds_since(start);
        state.SetIterationTime(ours);
        ours_total += ours;
        floor_total += floor;
    }
    const double n = double(state.iterations());
    state.counters["ours_rows_per_s"] = ROWS * n / ours_total;
    state.counters["floor_rows_per_s"] = ROWS * n / floor_total;
    state.counters["x_floor"] = ours_total / floor_total;
}
BENCHMARK(BM_CacheRewrite)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The rows are written once by a cache that is gone before the readers open. Our cache and the
// bare connection then stay open across all iterations, so neither side's time includes opening
// the store or preparing the floor's statement.
void BM_CacheRead(benchmark::State& state) {
    const Library& lib = library();
    QTemporaryDir dir;
    const QString db = fresh_store(dir, QStringLiteral("read.db"));
    {
        HashCache cache(db);
        for (int i = 0; i < ROWS; ++i) cache.set(lib.paths[i], lib.entries[std::size_t(i)]);
    }
    HashCache cache(db);
    plx_store::Connection bare = cache_connect(db);
    std::string sql = "SELECT path";
    for (const char* column : detail::ENTRY_COLUMN_NAMES) sql += std::string(", ") + column;
    // The number of placeholders is fixed, so one prepared statement serves every chunk, including
    // a short last one.
    sql += " FROM files WHERE path IN (" + plx_store::placeholders(PATHS_PER_QUERY).toStdString() + ")";
    plx_store::Statement st = bare.prepare(sql);
    double ours_total = 0, floor_total = 0, peak_mb = 0, growth_mb = 0;
    for (auto _ : state) {
        const double base_mb = reset_peak_rss();
        auto start = Clock::now();
        const auto rows = cache.get_many(lib.paths);
        const double ours = seconds_since(start);
        peak_mb = std::max(peak_mb, peak_rss_mb());
        growth_mb = std::max(growth_mb, peak_rss_mb() - base_mb);
        // Fewer rows would make our time look too good. The call does not leave the loop body: the
        // floor below still runs once before the loop ends.
        if (rows.size() != std::size_t(ROWS)) state.SkipWithError("rows missing");

        start = Clock::now();
        std::size_t values = 0;
        for (int from = 0; from < ROWS; from += PATHS_PER_QUERY) {
            st.reset();
            const int count = std::min(PATHS_PER_QUERY, ROWS - from);
            // A short last chunk fills its spare parameters with its own first path. With 900 per
            // query, the last chunk starts at 99,900 and has 100 paths, so parameters 101 to 900
            // repeat path 99,900. Repeats in an IN list return no extra rows.
            for (int i = 0; i < PATHS_PER_QUERY; ++i) st.bind(i + 1, lib.paths[from + (i < count ? i : 0)]);
            while (st.step())
                for (int k = 0; k <= detail::ENTRY_COLUMNS; ++k) {
                    plx_store::Value v = st.column_value(k);
                    // Adding up the type index uses every value, so the compiler cannot drop the
                    // reads.
                    values += v.index();
                }
        }
        benchmark::DoNotOptimize(values);
        const double floor = seconds_since(start);
        state.SetIterationTime(ours);
        ours_total += ours;
        floor_total += floor;
    }
    const double n = double(state.iterations());
    state.counters["ours_rows_per_s"] = ROWS * n / ours_total;
    state.counters["floor_rows_per_s"] = ROWS * n / floor_total;
    state.counters["x_floor"] = ours_total / floor_total;
    state.counters["peak_rss_mb"] = peak_mb;
    state.counters["rss_growth_mb"] = growth_mb;
}
BENCHMARK(BM_CacheRead)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Uses real, empty files instead of the library's made-up paths, since pruning has to find each
// one on disk. Only the entries are borrowed from the library.
void BM_CachePrune(benchmark::State& state) {
    QTemporaryDir dir;
    QStringList files;
    files.reserve(ROWS);
    // Makes 100 folders of 1,000 files; folder 7, file 42 is lib/007/IMG_0042.JPG.
    for (int folder = 0; folder < ROWS / 1000; ++folder) {
        const QString f = dir.filePath(QStringLiteral("lib/%1").arg(folder, 3, 10, QChar(u'0')));
        QDir().mkpath(f);
        for (int i = 0; i < 1000; ++i) {
            files << f + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
            // Opening for writing creates the file, and the temporary QFile closes it at once, so
            // no handles pile up.
            QFile(files.back()).open(QIODevice::WriteOnly);
        }
    }
    const QString db = fresh_store(dir, QStringLiteral("prune.db"));
    {
        HashCache cache(db);
        const Library& lib = library();
        for (int i = 0; i < ROWS; ++i) cache.set(files[i], lib.entries[std::size_t(i)]);
    }
    for (const QString& f : files) plx_platform::entry_status(f, true);   // both runs find the entries cached
    HashCache cache(db);
    double ours_total = 0, floor_total = 0, peak_mb = 0, growth_mb = 0;
    for (auto _ : state) {
        const double base_mb = reset_peak_rss();
        auto start = Clock::now();
        const std::int64_t removed = cache.prune_missing(1e9);
        const double ours = seconds_since(start);
        peak_mb = std::max(peak_mb, peak_rss_mb());
        growth_mb = std::max(growth_mb, peak_rss_mb() - base_mb);
        // A removal would also leave fewer rows for the following iterations, so their times could
        // not be compared.
        if (removed != 0) state.SkipWithError("removed rows of present files");

        start = Clock::now();
        int present = 0;
        // Each status counts as 1 if the entry exists and 0 if not; the sum keeps the loop from
        // being optimised away.
        for (const QString& f : files) present += plx_platform::entry_status(f, true).has_value();
        benchmark::DoNotOptimize(present);
        const double floor = seconds_since(start);
        state.SetIterationTime(ours);
        ours_total += ours;
        floor_total += floor;
    }
    const double n = double(state.iterations());
    state.counters["ours_rows_per_s"] = ROWS * n / ours_total;
    state.counters["floor_rows_per_s"] = ROWS * n / floor_total;
    state.counters["x_floor"] = ours_total / floor_total;
    state.counters["peak_rss_mb"] = peak_mb;
    state.counters["rss_growth_mb"] = growth_mb;
}
BENCHMARK(BM_CachePrune)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
