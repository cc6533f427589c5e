// The cache's size and its prune: one walk, one sort. Nothing here follows a
// symbolic link: a link in the cache is measured and deleted as a link, and
// no folder is entered through one, so the prune cannot reach a file outside
// the cache folder whatever the folder holds. The cache folder itself is
// walked only when it is the user's own (plx_const::is_own_folder).

#include "core/data_home.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"

#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace plx_ui {
namespace {

std::atomic<detail::ThumbClock> g_clock{nullptr};
// _THUMB_SIZE: when it was measured and the bytes; a stale read is harmless.
std::atomic<double> g_memo_time{0.0};
std::atomic<long long> g_memo_bytes{0};

double now_seconds() {
    if (const detail::ThumbClock clock = g_clock.load()) return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One file of the walk: 32 bytes, its name in the walk's shared buffer.
struct Entry {
    double last_use;
    std::int64_t size;
    std::uint32_t name_at;
    std::uint32_t name_len;
    std::uint32_t folder;
    bool deletable;   // its name round-trips through text (see core/native_name.h)
};

struct Walk {
    std::vector<QString> folders;   // [0] is the cache folder
    QByteArray names;
    std::vector<Entry> entries;
    long long total = 0;
    long long stale_deleted = 0;
    bool complete = true;           // every folder could be listed

    QString path_of(const Entry& e) const {
        return folders[e.folder] + u'/' + QFile::decodeName(names.mid(e.name_at, e.name_len));
    }
};

// Walks `root` and its subfolders. With `prune`, a file of an older key
// generation directly in the root is deleted instead of kept. Stops at the
// first folder that cannot be listed when `stop_on_failure`.
Walk walk_cache(const QString& root, bool prune, bool stop_on_failure) {
    Walk w;
    auto& access = plx_platform::folder_access();
    std::vector<std::uint32_t> pending{0};
    w.folders.push_back(root);
    while (!pending.empty()) {
        const std::uint32_t at = pending.back();
        pending.pop_back();
        const QString folder = w.folders[at];
        plx_platform::OsError error;
        // The cache folder itself may be a link the user made; nothing inside.
        auto listing = access.list(folder, at == 0, &error);
        if (!listing) {
            w.complete = false;
            if (stop_on_failure) return w;
            continue;
        }
        for (std::size_t i = 0; i < listing->size(); ++i) {
            const auto st = access.status_in(*listing, folder, i, false, &error);
            if (!st) continue;   // gone, or cannot be measured: counts 0
            const QByteArrayView raw = listing->name(i);
            const QString name = QFile::decodeName(raw.toByteArray());
            const bool round_trips = QFile::encodeName(name) == raw;
            if (st->type == plx_platform::EntryType::Directory) {
                if (round_trips) {
                    pending.push_back(std::uint32_t(w.folders.size()));
                    w.folders.push_back(folder + u'/' + name);
                }
                continue;
            }
            if (prune && at == 0 && round_trips && _is_stale_thumb_name(name)) {
                if (plx_platform::remove_file(folder + u'/' + name)) ++w.stale_deleted;
                continue;   // a stale file that stays is passed over, not counted
            }
            w.total += st->size;
            if (!prune) continue;
            w.entries.push_back(Entry{std::max(st->atime, st->mtime), st->size, std::uint32_t(w.names.size()),
                                      std::uint32_t(raw.size()), at, round_trips});
            w.names.append(raw);
        }
    }
    return w;
}

}  // namespace

namespace detail {
void set_thumb_clock(ThumbClock clock) { g_clock.store(clock); }
void reset_thumb_memo_for_tests() {
    g_memo_time.store(0.0);
    g_memo_bytes.store(0);
}
}  // namespace detail

long long thumb_cache_bytes(double max_age) {
    const double now = now_seconds();
    if (max_age != 0 && now - g_memo_time.load() < max_age) return g_memo_bytes.load();
    const QString& root = plx_const::THUMB_DIR();
    const long long total = plx_const::is_own_folder(root) ? walk_cache(root, false, false).total : 0;
    g_memo_bytes.store(total);
    g_memo_time.store(now);
    return total;
}

namespace {

PruneReport prune_in(const QString& folder, long long cap, bool keep_memo) {
    PruneReport report;
    // Only a cache folder of the user's own: through a link another user
    // planted, the prune would delete files of the link's target.
    QString why;
    if (!plx_const::is_own_folder(folder, &why)) {
        if (plx_platform::entry_status(folder, /*follow=*/false)) PLX_WARNING("[thumbs] not pruned: %1", why);
        return report;
    }
    Walk w = walk_cache(folder, true, true);
    if (!w.complete) {
        PLX_WARNING("thumbnail-cache prune failed");
        return report;
    }
    report.walked = true;
    report.entries = qint64(w.entries.size());
    report.stale_deleted = w.stale_deleted;
    report.bytes_before = w.total;
    if (keep_memo) {
        g_memo_bytes.store(w.total);
        g_memo_time.store(now_seconds());
    }
    if (w.stale_deleted > 0)
        PLX_INFO("[thumbs] dropped %1 thumbnails of a previous key generation", w.stale_deleted);
    if (w.total > cap) {
        // Oldest use first; ties: smaller first, then by path.
        std::sort(w.entries.begin(), w.entries.end(), [&w](const Entry& a, const Entry& b) {
            if (a.last_use != b.last_use) return a.last_use < b.last_use;
            if (a.size != b.size) return a.size < b.size;
            if (a.folder != b.folder) return w.folders[a.folder] < w.folders[b.folder];
            return QByteArrayView(w.names.constData() + a.name_at, a.name_len) <
                   QByteArrayView(w.names.constData() + b.name_at, b.name_len);
        });
        for (const Entry& e : w.entries) {
            if (w.total <= cap) break;
            if (!e.deletable || !plx_platform::remove_file(w.path_of(e))) continue;   // its size still counts
            w.total -= e.size;
            ++report.lru_deleted;
        }
        if (keep_memo) g_memo_bytes.store(w.total);
    }
    report.bytes_after = w.total;
    return report;
}

}  // namespace

PruneReport prune_thumb_cache_in(const QString& folder, long long cap) {
    try {
        return prune_in(folder, cap, folder == plx_const::THUMB_DIR());
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Warning, "thumbnail-cache prune failed");
        return {};
    }
}

