#pragma once
// One folder read whole, in the order the system lists it, with names as the
// system stores them (bytes: core/native_name.h says why a name is never
// acted on through text it does not round-trip to). The folder stays open
// while the listing lives, so the status of an entry is asked relative to it
// and a deep path is not resolved again for every name.
//
// A listing holds one open descriptor and the names in one buffer; walks
// keep one listing at a time. Not shared between threads.

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/os_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_platform {

// What the listing itself says of an entry; Unknown where the file system
// does not say (a status call then tells).
enum class ListedType : std::uint8_t { Unknown, Regular, Directory, Symlink, Other };

class FolderListing {
public:
    FolderListing(FolderListing&& other) noexcept;
    FolderListing& operator=(FolderListing&& other) noexcept;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing();

    // Opens `folder` and reads every entry but "." and "..". A final symbolic
    // link is followed only with `follow_link`. nullopt with *error when the
    // folder cannot be opened or cannot be read to its end.
    static std::optional<FolderListing> read(const QString& folder, bool follow_link, OsError* error = nullptr);
    // The same for a folder held open: the folder itself, whatever its path
    // leads to by now.
    static std::optional<FolderListing> read(const OpenFolder& folder, OsError* error = nullptr);
    // The folder `name` inside the held `parent`, read as above: nothing
    // between them is resolved again, and a symbolic link at `name` is
    // followed only with `follow_link` (ELOOP or ENOTDIR otherwise).
    static std::optional<FolderListing> read_in(const OpenFolder& parent, const QByteArray& name, bool follow_link,
                                                OsError* error = nullptr);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    QByteArrayView name(std::size_t i) const {
        return QByteArrayView(names_.constData() + entries_[i].offset, entries_[i].length);
    }
    ListedType type(std::size_t i) const { return entries_[i].type; }
    // Bytes of all names together (what decoding them all needs at most).
    qsizetype name_bytes() const { return names_.size() - qsizetype(entries_.size()); }

    // The open folder's own status: the folder that was listed, even when its
    // path has changed since.
    std::optional<EntryStatus> self_status(OsError* error = nullptr) const;
    // The status of entry `i`, looked up in the open folder; `follow` follows
    // a symbolic link.
    std::optional<EntryStatus> status(std::size_t i, bool follow, OsError* error = nullptr) const;
    // The listed folder itself, held open on its own (it outlives the listing).
    std::optional<OpenFolder> folder(OsError* error = nullptr) const;

private:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
        ListedType type;
    };
    FolderListing() = default;
    // Reads every entry of the folder open as `fd`, which it takes over.
    static std::optional<FolderListing> read_fd(int fd, OsError* error);
    int fd_ = -1;
    QByteArray names_;   // each name followed by a NUL, so status() passes it as it is
    std::vector<Entry> entries_;
};

// How folder walks reach the file system. The real one calls FolderListing;
// tests swap in a fake (Seam<FolderAccess>) that fails chosen folders and
// names the way a user without rights would see them, or changes the tree
// in the middle of a walk.
class FolderAccess {
public:
    virtual ~FolderAccess() = default;
    virtual std::optional<FolderListing> list(const QString& folder, bool follow_link, OsError* error) {
        return FolderListing::read(folder, follow_link, error);
    }
    // The folder `name` in the held `parent`; `folder` is its path (for a
    // fake to match).
    virtual std::optional<FolderListing> list_in(const OpenFolder& parent, const QByteArray& name,
                                                 const QString& folder, bool follow_link, OsError* error) {
        return FolderListing::read_in(parent, name, follow_link, error);
    }
    // `folder` is the path the listing was read from (for a fake to match).
    virtual std::optional<EntryStatus> status_in(const FolderListing& listing, const QString& folder, std::size_t i,
                                                 bool follow, OsError* error) {
        return listing.status(i, follow, error);
    }
};

FolderAccess& folder_access();

}  // namespace plx_platform
