/*
 * Checks what a batch of deleted or moved files carries when it is copied, and how its entries are
 * classified. A batch holds source and destination pairs, facts about them kept under normalised
 * path keys, and the outcome of a run. Copying and assigning take the entries and facts but leave
 * the outcome empty. The kind of an entry depends on which of its two paths are present and on the
 * batch's key sets.
 */
#include "ui/services/delete_batch.h"

#include "core/probes.h"

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// The sets and maps are looked up by this normalised form, so a raw path put in directly could
// miss its entry.
QString key(const char* path) { return plx_const::normpath_key(QString::fromUtf8(path)); }

DeleteBatch sample() {
    DeleteBatch b(std::vector<BatchEntry>{{"/a.jpg", std::nullopt}, {"/b.jpg", "/q/b.jpg"}});
    b.log_batch = QStringLiteral("20260314T092653-3");
    b.erased = {key("/gone.jpg")};
    b.verify.insert(key("/a.jpg"), {10, 1.5});
    b.link_ids.insert(key("/b.jpg"), {1, 2, 3});
    b.charged_by_dst.insert(QStringLiteral("/q/b.jpg"), 10);
    b.log_action = QStringLiteral("quarantined");
    b.disk_full = plx_platform::OsError{28, 0, QStringLiteral("/q/c.jpg")};
    b.drive_gone = QStringLiteral("/media/usb");
    // An empty list still counts as set, so the copy test would notice if it were carried over.
    b.disk_full_pending = QList<QPointer<QObject>>{};
    return b;
}

}  // namespace

TEST(DeleteBatchCopy, CopiesEntriesAndFactsButNotTheOutcome) {
    const DeleteBatch first = sample();
    DeleteBatch second(first);
    EXPECT_EQ(second.entries, first.entries);
    EXPECT_EQ(second.log_batch, first.log_batch);
    EXPECT_EQ(second.erased, first.erased);
    EXPECT_EQ(second.verify, first.verify);
    EXPECT_EQ(second.link_ids, first.link_ids);
    EXPECT_EQ(second.charged_by_dst, first.charged_by_dst);
    // These four are the outcome. Without a log action, action() falls back to "recycled",
    // although the first batch says quarantined.
    EXPECT_FALSE(second.log_action || second.disk_full || second.drive_gone || second.disk_full_pending);
    EXPECT_EQ(second.action(), "recycled");

    // Changes to the copy never show in the first.
    second.entries.push_back({std::nullopt, "/made.jpg"});
    second.verify.insert(key("/b.jpg"), {20, 2.0});
    second.erased = {key("/a.jpg")};
    second[0] = {"/changed.jpg", std::nullopt};
    EXPECT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].source, "/a.jpg");
    EXPECT_EQ(first.verify.size(), 1);
    EXPECT_EQ(first.erased, QSet<QString>{key("/gone.jpg")});

    DeleteBatch assigned = sample();
    // Both sides had a log action before this. Assignment must clear the target's own as well as
    // not take the source's.
    assigned = first;
    EXPECT_FALSE(assigned.log_action);
    EXPECT_EQ(assigned.entries, first.entries);
}

TEST(DeleteBatchCopy, APlainListReadsAsABatchWithDefaults) {
    const DeleteBatch plain(std::vector<BatchEntry>{{"/a.jpg", "/out/a.jpg"}});
    EXPECT_EQ(plain.size(), 1);
    EXPECT_TRUE(plain.log_batch.isEmpty());
    EXPECT_TRUE(plain.linked.isEmpty() && plain.erased.isEmpty() && plain.renamed.isEmpty());
    EXPECT_TRUE(plain.verify.isEmpty() && plain.link_ids.isEmpty() && plain.charged_by_dst.isEmpty());
    EXPECT_EQ(plain.action(), "recycled");
}

TEST(DeleteBatchCopy, EntryKindsFollowShapeAndKeySets) {
    DeleteBatch b;
    b.erased = {key("/erased.jpg")};
    b.renamed = {key("/old.jpg")};
    b.linked = {key("/dup.jpg")};
    struct Row {
        BatchEntry entry;
        BatchEntryKind kind;
    };
    // A source alone is Erased if its key is in that set, otherwise Recycled. With both paths the
    // renamed and linked sets decide, and Moved is what remains. A destination alone is Created.
    // In the last row /x/../old.jpg normalises to /old.jpg and so finds the renamed key.
    const Row rows[] = {
        {{"/erased.jpg", std::nullopt}, BatchEntryKind::Erased},
        {{"/binned.jpg", std::nullopt}, BatchEntryKind::Recycled},
        {{"/old.jpg", "/new.jpg"}, BatchEntryKind::Renamed},
        {{"/dup.jpg", "/keeper.jpg"}, BatchEntryKind::Linked},
        {{std::nullopt, "/copy.jpg"}, BatchEntryKind::Created},
        {{"/moved.jpg", "/q/moved.jpg"}, BatchEntryKind::Moved},
        {{"/x/../old.jpg", "/new.jpg"}, BatchEntryKind::Renamed},   // matched by path key
    };
    for (const Row& row : rows) EXPECT_EQ(b.kind_of(row.entry), row.kind) << row.entry.source.value_or("-").toStdString();
}
