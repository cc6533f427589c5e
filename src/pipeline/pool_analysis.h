#pragma once
// The parts of the analysis stage that need no worker process: the tally of
// decode-failure reasons, drive keys and the drive scheduler, how many
// workers a pool gets and how many tasks it keeps in flight, and the small
// list helpers the later stages share.
//
// Threads: everything here belongs to the scan thread, except the drive-key
// memo, which is guarded (the volume caches may be forgotten from another
// thread).

#include "core/models.h"
#include "pipeline/folder_walk.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plx_workers {

inline constexpr int DECODE_REASON_KINDS_MAX = 20;
inline constexpr char DECODE_REASON_OTHER[] = "(other reasons)";
inline constexpr int DECODE_REASON_EXAMPLES = 3;
inline constexpr int HDD_INFLIGHT_CAP = 4;
inline constexpr int MAX_POOL_RECOVERIES = 3;
inline constexpr std::size_t DRIVE_KEY_CACHE_MAX = 4096;
// In-flight window on one drive when the chunk setting is 0, and its floor.
inline constexpr int DEFAULT_CHUNK = 500;
inline constexpr int MIN_WINDOW = 16;

// Why readable files could not be decoded: counts per reason with the first
// few paths, at most DECODE_REASON_KINDS_MAX reasons plus the catch-all.
class DecodeReasons {
public:
    struct Entry {
        QString reason;
        std::int64_t count = 0;
        QStringList examples;   // the first DECODE_REASON_EXAMPLES noted
    };

    void note(const QString& reason, const QString& path);
    std::int64_t total() const;
    explicit operator bool() const { return !entries_.empty(); }
    // First-noted order.
    const std::vector<Entry>& entries() const { return entries_; }
    // The info line log_line writes; empty when nothing was noted.
    QString line(const QString& tag = QStringLiteral("scan")) const;
    void log_line(const QString& tag = QStringLiteral("scan")) const;

private:
    std::vector<Entry> entries_;
};

// Paces work across drives: a first-in first-out queue and an in-flight cap
// per drive key, drives taking turns in the order their queues were given.
class DriveScheduler {
public:
    using Item = std::size_t;
    DriveScheduler(std::vector<std::pair<QString, std::deque<Item>>> items_by_drive,
                   const std::map<QString, int>& caps);
    // The next item with its drive key; nothing while every drive is empty
    // or at its cap.
    std::optional<std::pair<Item, QString>> pick();
    // One in-flight slot of `drive_key` is free again; an unknown key is ignored.
    void release(const QString& drive_key);
    int in_flight(const QString& drive_key) const;

private:
    struct Drive {
        QString key;
        std::deque<Item> queue;
        int cap = 1;
        int in_flight = 0;
    };
    Drive* find(const QString& key);
    std::vector<Drive> drives_;
    std::deque<std::size_t> rotation_;   // indices into drives_
};

// The drive key of a path (empty for an empty path): the volume of its
// folder, memoised per folder in at most DRIVE_KEY_CACHE_MAX entries; a
// member key answers with its archive's folder.
QString _drive_key(const QString& path);
// What the window calls the drive of a path: the folder its volume is
// mounted at ("/", "/media/usb"; "C:" where drives have letters). The key
// tells drives apart but is a device number on POSIX, which names nothing.
QString _drive_name(const QString& path);
namespace detail {
std::size_t drive_key_memo_size();
void clear_drive_key_memo();
}  // namespace detail

// What sizing a pool asks of the machine; each empty member takes the
// program's own probe.
struct PoolProbes {
    std::function<int()> ram_workers;                              // adaptive_worker_count at WORKER_MB_BASE
    std::function<std::optional<int>()> logical_cpus;              // the machine's own count
    std::function<QString(const QString& folder)> storage_type;   // "hdd" or "ssd"
    std::function<QString(const QString& path)> drive_key;
    std::function<long long()> chunk;                              // the chunk-size setting
};

// How one pass of the stage runs its pool.
struct PoolPlan {
    int workers = 1;
    int window = 1;                 // tasks submitted and not yet handled, at most
    bool by_drive = false;          // several drives: take entries through the scheduler
    std::vector<QString> drive_keys;                       // per entry, in list order
    std::vector<std::pair<QString, int>> caps;             // by_drive: per drive, first-met order
    std::vector<std::pair<QString, std::deque<std::size_t>>> queues;   // by_drive: entry indices
    QString status;                 // the translated worker status line
    QString storage;                // one drive: "hdd" or "ssd"
};

// Sizes the pool for `entries` (not empty).
PoolPlan plan_pool(const std::vector<FoundFile>& entries, PoolProbes probes = {});

// Records without a pHash whose extension is a video's.
std::int64_t _count_hashless_videos(const plx_models::PhotoList& infos);
// Per lower-case extension, records of image formats matched by bytes only.
std::map<QString, std::int64_t> _count_exact_only_images(const plx_models::PhotoList& infos);
// True when some hash has between HASH_MIN_BITS and 64 − HASH_MIN_BITS bits set
// (a HashList passes its span()).
bool _hash_is_informative(std::span<const std::uint64_t> hashes);

}  // namespace plx_workers
