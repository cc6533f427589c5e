/*
 * Serves capture facts and frame counts for the photos in a list, preferring values kept in a
 * database and opening a file only when no usable row exists. Both lookups take the same path:
 * gather narrows the list by extension, select_rows fetches the stored rows in batches, and
 * row_matches rejects those whose size or mtime no longer fits the record. The records left over
 * are read from disk, and their results are written back in one transaction after the last file
 * has been read. Records are borrowed pointers into the caller's list, which therefore has to stay
 * unchanged during a call.
 */
#include "engine/grouping_facts.h"

#include "core/data_home.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "core/path_text.h"
#include "engine/grouping_demotions.h"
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
QString lower_ext(const QString& path) { return plx_const::splitext(path).second.toString().toLower(); }
}  // namespace detail

namespace {

// The records whose extension is in `exts`, one per path (the last given),
// in the order their paths were first met.
std::vector<const PhotoInfo*> gather(const PhotoList& infos, const plx_const::ExtSet& exts) {
    std::vector<const PhotoInfo*> out;
    // Maps a path to its slot in `out`. A slot number stays right while `out` grows.
    QHash<QString, std::size_t> at;
    for (const auto& p : infos) {
        if (!p || !exts.contains(detail::lower_ext(p->path))) continue;
        if (const auto it = at.constFind(p->path); it != at.cend()) {
            // The later record takes over the slot of the earlier one: paths a, b, a give two
            // entries, the second record of a and then b.
            out[*it] = p.get();
        } else {
            at.insert(p->path, out.size());
            out.push_back(p.get());
        }
    }
    return out;
}

Connection open_store(const FactsStore& store) {
    // An empty db_path selects the default cache database.
    return plx_cache::cache_connect(store.db_path.isEmpty() ? plx_const::CACHE_DB_PATH() : store.db_path,
                                    store.options);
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
    for (std::size_t from = 0; from < records.size(); from += FACTS_QUERY_PATHS) {
        // The last batch may be short: were the limit 500, 1200 records would go as 500, 500 and
        // 200.
        const int n = int(std::min<std::size_t>(FACTS_QUERY_PATHS, records.size() - from));
        Statement partial;
        Statement* st = &partial;
        if (n == FACTS_QUERY_PATHS) {
            // The statement still holds its position in the previous batch's rows, so it is reset
            // before new paths are bound.
            if (!have_full) full = con.prepare((head + plx_store::placeholders(n) + u')').toStdString());
            else full.reset();
            have_full = true;
            st = &full;
        } else {
            // The number of placeholders is part of the SQL text, so a short batch can't share the
            // full-size statement.
            partial = con.prepare((head + plx_store::placeholders(n) + u')').toStdString());
        }
        // SQL parameters count from 1, the records from 0.
        for (int i = 0; i < n; ++i) st->bind(i + 1, records[from + std::size_t(i)]->path);
        while (st->step()) on_row(*st);
    }
}

bool is_number(ColumnType t) { return t == ColumnType::Integer || t == ColumnType::Float; }

// True when columns 1 and 2 (size, mtime) still describe the record's file.
bool row_matches(const Statement& st, const PhotoInfo& p) {
    // SQLite lets a column hold a value of another type than the declared one, so types are tested
    // before the numbers are compared. Either difference, in size or in mtime, makes the row
    // stale.
    return st.column_type(1) == ColumnType::Integer && is_number(st.column_type(2)) &&
           st.column_int64(1) == p.size && plx_const::mtime_same(st.column_double(2), p.mtime);
}

// Facts just read from a file and waiting to be written. The record is borrowed; the facts are a
// copy of their own.
struct CaptureRow {
    const PhotoInfo* record;
    CaptureFacts facts;
};

}  // namespace

