#pragma once
// System probes: what the machine and the operating system say about memory,
// disks, volumes, the Recycle Bin, cloud placeholders and a few user
// settings, plus the two path-identity helpers every path comparison uses.
//
// Every probe catches its own failures and answers a fixed fallback; none
// throws. Probes that touch a volume run bounded in time (see
// probe_timeout) on the "plx-probe" threads of an Executor, so a dead network
// share costs at most that long and then answers the fallback. All probes
// are safe from any thread, also while the process ends; the memos are
// guarded and never evict (a full memo stores nothing more).
// The raw answers come from plx_platform::system_probes(), which tests fake.

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

namespace plx_const {

// Windows file attribute bits, as a file's status reports them.
inline constexpr std::uint32_t FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS = 0x400000;
inline constexpr std::uint32_t FILE_ATTRIBUTE_RECALL_ON_OPEN = 0x40000;
inline constexpr std::uint32_t FILE_ATTRIBUTE_OFFLINE = 0x1000;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr std::uint32_t CLOUD_ATTRS = 0x441000;

inline constexpr std::size_t VOLUME_MEMO_MAX = 4096;
inline constexpr int PROBE_FILES = 5;
inline constexpr std::uint32_t ES_CONTINUOUS = 0x80000000u;
inline constexpr std::uint32_t ES_SYSTEM_REQUIRED = 0x1;
inline constexpr std::uint32_t SPI_GETCLIENTAREAANIMATION = 0x1042;
inline constexpr double OS_TEXT_SCALE_MAX = 1.5;

// Cloud placeholders (Windows only; false or nothing elsewhere).
bool _is_cloud_placeholder(std::uint32_t attributes);
std::optional<std::uint64_t> _bytes_on_disk(const QString& path);
// True when a placeholder's data is wholly on the disk.
bool _cloud_data_is_local(const QString& path, std::uint32_t attributes, std::int64_t size);

// Physical memory in GiB; 8.0 when unknown.
double total_ram_gb();
// Free physical memory in GiB; max(0.5, 0.4 × total) when unknown.
double available_ram_gb();

// "hdd" or "ssd" from timing small reads of up to PROBE_FILES files of the
// folder itself; "ssd" when nothing can be timed.
QString _detect_storage_type(const QString& folder);

// Free space of the volume holding `path` (the home folder when empty) in
// GiB; 10.0 when unknown.
double available_disk_gb(const QString& path = {});

// The comparison key of a path: absolute, normalised as text, and
// case-folded the way the system compares names (lower case with "\" on
// Windows, unchanged elsewhere). Never fails.
QString normpath_key(const QString& p);
// True when normpath_key(p) is p itself: an absolute path already in normal
// form, on a system that compares names as they are written. A caller that
// compares many paths with one key can skip making the keys of such paths.
bool is_own_path_key(QStringView p);

// The identity of a folder: ("id", device, inode) when the file system has
// a file index, else ("path", case-folded real path), else ("path",
// normpath_key). Folder walks use it to notice a folder reached twice.
struct DirIdentity {
    bool by_id = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    QString path;
    friend bool operator==(const DirIdentity&, const DirIdentity&) = default;
};
DirIdentity dir_identity(const QString& path);
std::size_t qHash(const DirIdentity& id, std::size_t seed = 0);

// What a caller knows of a path it asks the volume of. A file's answer is
// its folder's; with Unknown a path the memo has not seen as a folder costs
// one bounded status call to tell which it is.
enum class PathKind { Unknown, File, Folder };

// The volume of a path, memoised per key folder (a file's parent folder).
// A memo hit makes no call into the system.
// volume_root: lower-case root without trailing separator ("c:",
// "\\server\share"; on POSIX the device number as text), for telling volumes
// apart; the lower-cased path text when the path cannot be made absolute.
QString volume_root(const QString& path, PathKind kind);
QString volume_root(const QString& path, bool is_file = false);   // false: Unknown
// volume_mount_path: the folder where the volume is mounted, with a trailing
// separator ("C:\", "/media/usb/"), for asking about the volume; "" when the
// path cannot be made absolute.
QString volume_mount_path(const QString& path, PathKind kind);
QString volume_mount_path(const QString& path, bool is_file = false);

// Other modules' per-volume memos, cleared with ours. Registering the same
// name again keeps the first action.
void register_volume_memo(const QString& name, std::function<void()> clear);
void forget_volume_caches();

// Recycle Bin settings of the volume mounted at `root` (Windows only).
struct BinLimits {
    std::optional<std::int64_t> capacity_bytes;   // nothing: no limit known
    bool delete_immediately = false;
    friend bool operator==(const BinLimits&, const BinLimits&) = default;
};
BinLimits recycle_bin_limits(const QString& root);   // memoised per upper-cased root
void forget_recycle_bin_limits();

struct BinCounts {
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> items;
};
BinCounts recycle_bin_counts(const QString& root);   // never memoised

// True when an error means the disk or the quota is full.
bool is_disk_full(int posix_errno);
bool is_disk_full(const std::error_code& error);
bool is_disk_full_windows(long windows_error);

// User settings of the system (Windows only): false and 1.0 elsewhere.
bool os_prefers_reduced_motion();
double os_text_scale();   // 1.0 .. OS_TEXT_SCALE_MAX

// Nesting holds that keep the system awake. Only the first hold and the last
// release reach the system; answers whether the request took effect (false
// off Windows, where the count still changes). Called from the GUI thread.
bool keep_system_awake(bool on);
int system_awake_depth();

// How long a probe waits for a volume before answering its fallback.
std::chrono::milliseconds probe_timeout();

namespace detail {
// Tests only.
void set_probe_timeout_for_tests(std::chrono::milliseconds timeout);
void reset_probe_state_for_tests();
// How many probe calls have run out of time and are still blocked.
int stuck_probe_calls();
// Windows-style and POSIX-style path text helpers, exposed for tests.
QString normalise_path(const QString& path, bool windows);
QString drive_part(const QString& path, bool windows);
// The absolute, normalised form of a path (case kept); nothing when the
// current folder is unknown.
std::optional<QString> absolute_path(const QString& path, bool windows);
}  // namespace detail

}  // namespace plx_const
