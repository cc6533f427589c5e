/*
 * Pins down the deletions log by its bytes: how a deletion becomes a tab-separated record, how
 * records are read back, how an oversized log is trimmed, and what happens when its path is
 * blocked or replaced. Tests write through log_deletion or log_deletions, sometimes on top of a
 * seeded file, then compare the file itself. The fixture supplies the clock, so time stamps and
 * batch ids are predictable, and it restores the line limit and language, which outlive a single
 * test.
 */
#include "ui/services/deletion_log.h"

#include "core/data_home.h"
#include "core/file_test_support.h"
#include "i18n/i18n.h"
#include "ui/services/removal_test_support.h"
#include "ui/services/ui_state.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::bytes_of;

namespace {

// The time is 09:26:53. Expected lines spell it out in full and batch ids as 20260314T092653, so a
// change here must be made in those literals too.
const QDateTime NOON(QDate(2026, 3, 14), QTime(9, 26, 53));

class DeletionLog : public ::testing::Test {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::LogCapture log;
    // The clock callback reads this at each call, so a test moves time by assigning it. Declared
    // before clock, it is destroyed after it.
    QDateTime now = NOON;
    detail::ScopedLogClock clock{[this] { return now; }};
    int limit_before = DELETION_LOG_MAX_LINES();
    void TearDown() override {
        set_deletion_log_max_lines(limit_before);
        plx_i18n::set_language(QStringLiteral("en"));
    }
    static QString log_path() { return plx_const::LOG_PATH(); }
    static void write_log(const QByteArray& bytes) {
        QFile f(log_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QList<QByteArray> log_lines() {
        QByteArray all = bytes_of(log_path());
        if (all.endsWith('\n')) all.chop(1);
        return all.split('\n');
    }
    // A record line of exactly `bytes` bytes with its line end.
    static QByteArray line_of(int i, int bytes) {
        // The path carries i, so a test can tell which record survived a trim. For i = 319 and 60
        // bytes the prefix takes 41, leaving 18 x's and the line end.
        QByteArray l = "2026-01-01 00:00:00\trecycled\tb\t1\t\t/p/" + QByteArray::number(i) + '_';
        return l + QByteArray(bytes - 1 - l.size(), 'x') + '\n';
    }
};

}  // namespace

TEST_F(DeletionLog, RecordLinesAreSixFieldsOnOneLine) {
    ASSERT_TRUE(log_deletion("/photos/a\tb\nc.jpg", "recycled", "20260314T092653-3", 1234, "7"));
    ASSERT_TRUE(log_deletion(QStringLiteral("/photos/") + QChar(0xDC80) + "x.jpg", "moved"));
    EXPECT_EQ(bytes_of(log_path()), "2026-03-14 09:26:53\trecycled\t20260314T092653-3\t1234\t7\t/photos/a b c.jpg\n"
                                    "2026-03-14 09:26:53\tmoved\t\t-1\t\t/photos/\\udc80x.jpg\n");
    EXPECT_EQ(plx_test::mode_of(log_path()), 0600u);
    const auto rec = parse_log_line(QString::fromUtf8(log_lines()[0]));
    ASSERT_TRUE(rec);
    EXPECT_EQ(*rec, (LogRecord{"2026-03-14 09:26:53", "recycled", "20260314T092653-3", 1234, "7", "/photos/a b c.jpg"}));
}

TEST_F(DeletionLog, ABatchWritesOneRecordPerPathInOrder) {
    EXPECT_TRUE(log_deletions({}, "restored", "b-1:undo"));
    EXPECT_FALSE(QFile::exists(log_path()));
    // Each tab, CR or LF becomes one space, so \t\r leaves two, and no name can spill into another
    // field or line.
    ASSERT_TRUE(log_deletions({"/p/a.jpg", "/p/b\nc.jpg", QStringLiteral("/p/café\t\r") + QChar(0xDC80) + "x.jpg"},
                              "restored", "b-1:undo"));
    EXPECT_EQ(bytes_of(log_path()), "2026-03-14 09:26:53\trestored\tb-1:undo\t-1\t\t/p/a.jpg\n"
                                    "2026-03-14 09:26:53\trestored\tb-1:undo\t-1\t\t/p/b c.jpg\n"
                                    "2026-03-14 09:26:53\trestored\tb-1:undo\t-1\t\t/p/caf\xc3\xa9  \\udc80x.jpg\n");
    EXPECT_EQ(plx_test::mode_of(log_path()), 0600u);
}

TEST_F(DeletionLog, ParsesTheCurrentAndOlderLineForms) {
    // The number of fields decides the form. With six or more, everything after the fifth is the
    // path, tabs included; with five, the fifth is the path; with three, the third is. Four fields
    // fit no form, and x1 or +1 in the number field rejects the line instead of becoming -1.
    struct Row {
        const char* line;
        std::optional<LogRecord> record;
    };
    const Row rows[] = {
        {"t\trecycled\tb-1\t10\t3\t/a.jpg\r\n", LogRecord{"t", "recycled", "b-1", 10, "3", "/a.jpg"}},
        {"t\tmoved\tb-1\t-1\t\t/a\tb.jpg", LogRecord{"t", "moved", "b-1", -1, "", "/a\tb.jpg"}},   // extra fields: path
        {"t\tmoved\tb-1\t10\t/a.jpg\n", LogRecord{"t", "moved", "b-1", 10, "", "/a.jpg"}},
        {"t\trecycled\t/a.jpg", LogRecord{"t", "recycled", "", -1, "", "/a.jpg"}},
        {"t\trecycled\tb-1\t/a.jpg", std::nullopt},
        {"t\trecycled\tb-1\tx1\t3\t/a.jpg", std::nullopt},
        {"t\trecycled\tb-1\t+1\t3\t/a.jpg", std::nullopt},
        {"# 12 older records removed to keep this log under 16 KB, last on 2026-03-14 09:26:53", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_log_line(QString::fromUtf8(row.line)), row.record) << row.line;
}

TEST_F(DeletionLog, BudgetFollowsTheLineLimit) {
    // The gate is 251 bytes per allowed line and the target two thirds of it, rounded down. A
    // limit of 20 would give only 5,020, so the gate stops at 8,192.
    struct Row {
        int lines;
        qint64 target, gate;
    };
    const Row rows[] = {{5'000, 836'666, 1'255'000}, {50'000, 8'366'666, 12'550'000}, {100, 16'733, 25'100}, {20, 5'461, 8'192}};
    for (const Row& row : rows) {
        set_deletion_log_max_lines(row.lines);
        EXPECT_EQ(_log_trim_budget(), std::make_pair(row.target, row.gate)) << row.lines;
    }
}

TEST_F(DeletionLog, TrimsToTheLineLimitUnderACountingMark) {
    set_deletion_log_max_lines(100);   // gate 25,100 bytes
    // Below the gate nothing is trimmed, however many lines.
    QByteArray small;
    // 417 lines of 60 bytes make 25,020. The first new record takes 43 bytes and stays under the
    // gate at 25,063; the second takes 44 and reaches 25,107.
    for (int i = 0; i < 417; ++i) small += line_of(i, 60);
    write_log(small);
    ASSERT_TRUE(QFile::setPermissions(log_path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(log_deletion("/new.jpg", "recycled"));
    EXPECT_EQ(log_lines().size(), 418);
    EXPECT_EQ(plx_test::mode_of(log_path()), 0600u) << "a log others could read is narrowed by the next line";

    // At the gate: the mark and the newest 100 lines, though more would fit.
    ASSERT_TRUE(log_deletion("/last.jpg", "recycled"));
    QList<QByteArray> lines = log_lines();
    ASSERT_EQ(lines.size(), 101);
    // 419 records less the newest 100 leaves 319 removed. The size named is the 16,733-byte target
    // in whole KB, not the gate.
    EXPECT_EQ(lines[0], "# 319 older records removed to keep this log under 16 KB, last on 2026-03-14 09:26:53");
    EXPECT_TRUE(lines.last().endsWith("\t/last.jpg"));
    EXPECT_EQ(lines[1] + '\n', line_of(319, 60));
}

TEST_F(DeletionLog, ASecondTrimAddsToTheFirstMarkInAnyLanguage) {
    plx_i18n::set_language(QStringLiteral("fr"));
    set_deletion_log_max_lines(10'000);   // gate 2,510,000 bytes; the mark says 1,634 KB
    QByteArray text = "# 1,000 older records removed to keep this log under 1,634 KB, last on 2026-01-01 00:00:00\n";
    // At 160 bytes each these lines pass the gate. Cutting 16,000 records to 10,000 removes 6,000,
    // and the 1,000 read from the old mark makes 7,000; the old mark is not itself counted as a
    // record.
    for (int i = 0; i < 15'999; ++i) text += line_of(i, 160);   // 16,000 lines with the new one
    write_log(text);
    ASSERT_TRUE(log_deletion("/new.jpg", "recycled"));
    const QList<QByteArray> lines = log_lines();
    EXPECT_EQ(lines[0], "# 7,000 older records removed to keep this log under " + plx_i18n::group_num(1'634).toUtf8() +
                            " KB, last on 2026-03-14 09:26:53");
    EXPECT_EQ(lines.size(), 10'001);
    EXPECT_NE(plx_i18n::group_num(1'634), QStringLiteral("1,634"));   // the language groups otherwise
}

TEST_F(DeletionLog, ALineLongerThanTheBudgetIsKeptAloneAndAMarkThatCannotBeReadRestarts) {
    set_deletion_log_max_lines(20);   // gate 8,192, byte budget 5,261
    // The new record takes 6,036 bytes, more than the whole budget, yet the newest line must
    // survive. The two seeded records are counted; the first line holds no number to add.
    write_log("# many older records removed\n" + line_of(0, 3'000) + line_of(1, 3'000));
    ASSERT_TRUE(log_deletion("/p/" + QString(6'000, u'y'), "erased"));
    const QList<QByteArray> lines = log_lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("# 2 older records removed to keep this log under 5 KB"));
    EXPECT_TRUE(lines[1].endsWith(QByteArray(6'000, 'y')));
}

TEST_F(DeletionLog, AnUnwritableLogIsReportedNotFatal) {
    QDir().mkpath(log_path());   // a folder where the file should be
    EXPECT_FALSE(log_deletion("/a.jpg", "recycled"));
    EXPECT_TRUE(log.has("could not record /a.jpg in the deletions log"));
    QDir(log_path()).removeRecursively();
}

TEST_F(DeletionLog, AHeldLogWritesWhereItsPathLeadsNowAndNeverThroughALink) {
    const QString first = log_path() + ".first", second = log_path() + ".second", target = log_path() + ".target";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        const DeletionLogHold hold;
        // Opens the log under the hold. A rename moves the file but leaves an open handle attached
        // to it, so without another look at the path record 2 would land in the .first file.
        ASSERT_TRUE(log_deletion("/p/1.jpg", "recycled", "b", 1));
        // Trimmed or replaced by anyone while held: the next line goes to the
        // file now at the path, not to the one held open.
        ASSERT_TRUE(QFile::rename(log_path(), first));
        ASSERT_TRUE(log_deletion("/p/2.jpg", "recycled", "b", 2));
        ASSERT_TRUE(QFile::rename(log_path(), second));
        ASSERT_TRUE(QFile::link(target, log_path()));
        EXPECT_FALSE(log_deletion("/p/3.jpg", "recycled", "b", 3));
        ASSERT_TRUE(QFile::remove(log_path()));
        ASSERT_TRUE(log_deletion("/p/4.jpg", "recycled", "b", 4));
    }
    ASSERT_TRUE(log_deletion("/p/5.jpg", "recycled", "b", 5));
    EXPECT_EQ(bytes_of(first), "2026-03-14 09:26:53\trecycled\tb\t1\t\t/p/1.jpg\n");
    EXPECT_EQ(bytes_of(second), "2026-03-14 09:26:53\trecycled\tb\t2\t\t/p/2.jpg\n");
    EXPECT_EQ(bytes_of(target), "");
    EXPECT_EQ(bytes_of(log_path()), "2026-03-14 09:26:53\trecycled\tb\t4\t\t/p/4.jpg\n"
                                    "2026-03-14 09:26:53\trecycled\tb\t5\t\t/p/5.jpg\n");
    EXPECT_EQ(plx_test::mode_of(log_path()), 0600u);
}

TEST_F(DeletionLog, BatchIdsDifferWithinASecondAndKeepCounting) {
    const QString a = new_log_batch();
    const QString b = new_log_batch();
    now = now.addSecs(1);
    const QString c = new_log_batch();
    EXPECT_TRUE(a.startsWith("20260314T092653-"));
    EXPECT_NE(a, b);
    // Earlier ids in the same process may have moved the counter, so its start is read, not
    // assumed. A new second does not restart it.
    const long long n = a.section(u'-', 1).toLongLong();
    EXPECT_EQ(b, QStringLiteral("20260314T092653-%1").arg(n + 1));
    EXPECT_EQ(c, QStringLiteral("20260314T092654-%1").arg(n + 2));
}
