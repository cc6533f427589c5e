/*
 * Turns a raw folder listing into decoded names, split into subfolders and everything else.
 * Listing by path and listing through a held parent both end in from_listing, which decodes and
 * classifies the entries in one pass and builds the views into the shared name buffer in a second.
 * The listing is kept with the result, so a later status call finds its entry by index and not by
 * the decoded text.
 */
#include "pipeline/folder_lister.h"

#include "core/native_name.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace plx_workers {

using plx_platform::EntryType;
using plx_platform::ListedType;

QString join_name(const QString& folder, QStringView name) {
    QString out;
    // "/" with "a" gives "/a", and "/x" with "a" gives "/x/a"; without the test the file-system
    // root would yield "//a".
    const bool has_sep = folder.endsWith(u'/');
    out.reserve(folder.size() + name.size() + 1);
    out += folder;
    if (!has_sep) out += u'/';
    out += name;
    return out;
}

ListedFolder::ListedFolder(QString folder, plx_platform::FolderListing listing)
    : folder_(std::move(folder)), listing_(std::move(listing)) {}

std::optional<ListedFolder> ListedFolder::list(const QString& folder, bool follow_link,
                                               plx_platform::OsError* error) {
    std::optional<plx_platform::FolderListing> listing = plx_platform::folder_access().list(folder, follow_link, error);
    if (!listing) return std::nullopt;
    return from_listing(folder, std::move(*listing));
}

std::optional<ListedFolder> ListedFolder::list_in(const plx_platform::OpenFolder& parent, const QString& folder,
                                                  bool follow_link, plx_platform::OsError* error) {
    // "/p/q" gives "q", and a path without a slash is used whole because lastIndexOf returns -1. A
    // trailing slash would leave an empty name.
    const QByteArray name = QFile::encodeName(folder.sliced(folder.lastIndexOf(u'/') + 1));
    std::optional<plx_platform::FolderListing> listing =
        plx_platform::folder_access().list_in(parent, name, folder, follow_link, error);
    if (!listing) return std::nullopt;
    return from_listing(folder, std::move(*listing));
}

ListedFolder ListedFolder::from_listing(const QString& folder, plx_platform::FolderListing listing) {
    auto& access = plx_platform::folder_access();
    ListedFolder out(folder, std::move(listing));
    const plx_platform::FolderListing& l = out.listing_;

    // A name decodes to at most one UTF-16 unit per byte.
    out.names_.resize(std::max<qsizetype>(l.name_bytes(), 1));
    QChar* const base = out.names_.data();
    QChar* at = base;
    // Stateless, so that a sequence cut short at the end of one name cannot spill into the
    // decoding of the next.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    struct Pending {
        qsizetype offset;
        qsizetype length;
        std::uint32_t index;
        bool name_ok;
        bool is_dir;
        bool is_link;
    };
    std::vector<Pending> pending;
    pending.reserve(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        const QByteArrayView bytes = l.name(i);
        QChar* const start = at;
        bool ascii = true;
        for (const char c : bytes) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            for (const char c : bytes) *at++ = QChar(char16_t(c));
        } else {
            at = utf8.appendToBuffer(at, bytes);
        }
        // Pure ASCII bytes survive the trip through text by nature, which spares most plain names
        // the costlier check.
        const bool ok = ascii || plx_const::native_name_round_trips(bytes);

        bool is_dir = false, is_link = false;
        switch (l.type(i)) {
        case ListedType::Directory: is_dir = true; break;
        case ListedType::Regular:
        case ListedType::Other: break;
        case ListedType::Symlink:
        case ListedType::Unknown: {
            // Only a status read tells what a link names, or what an entry of
            // a file system that does not say is.
            const auto own = access.status_in(l, folder, i, false, nullptr);
            // When the status read fails, the listed type decides: a Symlink stays a link, while
            // an Unknown entry counts as neither link nor folder and lands in files_.
            is_link = own ? own->type == EntryType::Symlink : l.type(i) == ListedType::Symlink;
            if (own && own->type == EntryType::Directory) is_dir = true;
            if (is_link) {
                // A dangling link has no target status, so is_dir ends up false and the link goes
                // to files_, still marked is_link.
                const auto target = access.status_in(l, folder, i, true, nullptr);
                is_dir = target && target->type == EntryType::Directory;
            }
            break;
        }
        }
        pending.push_back(Pending{start - base, at - start, std::uint32_t(i), ok, is_dir, is_link});
    }
    // Names beyond ASCII use fewer units than bytes: "é.jpg" is 6 bytes in UTF-8 but 5 units, so
    // one unit is cut here.
    out.names_.truncate(at - base);
    // Views are taken once the buffer has its final size.
    const QChar* const names = out.names_.constData();
    for (const Pending& p : pending) {
        ListedName n{QStringView(names + p.offset, p.length), p.index, p.name_ok, p.is_link};
        (p.is_dir ? out.subfolders_ : out.files_).push_back(n);
    }
    // names_ must not change from here on, since a reallocation would leave the views in both
    // lists dangling.
    return out;
}

plx_const::DirIdentity ListedFolder::identity() const {
    // An inode of 0 is not accepted as an identity; that case, like a failed status read, falls
    // back to looking the folder up by its path.
    if (const auto st = listing_.self_status(); st && st->id.inode != 0)
        return plx_const::DirIdentity{true, st->id.device, st->id.inode, {}};
    return plx_const::dir_identity(folder_);
}

std::optional<plx_platform::EntryStatus> ListedFolder::status(const ListedName& entry, bool follow,
                                                              plx_platform::OsError* error) const {
    return plx_platform::folder_access().status_in(listing_, folder_, entry.index, follow, error);
}

QString ListedFolder::path_of(QStringView name) const { return join_name(folder_, name); }

}  // namespace plx_workers
