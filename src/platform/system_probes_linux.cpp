/*
 * Answers questions about the machine and its files on Linux through calls such as sysconf, stat
 * and statvfs, and through /proc/meminfo. The probes keep no state between calls, so they can be
 * asked in any order. A failed system call comes back as nullopt, so a caller can tell "unknown"
 * from a real zero. Paths pass through native() into the system's file name encoding on their way
 * to a call. Questions about Windows features have fixed empty answers.
 */
#include "platform/seam.h"
#include "platform/system_probes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace plx_platform {

// Turns the kernel's kB figure into bytes: "MemAvailable:   2048 kB" loses its 13-character label,
// is simplified to "2048 kB" and gives 2048 * 1024 = 2097152. The first line with the label
// decides, so an unreadable number there gives nullopt without looking further.
std::optional<std::uint64_t> parse_meminfo_available(const QByteArray& text) {
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("MemAvailable:")) continue;
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        bool ok = false;
        const qulonglong kb = parts.value(0).toULongLong(&ok);
        // Above the maximum divided by 1024, the multiplication below would wrap round to a small
        // but believable number.
        if (!ok || kb > (std::numeric_limits<std::uint64_t>::max() >> 10)) return std::nullopt;
        return std::uint64_t(kb) * 1024;
    }
    return std::nullopt;
}

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

class LinuxSystemProbes final : public SystemProbes {
public:
    bool is_windows() override { return false; }

    std::optional<std::uint64_t> total_memory_bytes() override {
        const long page = ::sysconf(_SC_PAGESIZE), pages = ::sysconf(_SC_PHYS_PAGES);
        // Checked while still signed: sysconf reports failure as -1, which the casts below would
        // turn into a huge count.
        if (page <= 0 || pages <= 0) return std::nullopt;
        return std::uint64_t(page) * std::uint64_t(pages);
    }

    std::optional<std::uint64_t> available_memory_bytes() override {
        QFile meminfo(QStringLiteral("/proc/meminfo"));
        if (meminfo.open(QIODevice::ReadOnly))
            if (auto v = parse_meminfo_available(meminfo.readAll())) return v;
        // Reached when /proc/meminfo cannot be opened or has no usable MemAvailable line. Free
        // pages leave out cache the kernel could reclaim, so this figure usually comes out lower.
        const long page = ::sysconf(_SC_PAGESIZE), pages = ::sysconf(_SC_AVPHYS_PAGES);
        // Zero free pages is a valid answer, unlike zero pages in total, so only a negative count
        // is a failure.
        if (page <= 0 || pages < 0) return std::nullopt;
        return std::uint64_t(page) * std::uint64_t(pages);
    }

    std::optional<int> logical_cpu_count() override {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (n <= 0) return std::nullopt;
        return int(std::min<long>(n, INT_MAX));
    }

