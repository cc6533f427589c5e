#pragma once
// One folder as the folder walks see it: its subfolders and its other names
// apart, each in the order the system lists them, never sorted. Names are
// read as bytes and decoded once into one buffer for the whole folder; a name
// whose bytes do not survive the trip through text is flagged, and callers
// never act on it (its text would name another file, or none).
//
// The folder stays open while the ListedFolder lives: the status of a name is
// read relative to it. One ListedFolder at a time per walk; not shared
// between threads. File-system calls go through plx_platform::folder_access(),
// which tests replace.

#include "core/probes.h"
#include "platform/folder_listing.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_workers {

struct ListedName {
    QStringView name;      // into the folder's names; valid while the ListedFolder lives
    std::uint32_t index;   // the entry in the listing
    bool name_ok;          // the bytes round-trip through the text
    bool is_link;          // a symbolic link (a subfolder when it names a folder)
};

class ListedFolder {
public:
    // Lists `folder`, following a final link only with `follow_link`;
    // nullopt with *error when it cannot be listed.
    static std::optional<ListedFolder> list(const QString& folder, bool follow_link,
                                            plx_platform::OsError* error = nullptr);
    // Lists the folder `folder` names inside the held `parent` (which holds
    // its parent folder): opened by its last name there, never by its path.
    static std::optional<ListedFolder> list_in(const plx_platform::OpenFolder& parent, const QString& folder,
                                               bool follow_link, plx_platform::OsError* error = nullptr);

    const QString& path() const { return folder_; }
    bool empty() const { return subfolders_.empty() && files_.empty(); }
    // Folders, and links to folders.
    const std::vector<ListedName>& subfolders() const { return subfolders_; }
    // Everything else: files, links to files, dangling links, pipes, sockets, devices.
    const std::vector<ListedName>& files() const { return files_; }

    // The listed folder's identity (as dir_identity gives it), from the open
    // folder itself.
    plx_const::DirIdentity identity() const;
    std::optional<plx_platform::EntryStatus> status(const ListedName& entry, bool follow,
                                                    plx_platform::OsError* error = nullptr) const;
    // The folder's path joined with a name of it.
    QString path_of(QStringView name) const;
    // The name's bytes as the system listed them (for showing a name that
    // did not decode).
    QByteArrayView name_bytes(const ListedName& entry) const { return listing_.name(entry.index); }
    // The listed folder held open on its own (its subfolders are opened in it).
    std::optional<plx_platform::OpenFolder> held(plx_platform::OsError* error = nullptr) const {
        return listing_.folder(error);
    }

private:
    ListedFolder(QString folder, plx_platform::FolderListing listing);
    static ListedFolder from_listing(const QString& folder, plx_platform::FolderListing listing);
    QString folder_;
    plx_platform::FolderListing listing_;
    QString names_;   // every decoded name, back to back
    std::vector<ListedName> subfolders_;
    std::vector<ListedName> files_;
};

// `folder` joined with `name` by one separator.
QString join_name(const QString& folder, QStringView name);

}  // namespace plx_workers
