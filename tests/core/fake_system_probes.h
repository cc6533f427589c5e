/*
 * Replaces the operating system behind the probe interface with answers a test chooses. A path
 * lookup goes to a map and the less regular answers to a callable; an absent key, an unset
 * optional or an empty callable yields no value, which is how a test plays a failed probe. The
 * scope class puts the fake in place and clears remembered probe and budget state on both sides of
 * a test. Two helpers build typical path statuses.
 */
#pragma once
// A scripted SystemProbes for the rules of plx_const: every answer is a
// field the test sets; calls that reach "the system" are counted.

#include "core/budgets.h"
#include "core/probes.h"
#include "platform/seam.h"
#include "platform/system_probes.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace plx_test {

class FakeSystemProbes : public plx_platform::SystemProbes {
public:
    bool windows = false;
    std::optional<std::uint64_t> total_memory;
    std::optional<std::uint64_t> available_memory;
    std::optional<int> cpus;
    // The only map read under the lock. Once other threads may be probing, change it through
    // set_status; the remaining fields are read unlocked and should be set before such threads
    // start.
    std::map<QString, plx_platform::PathStatus> statuses;
    std::map<QString, QString> real_paths;
    std::optional<QString> cwd = QStringLiteral("/work");
    std::optional<QString> home = QStringLiteral("/home/u");
    std::map<QString, QStringList> listings;
    std::map<QString, double> read_ms;                 // path → mean read time
    std::function<std::optional<std::uint64_t>(const QString&)> free_bytes;
    std::function<std::optional<QString>(const QString&)> volume_path;
    std::map<QString, std::uint64_t> on_disk;
    std::map<QString, QString> volume_names;          // mount point → "\\?\Volume{…}\"
    std::map<QString, plx_platform::BinRegistryValues> bin_registry;   // GUID → values
    std::map<QString, plx_platform::BinContents> bin_contents;         // root → contents
    std::map<QString, int> drive_types;
    std::optional<bool> animation;
    std::optional<QString> text_scale;
    std::function<std::optional<bool>(std::uint32_t)> execution_state;

    // Atomic so that probes on several threads can count. Each count goes up before the lookup, so
    // calls that yield no value are included.
    std::atomic<int> volume_calls{0}, read_calls{0}, execution_calls{0}, bin_content_calls{0};

    bool is_windows() override { return windows; }
    std::optional<std::uint64_t> total_memory_bytes() override { return total_memory; }
    std::optional<std::uint64_t> available_memory_bytes() override { return available_memory; }
    std::optional<int> logical_cpu_count() override { return cpus; }
    std::function<void(const QString&)> before_status;   // e.g. to hang like a dead share
    std::optional<plx_platform::PathStatus> status(const QString& path) override {
        // Runs before the lock is taken, so a hook that hangs on one path does not block
        // set_status or the status of other paths.
        if (before_status) before_status(path);
        std::lock_guard guard(lock_);
        return find(statuses, path);
    }
    std::optional<QString> real_path(const QString& path) override {
        return find(real_paths, path);
    }
    std::optional<QString> current_dir() override { return cwd; }
    std::optional<QString> home_dir() override { return home; }
    std::optional<QStringList> list_names(const QString& folder, int limit) override {
        const auto it = listings.find(folder);
        // An unknown folder gives no value, whereas a folder listed with no names gives an empty
        // list.
        if (it == listings.end()) return std::nullopt;
        // A limit beyond the end returns the names there are, in the order the test listed them.
        return it->second.mid(0, limit);
    }
    std::optional<std::uint64_t> free_disk_bytes(const QString& path) override {
        return free_bytes ? free_bytes(path) : std::nullopt;
    }
    // Only the path picks the answer; the other two arguments are ignored, so a test cannot check
    // them through this fake.
    std::optional<double> mean_read_ms(const QString& path, const std::vector<std::uint64_t>&,
                                       std::uint32_t) override {
        ++read_calls;
        return find(read_ms, path);
    }
    std::optional<QString> volume_path_name(const QString& path) override {
        ++volume_calls;
        return volume_path ? volume_path(path) : std::nullopt;
    }
    std::optional<std::uint64_t> bytes_on_disk(const QString& path) override {
        return find(on_disk, path);
    }
    std::optional<QString> volume_name_for_mount_point(const QString& root) override {
        return find(volume_names, root);
    }
    std::optional<plx_platform::BinRegistryValues> recycle_bin_registry(const QString& guid) override {
        return find(bin_registry, guid);
    }
    std::optional<plx_platform::BinContents> recycle_bin_contents(const QString& root) override {
        ++bin_content_calls;
        return find(bin_contents, root);
    }
    std::optional<int> drive_type(const QString& root) override {
        return find(drive_types, root);
    }
    std::optional<bool> client_area_animation() override { return animation; }
    std::optional<QString> text_scale_factor() override { return text_scale; }
    std::optional<bool> set_execution_state(std::uint32_t flags) override {
        ++execution_calls;
        // Calling an empty std::function would throw, so without a script the call reports no
        // value.
        return execution_state ? execution_state(flags) : std::nullopt;
    }
    // Fixed text, the one answer here that a test cannot set.
    std::optional<QString> os_description() override { return QStringLiteral("FakeOS-1.0"); }

    // Lets a test change a path's status while other threads are asking for it.
    void set_status(const QString& path, plx_platform::PathStatus st) {
        std::lock_guard guard(lock_);
        statuses[path] = st;
    }

private:
    // Keys must match exactly, with no folding of case or separators, so a test has to use the
    // same spelling as the code it drives. The value is returned as a copy and stays valid if the
    // map changes later. It takes no lock itself: status already holds the mutex, which cannot be
    // locked twice by one thread.
    template <class Map>
    static std::optional<typename Map::mapped_type> find(const Map& map, const QString& key) {
        const auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }

    std::mutex lock_;
};

// Installs a fake for one test and starts from clean memos and overrides.
class FakeProbeScope {
public:
    // The override is a member, so it is in place before this body clears what earlier probes left
    // behind.
    explicit FakeProbeScope(FakeSystemProbes* fake) : scope_(fake) {
        plx_const::detail::reset_probe_state_for_tests();
        plx_const::detail::reset_budgets_for_tests();
    }
    // The body runs before scope_ is destroyed, so the state is cleared while the fake is still
    // installed and its answers do not carry over into the next test.
    ~FakeProbeScope() {
        plx_const::detail::reset_probe_state_for_tests();
        plx_const::detail::reset_budgets_for_tests();
    }

private:
    plx_platform::Seam<plx_platform::SystemProbes>::ScopedOverride scope_;
};

// Files made with the defaults share inode 1 on device 7. Pass different inodes where a test needs
// files with separate identities.
inline plx_platform::PathStatus file_status(std::int64_t size, std::uint32_t attributes = 0, std::uint64_t inode = 1) {
    plx_platform::PathStatus st;
    st.size = size;
    st.is_regular = true;
    st.attributes = attributes;
    st.inode = inode;
    st.device = 7;
    return st;
}

// The default device matches that of file_status, so files and folders appear on one volume; pass
// another device to place a folder elsewhere. The inode differs from the file default, which keeps
// the two apart.
inline plx_platform::PathStatus dir_status(std::uint64_t device = 7, std::uint64_t inode = 2) {
    plx_platform::PathStatus st;
    st.is_dir = true;
    st.device = device;
    st.inode = inode;
    return st;
}

}  // namespace plx_test
