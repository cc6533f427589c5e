/*
 * Supports an analysis pool around the decoding itself: it tallies decode failures by reason, maps
 * paths to drives, sizes the pool and hands out work drive by drive. plan_pool() gives each entry
 * a drive key and returns either a plan for one drive or, for several, queues of entry indexes
 * with a cap per drive. DriveScheduler serves queues of that kind in rotation, and each item it
 * hands out needs a release() with the returned key. Drive keys are remembered by folder in a memo
 * shared by the whole process and guarded by a lock.
 */
#include "pipeline/pool_analysis.h"

#include "core/budgets.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "platform/system_probes.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <mutex>

namespace plx_workers {

namespace {

using plx_const::lower_ext;

}  // namespace

// ---- Decode reasons ----------------------------------------------------------------

void DecodeReasons::note(const QString& reason, const QString& path) {
    const auto held = [this](const QString& r) {
        return std::find_if(entries_.begin(), entries_.end(), [&r](const Entry& e) { return e.reason == r; });
    };
    auto it = held(reason);
    // Once the table is full, a new reason is counted under the shared "other" entry. That entry
    // may itself be added beyond the limit, so the table holds at most one more than
    // DECODE_REASON_KINDS_MAX.
    if (it == entries_.end() && entries_.size() >= std::size_t(DECODE_REASON_KINDS_MAX)) {
        const QString other = QString::fromUtf8(DECODE_REASON_OTHER);
        it = held(other);
        if (it == entries_.end()) {
            entries_.push_back(Entry{other, 0, {}});
            // Looked up afresh because push_back may move the entries and invalidate the old
            // iterator.
            it = entries_.end() - 1;
        }
    }
    if (it == entries_.end()) {
        entries_.push_back(Entry{reason, 0, {}});
        it = entries_.end() - 1;
    }
    ++it->count;
    // Only the examples are bounded; the count goes on, and line() derives its "+N more" from the
    // difference.
    if (it->examples.size() < DECODE_REASON_EXAMPLES) it->examples.append(path);
}

std::int64_t DecodeReasons::total() const {
    std::int64_t n = 0;
    for (const Entry& e : entries_) n += e.count;
    return n;
}

QString DecodeReasons::line(const QString& tag) const {
    if (entries_.empty()) return {};
    std::vector<const Entry*> order;
    for (const Entry& e : entries_) order.push_back(&e);
    // Most frequent first; reasons with equal counts stay in the order they were first noted.
    // Sorting pointers leaves entries_ untouched.
    std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->count > b->count; });
    QStringList parts;
    for (const Entry* e : order) {
        QString shown = e->examples.join(QStringLiteral(", "));
        // With 5 files counted and 3 examples kept, this adds ", +2 more".
        if (e->count > e->examples.size())
            shown += QStringLiteral(", +%1 more").arg(e->count - e->examples.size());
        // One pass over the pattern: a reason or a path holding "%2" stays as it is.
        parts.append(QStringLiteral("%1 \u00d7%2 (%3)").arg(e->reason, QString::number(e->count), shown));
    }
    return QStringLiteral("[%1] %2 file(s) could not be decoded \u2014 %3")
        .arg(tag, QString::number(total()), parts.join(QStringLiteral("; ")));
}

void DecodeReasons::log_line(const QString& tag) const {
    if (entries_.empty()) return;
    PLX_INFO("%1", line(tag));
}

// ---- Drive scheduler ------------------------------------------------------------------

DriveScheduler::DriveScheduler(std::vector<std::pair<QString, std::deque<Item>>> items_by_drive,
                               const std::map<QString, int>& caps) {
    for (auto& [key, queue] : items_by_drive) {
        const auto cap = caps.find(key);
        // A drive without a cap gets 1, and a cap below 1 is raised to 1, since otherwise pick()
        // would never serve its queue.
        Drive d{key, std::move(queue), std::max(1, cap == caps.end() ? 1 : cap->second), 0};
        rotation_.push_back(drives_.size());
        drives_.push_back(std::move(d));
    }
}

