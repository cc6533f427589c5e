#pragma once
// The undo batch: the record of one operation that changed the user's files
// and can be reversed (a removal, a rename or a consolidation) as an ordered
// list of (source, destination) entries, with what undo and redo need to act
// safely. The removal loop builds it; undo and redo consume it.
//
// A plain value. Copying a batch copies its entries, its log batch id, its
// key sets and its maps (as values: a change to one batch never shows in the
// other) but not the outcome of the removal that made it (its action, the
// disk-full error, the vanished destination and the cards left pending). A
// plain entry list converts to a batch with every attribute at its default.
// GUI thread.

#include "platform/held_folders.h"
#include "platform/os_error.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_ui {

// One file of a batch. A source without a destination went to the bin (or
// was erased); a destination without a source is a copy the program made.
struct BatchEntry {
    std::optional<QString> source;
    std::optional<QString> destination;
    friend bool operator==(const BatchEntry&, const BatchEntry&) = default;
};

struct FileCheck {   // what the scan recorded and the file matched at removal
    std::int64_t size = 0;
    double mtime = 0.0;   // seconds
    friend bool operator==(const FileCheck&, const FileCheck&) = default;
};

struct LinkIdentity {   // a file number and how many names share it
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 1;
    friend bool operator==(const LinkIdentity&, const LinkIdentity&) = default;
};

// How undo and redo treat an entry.
enum class BatchEntryKind {
    Erased,      // source only, key in `erased`: gone for good
    Recycled,    // source only: in the bin
    Renamed,     // key in `renamed`: the file has the destination name now
    Linked,      // key in `linked`: replaced by a hard link to the destination
    Created,     // destination only: a copy the program made
    Moved,       // moved to a folder or quarantined
};

struct DeleteBatch {
    std::vector<BatchEntry> entries;
    QString log_batch;   // undo logs under it + ":undo", redo + ":redo"
    // Path keys (normpath_key) of sources; replaced whole, never changed in place.
    QSet<QString> linked;
    QSet<QString> erased;
    QSet<QString> renamed;
    QHash<QString, FileCheck> verify;          // path key → size and time; redo refuses a changed file
    QHash<QString, LinkIdentity> link_ids;     // path key → identity, for the bytes really freed
    QHash<QString, std::int64_t> charged_by_dst;   // path → bytes counted as freed for its entry
    // Destination path key → the identity of the file the operation put
    // there (a move, a quarantine): undo takes back only that file.
    QHash<QString, LinkIdentity> landed;
    // Folder path (clean) → the identity of the folder a file left, and of
    // each folder above it: undo and redo act only in those very folders.
    // A batch without it (made by an older road) acts only where no link
    // lies on the way.
    QHash<QString, plx_platform::FolderId> folders;
    // The removal's outcome, never copied.
    std::optional<QString> log_action;         // readers take "recycled" when absent
    std::optional<plx_platform::OsError> disk_full;
    std::optional<QString> drive_gone;
    std::optional<QList<QPointer<QObject>>> disk_full_pending;   // cards left when the disk filled

    DeleteBatch() = default;
    DeleteBatch(std::vector<BatchEntry> plain_entries);   // NOLINT: a plain list is read as a batch
    DeleteBatch(const DeleteBatch& other);
    DeleteBatch& operator=(const DeleteBatch& other);
    DeleteBatch(DeleteBatch&&) = default;
    DeleteBatch& operator=(DeleteBatch&&) = default;

    qsizetype size() const { return qsizetype(entries.size()); }
    const BatchEntry& operator[](qsizetype i) const { return entries[std::size_t(i)]; }
    BatchEntry& operator[](qsizetype i) { return entries[std::size_t(i)]; }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }

    QString action() const { return log_action.value_or(QStringLiteral("recycled")); }
    BatchEntryKind kind_of(const BatchEntry& entry) const;
    // The same, given the source's path key (empty without a source).
    BatchEntryKind kind_of(const BatchEntry& entry, const QString& source_key) const;
    // The identities of `folders` as reach_folder asks for them.
    plx_platform::RecordedFolders recorded_folders() const;
};

}  // namespace plx_ui
