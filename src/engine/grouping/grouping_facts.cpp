/*
 * Looks up capture facts and frame counts for a list of photo records, using SQLite tables as a
 * cache in front of the file readers. Both lookups take the same path: filter the records by
 * extension and merge duplicate paths, fetch stored rows in batches, read the files that have no
 * valid row, then write the new results back in one transaction. Positions in the gathered record
 * list tie the steps together, since stored results and the write queue use the same indices. The
 * table must be ensured on the connection before the first SELECT. Database errors end in a debug
 * log entry and do not reach the caller.
 */
#include "engine/grouping/grouping_facts.h"

#include "core/data_home.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "core/path_text.h"
#include "engine/grouping/grouping_demotions.h"
#include "store/store_connection.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace plx_grouping {

using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_store::ColumnType;
using plx_store::Connection;
using plx_store::Statement;

namespace detail {
}  // namespace detail

namespace {

// True when the path's extension, in lower case, is in `exts`; no
// allocation, as it runs for every record of a scan.
bool has_ext(const plx_const::ExtSet& exts, QStringView path) {
    const QStringView ext = plx_const::splitext(path).second;
    constexpr qsizetype MAX = 16;
    // The length check must come before the loop, because it keeps the writes inside the 16-unit
    // stack buffer.
    if (ext.isEmpty() || ext.size() > MAX) return false;
    char16_t lower[MAX];
    for (qsizetype i = 0; i < ext.size(); ++i) lower[i] = ext[i].toLower().unicode();
    const QStringView key(lower, ext.size());
    const QStringList& items = exts.items();
    // Binary search needs items() to be in ascending order under this same comparison; an unsorted
    // set would miss extensions it holds.
    return std::binary_search(items.cbegin(), items.cend(), key,
                              [](QStringView a, QStringView b) { return a.compare(b) < 0; });
}

// The records whose extension is in `exts`, one per path (the last given),
// in the order their paths were first met, and where each path stands.
struct Gathered {
    std::vector<const PhotoInfo*> records;
    QHash<QString, std::size_t> index;
};

// The result points into `infos` without owning anything, so the list must outlive it. Null
// records are skipped.
Gathered gather(const PhotoList& infos, const plx_const::ExtSet& exts) {
    Gathered g;
    for (const auto& p : infos) {
        if (!p || !has_ext(exts, p->path)) continue;
        if (const auto it = g.index.constFind(p->path); it != g.index.cend()) {
            // A repeated path takes over the earlier slot, so the index stays right. Paths A, B, A
            // give two records: the second A at 0 and B at 1.
            g.records[*it] = p.get();
        } else {
            // The size before push_back is the position the new record is about to take; swapping
            // the two lines would make each index one too high.
            g.index.insert(p->path, g.records.size());
            g.records.push_back(p.get());
        }
    }
    return g;
}

Connection open_store(const FactsStore& store) {
    Connection con = plx_cache::cache_connect(store.db_path.isEmpty() ? plx_const::CACHE_DB_PATH() : store.db_path,
                                              store.options);
    // The hash cache keeps this file in WAL mode with NORMAL syncing; this
    // connection syncs the same way (a commit then costs no flush to the
    // device, and WAL cannot be corrupted by it). Any other journal mode
    // keeps SQLite's full syncing.
    if (plx_store::as_text(con.query_value("PRAGMA journal_mode")).compare(u"wal", Qt::CaseInsensitive) == 0)
        con.execute("PRAGMA synchronous=NORMAL");
    return con;
}

QString error_text(const std::exception& e) {
    if (const auto* db = dynamic_cast<const plx_store::DbError*>(&e)) return db->message();
    return QString::fromLocal8Bit(e.what());
}

// Runs `head` + "?,…,?)" over the paths, FACTS_QUERY_PATHS at a time, and
// hands every row to `on_row`.
template <class OnRow>
void select_rows(Connection& con, const QString& head, const std::vector<const PhotoInfo*>& records, OnRow&& on_row) {
    Statement full;   // prepared once, for every batch of the full size
    bool have_full = false;
    // `head` must end with the open parenthesis of its IN list. With 900 records the batches are
    // 400, 400 and 100: the first two share one prepared statement and the last gets its own.
    for (std::size_t from = 0; from < records.size(); from += FACTS_QUERY_PATHS) {
        const int n = int(std::min<std::size_t>(FACTS_QUERY_PATHS, records.size() - from));
        Statement partial;
        Statement* st = &partial;
        if (n == FACTS_QUERY_PATHS) {
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            if (!have_full) full = con.prepare((head + plx_store::placeholders(n) + u')').toStdString());
            else full.reset();
            have_full = true;
            st = &full;
        } else {
            partial = con.prepare((head + plx_store::placeholders(n) + u')').toStdString());
        }
        // Parameters count from 1, while result columns count from 0.
        for (int i = 0; i < n; ++i) st->bind(i + 1, records[from + std::size_t(i)]->path);
        while (st->step()) on_row(*st);
    }
}

bool is_number(ColumnType t) { return t == ColumnType::Integer || t == ColumnType::Float; }

// True when columns 1 and 2 (size, mtime) still describe the record's file.
bool row_matches(const Statement& st, const PhotoInfo& p) {
    // The types are checked before the values because SQLite would otherwise convert, reading a
    // NULL size as 0, which would match an empty file.
    return st.column_type(1) == ColumnType::Integer && is_number(st.column_type(2)) &&
           st.column_int64(1) == p.size && plx_const::mtime_same(st.column_double(2), p.mtime);
}

}  // namespace

