// The ignored-pairs store: opening, the one-time migration out of the hash
// cache, and the operations the window, the command line and start-up
// maintenance call. The filter is in ignored_filter.cpp.

#include "engine/grouping/ignored_pairs.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/text_space.h"
#include "engine/orb/orb_cache.h"
#include "platform/file_identity.h"
#include "store/gone_test.h"
#include "store/store_connection.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <map>

namespace plx_grouping {

using plx_store::Connection;
using plx_store::Statement;
using plx_store::Transaction;

namespace {

// One flag for the whole process, shared by every thread that opens the store. It stays set after
// a failed attempt, so a failed carry-over is not repeated until the next start.
std::atomic_bool migration_tried{false};

// Runs on every open, so both statements must do nothing when their object exists. The primary key
// serves look-ups by a and turns a repeated pair into a conflict; look-ups by b alone need the
// second index.
constexpr char SCHEMA_SQL[] =
    "CREATE TABLE IF NOT EXISTS ignore_pairs (a TEXT, b TEXT, ts INTEGER, PRIMARY KEY (a, b));"
    "CREATE INDEX IF NOT EXISTS ix_ignore_pairs_b ON ignore_pairs(b);";
// A conflict on (a, b) skips the new row, so the stored row and its first ts survive.
constexpr char INSERT_SQL[] = "INSERT OR IGNORE INTO ignore_pairs (a, b, ts) VALUES (?, ?, ?)";
constexpr char DELETE_SQL[] = "DELETE FROM ignore_pairs WHERE a = ? AND b = ?";
// Old paths per look-up of the repoint: each is bound twice (a IN …, b IN …).
constexpr int REPOINT_BATCH = plx_store::MAX_BOUND_PARAMETERS / 2;

// Every pair must go through the same order before it is stored or looked up, or (a, b) and (b, a)
// would be two rows. Plain QString comparison would not do: it goes by UTF-16 units and puts
// U+1F600 (D83D DE00) before U+FF5E, while by code points it comes after.
IgnoredPair ordered(QString x, QString y) {
    if (plx_hashing::code_point_less(y, x)) std::swap(x, y);
    return {std::move(x), std::move(y)};
}

// Deletes the pairs (either order) in one transaction; the rows removed.
std::int64_t delete_pairs(Connection& con, std::span<const IgnoredPair> pairs) {
    std::int64_t deleted = 0;
    Transaction tx(con);
    Statement del = con.prepare(DELETE_SQL);
    for (const auto& [x, y] : pairs) {
        const auto [a, b] = ordered(x, y);
        del.bind_all(a, b);
        del.step();
        del.reset();
        // Counted per statement: an absent pair adds 0, and a pair listed twice, or once in each
        // order, adds 1 in total.
        deleted += con.changes();
    }
    tx.commit();
    return deleted;
}

std::optional<std::int64_t> ts_of(const Statement& st, int column) {
    // SQLite reads a NULL integer column as 0, which would pass for a real time in 1970, so null
    // has to be tested first.
    if (st.is_null(column)) return std::nullopt;
    return st.column_int64(column);
}

// Runs `work` on a fresh connection. Without `strict` every failure gives
// `failed` (logged at debug level under `what`); with it, it passes on.
template <class T, class Work>
T with_store(const char* what, bool strict, T failed, Work&& work) {
    // Opening is inside the try too, so a store that cannot be opened and an error in `work` end
    // the same way. The connection is local to the try and is gone before the handler runs.
    try {
        Connection con = _ignore_pairs_con();
        return work(con);
    } catch (...) {
        if (strict) throw;
        PLX_LOG_EXC(plx_log::Level::Debug, "[ignore] %1 failed; the ignored-pairs store is not usable now", what);
        return failed;
    }
}

}  // namespace

Connection _ignore_pairs_con() {
    Connection con = plx_cache::cache_connect(plx_const::IGNORE_DB_PATH());
    try {
        con.execute_script(SCHEMA_SQL);
        // Must follow the schema script, because it inserts into the table created there. It
        // handles database errors itself, so an unreadable hash cache does not stop this store
        // from opening.
        _ignore_pairs_migrate(con);
    } catch (...) {
        con.close();
        throw;
    }
    return con;
}

std::int64_t _ignore_pairs_migrate(Connection& con) {
    // The exchange reads and sets in one step, so of several threads opening at once just one goes
    // on. The others return at once without waiting, and may read the store before the old rows
    // are in it.
    if (migration_tried.exchange(true)) return 0;
    const QString cache_path = plx_const::CACHE_DB_PATH();
    try {
        if (!plx_platform::entry_status(cache_path, /*follow=*/true)) return 0;
        Connection cache = plx_cache::cache_connect(cache_path);
        bool has_a = false, has_ts = false;
        {
            // Gives one row per column, with the name in column 1, and no rows when the table does
            // not exist, which leaves has_a false. The scope ends the statement before the DROP
            // TABLE below, which SQLite refuses while a read is active.
            Statement info = cache.prepare("PRAGMA table_info(ignore_pairs)");
            while (info.step()) {
                const QString name = info.column_text(1);
                has_a = has_a || name == QLatin1String("a");
                has_ts = has_ts || name == QLatin1String("ts");
            }
        }
        if (!has_a) return 0;
        std::vector<IgnoredPairRow> rows;
        {
            // The literal NULL keeps column 2 present for a table without times, so the loop reads
            // both shapes alike.
            Statement read = cache.prepare(has_ts ? "SELECT a, b, ts FROM ignore_pairs"
                                                  : "SELECT a, b, NULL FROM ignore_pairs");
            while (read.step()) {
                // An end without a path names no file.
                if (read.is_null(0) || read.is_null(1)) continue;
                // The old rows are not assumed to be in order; a reversed one would never be
                // matched by a later delete.
                auto [a, b] = ordered(read.column_text(0), read.column_text(1));
                rows.push_back({std::move(a), std::move(b), ts_of(read, 2)});
            }
        }
        if (rows.empty()) return 0;
        {
            Transaction tx(con);
            Statement insert = con.prepare(INSERT_SQL);
            for (const IgnoredPairRow& r : rows) {
                insert.bind_all(r.a, r.b, r.ts);
                insert.step();
                insert.reset();
            }
            // Committed before the old table is dropped: a stop between the two leaves the rows in
            // both places, never in neither.
            tx.commit();
        }
        try {
            cache.execute("DROP TABLE ignore_pairs");
        } catch (...) {
            // The rows stay in the hash cache and are carried again at a later
            // start; the insertion skips those already here.
            PLX_LOG_EXC(plx_log::Level::Debug, "[ignore] could not drop the old ignore_pairs table of the hash cache");
        }
        PLX_INFO("carried %1 ignored pair(s) out of the hash cache into their own store", std::int64_t(rows.size()));
        return std::int64_t(rows.size());
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not carry the ignored pairs across");
        return 0;
    }
}

std::vector<IgnoredPair> _ignore_pairs_load() {
    return with_store("loading", false, std::vector<IgnoredPair>{}, [](Connection& con) {
        std::vector<IgnoredPair> out;
        Statement st = con.prepare("SELECT a, b FROM ignore_pairs");
        while (st.step()) out.emplace_back(st.column_text(0), st.column_text(1));
        return out;
    });
}

std::vector<IgnoredPairRow> _ignore_pairs_load_meta(std::int64_t limit, const QString& needle, bool strict) {
    const QString trimmed = plx_const::strip_text_space(needle).toString();
    return with_store("listing", strict, std::vector<IgnoredPairRow>{}, [&](Connection& con) {
        std::vector<IgnoredPairRow> out;
        Statement st;
        if (trimmed.isEmpty()) {
            // SQLite sorts NULL below every number, so DESC puts pairs without a time last. Pairs
            // from one add share a second, and a, b gives them a steady order.
            st = con.prepare("SELECT a, b, ts FROM ignore_pairs ORDER BY ts DESC, a, b LIMIT ?");
            st.bind(1, limit);
        } else {
            QString escaped;
            escaped.reserve(trimmed.size() + 8);
            for (const QChar c : trimmed) {
                // The escape character itself needs escaping as well, or a backslash in a path
                // would swallow the next character: a_b\c becomes a\_b\\c.
                if (c == u'\\' || c == u'%' || c == u'_') escaped += u'\\';
                escaped += c;
            }
            st = con.prepare("SELECT a, b, ts FROM ignore_pairs WHERE a LIKE ?1 ESCAPE '\\' OR b LIKE ?1 ESCAPE '\\' "
                             "ORDER BY ts DESC, a, b LIMIT ?2");
            st.bind(1, QStringLiteral("%") + escaped + QStringLiteral("%"));
            st.bind(2, limit);
        }
        while (st.step()) out.push_back({st.column_text(0), st.column_text(1), ts_of(st, 2)});
        return out;
    });
}

std::int64_t _ignore_pairs_prune_missing(double budget_s) {
    detail::PruneLimits limits;
    limits.budget_s = budget_s;
    return detail::prune_missing(limits);
}

std::int64_t detail::prune_missing(const PruneLimits& limits) {
    const auto now = [&] { return limits.clock ? limits.clock() : std::chrono::steady_clock::now(); };
    // Taken before the store is opened, so the time spent opening and migrating counts against the
    // budget.
    const auto start = now();
    try {
        Connection con = _ignore_pairs_con();
        std::vector<IgnoredPair> gone;
        {
            plx_cache::detail::GoneTest test;
            Statement st = con.prepare("SELECT a, b FROM ignore_pairs");
            int in_batch = 0;
            while (st.step()) {
                QString a = st.column_text(0), b = st.column_text(1);
                // One surviving end keeps the pair, and b is not examined at all when a is still
                // there.
                if (test.is_gone(a) && test.is_gone(b)) gone.emplace_back(std::move(a), std::move(b));
                if (++in_batch < limits.batch) continue;
                in_batch = 0;
                const double spent = std::chrono::duration<double>(now() - start).count();
                // Tested after full batches only, so a smaller table is read to its end whatever
                // the time, and the cap can be passed: with 49,999 gone at one check, the next may
                // find 51,999. What was collected is still deleted after the break.
                if (spent > limits.budget_s || std::int64_t(gone.size()) >= limits.max_gone) break;
            }
        }
        if (gone.empty()) return 0;
        return delete_pairs(con, gone);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "ignored-pairs prune failed");
        return 0;
    }
}