    std::optional<PathStatus> status(const QString& path) override {
        struct stat st {};
        // stat follows symbolic links, so the result describes the target, and a dangling link
        // gives nullopt.
        if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0) return std::nullopt;
        PathStatus out;
        out.device = std::uint64_t(st.st_dev);
        out.inode = std::uint64_t(st.st_ino);
        out.size = std::int64_t(st.st_size);
        out.is_regular = S_ISREG(st.st_mode);
        out.is_dir = S_ISDIR(st.st_mode);
        return out;
    }

    std::optional<QString> real_path(const QString& path) override {
        if (path.isEmpty()) return std::nullopt;
        // With a null buffer realpath allocates the result itself, so it must be freed here once
        // decoded. It fails when any part of the path does not exist.
        char* resolved = ::realpath(native(path).constData(), nullptr);
        if (!resolved) return std::nullopt;
        QString out = QFile::decodeName(resolved);
        std::free(resolved);
        return out;
    }

    std::optional<QString> current_dir() override {
        char buf[PATH_MAX];
        if (!::getcwd(buf, sizeof buf)) return std::nullopt;
        return QFile::decodeName(buf);
    }

    std::optional<QString> home_dir() override {
        const QString home = QDir::homePath();
        if (home.isEmpty()) return std::nullopt;
        return home;
    }

    // Gives at most `limit` names in the order the system lists them, unsorted. A limit of zero or
    // less gives an empty list, but a folder that cannot be opened still gives nullopt.
    std::optional<QStringList> list_names(const QString& folder, int limit) override {
        DIR* dir = ::opendir(native(folder).constData());
        if (!dir) return std::nullopt;
        QStringList out;
        while (out.size() < limit) {
            const dirent* entry = ::readdir(dir);
            if (!entry) break;
            const std::string_view name(entry->d_name);
            // Skipped before anything is added, so these two entries do not use up the limit.
            if (name == "." || name == "..") continue;
            out << QFile::decodeName(entry->d_name);
        }
        ::closedir(dir);
        return out;
    }

    std::optional<std::uint64_t> free_disk_bytes(const QString& path) override {
        struct statvfs vfs {};
        if (path.isEmpty() || ::statvfs(native(path).constData(), &vfs) != 0) return std::nullopt;
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize rather than
        // f_bsize.
        return std::uint64_t(vfs.f_bavail) * std::uint64_t(vfs.f_frsize);
    }

    // Times one pread of `block` bytes at each offset and gives the mean in milliseconds: reads of
    // 2, 3 and 7 ms give 4. One failed read discards the whole measurement. A short read, or one
    // past the end of the file, still counts.
    std::optional<double> mean_read_ms(const QString& path, const std::vector<std::uint64_t>& offsets,
                                       std::uint32_t block) override {
        if (offsets.empty()) return std::nullopt;
        // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
        // terminal from becoming the controlling one.
        const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        std::vector<char> buf(block);
        double total_ms = 0;
        bool ok = true;
        for (const std::uint64_t off : offsets) {
            const auto t0 = std::chrono::steady_clock::now();
            const ssize_t n = ::pread(fd, buf.data(), block, off_t(off));
            const auto t1 = std::chrono::steady_clock::now();
            // Leaves the loop instead of returning, so that the descriptor is still closed below.
            if (n < 0) { ok = false; break; }
            total_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        }
        ::close(fd);
        if (!ok) return std::nullopt;
        return total_ms / double(offsets.size());
    }

    // The mount point: from the nearest existing folder, climb while the
    // parent still lies on the same device.
    std::optional<QString> volume_path_name(const QString& path) override {
        QString at = QDir::cleanPath(path);
        // Climbing a relative path would end at "." and never reach "/", the end condition of both
        // loops below.
        if (!at.startsWith('/')) return std::nullopt;
        struct stat st {};
        while (::stat(native(at).constData(), &st) != 0) {
            if (at == QStringLiteral("/")) return std::nullopt;
            at = QFileInfo(at).path();
        }
        const dev_t device = st.st_dev;
        // With a volume mounted at /mnt/usb, a missing /mnt/usb/a/new first becomes /mnt/usb/a,
        // then climbs to /mnt/usb. Its parent /mnt is on another device, so the climb stops and
        // /mnt/usb is the answer.
        while (at != QStringLiteral("/")) {
            const QString parent = QFileInfo(at).path();
            struct stat up {};
            if (::stat(native(parent).constData(), &up) != 0 || up.st_dev != device) break;
            at = parent;
        }
        return at;
    }

    std::optional<std::uint64_t> bytes_on_disk(const QString& path) override {
        struct stat st {};
        if (::stat(native(path).constData(), &st) != 0) return std::nullopt;
        // Linux counts st_blocks in 512-byte units whatever the file system's block size. A sparse
        // file can therefore take less than its st_size.
        return std::uint64_t(st.st_blocks) * 512;
    }

    std::optional<QString> volume_name_for_mount_point(const QString&) override { return std::nullopt; }
    std::optional<BinRegistryValues> recycle_bin_registry(const QString&) override { return std::nullopt; }
    std::optional<BinContents> recycle_bin_contents(const QString&) override { return std::nullopt; }
    std::optional<int> drive_type(const QString&) override { return std::nullopt; }
    std::optional<bool> client_area_animation() override { return std::nullopt; }
    std::optional<QString> text_scale_factor() override { return std::nullopt; }
    std::optional<bool> set_execution_state(std::uint32_t) override { return std::nullopt; }

    std::optional<QString> os_description() override {
        struct utsname u {};
        if (::uname(&u) != 0) return std::nullopt;
        // The four texts are filled in by a single arg() call, so a "%" sequence inside one of
        // them is not taken for a placeholder.
        return QStringLiteral("%1-%2-%3 %4")
            .arg(QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release),
                 QString::fromLocal8Bit(u.machine), QString::fromLocal8Bit(u.version));
    }
};

}  // namespace

SystemProbes& system_probes() { return Seam<SystemProbes>::get<LinuxSystemProbes>(); }

}  // namespace plx_platform