Connection& _capture_table(Connection& con) {
    con.execute("CREATE TABLE IF NOT EXISTS capture_time2(path TEXT PRIMARY KEY, size INTEGER, mtime REAL, "
                "ts REAL, body TEXT)");
    // A failed drop is only logged, since the old table is not read here; a failure to create the
    // new one above does reach the caller.
    try {
        con.execute("DROP TABLE IF EXISTS capture_time");
    } catch (const plx_store::DbError&) {
        PLX_DEBUG("could not drop the pre-timegm capture_time table");
    }
    return con;
}

Connection& _frames_table(Connection& con) {
    con.execute("CREATE TABLE IF NOT EXISTS frame_count(path TEXT PRIMARY KEY, size INTEGER, mtime REAL, n INTEGER)");
    return con;
}

CaptureMap _capture_meta(const PhotoList& infos, const FactsStore& store) {
    CaptureMap out;
    const Gathered g = gather(infos, MOMENT_EXTS());
    const auto& records = g.records;
    // With nothing to look up, the database is not even opened.
    if (records.empty()) return out;
    try {
        Connection con = open_store(store);
        _capture_table(con);

        // Runs parallel to `records`. An empty slot means no valid row, while a slot holding empty
        // facts means the file is known to have none.
        std::vector<std::optional<CaptureFacts>> stored(records.size());
        select_rows(con, QStringLiteral("SELECT path,size,mtime,ts,body FROM capture_time2 WHERE path IN ("), records,
                    [&](const Statement& st) {
                        const auto at = g.index.constFind(st.column_text(0));
                        if (at == g.index.cend() || !row_matches(st, *records[*at])) return;
                        const ColumnType ts = st.column_type(3), body = st.column_type(4);
                        // A row with an unexpected type counts as missing, so its file is read
                        // again.
                        if (!(ts == ColumnType::Null || is_number(ts))) return;
                        if (!(body == ColumnType::Null || body == ColumnType::Text)) return;
                        // The slot is filled even when both columns are NULL, which is what spares
                        // a photo without a date another read.
                        CaptureFacts& f = stored[*at].emplace();
                        if (ts != ColumnType::Null) f.ts = st.column_double(3);
                        if (body == ColumnType::Text) f.body = st.column_text(4);
                    });

        out.reserve(qsizetype(records.size()));
        std::vector<std::size_t> queued;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!stored[i]) {
                stored[i] = _read_capture_exif(records[i]->path);
                // A known time already proves the file was readable, so the extra open is made
                // only when no time was found.
                if (stored[i]->ts || _file_readable(records[i]->path)) queued.push_back(i);
            }
            // Results go into the map before anything is written, so a failed write loses none of
            // them.
            out.insert(records[i]->path, *stored[i]);
        }

        if (!queued.empty()) {
            // The write lock is taken up front, and only after the files have been read, so slow
            // reads do not hold up other writers.
            plx_store::Transaction tx(con, plx_store::Transaction::Mode::Immediate);
            // The path is the primary key, so REPLACE overwrites a stale row where a plain INSERT
            // would fail.
            Statement ins =
                con.prepare("INSERT OR REPLACE INTO capture_time2(path,size,mtime,ts,body) VALUES(?,?,?,?,?)");
            for (const std::size_t i : queued) {
                const PhotoInfo& p = *records[i];
                ins.reset();
                ins.bind_all(p.path, p.size, p.mtime, stored[i]->ts, stored[i]->body);
                ins.step();
            }
            tx.commit();
        }
    } catch (const std::exception& e) {
        // The map keeps what was added before the failure. Other paths are absent from it, so
        // callers must treat a missing key as unknown.
        PLX_DEBUG("[cluster] capture-time store unavailable: %1", error_text(e));
    }
    return out;
}

FrameMap _frames_meta(const PhotoList& infos, const FactsStore& store) {
    FrameMap out;
    const Gathered g = gather(infos, ANIM_EXTS());
    const auto& records = g.records;
    if (records.empty()) return out;
    out.reserve(qsizetype(records.size()));
    try {
        Connection con = open_store(store);
        _frames_table(con);

        std::vector<std::optional<std::int64_t>> stored(records.size());
        select_rows(con, QStringLiteral("SELECT path,size,mtime,n FROM frame_count WHERE path IN ("), records,
                    [&](const Statement& st) {
                        const auto at = g.index.constFind(st.column_text(0));
                        if (at == g.index.cend() || !row_matches(st, *records[*at])) return;
                        // Any other type leaves the slot empty, and the count is then taken from
                        // the file.
                        if (st.column_type(3) == ColumnType::Integer) stored[*at] = st.column_int64(3);
                    });

        std::vector<std::size_t> queued;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!stored[i]) {
                stored[i] = _read_frame_count(records[i]->path);
                // An unknown count is not queued, so the file is tried again on the next call; the
                // path still enters the map, with nothing as its value.
                if (stored[i]) queued.push_back(i);
            }
            out.insert(records[i]->path, stored[i]);
        }

        if (!queued.empty()) {
            plx_store::Transaction tx(con, plx_store::Transaction::Mode::Immediate);
            Statement ins = con.prepare("INSERT OR REPLACE INTO frame_count(path,size,mtime,n) VALUES(?,?,?,?)");
            for (const std::size_t i : queued) {
                const PhotoInfo& p = *records[i];
                ins.reset();
                ins.bind_all(p.path, p.size, p.mtime, *stored[i]);
                ins.step();
            }
            tx.commit();
        }
    } catch (const std::exception& e) {
        PLX_DEBUG("[cluster] frame-count store unavailable: %1", error_text(e));
        // Fills in the paths the failed attempt did not reach. A path already present is not read
        // twice, even if its count is unknown; when only the write failed, nothing is left to do.
        for (const PhotoInfo* p : records)
            if (!out.contains(p->path)) out.insert(p->path, _read_frame_count(p->path));
    }
    return out;
}

}  // namespace plx_grouping