std::optional<std::pair<DriveScheduler::Item, QString>> DriveScheduler::pick() {
    // Looks at each drive at most once. A drive goes to the back before it is tested, so the next
    // call begins with its successor: with A, B and C, serving A leaves the order B, C, A.
    for (std::size_t looked = 0; looked < rotation_.size(); ++looked) {
        const std::size_t at = rotation_.front();
        rotation_.pop_front();
        rotation_.push_back(at);
        Drive& d = drives_[at];
        if (d.queue.empty() || d.in_flight >= d.cap) continue;
        ++d.in_flight;
        const Item item = d.queue.front();
        d.queue.pop_front();
        return std::make_pair(item, d.key);
    }
    // Either the queues are empty or the drives that still have items are at their caps; in the
    // second case a release() lets a later call succeed.
    return std::nullopt;
}

DriveScheduler::Drive* DriveScheduler::find(const QString& key) {
    for (Drive& d : drives_)
        if (d.key == key) return &d;
    return nullptr;
}

void DriveScheduler::release(const QString& drive_key) {
    // An unknown key is ignored, and the floor of 0 keeps a surplus release from letting a drive
    // exceed its cap later.
    if (Drive* d = find(drive_key)) d->in_flight = std::max(0, d->in_flight - 1);
}

int DriveScheduler::in_flight(const QString& drive_key) const {
    for (const Drive& d : drives_)
        if (d.key == drive_key) return d.in_flight;
    return 0;
}

// ---- Drive keys -------------------------------------------------------------------------

namespace {

struct DriveKeyMemo {
    std::mutex lock;
    QHash<QString, QString> keys;   // folder → drive key
};

DriveKeyMemo& drive_key_memo() {
    static DriveKeyMemo& memo = *[] {
        auto* m = new DriveKeyMemo;   // never destroyed: a probe thread may still clear it at exit
        plx_const::register_volume_memo(QStringLiteral("plx_workers.drive_key"), [m] {
            std::lock_guard guard(m->lock);
            m->keys.clear();
        });
        return m;
    }();
    return memo;
}

// The folder a path's volume is asked at.
QString key_folder(const QString& path) {
    QString file = path;
    // A member key is cut to its first part, so the folder is taken from that path and not from
    // the member's name.
    if (plx_const::is_member_key(path)) file = plx_const::split_key(path).first;
    const qsizetype slash = file.lastIndexOf(u'/');
    if (slash < 0) return file;
    // "/p/a.jpg" gives "/p"; "/a.jpg" gives "/" where the plain cut would give an empty string.
    return slash == 0 ? QStringLiteral("/") : file.left(slash);
}

// The drive letter part ("C:"), empty on systems without one.
QString drive_part_upper(const QString& path) {
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) return path.left(2).toUpper();
    return {};
}

}  // namespace

QString _drive_key(const QString& path) {
    if (path.isEmpty()) return {};
    const QString folder = key_folder(path);
    DriveKeyMemo& memo = drive_key_memo();
    {
        std::lock_guard guard(memo.lock);
        if (const auto it = memo.keys.constFind(folder); it != memo.keys.cend()) return *it;
    }
    QString key;
    try {
        // Asked without holding the lock, so a slow volume does not block threads looking up other
        // folders. Two threads may ask about the same folder at once; the later insert then
        // replaces the earlier.
        key = plx_const::volume_root(folder, plx_const::PathKind::Folder);
    } catch (...) {
        // The fallback is remembered like a real answer, so a folder that failed is not asked
        // again until the memo is cleared.
        key = drive_part_upper(path);
    }
    std::lock_guard guard(memo.lock);
    // A full memo is emptied whole, which costs no more than asking again.
    if (std::size_t(memo.keys.size()) >= DRIVE_KEY_CACHE_MAX) memo.keys.clear();
    memo.keys.insert(folder, key);
    return key;
}

