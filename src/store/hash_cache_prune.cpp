// Pruning the rows of files that are gone, and the signatures of retired
// kinds.

#include "store/hash_cache.h"

#include "core/kinds.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/probes.h"
#include "platform/file_identity.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace plx_cache {

using plx_store::Statement;

namespace detail {

namespace {

// The archive of an "archive>member" key. On Linux ">" is an ordinary name
// character, so a plain file may look like one; callers judge such a path by
// its archive and by its own name.
std::optional<QString> member_key_archive(const QString& path) {
    if (!plx_const::is_member_key(path)) return std::nullopt;
    return plx_const::split_key(path).first;
}

}  // namespace

// Whether a path's file is gone, for one prune call: a volume's presence is
// asked once per mount path, and the mount path once per run of paths in one
// folder (the rows come sorted by path).
class GoneTest {
public:
    bool is_gone(const QString& path) {
        const std::optional<QString> archive = member_key_archive(path);
        const QString& target = archive ? *archive : path;
        if (!volume_present(target)) return false;
        if (!name_gone(target)) return false;
        // A plain file whose name only looks like a member key.
        return !archive || name_gone(path);
    }

private:
    static bool name_gone(const QString& path) {
        // A name the system cannot be given at all.
        if (path.contains(QChar(0))) return true;
        plx_platform::OsError error;
        if (plx_platform::entry_status(path, /*follow=*/true, &error)) return false;
        // Only the system's word that the name does not exist counts; access
        // refused, a device not ready or a link loop leave the row alone.
        return error.is_missing() || error.code == ENOTDIR;
    }

    bool volume_present(const QString& path) {
        const QStringView folder = QStringView(path).left(std::max<qsizetype>(0, path.lastIndexOf(u'/')));
        if (has_last_ && folder == last_folder_) return last_present_;
        const QString mount = plx_const::volume_mount_path(path, plx_const::PathKind::File);
        bool present = false;
        if (const auto it = mounts_.find(mount); it != mounts_.end()) {
            present = it->second;
        } else {
            present = !mount.isEmpty() && plx_platform::entry_status(mount, /*follow=*/true).has_value();
            mounts_.emplace(mount, present);
        }
        last_folder_ = folder.toString();
        last_present_ = present;
        has_last_ = true;
        return present;
    }

    std::unordered_map<QString, bool> mounts_;
    QString last_folder_;
    bool last_present_ = false;
    bool has_last_ = false;
};

}  // namespace detail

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
            const double spent = std::chrono::duration<double>(now() - start).count();
            if (spent > budget_secs || gone.size() >= PRUNE_MAX_GONE) break;
        }
    }
    return gone;
}

void HashCache::delete_paths(const char* table, const QStringList& paths) {
    for (qsizetype from = 0; from < paths.size(); from += PRUNE_DELETE_BATCH) {
        const qsizetype count = std::min<qsizetype>(PRUNE_DELETE_BATCH, paths.size() - from);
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
    for (qsizetype i = 0; i < prefixes.size(); ++i) sql += " AND substr(kind, 1, length(?)) <> ?";
    begin_if_needed();
    Statement st = conn_.prepare(sql);
    int p = 0;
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
        if (live_kinds && !live_kinds->isEmpty()) removed += drop_retired_kinds(*live_kinds);
        if (removed > 0) commit_or_throw();
        return removed;
    } catch (...) {
        degraded_now("prune");
        return removed;
    }
}

}  // namespace plx_cache