Connection& _capture_table(Connection& con) {
    con.execute("CREATE TABLE IF NOT EXISTS capture_time2(path TEXT PRIMARY KEY, size INTEGER, mtime REAL, "
                "ts REAL, body TEXT)");
    // Nothing here reads the old table, so a failed drop is only logged. A failure of the CREATE
    // above does reach the caller.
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

// Looks up each gathered path in capture_time2 first and reads the file's EXIF data only where no
// matching row was found.
CaptureMap _capture_meta(const PhotoList& infos, const FactsStore& store) {
    CaptureMap out;
    const auto records = gather(infos, MOMENT_EXTS());
    // With nothing to look up, the store is not even opened.
    if (records.empty()) return out;
    try {
        Connection con = open_store(store);
        _capture_table(con);

        QHash<const PhotoInfo*, CaptureFacts> stored;
        QHash<QString, const PhotoInfo*> by_path;
        by_path.reserve(qsizetype(records.size()));
        // Rows come back in no promised order, so the path in column 0 leads back to the record.
        // gather has already made the paths unique.
        for (const PhotoInfo* p : records) by_path.insert(p->path, p);
        select_rows(con, QStringLiteral("SELECT path,size,mtime,ts,body FROM capture_time2 WHERE path IN ("), records,
                    [&](const Statement& st) {
                        const PhotoInfo* p = by_path.value(st.column_text(0));
                        // A stale row is skipped, which sends its record to the file read below;
                        // the new row then replaces it.
                        if (!p || !row_matches(st, *p)) return;
                        const ColumnType ts = st.column_type(3), body = st.column_type(4);
                        // A null ts is a valid answer, kept for a file that has no capture time,
                        // so it must not be taken for a damaged row.
                        if (!(ts == ColumnType::Null || is_number(ts))) return;
                        if (!(body == ColumnType::Null || body == ColumnType::Text)) return;
                        CaptureFacts f;
                        if (ts != ColumnType::Null) f.ts = st.column_double(3);
                        if (body == ColumnType::Text) f.body = st.column_text(4);
                        stored.insert(p, std::move(f));
                    });

        std::vector<CaptureRow> queued;
        for (const PhotoInfo* p : records) {
            if (const auto it = stored.constFind(p); it != stored.cend()) {
                out.insert(p->path, *it);
                continue;
            }
            CaptureFacts f = _read_capture_exif(p->path);
            // An empty result is stored only if the file could be read. Otherwise a file that is
            // out of reach for a moment would be remembered as having no capture time.
            if (f.ts || _file_readable(p->path)) queued.push_back({p, f});
            out.insert(p->path, std::move(f));
        }

        if (!queued.empty()) {
            // Begun only after all files are read, so the write lock isn't held during slow file
            // access.
            plx_store::Transaction tx(con, plx_store::Transaction::Mode::Immediate);
            // The path is the primary key, so a stale row has to be replaced; a plain INSERT would
            // fail on it.
            Statement ins =
                con.prepare("INSERT OR REPLACE INTO capture_time2(path,size,mtime,ts,body) VALUES(?,?,?,?,?)");
            for (const CaptureRow& row : queued) {
                ins.reset();
                ins.bind_all(row.record->path, row.record->size, row.record->mtime, row.facts.ts, row.facts.body);
                ins.step();
            }
            tx.commit();
        }
    } catch (const std::exception& e) {
        PLX_DEBUG("[cluster] capture-time store unavailable: %1", error_text(e));
    }
    return out;
}

// Works like _capture_meta on the animation extensions, but a missing count is never stored, so
// such a file is tried again on the next call.
FrameMap _frames_meta(const PhotoList& infos, const FactsStore& store) {
    FrameMap out;
    const auto records = gather(infos, ANIM_EXTS());
    if (records.empty()) return out;
    try {
        Connection con = open_store(store);
        _frames_table(con);

        QHash<const PhotoInfo*, std::int64_t> stored;
        QHash<QString, const PhotoInfo*> by_path;
        by_path.reserve(qsizetype(records.size()));
        for (const PhotoInfo* p : records) by_path.insert(p->path, p);
        select_rows(con, QStringLiteral("SELECT path,size,mtime,n FROM frame_count WHERE path IN ("), records,
                    [&](const Statement& st) {
                        const PhotoInfo* p = by_path.value(st.column_text(0));
                        // Unlike ts above, a null n is no answer here: the row is ignored and the
                        // file read.
                        if (!p || !row_matches(st, *p) || st.column_type(3) != ColumnType::Integer) return;
                        stored.insert(p, st.column_int64(3));
                    });

        std::vector<std::pair<const PhotoInfo*, std::int64_t>> queued;
        for (const PhotoInfo* p : records) {
            if (const auto it = stored.constFind(p); it != stored.cend()) {
                out.insert(p->path, *it);
                continue;
            }
            const auto n = _read_frame_count(p->path);
            // An unknown count stays out of the queue but still enters the result, so the caller
            // finds an entry for that path.
            if (n) queued.emplace_back(p, *n);
            out.insert(p->path, n);
        }

        if (!queued.empty()) {
            plx_store::Transaction tx(con, plx_store::Transaction::Mode::Immediate);
            Statement ins = con.prepare("INSERT OR REPLACE INTO frame_count(path,size,mtime,n) VALUES(?,?,?,?)");
            for (const auto& [p, n] : queued) {
                ins.reset();
                ins.bind_all(p->path, p->size, p->mtime, n);
                ins.step();
            }
            tx.commit();
        }
    } catch (const std::exception& e) {
        PLX_DEBUG("[cluster] frame-count store unavailable: %1", error_text(e));
        // Fills in only the paths that have no entry yet. If just the write failed, the map is
        // already complete and no file is read twice.
        for (const PhotoInfo* p : records)
            if (!out.contains(p->path)) out.insert(p->path, _read_frame_count(p->path));
    }
    return out;
}

}  // namespace plx_grouping
