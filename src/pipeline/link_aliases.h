#pragma once
// One file, one entry: with links followed, a walk can meet a file under its
// own path and again through a symbolic link (the link itself, or a linked
// folder on the way). Listed twice, the two would form a duplicate set whose
// "copy" is the only real one, and removing it would leave a dangling link.
// Hard links are different: each name is a real path of its own, removing
// one loses nothing, and they stay separate entries.
//
//     LinkAliases aliases;
//     if (const auto a = aliases.check(st.id.device, st.id.inode, path, slot, path_at)) {
//         entry_at(a->earlier).path = a->real_path;   // the real path is kept
//         continue;                                   // this name is dropped
//     }
//
// Two names are one file when they share device and inode and resolve to
// the same real path. Only names that share an identity are resolved, so a
// tree without links or hard links costs one hash insertion per file. Not
// shared between threads.

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace plx_workers {

class LinkAliases {
public:
    struct Alias {
        std::uint64_t earlier;   // the slot of the entry that stays
        QString real_path;       // the path that entry is to carry
    };

    // `path`, found with this identity, is about to become the entry at the
    // caller's `slot`. Nothing when it is a file of its own (it is then
    // remembered); otherwise the entry it repeats. `path_at` gives the path
    // of an earlier slot. An identity of 0/0 (none known) is never an alias.
    std::optional<Alias> check(std::uint64_t device, std::uint64_t inode, const QString& path, std::uint64_t slot,
                               const std::function<QString(std::uint64_t)>& path_at);

    // How many names were found to repeat a file.
    std::int64_t count() const { return count_; }

private:
    QMultiHash<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> seen_;
    std::int64_t count_ = 0;
};

}  // namespace plx_workers
