#pragma once
// A list of files found by the command line's walk, kept compactly: a file
// is a few words (size, time, identity) and its name, the names share a few
// blocks of text, and each folder's path is kept once. A library of a
// hundred thousand files then costs a few megabytes instead of a path text
// (and an allocation) each; the whole path is made when a caller asks for it.
//
//     WalkList list;
//     list.add(folder, name, size, mtime, device, inode);   // in walk order
//     for (std::size_t i = 0; i < list.size(); ++i)
//         use(list.path(i), list[i].size);
//
// Any path (an archive member key, a real path found through a link) can be
// added whole: it is kept as the text up to its last "/" and the rest.
// Threads: one at a time.

#include "app/block_room.h"
#include "app/text_pieces.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace plovex {

// One file of a list, whole: a path or an archive member key, its size in
// bytes and modification time (epoch seconds; a member takes its archive's).
struct WalkedFile {
    QString path;
    std::int64_t size = 0;
    double mtime = 0.0;
    // The file's identity as the walk found it (0 for an archive member).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

class WalkList {
public:
    // 48 bytes, and room for them is not touched before it is filled.
    struct Entry {
        std::int64_t size;
        double mtime;
        std::uint64_t device;
        std::uint64_t inode;
        const char16_t* name;       // in the list's text
        std::uint32_t name_size;
        std::uint32_t folder;       // the index of its folder's text
    };

    WalkList() = default;
    WalkList(std::initializer_list<WalkedFile> files);
    WalkList& operator=(std::initializer_list<WalkedFile> files);
    WalkList(WalkList&&) noexcept = default;
    WalkList& operator=(WalkList&&) noexcept = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Entry& operator[](std::size_t i) const { return pieces_[i / PIECE][i % PIECE]; }
    // The text of the file's folder, ending in "/", and its name: the path is
    // the one followed by the other.
    const QString& folder(std::size_t i) const { return folders_[(*this)[i].folder]; }
    QStringView name(std::size_t i) const { return {(*this)[i].name, qsizetype((*this)[i].name_size)}; }
    QString path(std::size_t i) const;
    WalkedFile file(std::size_t i) const;

    // A file in `folder` (its path, with or without a final "/"). Files of
    // one folder come one after another: its text is kept once for the run.
    void add(const QString& folder, QStringView name, std::int64_t size, double mtime, std::uint64_t device,
             std::uint64_t inode);
    // A file given by its whole path.
    void add(const WalkedFile& file);
    // The file at `i` goes by another path from now on.
    void set_path(std::size_t i, const QString& path);

    // The files whole, in order (tests and small lists).
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = WalkedFile;
        using difference_type = std::ptrdiff_t;
        Iterator(const WalkList* list, std::size_t i) : list_(list), i_(i) {}
        WalkedFile operator*() const { return list_->file(i_); }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }

    private:
        const WalkList* list_;
        std::size_t i_;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }

private:
    // Entries in pieces that never move: growing never copies what is there
    // nor has the process touch fresh room for a whole copy of it.
    static constexpr std::size_t PIECE = 4096;
    Entry& at(std::size_t i) { return pieces_[i / PIECE][i % PIECE]; }
    Entry& grow();
    std::uint32_t folder_id(QStringView folder_with_slash);

    std::vector<Entry*> pieces_;   // in room_
    BlockRoom room_;
    std::size_t size_ = 0;
    std::vector<QString> folders_;
    TextPieces names_;
};

}  // namespace plovex
