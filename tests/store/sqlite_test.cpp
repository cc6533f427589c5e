/*
 * Checks the SQLite wrapper through its public calls: binding and reading values, transactions,
 * error categories, one-statement preparation, conversion to integers and the per-file count of
 * open connections. The tests work on in-memory databases unless a path, a lock between
 * connections or a damaged file matters, in which case a temporary tree holds the files. Expected
 * failures run inside db_error_of, which hands the thrown DbError back so that its code and
 * category can be examined. Several tests query again after a failure, to prove that the refused
 * work left no trace.
 */
#include "store/sqlite.h"

#include "db_error_of.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace plx_store;
using plx_test::db_error_of;
using plx_test::TempTree;

namespace {

// SQLite's primary result codes the tests name.
constexpr int SQLITE_ERROR_CODE = 1;
constexpr int SQLITE_BUSY_CODE = 5;
constexpr int SQLITE_CONSTRAINT_CODE = 19;
constexpr int SQLITE_NOTADB_CODE = 26;

}  // namespace

TEST(Sqlite, ValuesRoundTripThroughBoundParameters) {
    auto db = Connection::open(QStringLiteral(":memory:"));
    db.execute_script("CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n)");
    const QString text = QStringLiteral("Ærø 'x'); DROP TABLE t; -- 写真");
    // The length is given because the literal holds a zero byte: built from the bare literal, the
    // array would end after "a" and the test would no longer cover binary data.
    const QByteArray blob("a\0b\xff", 4);
    const std::int64_t big = std::numeric_limits<std::int64_t>::min();
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", big, 0.1, text, blob, nullptr);
    // Second row for the edge values: a bool is stored as the integer 1, and an empty byte array
    // must stay a blob, whereas an empty optional stands for NULL.
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", true, 2.5f, QString(), QByteArray(), std::optional<int>());

    auto st = db.prepare("SELECT i, r, s, b, n FROM t ORDER BY rowid");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_int64(0), big);
    // Exact comparison is right here: a bound double is stored as an 8-byte REAL and never passes
    // through decimal text.
    EXPECT_EQ(st.column_double(1), 0.1);
    EXPECT_EQ(st.column_text(2), text);
    EXPECT_EQ(st.column_blob(3), blob);
    EXPECT_TRUE(st.is_null(4));
    EXPECT_EQ(st.column_name(2), QStringLiteral("s"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_type(0), ColumnType::Integer);
    EXPECT_EQ(st.column_int64(0), 1);
    EXPECT_EQ(st.column_type(3), ColumnType::Blob);   // an empty blob is not NULL
    EXPECT_FALSE(st.step());
    EXPECT_EQ(as_int64(db.query_value("SELECT count(*) FROM t")), 2);
    // WHERE 0 matches no row, and a query without a row gives an empty result, not an exception.
    EXPECT_FALSE(db.query_value("SELECT i FROM t WHERE 0").has_value());
}

// Fills one IN list with the highest number of parameters the wrapper allows. The bound values are
// 2, 4, 6 and so on, and the table holds 0 to 1199, so the even numbers from 2 to 1198 match: 599
// rows. Row 0 stays out because the smallest bound value is 2.
TEST(Sqlite, InListOfTheLargestBatch) {
    auto db = Connection::open(QStringLiteral(":memory:"));
    db.execute_script("CREATE TABLE t(k INTEGER)");
    for (int k = 0; k < 1200; ++k) db.execute("INSERT INTO t VALUES (?)", k);
    auto st = db.prepare(
        QStringLiteral("SELECT count(*) FROM t WHERE k IN (%1)").arg(placeholders(MAX_BOUND_PARAMETERS)).toStdString());
    // SQLite numbers parameters from 1, so the loop runs from 1 up to and including the limit.
    for (int i = 1; i <= MAX_BOUND_PARAMETERS; ++i) st.bind(i, i * 2);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_int64(0), 599);   // 2, 4, …, 1198
    EXPECT_EQ(placeholders(3), QStringLiteral("?,?,?"));
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    auto db = Connection::open(QStringLiteral(":memory:"));
    db.execute_script("CREATE TABLE t(k)");
    {
        Transaction tx(db);
        db.execute("INSERT INTO t VALUES (1)");
        EXPECT_TRUE(db.in_transaction());
    }
    // Leaving the block without commit() has ended the transaction and taken the insert back.
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(as_int64(db.query_value("SELECT count(*) FROM t")), 0);
    {
        Transaction tx(db, Transaction::Mode::Immediate);
        db.execute("INSERT INTO t VALUES (2)");
        tx.commit();
    }
    // Only the committed row 2 is there; the end of the second block must not undo a commit.
    EXPECT_EQ(as_int64(db.query_value("SELECT count(*) FROM t")), 1);
}

