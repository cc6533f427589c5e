#pragma once
// What the operating system says about memory, disks, volumes, the Recycle
// Bin and a few user settings: raw answers only. The rules built on them
// (fallbacks, memos, clamping, nesting) live in plx_const, so tests drive
// those rules through a fake of this interface.
//
// Every call may be made from any thread and must not throw; "nothing"
// (nullopt) means the system could not answer. Calls that touch a volume
// may block on a dead network share: callers bound them in time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_platform {

struct PathStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;        // 0 where the file system has no file index
    std::int64_t size = 0;
    bool is_regular = false;
    bool is_dir = false;
    std::uint32_t attributes = 0;   // Windows file attribute bits; 0 elsewhere
};

// The Recycle Bin settings of one volume as the registry holds them.
struct BinRegistryValues {
    std::optional<std::uint64_t> max_capacity_mb;   // "MaxCapacity"
    std::optional<std::uint64_t> nuke_on_delete;    // "NukeOnDelete"
};

struct BinContents {
    std::int64_t bytes = 0;
    std::int64_t items = 0;
};

class SystemProbes {
public:
    virtual ~SystemProbes() = default;

    // True where paths, volumes and the Windows-only services follow Windows
    // rules (drive letters, case-insensitive names, Recycle Bin registry).
    virtual bool is_windows() = 0;

    // Memory.
    virtual std::optional<std::uint64_t> total_memory_bytes() = 0;
    virtual std::optional<std::uint64_t> available_memory_bytes() = 0;
    virtual std::optional<int> logical_cpu_count() = 0;

    // Files and volumes.
    virtual std::optional<PathStatus> status(const QString& path) = 0;       // follows links
    virtual std::optional<QString> real_path(const QString& path) = 0;       // links resolved
    virtual std::optional<QString> current_dir() = 0;
    virtual std::optional<QString> home_dir() = 0;
    // The first `limit` names of a folder's listing, in listing order.
    virtual std::optional<QStringList> list_names(const QString& folder, int limit) = 0;
    // Free bytes of the volume holding `path` that the user may use
    // (Windows: the volume's total free bytes).
    virtual std::optional<std::uint64_t> free_disk_bytes(const QString& path) = 0;
    // Mean time in milliseconds of reading `block` bytes at each offset.
    virtual std::optional<double> mean_read_ms(const QString& path, const std::vector<std::uint64_t>& offsets,
                                               std::uint32_t block) = 0;
    // The folder where the volume holding `path` is mounted ("C:\", "/media/usb").
    virtual std::optional<QString> volume_path_name(const QString& path) = 0;
    // Bytes the file occupies on disk (compressed or sparse files, cloud placeholders).
    virtual std::optional<std::uint64_t> bytes_on_disk(const QString& path) = 0;

    // Windows only: answer nothing elsewhere.
    virtual std::optional<QString> volume_name_for_mount_point(const QString& root) = 0;   // "\\?\Volume{…}\"
    virtual std::optional<BinRegistryValues> recycle_bin_registry(const QString& volume_guid) = 0;
    virtual std::optional<BinContents> recycle_bin_contents(const QString& root) = 0;
    virtual std::optional<int> drive_type(const QString& root) = 0;   // GetDriveTypeW codes
    virtual std::optional<bool> client_area_animation() = 0;
    // The raw "TextScaleFactor" value: a number, or text that may not be one.
    virtual std::optional<QString> text_scale_factor() = 0;
    // SetThreadExecutionState: whether the call returned non-zero; nothing
    // when the call itself failed (not available, raised).
    virtual std::optional<bool> set_execution_state(std::uint32_t flags) = 0;

    // One line naming the operating system, its release and version.
    virtual std::optional<QString> os_description() = 0;
};

SystemProbes& system_probes();

// Reads the "MemAvailable:" line of /proc/meminfo text, in bytes.
std::optional<std::uint64_t> parse_meminfo_available(const QByteArray& text);

}  // namespace plx_platform
