/*
 * Copies a batch without the outcome of its removal, sorts its entries into kinds from the key
 * sets, and wraps the folder identities in a lookup that owns its data.
 */
#include "ui/services/delete_batch.h"

#include "core/probes.h"

namespace plx_ui {

DeleteBatch::DeleteBatch(std::vector<BatchEntry> plain_entries) : entries(std::move(plain_entries)) {}

DeleteBatch::DeleteBatch(const DeleteBatch& other)
    : entries(other.entries),
      log_batch(other.log_batch),
      linked(other.linked),
      erased(other.erased),
      renamed(other.renamed),
      verify(other.verify),
      link_ids(other.link_ids),
      charged_by_dst(other.charged_by_dst),
      landed(other.landed),
      folders(other.folders) {}

DeleteBatch& DeleteBatch::operator=(const DeleteBatch& other) {
    // The copy constructor leaves the outcome fields empty, so moving its result in also clears
    // any outcome the target held. Self-assignment is skipped because it would wipe them.
    if (this != &other) *this = DeleteBatch(other);
    return *this;
}

BatchEntryKind DeleteBatch::kind_of(const BatchEntry& entry) const {
    return kind_of(entry, entry.source ? plx_const::normpath_key(*entry.source) : QString());
}

BatchEntryKind DeleteBatch::kind_of(const BatchEntry& entry, const QString& key) const {
    // The order decides: `erased` counts only for an entry without a destination, and `renamed`
    // wins when a key is also in `linked`.
    if (!entry.source) return BatchEntryKind::Created;
    if (!entry.destination) return erased.contains(key) ? BatchEntryKind::Erased : BatchEntryKind::Recycled;
    if (renamed.contains(key)) return BatchEntryKind::Renamed;
    if (linked.contains(key)) return BatchEntryKind::Linked;
    return BatchEntryKind::Moved;
}

plx_platform::RecordedFolders DeleteBatch::recorded_folders() const {
    if (folders.isEmpty()) return {};
    // A copy: the batch may change (or go) while a reach is under way.
    return [known = folders](const QString& folder) -> std::optional<plx_platform::FolderId> {
        const auto it = known.constFind(folder);
        if (it == known.cend()) return std::nullopt;
        return *it;
    };
}

}  // namespace plx_ui
