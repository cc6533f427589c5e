/*
 * Works out the limits the program keeps to (workers, threads, photos, thumbnail cache) from the
 * user's settings or from what the machine reports, and judges whether a delete would bypass the
 * recycle bin. Settings pass through _user_override, whose 0 means "not set" to the callers here.
 * A volume's bin is measured once, then kept up to date by note_trashed until
 * forget_recycle_bin_state drops the figure. Two locks guard the shared state, and neither is held
 * while a disk or bin is measured.
 */
#include "core/budgets.h"

#include "core/data_home.h"
#include "core/probes.h"
#include "platform/system_probes.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace plx_const {

namespace {

plx_platform::SystemProbes& backend() { return plx_platform::system_probes(); }

// A negative cap counts as 0, because std::clamp needs a lower bound that is not above the upper
// one.
long long clamp_to(long long v, long long cap) { return std::clamp<long long>(v, 0, std::max<long long>(0, cap)); }

std::mutex g_home_lock;
QString g_cache_volume;   // tests only; empty: the data home

QString data_home() {
    {
        std::lock_guard guard(g_home_lock);
        if (!g_cache_volume.isEmpty()) return g_cache_volume;
    }
    return HOME_DIR();
}

// Per volume's bin, keyed by its upper-cased mount path: the bytes in it as
// last measured plus what this process has sent there since.
std::mutex g_bin_lock;
std::map<QString, std::int64_t> g_bin_used;

// Stored cache sizes are above zero, so -1 can mark one that is not computed yet.
constexpr long long UNSET = -1;
std::atomic<long long> g_thumb_cache_max{UNSET};

}  // namespace

// ---- overrides ------------------------------------------------------------------

long long _user_override(long long value, long long cap) { return clamp_to(value, cap); }

long long _user_override(double value, long long cap) {
    if (!std::isfinite(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated <= 0) return 0;
    // Tested before the cast, since converting a double beyond the range of long long is
    // undefined. double(LLONG_MAX) rounds up to 2^63, so >= is needed to catch that value too.
    if (truncated >= double(cap)) return clamp_to(cap, cap);
    return clamp_to((long long)truncated, cap);
}

long long _user_override(const QVariant& value, long long cap) {
    if (!value.isValid() || value.isNull()) return 0;
    switch (value.typeId()) {
    case QMetaType::Bool: return clamp_to(value.toBool() ? 1 : 0, cap);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: return clamp_to(value.toLongLong(), cap);
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong v = value.toULongLong();
        // A cast of such a value would turn it negative and so into 0; it takes the cap instead.
        return v > qulonglong(LLONG_MAX) ? clamp_to(cap, cap) : clamp_to((long long)v, cap);
    }
    case QMetaType::Double:
    case QMetaType::Float: return _user_override(value.toDouble(), cap);
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString().trimmed();
        // Whole numbers only: "12.5", "1e3" and an empty text all give 0.
        if (!whole.match(text).hasMatch()) return 0;
        bool ok = false;
        const long long v = text.toLongLong(&ok);
        if (!ok) return text.startsWith(u'-') ? 0 : clamp_to(cap, cap);   // beyond 64 bits
        return clamp_to(v, cap);
    }
    default: return 0;
    }
}

double clamp_ai_cosine(const QVariant& value) {
    bool ok = false;
    const double v = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                          : value.toDouble(&ok);
    // A value out of range falls to 0.0, not to the nearest bound: 1.2 gives 0.0.
    if (!ok || !std::isfinite(v) || v < 0.0 || v > 1.0) return 0.0;
    return v;
}

// ---- parallelism ----------------------------------------------------------------

int usable_cores() {
    const int total = std::max(1, backend().logical_cpu_count().value_or(1));
    const long long n = _user_override(USER_CORES.load());
    // The setting can only lower the count: with 8 cores, 4 gives 4 and 16 gives 8.
    return n == 0 ? total : int(std::max<long long>(1, std::min<long long>(total, n)));
}

