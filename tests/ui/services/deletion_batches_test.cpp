/*
 * Checks how the deletion log is read back into batches for the history. Lines are grouped by
 * token and action, and the groups are returned newest first with their counts, sizes and paths. A
 * limit drops the oldest lines without splitting a group, and later undo and redo groups decide
 * whether a batch is marked undone. Every read also replaces the shared value behind _HISTORY_CUT,
 * so that value describes the latest read, even one that failed.
 */
#include "ui/services/deletion_batches.h"

#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// One log line is six fields parted by tabs, with the path last. A size of -1 stands for unknown,
// and the token or the set may be empty.
QByteArray line(const QByteArray& time, const QByteArray& action, const QByteArray& batch, qint64 size,
                const QByteArray& set, const QByteArray& path) {
    return time + '\t' + action + '\t' + batch + '\t' + QByteArray::number(size) + '\t' + set + '\t' + path + '\n';
}

// Lines 1..n, each its own group (its own token), except those in [from, to]
// (counted from 1), which share one token.
QByteArray numbered_log(int n, int from, int to) {
    // Counting from 1 makes /p/N the path on line N, so a test can tell from a path where reading
    // began. It also means that a range of 0 to 0 shares no token at all.
    QByteArray all;
    for (int i = 1; i <= n; ++i) {
        const QByteArray token = (i >= from && i <= to) ? QByteArray("shared") : "b" + QByteArray::number(i);
        all += line("2026-03-14 09:00:00", "recycled", token, 10, "", "/p/" + QByteArray::number(i));
    }
    return all;
}

// An asterisk after the token marks a batch that counts as undone.
QStringList tokens_of(const DeletionBatches& read) {
    QStringList out;
    for (const auto& r : read.records) out << r.batch + (r._undone ? "*" : "");
    return out;
}

}  // namespace

TEST(DeletionBatches, GroupsByTokenAndActionNewestFirstWithTheirTotals) {
    plx_test::TempTree tree;
    // The recycled lines of A form one group although other lines stand between them, and the
    // quarantined line with the same token forms another.
    const QString log = tree.write("log",
                                   line("2026-03-14 09:00:01", "recycled", "A", 100, "1", "/a/1") +
                                       line("2026-03-14 09:00:02", "quarantined", "A", -1, "2", "/a/2") +
                                       "# 12 older lines trimmed\n" + "damaged line\n" +
                                       line("2026-03-14 09:00:03", "recycled", "A", 50, "1", "/a/3") +
                                       line("2026-03-14 09:00:04", "moved", "", -1, "", "/b/1") +
                                       line("2026-03-14 09:00:04", "moved", "", -1, "", "/b/2") +
                                       line("2026-03-14 09:00:05", "moved", "", 7, "", "/c/\xff"));
    const DeletionBatches read = read_deletion_batches(log);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.records.size(), 4u);
    // Empty tokens group by their time: two groups of "moved".
    const DeletionBatchRecord& newest = read.records[0];
    EXPECT_EQ(newest.action, "moved");
    EXPECT_EQ(newest.when, "2026-03-14 09:00:05");
    EXPECT_EQ(newest.paths, QStringList{QStringLiteral("/c/\uFFFD")});   // read with replacement
    EXPECT_EQ(read.records[1].files, 2);
    EXPECT_FALSE(read.records[1].freed.has_value());                    // every size unknown
    // This group's newest line is later than the quarantined one, yet it comes last: groups are
    // ordered by where they began. Its sizes add up as 100 + 50, and set 1, named twice, counts
    // once.
    const DeletionBatchRecord& bin = read.records[3];
    EXPECT_EQ(bin.action, "recycled");
    EXPECT_EQ(bin.files, 2);
    EXPECT_EQ(bin.freed, 150);
    EXPECT_EQ(bin.when, "2026-03-14 09:00:03");   // the group's newest line
    EXPECT_EQ(bin.sets, 1);
    EXPECT_EQ(read.records[2].action, "quarantined");
    EXPECT_EQ(read.records[2].freed, std::nullopt);
    // The cut holds the lines left out and the lines in the log.
    EXPECT_EQ(read.cut, (HistoryCut{0, 8}));   // the mark and the damaged line count
}

TEST(DeletionBatches, TheCutNeverSplitsTheGroupAtItsBorder) {
    plx_test::TempTree tree;
    const struct {
        const char* name;
        int from, to;   // the shared group's lines
        std::int64_t left_out;
    } rows[] = {
        {"group across the border", 95, 101, 94},
        {"group starting at the border", 101, 105, 100},
        {"group ending before the border", 90, 100, 100},
    };
    for (const auto& row : rows) {
        const QString log = tree.write(QString::fromLatin1(row.name), numbered_log(500, row.from, row.to));
        const DeletionBatches read = read_deletion_batches(log, 400);
        ASSERT_TRUE(read.ok()) << row.name;
        EXPECT_EQ(read.cut, (HistoryCut{row.left_out, 500})) << row.name;
        EXPECT_EQ(_HISTORY_CUT(), read.cut) << row.name;
        const auto& oldest = read.records.back();
        // Paths keep the order of the log, so the first path of the oldest batch is the first line
        // that was read.
        EXPECT_EQ(oldest.paths.front(), "/p/" + QString::number(row.left_out + 1)) << row.name;
    }
    // A log shorter than the limit is read whole.
    const DeletionBatches whole = read_deletion_batches(tree.write("short", numbered_log(10, 0, 0)), 400);
    EXPECT_EQ(whole.cut, (HistoryCut{0, 10}));
}

