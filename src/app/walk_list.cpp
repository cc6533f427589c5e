/*
 * Splits each path after its last "/" into a folder text and a name, and joins the two again when
 * a whole path is asked for. A new file is compared with the latest folder only, so a folder met
 * again after another one is stored a second time.
 */
#include "app/walk_list.h"

#include <limits>
#include <stdexcept>

namespace plovex {

WalkList::WalkList(std::initializer_list<WalkedFile> files) {
    for (const WalkedFile& f : files) add(f);
}

WalkList& WalkList::operator=(std::initializer_list<WalkedFile> files) {
    *this = WalkList(files);
    return *this;
}

QString WalkList::path(std::size_t i) const {
    const QString& folder = this->folder(i);
    const QStringView name = this->name(i);
    QString out;
    out.reserve(folder.size() + name.size());
    out += folder;
    out += name;
    return out;
}

WalkedFile WalkList::file(std::size_t i) const {
    const Entry& e = (*this)[i];
    return {path(i), e.size, e.mtime, e.device, e.inode};
}

WalkList::Entry& WalkList::grow() {
    // A new piece is due whenever the count is a multiple of PIECE: at 0, 4096, 8192. The caller
    // must assign the returned entry whole.
    if (size_ % PIECE == 0) pieces_.push_back(static_cast<Entry*>(room_.take(PIECE * sizeof(Entry), alignof(Entry))));
    return at(size_++);
}

std::uint32_t WalkList::folder_id(QStringView folder_with_slash) {
    if (folders_.empty() || folders_.back() != folder_with_slash) {
        if (folders_.size() >= std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("walk list: too many folders");
        folders_.push_back(folder_with_slash.toString());
    }
    return std::uint32_t(folders_.size() - 1);
}

void WalkList::add(const QString& folder, QStringView name, std::int64_t size, double mtime, std::uint64_t device,
                   std::uint64_t inode) {
    std::uint32_t id;
    if (folder.endsWith(u'/')) {
        id = folder_id(folder);
    } else {
        // The usual case: the folder of the last file, met again.
        const QString* last = folders_.empty() ? nullptr : &folders_.back();
        // The kept text ends in "/" and `folder` does not, so one unit more and the same start
        // means equal, without building a joined text.
        if (last && last->size() == folder.size() + 1 && last->startsWith(folder))
            id = std::uint32_t(folders_.size() - 1);
        else
            id = folder_id(folder + u'/');
    }
    const QStringView kept = names_.add(name);
    grow() = Entry{size, mtime, device, inode, kept.utf16(), std::uint32_t(kept.size()), id};
}

void WalkList::add(const WalkedFile& file) {
    // Without a "/" lastIndexOf gives -1 and cut is 0: the folder is empty and the name is the
    // whole path.
    const qsizetype cut = file.path.lastIndexOf(u'/') + 1;
    const QStringView name = QStringView(file.path).mid(cut);
    const std::uint32_t id = folder_id(QStringView(file.path).left(cut));
    const QStringView kept = names_.add(name);
    grow() = Entry{file.size, file.mtime, file.device, file.inode, kept.utf16(), std::uint32_t(kept.size()), id};
}

void WalkList::set_path(std::size_t i, const QString& path) {
    const qsizetype cut = path.lastIndexOf(u'/') + 1;
    const QStringView kept = names_.add(QStringView(path).mid(cut));
    // This may append a folder, and the next add is then compared with that one.
    const std::uint32_t id = folder_id(QStringView(path).left(cut));
    Entry& e = at(i);
    e.name = kept.utf16();
    e.name_size = std::uint32_t(kept.size());
    e.folder = id;
}

}  // namespace plovex