int adaptive_worker_count(std::optional<double> avail_gb, std::optional<double> mb_per_worker) {
    const long long forced = _user_override(USER_WORKERS.load());
    // A forced count wins outright; neither memory nor cores are looked at.
    if (forced > 0) return int(forced);
    const double gb = avail_gb ? *avail_gb : available_ram_gb();
    const int cpu = usable_cores();
    double per_process = double(_user_override(USER_RAM_MB.load(), 65536));
    // The user's figure comes first, then the caller's, then WORKER_MB_BASE; whichever is taken is
    // raised to at least 100 MB, which also keeps the division below away from zero.
    if (per_process == 0 && mb_per_worker && *mb_per_worker != 0) per_process = *mb_per_worker;
    if (per_process == 0) per_process = WORKER_MB_BASE;
    per_process = std::max(100.0, per_process);
    const double ratio = gb * 1024.0 / per_process;
    // With 4 GB, 1024 MB per worker and 8 cores, memory allows 4 and the cores 7, so the result is
    // 4. The bound of 1e9 keeps the cast in range, and NaN counts as 0. Memory never lowers the
    // result below 2, but a machine with one or two cores still gets 1.
    const long long by_ram = std::isfinite(ratio) ? (long long)std::max(0.0, std::min(ratio, 1e9)) : 0;
    const long long ram_workers = std::max<long long>(2, by_ram);
    const long long cpu_workers = std::max(1, cpu - 1);
    return int(std::min(cpu_workers, ram_workers));
}

int _thumb_pool_size() {
    const long long forced = _user_override(USER_THUMB_THDS.load());
    if (forced > 0) return int(forced);
    const int cpu = backend().logical_cpu_count().value_or(2);
    // Half the logical cores, within 2 to 12: 4 cores give 2, 32 give 12. The user's core limit
    // plays no part here.
    return std::max(2, std::min(12, cpu / 2));
}

// ---- memory and disk budgets ----------------------------------------------------

long long ram_safe_photos(std::optional<double> avail_gb) {
    const double gb = avail_gb ? *avail_gb : available_ram_gb();
    const double half = gb * 0.5;
    const double usable = half > 0.5 ? half : 0.5;   // also for NaN
    // Solves usable = CLUSTER_GB_PER_N2 * n * n for n, so four times the memory allows twice the
    // photos before the bounds apply.
    const double n = std::sqrt(usable / CLUSTER_GB_PER_N2);
    return (long long)std::max(50000.0, std::min(2000000.0, n));
}

long long _thumb_cache_cap() {
    const double free_gb = available_disk_gb(data_home());
    // A tenth of the free space, at most 2 GiB and at least 200 MiB: 10 GB free gives 1 GB, while
    // 1 GB free is raised to 200 MiB. NaN ends at the lower bound as well.
    const double raw = std::trunc(free_gb * 0.1 * 1073741824.0);
    const double capped = std::min(raw, 2147483648.0);
    return std::max<long long>(209715200, std::isfinite(capped) ? (long long)capped : 209715200);
}

double RAM_GB() {
    static const double value = total_ram_gb();
    return value;
}

long long COMFORTABLE_PHOTOS() {
    static const long long value = (long long)std::max(150000.0, RAM_GB() * 220000.0);
    return value;
}

long long THUMB_CACHE_MAX_BYTES() {
    long long v = g_thumb_cache_max.load();
    if (v != UNSET) return v;
    const long long fresh = _thumb_cache_cap();
    // Only UNSET is replaced, so a setting applied while the cap was being computed stays, and the
    // load below returns whichever value won.
    g_thumb_cache_max.compare_exchange_strong(v, fresh);   // a racing first caller may win
    return g_thumb_cache_max.load();
}

void apply_thumb_cache_setting(long long cache_mb) {
    // Limited before the shift so that the bytes fit 64 bits; 500 MB becomes 524288000. Zero or
    // less computes the cap afresh from the free space.
    g_thumb_cache_max.store(cache_mb > 0 ? std::min<long long>(cache_mb, LLONG_MAX >> 20) << 20 : _thumb_cache_cap());
}

void detail::set_cache_volume_for_tests(const QString& folder) {
    std::lock_guard guard(g_home_lock);
    g_cache_volume = folder;
}

// ---- removal permanence ---------------------------------------------------------

std::optional<std::int64_t> recycle_bin_usage(const QString& root) { return recycle_bin_counts(root).bytes; }

// A volume that has not been measured is passed over: its first measurement counts what already
// lies in the bin.
void note_trashed(const QString& root, std::int64_t nbytes) {
    std::lock_guard guard(g_bin_lock);
    const auto it = g_bin_used.find(root.toUpper());
    if (it != g_bin_used.end()) it->second += std::max<std::int64_t>(0, nbytes);
}