void prune_thumb_cache(std::optional<long long> cap) {
    prune_thumb_cache_in(plx_const::THUMB_DIR(), cap.value_or(THUMB_CACHE_MAX_BYTES()));
}

void start_thumb_prune(std::optional<long long> cap) {
    QThreadPool::globalInstance()->start([cap] { prune_thumb_cache(cap); });
}

namespace {
std::atomic<int> g_trims_running{0};

// An exit that runs the static destructors (a test, a plain return from
// main) first lets a running trim end, within a bound: the trim still uses
// the cache folder's name, the cap's settings and the logger.
void wait_for_trims_at_exit() {
    for (int i = 0; i < 2000 && g_trims_running.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
}  // namespace

void start_thumb_trim_detached() {
    // The statics the trim reads exist before the exit's wait is registered,
    // so the wait runs before they are destroyed.
    const QString& folder = plx_const::THUMB_DIR();
    const long long cap = THUMB_CACHE_MAX_BYTES();
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(wait_for_trims_at_exit); });
    g_trims_running.fetch_add(1);
    try {
        std::thread([folder, cap] {
            prune_thumb_cache_in(folder, cap);   // logs its own failures
            g_trims_running.fetch_sub(1);
        }).detach();
    } catch (...) {   // a thread that cannot start trims nothing this time
        g_trims_running.fetch_sub(1);
    }
}

int thumb_trims_running() { return g_trims_running.load(); }

}  // namespace plx_ui