TEST(DeletionBatches, PathsAndSetIdsAreCapped) {
    plx_test::TempTree tree;
    QByteArray big;
    // The remainder gives 1100 different set ids, more than the 1000 that are counted, and 1200
    // paths against the 200 that are kept.
    for (int i = 0; i < 1200; ++i)
        big += line("2026-03-14 09:00:00", "recycled", "BIG", 1, QByteArray::number(i % 1100), "/f/" + QByteArray::number(i));
    QByteArray small;
    for (int i = 0; i < 200; ++i)
        small += line("2026-03-14 09:00:00", "recycled", "TWO", 1, "", "/g/" + QByteArray::number(i));
    const DeletionBatches read = read_deletion_batches(tree.write("log", big + small));
    // The records are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(read.records.size(), 2u);
    const auto& exactly = read.records[0];
    EXPECT_EQ(exactly.paths.size(), 200);   // exactly 200: no mark
    EXPECT_EQ(exactly.sets, 0);
    const auto& capped = read.records[1];
    EXPECT_EQ(capped.files, 1200);
    // The 200 kept paths plus one closing mark. The file count is not capped and still says 1200.
    ASSERT_EQ(capped.paths.size(), 201);
    EXPECT_EQ(capped.paths[199], "/f/199");
    EXPECT_EQ(capped.paths.back(), LOG_PATHS_MORE.toString());
    EXPECT_EQ(capped.sets, 1000);
    EXPECT_TRUE(capped.sets_capped);
}

TEST(DeletionBatches, UndoneMarksFollowTheOrderOfUndoAndRedo) {
    plx_test::TempTree tree;
    const auto removal = [](const QByteArray& id, const QByteArray& action = "recycled") {
        return line("2026-03-14 09:00:00", action, id, 1, "1", "/r/" + id);
    };
    // An undo carries the batch's own token with ":undo" added, and a redo adds ":redo". That
    // suffix is what links them to the removal.
    const auto undo = [](const QByteArray& id) { return line("2026-03-14 09:01:00", "restored", id + ":undo", 1, "1", "/r/" + id); };
    const auto redo = [](const QByteArray& id) { return line("2026-03-14 09:02:00", "recycled", id + ":redo", 1, "1", "/r/" + id); };
    // Tokens are listed newest first. One undo marks both groups of X, recycled and quarantined,
    // as they share the token. A redo that began later takes the mark away again, and the undo of
    // Y leaves X alone. The undo group itself gets no mark.
    const struct {
        const char* name;
        QByteArray log;
        QStringList tokens;
    } rows[] = {
        {"undone", removal("X") + removal("X", "quarantined") + undo("X"), {"X:undo", "X*", "X*"}},
        {"undone then redone", removal("X") + undo("X") + redo("X"), {"X:redo", "X:undo", "X"}},
        // The second undo joins the first group, which began before the redo.
        {"undo, redo, undo again", removal("X") + undo("X") + redo("X") + undo("X"), {"X:redo", "X:undo", "X"}},
        {"another batch untouched", removal("X") + removal("Y") + undo("Y"), {"Y:undo", "Y*", "X"}},
    };
    for (const auto& row : rows) {
        const DeletionBatches read = read_deletion_batches(tree.write(QString::fromLatin1(row.name), row.log));
        EXPECT_EQ(tokens_of(read), row.tokens) << row.name;
    }
}

TEST(DeletionBatches, AMissingOrUnreadableLogSaysSoAndResetsTheCut) {
    plx_test::TempTree tree;
    // Five lines with a limit of 2 leave a cut of 3, so the shared value isn't zero when the
    // missing log has to reset it.
    read_deletion_batches(tree.write("log", numbered_log(5, 0, 0)), 2);
    EXPECT_EQ(_HISTORY_CUT(), (HistoryCut{3, 5}));
    const DeletionBatches missing = read_deletion_batches(tree.path("none"));
    EXPECT_EQ(missing.status, DeletionBatches::Status::missing);
    EXPECT_EQ(_HISTORY_CUT(), HistoryCut{});
    // A folder at the log's path exists but can't be read as a file, so it is reported with an
    // error text and not as missing.
    const DeletionBatches folder = read_deletion_batches(tree.mkdir("a folder"));
    EXPECT_EQ(folder.status, DeletionBatches::Status::unreadable);
    EXPECT_FALSE(folder.error.isEmpty());
    EXPECT_TRUE(folder.records.empty());
}

TEST(DeletionBatches, APipeAtTheLogsPathIsRefusedWithoutWaiting) {
    plx_test::TempTree tree;
    plx_test::HeldFifo fifo(tree.path("log"));
    ASSERT_TRUE(fifo.ok());
    DeletionBatches read;
    // Opening a pipe for reading normally blocks until a writer turns up, which would freeze the
    // caller. The read has to come back while the pipe is still held.
    EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] { read = read_deletion_batches(tree.path("log")); }));
    EXPECT_EQ(read.status, DeletionBatches::Status::unreadable);
    EXPECT_TRUE(read.records.empty());
}