TEST(Sqlite, ErrorsCarryTheirCategory) {
    TempTree tree;
    auto db = Connection::open(tree.path("a.db"));
    db.execute_script("CREATE TABLE t(k PRIMARY KEY)");
    db.execute("INSERT INTO t VALUES (1)");

    const DbError syntax = db_error_of([&] { db.execute("SELEC 1"); });
    EXPECT_EQ(syntax.primary_code(), SQLITE_ERROR_CODE);
    EXPECT_TRUE(syntax.is_operational());

    // The key 1 is already in the table, so this is a fault of the data: neither operational nor a
    // sign of an unreadable file.
    const DbError duplicate = db_error_of([&] { db.execute("INSERT INTO t VALUES (?)", 1); });
    EXPECT_EQ(duplicate.primary_code(), SQLITE_CONSTRAINT_CODE);
    EXPECT_FALSE(duplicate.is_operational());
    EXPECT_FALSE(duplicate.is_unreadable_file());

    const QString junk = tree.write("junk.db", plx_test::patterned_bytes(4096));
    // The query belongs inside the lambda, because SQLite reads the file header only on first use
    // and opening alone can succeed on junk.
    const DbError notadb = db_error_of([&] {
        auto other = Connection::open(junk);
        other.query_value("SELECT count(*) FROM sqlite_master");
    });
    EXPECT_EQ(notadb.primary_code(), SQLITE_NOTADB_CODE);
    EXPECT_FALSE(notadb.is_operational());
    EXPECT_TRUE(notadb.is_unreadable_file());
    // The failed open must leave the foreign file byte for byte as it was.
    EXPECT_EQ(TempTree::read(junk), plx_test::patterned_bytes(4096));

    const QString folder = tree.mkdir("folder.db");
    const DbError on_folder = db_error_of([&] {
        auto other = Connection::open(folder);
        other.query_value("SELECT count(*) FROM sqlite_master");
    });
    EXPECT_TRUE(on_folder.is_operational()) << on_folder.what();
}

TEST(Sqlite, BusyDatabaseFailsAsOperational) {
    TempTree tree;
    const QString path = tree.path("busy.db");
    auto holder = Connection::open(path);
    // BEGIN EXCLUSIVE in the default rollback journal mode shuts out readers as well, so even a
    // count from another connection meets the lock.
    holder.execute_script("CREATE TABLE t(k); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);");
    // With no timeout the lock is reported at once instead of being waited for.
    auto other = Connection::open(path, {.busy_timeout_ms = 0});
    const DbError busy = db_error_of([&] { other.query_value("SELECT count(*) FROM t"); });
    EXPECT_EQ(busy.primary_code(), SQLITE_BUSY_CODE);
    EXPECT_TRUE(busy.is_operational());
    holder.execute_script("COMMIT");
    // The connection that was refused stays usable and sees the row as soon as the holder commits.
    EXPECT_EQ(as_int64(other.query_value("SELECT count(*) FROM t")), 1);
}

