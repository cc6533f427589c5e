// Pruning the rows of files that are gone, and the signatures of retired
// kinds.

#include "store/hash_cache.h"

#include "core/log.h"
#include "store/gone_test.h"

#include <algorithm>

namespace plx_cache {

using plx_store::Statement;

// Collects the paths in the query's first column that the test reports as gone, leaving out NULLs
// and those in skip. Both limits are checked only when a batch is full, so the list can pass
// PRUNE_MAX_GONE by up to one batch less one row.
QStringList HashCache::find_gone(const char* select_sql, const QSet<QString>& skip,
                                 std::chrono::steady_clock::time_point start, double budget_secs,
                                 detail::GoneTest& test) {
    QStringList gone;
    Statement st = conn_.prepare(select_sql);
    int in_batch = 0;
    while (st.step()) {
        if (!st.is_null(0)) {
            const QString path = st.column_text(0);
            if (!skip.contains(path) && test.is_gone(path)) gone.append(path);
        }
        if (++in_batch == PRUNE_READ_BATCH) {
            in_batch = 0;
            // The start time is the caller's, so both scans of prune_missing draw on one budget:
            // with 2 s allowed and 1.5 s already spent, the second has 0.5 s left.
            const double spent = std::chrono::duration<double>(now() - start).count();
            if (spent > budget_secs || gone.size() >= PRUNE_MAX_GONE) break;
        }
    }
    return gone;
}

void HashCache::delete_paths(const char* table, const QStringList& paths) {
    for (qsizetype from = 0; from < paths.size(); from += PRUNE_DELETE_BATCH) {
        const qsizetype count = std::min<qsizetype>(PRUNE_DELETE_BATCH, paths.size() - from);
        // SQLite cannot bind a table name, so it goes into the text and must be a literal. The
        // last batch gets fewer placeholders.
        Statement st = conn_.prepare("DELETE FROM " + std::string(table) + " WHERE path IN (" +
                                     plx_store::placeholders(int(count)).toStdString() + ")");
        for (qsizetype i = 0; i < count; ++i) st.bind(int(i) + 1, paths[from + i]);
        st.step();
    }
}

std::int64_t HashCache::drop_retired_kinds(const QStringList& live_kinds) {
    QStringList exact, prefixes;
    for (const QString& kind : live_kinds) (kind.endsWith(u':') ? prefixes : exact).append(kind);
    exact.sort();
    prefixes.sort();
    std::string sql = "DELETE FROM media_sig WHERE 1";
    if (!exact.isEmpty()) sql += " AND kind NOT IN (" + plx_store::placeholders(int(exact.size())).toStdString() + ")";
    // Comparing with substr takes the prefix literally, where LIKE would read % and _ as
    // wildcards. With "a:" live, "a:1" stays and "b:1" goes.
    for (qsizetype i = 0; i < prefixes.size(); ++i) sql += " AND substr(kind, 1, length(?)) <> ?";
    begin_if_needed();
    Statement st = conn_.prepare(sql);
    int p = 0;
    // The binding order must match the SQL text: the exact kinds first, then each prefix twice,
    // once for length(?) and once for the comparison.
    for (const QString& kind : exact) st.bind(++p, kind);
    for (const QString& prefix : prefixes) {
        st.bind(++p, prefix);
        st.bind(++p, prefix);
    }
    st.step();
    const std::int64_t dropped = conn_.changes();
    if (dropped > 0) {
        QStringList live = live_kinds;
        live.sort();
        PLX_INFO("[cache] dropped %1 media_sig rows of retired kinds (live: %2)", dropped, live.join(u", "));
    }
    return dropped;
}

std::int64_t HashCache::prune_missing(double budget_secs, const std::optional<QStringList>& live_kinds) {
    std::int64_t removed = 0;
    try {
        const auto start = now();
        detail::GoneTest test;
        const QStringList gone_rows = find_gone("SELECT path FROM files", {}, start, budget_secs, test);
        if (!gone_rows.isEmpty()) {
            begin_if_needed();
            // One transaction covers both tables, so a file's row does not go without its
            // signatures.
            delete_paths("files", gone_rows);
            delete_paths("media_sig", gone_rows);
            commit_or_throw();
        }
        const QSet<QString> deleted(gone_rows.begin(), gone_rows.end());
        const QStringList gone_sigs =
            find_gone("SELECT DISTINCT path FROM media_sig", deleted, start, budget_secs, test);
        if (!gone_sigs.isEmpty()) {
            begin_if_needed();
            delete_paths("media_sig", gone_sigs);
        }
        removed = gone_rows.size() + gone_sigs.size();
        // An empty list must not get through: the statement would be left with WHERE 1 alone and
        // would delete every signature.
        if (live_kinds && !live_kinds->isEmpty()) removed += drop_retired_kinds(*live_kinds);
        if (removed > 0) commit_or_throw();
        return removed;
    } catch (...) {
        degraded_now("prune");
        return removed;
    }
}

}  // namespace plx_cache