QString _drive_name(const QString& path) {
    if (path.isEmpty()) return {};
    QString mount;
    try {
        mount = plx_const::volume_mount_path(key_folder(path), plx_const::PathKind::Folder);
    } catch (...) {
    }
    while (mount.size() > 1 && (mount.endsWith(u'/') || mount.endsWith(u'\\'))) mount.chop(1);
    // A failed lookup leaves mount empty and so ends here too.
    return mount.isEmpty() ? _drive_key(path) : mount;
}

namespace detail {
std::size_t drive_key_memo_size() {
    std::lock_guard guard(drive_key_memo().lock);
    return std::size_t(drive_key_memo().keys.size());
}
void clear_drive_key_memo() {
    std::lock_guard guard(drive_key_memo().lock);
    drive_key_memo().keys.clear();
}
}  // namespace detail

// ---- Sizing --------------------------------------------------------------------------------

PoolPlan plan_pool(const std::vector<FoundFile>& entries, PoolProbes probes) {
    // Each probe left empty gets its real counterpart, so a caller can replace just the ones it
    // wants to control.
    if (!probes.ram_workers)
        probes.ram_workers = [] { return plx_const::adaptive_worker_count(std::nullopt, plx_const::WORKER_MB_BASE); };
    if (!probes.logical_cpus) probes.logical_cpus = [] { return plx_platform::system_probes().logical_cpu_count(); };
    if (!probes.storage_type) probes.storage_type = [](const QString& f) { return plx_const::_detect_storage_type(f); };
    if (!probes.drive_key) probes.drive_key = [](const QString& p) { return _drive_key(p); };
    if (!probes.chunk) probes.chunk = [] { return plx_const::USER_CHUNK.load(std::memory_order_relaxed); };

    PoolPlan plan;
    const int ram_workers = probes.ram_workers();
    const std::optional<int> cpus = probes.logical_cpus();
    // One processor is left free: 8 give 7, an unknown count is taken as 4 and gives 3, and a
    // single one still gives 1.
    const int cpu_cap = std::max(1, (cpus && *cpus > 0 ? *cpus : 4) - 1);

    // Drives in order of first appearance, each with its first path.
    std::vector<std::pair<QString, QString>> drives;
    plan.drive_keys.reserve(entries.size());
    for (const FoundFile& e : entries) {
        QString key = probes.drive_key(e.path);
        if (!key.isEmpty() && std::none_of(drives.begin(), drives.end(), [&key](const auto& d) { return d.first == key; }))
            drives.emplace_back(key, e.path);
        // Pushed for each entry, even with an empty key, so drive_keys[i] belongs to entries[i];
        // the loop that fills the queues relies on this.
        plan.drive_keys.push_back(std::move(key));
    }

    // Empty keys were not counted as drives, so files without a key next to a single known drive
    // still take this branch.
    if (drives.size() <= 1) {
        // The first entry's folder speaks for all of them; with no entries nothing is probed.
        plan.storage = entries.empty() ? QStringLiteral("ssd") : probes.storage_type(key_folder(entries.front().path));
        if (plan.storage == QLatin1String("hdd")) {
            plan.workers = std::max(1, std::min({ram_workers, HDD_INFLIGHT_CAP, cpu_cap}));
            plan.status = plx_i18n::tr_n("w_hdd_workers", plan.workers, {{"n", plx_i18n::group_num(plan.workers)}});
        } else {
            // The processor cap is applied last and wins over the minimum of two: a memory limit
            // of 1 with a cap of 7 gives 2, but with a cap of 1 gives 1.
            plan.workers = std::min(std::max(ram_workers, 2), cpu_cap);
            plan.status = plx_i18n::tr_n("w_ssd_workers", plan.workers, {{"n", plx_i18n::group_num(plan.workers)}});
        }
        const long long chunk = probes.chunk();
        // A chunk of 0 selects the default, and the result never falls below MIN_WINDOW.
        plan.window = int(std::max<long long>(chunk == 0 ? DEFAULT_CHUNK : chunk, MIN_WINDOW));
        return plan;
    }

    plan.by_drive = true;
    std::map<QString, int> cap_of;
    QStringList ssd, hdd;
    long long cap_sum = 0;
    for (const auto& [key, first] : drives) {
        const qsizetype slash = first.lastIndexOf(u'/');
        // For a path without a slash key_folder() would return the file name itself, so the drive
        // key is probed instead.
        const QString where = slash < 0 ? key : key_folder(first);
        QString kind;
        try {
            kind = probes.storage_type(where);
        } catch (...) {
            // A probe that throws makes this drive count as an SSD, and the others are still
            // planned.
            kind = QStringLiteral("ssd");
        }
        const bool is_hdd = kind == QLatin1String("hdd");
        const int cap = is_hdd ? HDD_INFLIGHT_CAP : cpu_cap;
        (is_hdd ? hdd : ssd).append(key);
        plan.caps.emplace_back(key, cap);
        cap_of[key] = cap;
        cap_sum += cap;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString& key = plan.drive_keys[i];
        auto q = std::find_if(plan.queues.begin(), plan.queues.end(), [&key](const auto& d) { return d.first == key; });
        if (q == plan.queues.end()) {
            plan.queues.emplace_back(key, std::deque<std::size_t>{});
            q = plan.queues.end() - 1;
        }
        // Indexes are added in entry order, so each drive's files keep their relative order.
        q->second.push_back(i);
    }
    // Files without a key share one queue under the empty key, served one at a time. It was added
    // to neither cap_sum nor the drive count.
    if (std::any_of(plan.queues.begin(), plan.queues.end(), [](const auto& d) { return d.first.isEmpty(); }))
        plan.caps.emplace_back(QString(), 1);
    const long long n_drives = qsizetype(drives.size());
    // The smallest of the summed caps, the memory limit and the processor cap plus one for each
    // further drive, but at least 2. Two SSDs with a processor cap of 7 and a memory limit of 20
    // give min(14, 20, 8) = 8 workers.
    plan.workers = int(std::max<long long>(
        2, std::min({cap_sum, (long long)std::max(ram_workers, 2), (long long)cpu_cap + n_drives - 1})));
    // The chunk setting plays no part when several drives are in use.
    plan.window = plan.workers;
    const QString none = QStringLiteral("\u2014");
    plan.status = plx_i18n::tr_n("w_drives_mix", n_drives,
                                 {{"n", plx_i18n::group_num(n_drives)},
                                  {"ssd", ssd.isEmpty() ? none : ssd.join(QStringLiteral(", "))},
                                  {"hdd", hdd.isEmpty() ? none : hdd.join(QStringLiteral(", "))},
                                  {"workers", QString::number(plan.workers)}});
    return plan;
}