// SQLite compiles only the first statement of a text: the rest must not be
// dropped without a word.
TEST(Sqlite, OneStatementPerPrepareTheRestRefused) {
    auto db = Connection::open(QStringLiteral(":memory:"));
    db.execute_script("CREATE TABLE t(k)");
    struct Row {
        const char* sql;
        bool accepted;
    };
    // What may follow the first statement is white space, semicolons and comments, even an
    // unclosed one. In the row with 7 the comment ends at the newline, so the DELETE after it is
    // live SQL and the text is refused. The inserted number tells the rows apart in the final
    // check.
    const Row rows[] = {
        {"INSERT INTO t VALUES (1)", true},
        {"INSERT INTO t VALUES (2);", true},
        {"INSERT INTO t VALUES (3); ;\n\t -- done\n", true},
        {"INSERT INTO t VALUES (4); /* a note */ ; -- unclosed at the end", true},
        {"INSERT INTO t VALUES (5); /* unclosed comment", true},
        {"INSERT INTO t VALUES (6); INSERT INTO t VALUES (66)", false},
        {"INSERT INTO t VALUES (7) -- c\n; DELETE FROM t", false},
        {"INSERT INTO t VALUES (8); /* c */ DROP TABLE t", false},
        {"INSERT INTO t VALUES (9); garbage", false},
    };
    for (const Row& r : rows) {
        if (r.accepted) {
            EXPECT_NO_THROW(db.execute(r.sql)) << r.sql;
            continue;
        }
        const DbError e = db_error_of([&] { db.execute(r.sql); });
        EXPECT_FALSE(e.is_operational()) << r.sql;
        EXPECT_TRUE(e.message().contains(QStringLiteral("more than one SQL statement"))) << r.sql;
        // prepare() refuses the text by itself, before any step.
        EXPECT_THROW(db.prepare(r.sql), DbError) << r.sql;
    }
    // Refused texts ran nothing, not even their first statement.
    EXPECT_EQ(as_text(db.query_value("SELECT group_concat(k) FROM (SELECT k FROM t ORDER BY k)")),
              QStringLiteral("1,2,3,4,5"));
    EXPECT_THROW(db.query_value("SELECT 1; SELECT 2"), DbError);
}

// A damaged store may hold any REAL where a whole number belongs.
TEST(Sqlite, AsInt64TakesOnlyRealsThatFit) {
    struct Row {
        double real;
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. The accepted range is
    // -2^63 up to but not including 2^63: the lower bound is exactly a double, while 2^63 - 1 is
    // not and would round up to 2^63. Just below 2^63 doubles lie 1024 apart, hence
    // 9223372036854774784 as the last that fits.
    const Row rows[] = {
        {2.9, 2},
        {-2.9, -2},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854774784.0, 9223372036854774784},   // the largest double below 2^63
        {9223372036854775808.0, std::nullopt},           // 2^63
        {-9223372036854777856.0, std::nullopt},          // the next double below -2^63
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(as_int64(Value(r.real)), r.expected) << r.real;

    auto db = Connection::open(QStringLiteral(":memory:"));
    EXPECT_EQ(as_int64(db.query_value("SELECT 1e300")), std::nullopt);
    EXPECT_EQ(as_int64(db.query_value("SELECT 42")), 42);
    EXPECT_EQ(as_int64(db.query_value("SELECT 'text'")), std::nullopt);
}

TEST(Sqlite, OpenConnectionsAreCountedPerFileUntilClosedOrDropped) {
    TempTree tree;
    const QString path = tree.path("a.db");
    const QString other = tree.path("b.db");
    // A path that was never opened counts 0, and the file need not exist.
    EXPECT_EQ(open_connection_count(path), 0);
    auto first = Connection::open(path);
    {
        auto second = Connection::open(tree.root() + QStringLiteral("/./a.db"));   // the same file, spelled otherwise
        auto moved = std::move(second);                                            // a move is still one connection
        EXPECT_EQ(open_connection_count(path), 2);
        auto unrelated = Connection::open(other);
        EXPECT_EQ(open_connection_count(other), 1);
        auto memory = Connection::open(QStringLiteral(":memory:"));
        EXPECT_EQ(open_connection_count(QStringLiteral(":memory:")), 0);
    }
    // The inner block has dropped its connections, so only the first one is left on this file.
    EXPECT_EQ(open_connection_count(path), 1);
    EXPECT_EQ(open_connection_count(other), 0);
    // An explicit close() lowers the count at once, while the object itself still lives.
    first.close();
    EXPECT_EQ(open_connection_count(path), 0);
}
