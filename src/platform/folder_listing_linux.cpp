/*
 * Reads a folder in one pass from the kernel's directory records and keeps its descriptor open for
 * later status calls. The public ways in differ in how they open the folder; each hands the
 * descriptor to read_fd(), which packs the names into one buffer and notes where each lies. Status
 * calls combine that descriptor with those offsets, so a moved-from listing can no longer answer
 * them.
 */
#include "platform/folder_listing.h"
#include "platform/seam.h"
#include "platform/stat_detail_linux.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plx_platform {
namespace {

ListedType listed_type(unsigned char d_type) {
    switch (d_type) {
    case DT_REG: return ListedType::Regular;
    case DT_DIR: return ListedType::Directory;
    case DT_LNK: return ListedType::Symlink;
    case DT_UNKNOWN: return ListedType::Unknown;
    default: return ListedType::Other;
    }
}

// getdents64 records, read straight from the kernel: readdir would add a
// heap buffer per open folder and a copy of nothing we need.
struct KernelDirent {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

}  // namespace

// Leaves -1 in the source, so only one of the two destructors closes the descriptor.
FolderListing::FolderListing(FolderListing&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), names_(std::move(other.names_)), entries_(std::move(other.entries_)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
    // Without this check a self-move would close the descriptor it means to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        names_ = std::move(other.names_);
        entries_ = std::move(other.entries_);
    }
    return *this;
}

FolderListing::~FolderListing() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<FolderListing> FolderListing::read(const QString& folder, bool follow_link, OsError* error) {
    const QByteArray path = QFile::encodeName(folder);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return read_fd(fd, error);
}

std::optional<FolderListing> FolderListing::read_in(const OpenFolder& parent, const QByteArray& name, bool follow_link,
                                                    OsError* error) {
    // Only a single component may pass: openat would walk through a slash, ignore the parent for
    // an absolute name, and leave it for "..".
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..") {
        if (error) *error = OsError{EINVAL, 0};
        return std::nullopt;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW);
    const int fd = ::openat(parent.fd_, name.constData(), flags);
    if (fd < 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return read_fd(fd, error);
}

// A fresh open has its own read position. A descriptor duplicated by folder() shares one already
// at the end, yet still lists in full here.
std::optional<FolderListing> FolderListing::read(const OpenFolder& folder, OsError* error) {
    // The held folder may be a place only (O_PATH): "." in it opens the
    // very folder for reading, whatever its path leads to by now.
    const int fd = ::openat(folder.fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return read_fd(fd, error);
}

std::optional<FolderListing> FolderListing::read_fd(int fd, OsError* error) {
    FolderListing out;
    // From here the listing owns the descriptor, so every early return closes it.
    out.fd_ = fd;
    alignas(KernelDirent) char buf[32768];
    for (;;) {
        const ssize_t n = ::getdents64(out.fd_, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = last_os_error();
            return std::nullopt;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const KernelDirent*>(buf + at);
            // Records vary in length. Stepping on before the "." and ".." test lets its continue
            // reach the next record.
            at += d->d_reclen;
            // The name runs past its declared single char, so the record's length bounds the
            // search for its NUL.
            const std::size_t len = ::strnlen(d->d_name, d->d_reclen - offsetof(KernelDirent, d_name));
            if ((len == 1 && d->d_name[0] == '.') || (len == 2 && d->d_name[0] == '.' && d->d_name[1] == '.'))
                continue;
            // Offsets are 32-bit, so the buffer must stay within their range. Names "a" and "bcd"
            // get offsets 0 and 2 and fill 6 bytes, 4 of them name bytes.
            if (std::size_t(out.names_.size()) + len + 1 > std::numeric_limits<std::uint32_t>::max()) {
                if (error) *error = OsError{EOVERFLOW, 0};
                return std::nullopt;
            }
            out.entries_.push_back(Entry{std::uint32_t(out.names_.size()), std::uint32_t(len), listed_type(d->d_type)});
            out.names_.append(d->d_name, qsizetype(len));
            out.names_.append('\0');
        }
    }
    return out;
}

std::optional<EntryStatus> FolderListing::self_status(OsError* error) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return detail::status_from(st);
}

std::optional<EntryStatus> FolderListing::status(std::size_t i, bool follow, OsError* error) const {
    struct stat st {};
    // The index is not checked and must be below size(). An entry deleted since the listing gives
    // ENOENT.
    const char* name = names_.constData() + entries_[i].offset;
    if (::fstatat(fd_, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return detail::status_from(st);
}

std::optional<OpenFolder> FolderListing::folder(OsError* error) const {
    // The duplicate is closed separately, which lets the returned folder outlive this listing.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return OpenFolder(fd);
}

FolderAccess& folder_access() { return Seam<FolderAccess>::get<FolderAccess>(); }

}  // namespace plx_platform