// Compares the file's size with the room left in its volume's bin. Whatever cannot be found out
// (capacity, usage, the file's status) answers false, and so does an exception.
bool delete_would_be_permanent(const QString& path) {
    try {
        auto& be = backend();
        if (be.is_windows()) {
            const std::optional<QString> absolute = detail::absolute_path(path, true);
            if (absolute && absolute->size() >= 260) return true;   // the bin cannot take it
        }
        const QString root = volume_mount_path(path, true);
        const BinLimits limits = recycle_bin_limits(root);
        if (limits.delete_immediately) return true;
        if (!limits.capacity_bytes) return false;
        const QString key = root.toUpper();
        std::optional<std::int64_t> known;
        {
            std::lock_guard guard(g_bin_lock);
            const auto it = g_bin_used.find(key);
            if (it != g_bin_used.end()) known = it->second;
        }
        std::int64_t used = known.value_or(0);
        if (!known) {
            const std::optional<std::int64_t> measured = recycle_bin_usage(root);
            if (!measured) return false;
            std::lock_guard guard(g_bin_lock);
            // The lock was released for the measuring, so another thread may have stored a figure
            // meanwhile. emplace keeps that one, with any bytes noted on it since, and it is the
            // one used.
            used = g_bin_used.emplace(key, *measured).first->second;
        }
        const auto st = be.status(path);
        if (!st) return false;
        const std::int64_t headroom = *limits.capacity_bytes - used;
        // With a capacity of 100 and 70 used, a file of 31 is permanent and one of 30 is not. An
        // overfull bin counts as no room left.
        return st->size > std::max<std::int64_t>(0, headroom);
    } catch (...) {
        return false;
    }
}

void forget_recycle_bin_state() {
    forget_recycle_bin_limits();
    {
        std::lock_guard guard(g_bin_lock);
        g_bin_used.clear();
    }
    forget_volume_caches();
}

bool detail::_root_delete_may_be_permanent(const QString& root) {
    auto& be = backend();
    const std::optional<int> type = be.drive_type(root);
    if (!type) return false;
    switch (*type) {
    case 2:   // removable
    case 4:   // remote
    case 5:   // optical
        return true;
    case 3: {   // fixed: permanent when the volume has no Recycle Bin folder
        const QString bin = root + (root.endsWith(u'\\') ? QString() : QStringLiteral("\\")) +
                            QStringLiteral("$Recycle.Bin");
        const auto st = be.status(bin);
        // A folder whose status cannot be read counts as missing, so here a failed look-up answers
        // true.
        return !(st && st->is_dir);
    }
    default: return false;
    }
}

// The returned check asks about each root once and remembers the answer; its copies share that
// memory, and forget_recycle_bin_state does not clear it.
std::function<bool(const QString& path)> make_delete_permanence_check() {
    struct Memo {
        std::mutex lock;
        std::map<QString, bool> risky_by_root;
    };
    auto memo = std::make_shared<Memo>();   // a check may be handed to a worker thread
    return [memo](const QString& path) {
        try {
            if (!backend().is_windows()) return false;
            const QString root = volume_mount_path(path);
            if (root == QStringLiteral("\\") || root == QStringLiteral("/")) return false;
            {
                std::lock_guard guard(memo->lock);
                if (const auto it = memo->risky_by_root.find(root); it != memo->risky_by_root.end())
                    return it->second;
            }
            const bool risky = detail::_root_delete_may_be_permanent(root);
            // The root was judged without the lock, so two threads may both do it; emplace keeps
            // the first answer.
            std::lock_guard guard(memo->lock);
            memo->risky_by_root.emplace(root, risky);
            return risky;
        } catch (...) {
            return false;
        }
    };
}

// RAM_GB and COMFORTABLE_PHOTOS keep their first values through this, being function statics.
void detail::reset_budgets_for_tests() {
    {
        std::lock_guard guard(g_bin_lock);
        g_bin_used.clear();
    }
    USER_WORKERS = 0;
    USER_RAM_MB = 0;
    USER_CORES = 0;
    USER_THUMB_THDS = 0;
    USER_MAX_FILES = 0;
    USER_CHUNK = 500;
    USER_AI_COSINE = 0.0;
    USER_AI_MAX = 0;
    USER_NO_LIMITS = false;
    g_thumb_cache_max = UNSET;
    detail::set_cache_volume_for_tests({});
}

}  // namespace plx_const