std::int64_t _ignore_pairs_add(const QStringList& paths) {
    std::vector<QString> distinct(paths.begin(), paths.end());
    // Sorting brings equal paths together for unique, and lets the loops below form pairs already
    // in stored order without calling ordered(). For c, a, b, a this leaves a, b, c and the pairs
    // (a, b), (a, c), (b, c).
    std::sort(distinct.begin(), distinct.end(), plx_hashing::code_point_less);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() < 2) return 0;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    return with_store("adding", false, std::int64_t(0), [&](Connection& con) {
        std::int64_t formed = 0;
        Transaction tx(con);
        Statement insert = con.prepare(INSERT_SQL);
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            for (std::size_t j = i + 1; j < distinct.size(); ++j) {
                insert.bind_all(distinct[i], distinct[j], now);
                insert.step();
                insert.reset();
                ++formed;
            }
        }
        tx.commit();
        return formed;
    });
}

std::int64_t _ignore_pairs_remove(std::span<const IgnoredPair> pairs, bool strict) {
    return with_store("removing", strict, std::int64_t(0),
                      [&](Connection& con) { return delete_pairs(con, pairs); });
}

std::int64_t _ignore_pairs_repoint(const QHash<QString, QString>& mapping) {
    QHash<QString, QString> moves;
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        if (!it.key().isEmpty() && !it.value().isEmpty() && it.key() != it.value()) moves.insert(it.key(), it.value());
    if (moves.isEmpty()) return 0;
    try {
        Connection con = _ignore_pairs_con();
        const QStringList olds = moves.keys();
        // Keyed by the old (a, b), so a row reached from both ends counts once.
        std::map<IgnoredPair, std::optional<std::int64_t>> rows;
        for (qsizetype from = 0; from < olds.size(); from += REPOINT_BATCH) {
            const int n = int(std::min<qsizetype>(REPOINT_BATCH, olds.size() - from));
            const std::string marks = plx_store::placeholders(n).toStdString();
            Statement st =
                con.prepare("SELECT a, b, ts FROM ignore_pairs WHERE a IN (" + marks + ") OR b IN (" + marks + ")");
            // The a list takes parameters 1 to n and the b list n + 1 to 2n; with n = 2, the
            // second path is bound at 2 and 4.
            for (int i = 0; i < n; ++i) {
                st.bind(i + 1, olds[from + i]);
                st.bind(n + i + 1, olds[from + i]);
            }
            while (st.step()) rows.emplace(IgnoredPair{st.column_text(0), st.column_text(1)}, ts_of(st, 2));
        }
        if (rows.empty()) return 0;
        // All old rows go before any new one is inserted. With x and y swapped and (x, z), (y, z)
        // stored, going row by row would skip the new (y, z) because the old one is still there,
        // then delete that one, and a pair would be lost.
        Transaction tx(con);
        {
            Statement del = con.prepare(DELETE_SQL);
            for (const auto& [key, ts] : rows) {
                del.bind_all(key.first, key.second);
                del.step();
                del.reset();
            }
        }
        Statement insert = con.prepare(INSERT_SQL);
        for (const auto& [key, ts] : rows) {
            // An end that was not renamed falls back to itself. Each end is looked up once, so x→y
            // with y→z takes x to y, not to z. A rename can reverse the order: (a, m) with a→z
            // must be stored as (m, z).
            const auto [a, b] = ordered(moves.value(key.first, key.first), moves.value(key.second, key.second));
            insert.bind_all(a, b, ts);
            insert.step();
            insert.reset();
        }
        tx.commit();
        // Counts the old rows, including those whose new pair was already stored and so was
        // skipped.
        return std::int64_t(rows.size());
    } catch (...) {
        PLX_EXCEPTION("could not follow a rename in the ignored-pairs store");
        return 0;
    }
}

std::int64_t _ignore_pairs_count(bool strict) {
    return with_store("counting", strict, std::int64_t(0), [](Connection& con) {
        return plx_store::as_int64(con.query_value("SELECT count(*) FROM ignore_pairs")).value_or(0);
    });
}

std::int64_t _ignore_pairs_clear() {
    return with_store("clearing", false, std::int64_t(0), [](Connection& con) {
        Transaction tx(con);
        // Counted inside the transaction that deletes, so no write from another connection falls
        // between the number returned and the rows removed.
        const std::int64_t before = plx_store::as_int64(con.query_value("SELECT count(*) FROM ignore_pairs")).value_or(0);
        con.execute("DELETE FROM ignore_pairs");
        tx.commit();
        return before;
    });
}

void detail::reset_migration_flag_for_tests() { migration_tried.store(false); }

}  // namespace plx_grouping