// ---- List helpers ---------------------------------------------------------------------------

std::int64_t _count_hashless_videos(const plx_models::PhotoList& infos) {
    std::int64_t n = 0;
    for (const plx_models::PhotoPtr& p : infos)
        if (p->phash_ints.empty() && plx_const::VIDEO_EXTS().contains(lower_ext(p->path))) ++n;
    return n;
}

// An extension without such files has no entry, and the map yields the extensions in sorted order.
std::map<QString, std::int64_t> _count_exact_only_images(const plx_models::PhotoList& infos) {
    std::map<QString, std::int64_t> counts;
    for (const plx_models::PhotoPtr& p : infos) {
        QString ext = lower_ext(p->path);
        if (plx_const::EXACT_IMAGE_EXTS().contains(ext)) ++counts[std::move(ext)];
    }
    return counts;
}

// One hash with a balanced enough mix of set and clear bits is sufficient, and an empty span gives
// false. If HASH_MIN_BITS were 4, hashes with 4 to 60 set bits would count, while nearly all-zero
// or all-one hashes would not.
bool _hash_is_informative(std::span<const std::uint64_t> hashes) {
    return std::any_of(hashes.begin(), hashes.end(), [](std::uint64_t h) {
        const int bits = std::popcount(h);
        return bits >= HASH_MIN_BITS && bits <= 64 - HASH_MIN_BITS;
    });
}

}  // namespace plx_workers
