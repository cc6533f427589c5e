// Clearing over real stores in the suite's data home: the key-file rule of
// each route, emptying in place and its refusals, the logs, and links that
// lead out of the caches.

#include "clearing_support.h"
#include "store/sqlite.h"
#include "store/store_connection.h"
#include "support/temp_tree.h"
#include "ui/services/cache_clear_stores.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::ClearingSeam;
using plx_test::ClearingTest;
using plx_test::home;
using plx_test::key_path;
using plx_test::present;
using plx_test::read_file;
using plx_test::RefusingFiles;
using plx_test::write_file;

namespace {

const QString& db() { return plx_const::CACHE_DB_PATH(); }

// Empty input answers false, so a file cut down to nothing does not pass for one overwritten with
// zeros.
bool all_zero(const QByteArray& bytes) { return !bytes.isEmpty() && bytes.count('\0') == bytes.size(); }

// The table name is joined into the text because SQL cannot bind identifiers. The -1 stands for an
// answer that is no integer and cannot be confused with an empty table's 0.
std::int64_t row_count(const QString& path, const char* table) {
    auto con = plx_store::Connection::open(path);
    return plx_store::as_int64(con.query_value(std::string("SELECT count(*) FROM ") + table)).value_or(-1);
}

}  // namespace

using CacheClear = ClearingTest;

TEST_F(CacheClear, EverythingClearedLeavesNoStoreFileButThePairsAndTheLogsInPlace) {
    plx_test::make_hash_cache();
    write_file(plx_const::CACHE_PATH(), "{}");
    write_file(db() + ".corrupt", "old");
    write_file(db() + ".corrupt-flag", "1");
    write_file(QDir(plx_const::THUMB_DIR()).filePath("k3-a.png"), "png");
    write_file(QDir(plx_const::THUMB_DIR()).filePath("_ui/tick.svg"), "svg");
    write_file(plx_const::APP_LOG_PATH(), "line\n");
    // Three paths make three pairs: a-b, a-c and b-c. Asserting it here gives the same count after
    // the clearing its meaning.
    ASSERT_EQ(plx_grouping::_ignore_pairs_add({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}), 3);

    QStringList unresolved;
    // Only the list of unresolved files is set, so the run also covers the defaults, under which
    // thumbnails and logs are cleared too.
    const int count = clear_cached_data({.unresolved = &unresolved});
    EXPECT_TRUE(unresolved.isEmpty()) << unresolved.join(", ").toStdString();
    for (const QString& f : hash_cache_files(true)) EXPECT_FALSE(present(f)) << f.toStdString();
    EXPECT_TRUE(QDir(plx_const::THUMB_DIR()).exists());   // the folder stays, empty
    // Hidden entries are asked for as well, since without the flag a leftover dot file would go
    // unnoticed.
    EXPECT_TRUE(QDir(plx_const::THUMB_DIR()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(QFileInfo(plx_const::APP_LOG_PATH()).size(), 0);
    EXPECT_EQ(plx_grouping::_ignore_pairs_count(), 3);   // the memory is not a cache
    // json, db, corrupt, flag, key, two thumbnails, one log; -wal and -shm when the store left them
    EXPECT_GE(count, 8);
}

// Runs three routes against two reasons why the database cannot be deleted, six runs in all.
// clear_cached_data empties the database and keeps the key, the dialog's clear empties it and
// drops the key, and clear_hash_cache_files leaves both alone and names the database in its
// answer.
TEST_F(CacheClear, ALockedDatabaseIsEmptiedInPlaceAndItsKeyGoesByRoute) {
    struct Route {
        const char* name;
        std::function<QStringList()> run;   // answers what was left unresolved
        bool emptied;
        bool key_kept;
        QStringList remaining;   // clear_hash_cache_files' answer
    };
    // Declared outside the table because the third route writes its answer here through a
    // reference; each run clears it first, so the other two routes compare against an empty list.
    QStringList remaining;
    const Route routes[] = {
        {"clear_cached_data", [] {
             QStringList u;
             clear_cached_data({.thumbs = false, .logs = false, .unresolved = &u});
             return u;
         }, true, true, {}},
        {"the dialog's clear", [] { return clear_stores({"hash"}, false).unresolved; }, true, false, {}},
        {"clear_hash_cache_files", [&remaining] {
             // This route has no list of unresolved files. Its answer goes to the outer variable,
             // and the empty list returned lets the shared check below hold for it too.
             remaining = clear_hash_cache_files();
             return QStringList();
         }, false, true, {".plovex_cache.db"}},
    };
    // Why the database cannot be deleted: a connection of this program holds
    // it (Linux would let it go; it is kept as Windows would), or the system
    // refuses, as Windows does for a file any program holds.
    for (const bool held_here : {true, false}) {
        for (const Route& r : routes) {
            const std::string name = std::string(r.name) + (held_here ? ", held here" : ", refused");
            // Each run starts from a fresh home, because the one before may have emptied the
            // database or removed the key.
            ClearingTest::reset();
            remaining.clear();
            plx_test::make_hash_cache();
            ASSERT_TRUE(present(key_path()));
            std::unique_ptr<plx_cache::HashCache> held;
            if (held_here) held = std::make_unique<plx_cache::HashCache>(db());   // idle, as the window's
            RefusingFiles files;
            // The refusal stands in for the system's and is needed only when nothing here holds
            // the file; in the other runs the open connection alone must prevent the deletion.
            if (!held_here) files.refused = {db()};
            // The override keeps a pointer to files, so files is declared first and outlives it.
            ClearingSeam::ScopedOverride scope(&files);
            EXPECT_TRUE(r.run().isEmpty()) << name;
            EXPECT_EQ(remaining, r.remaining) << name;
            EXPECT_TRUE(present(db())) << name;
            EXPECT_EQ(present(key_path()), r.key_kept) << name;
            // Read through the connection that was open all along: the holder keeps working and
            // sees the rows gone, or still there where the route does not empty.
            if (held) EXPECT_EQ(held->get_meta("probe").has_value(), !r.emptied) << name;
            // Released before the probe, so that the probe does not read beside the holder's
            // connection.
            held.reset();
            // The probe makes sense only while the key exists; where the route dropped it, there
            // is nothing left to read the store with.
            if (r.key_kept) {
                // Still readable under its key: nothing set aside as damaged.
                EXPECT_EQ(plx_test::hash_cache_probe().has_value(), !r.emptied) << name;
                EXPECT_FALSE(present(db() + ".corrupt")) << name;
            }
        }
    }
}

// Refuses the deletion of both companions, then compares what happens to each. The .corrupt file
// is overwritten with zeros if nothing holds it, and otherwise left as it was and reported; the
// -wal file keeps its bytes in both cases.
TEST_F(CacheClear, CompanionsAreZeroedOnlyWhenNothingHoldsThemAndWalNever) {
    const QString corrupt = db() + ".corrupt";
    const QString wal = db() + "-wal";
    struct Case {
        const char* name;
        bool held;
        bool zeroed;
    };
    for (const Case& c : {Case{"free: zeroed", false, true}, Case{"held open: left and reported", true, false}}) {
        ClearingTest::reset();
        // Patterned bytes, so that zeros afterwards can only come from the overwriting.
        const QByteArray old = plx_test::patterned_bytes(5000);
        write_file(corrupt, old);
        write_file(wal, "wal bytes");
        std::optional<plx_store::Connection> holder;
        // The patterned bytes are no database; the connection is there only to hold the file open.
        if (c.held) holder = plx_store::Connection::open(corrupt);
        RefusingFiles files;
        files.refused = {corrupt, wal};
        ClearingSeam::ScopedOverride scope(&files);
        QStringList unresolved;
        clear_cached_data({.thumbs = false, .logs = false, .unresolved = &unresolved});
        EXPECT_EQ(all_zero(read_file(corrupt)), c.zeroed) << c.name;
        // The length stays at 5000 in both cases: zeroing writes over the old bytes and does not
        // shorten the file.
        EXPECT_EQ(QFileInfo(corrupt).size(), 5000) << c.name;
        EXPECT_EQ(unresolved.contains(corrupt), !c.zeroed) << c.name;
        EXPECT_EQ(read_file(wal), QByteArray("wal bytes")) << c.name;   // never overwritten, never reported
        EXPECT_FALSE(unresolved.contains(wal)) << c.name;
    }
}

// Sets up one path that may be emptied, a real database copied into the data home, and five that
// must be refused. The checks after the loop show that a refusal also leaves the file, or the
// link's target, as it was.
TEST_F(CacheClear, EmptyingInPlaceRefusesWhatIsNotOneOfItsStores) {
    plx_test::TempTree outside;
    const QString foreign = outside.path("foreign.db");
    {
        // The inner scope closes the connection before the file is copied, so the copy holds the
        // finished table with both rows.
        auto con = plx_store::Connection::open(foreign);
        con.execute_script("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);");
    }
    const QString plain = home("plain.db");
    QFile::copy(foreign, plain);
    const QString link = home("linked.db");
    ASSERT_TRUE(QFile::link(foreign, link));
    write_file(plx_const::NOTES_PATH(), "{\"notes\": 1}");
    {
        auto con = plx_store::Connection::open(home("bare.db"));
        // Setting user_version makes SQLite write the file's first page. Without a write the file
        // would stay empty and would not test a valid database that has no table.
        con.execute_script("PRAGMA user_version = 3;");   // a database without a table
    }
    write_file(db() + "-shm", "shm");

    EXPECT_TRUE(_erase_sqlite_contents(plain));
    // A count of 0 needs the table to exist still; a dropped table would make the query itself
    // fail.
    EXPECT_EQ(row_count(plain, "t"), 0);   // the table stays, its rows go
    struct Refused {
        const char* name;
        QString path;
    };
    for (const Refused& r : {Refused{"a link, even to a database", link}, Refused{"not a database", plx_const::NOTES_PATH()},
                             Refused{"no table", home("bare.db")}, Refused{"missing", home("missing.db")},
                             Refused{"-shm", db() + "-shm"}})
        EXPECT_FALSE(_erase_sqlite_contents(r.path)) << r.name;
    // Both rows are still there, so the link was not followed to its target.
    EXPECT_EQ(row_count(foreign, "t"), 2);
    EXPECT_EQ(read_file(plx_const::NOTES_PATH()), QByteArray("{\"notes\": 1}"));
    // Opening a missing path with SQLite's defaults creates the file, so the refusal must not
    // leave a new one behind.
    EXPECT_FALSE(present(home("missing.db")));
    EXPECT_EQ(read_file(db() + "-shm"), QByteArray("shm"));
}

TEST_F(CacheClear, LogsStayInPlaceEmptyAndTheirRotatedCopiesGo) {
    plx_test::TempTree outside;
    const QString precious = outside.write("diary.txt", "mine");
    for (const QString& log : {plx_const::APP_LOG_PATH(), plx_const::DEBUG_LOG_PATH()}) {
        write_file(log, "current\n");
        write_file(log + ".1", "older\n");
        write_file(log + ".2", "oldest\n");
    }
    ASSERT_TRUE(QFile::link(precious, plx_const::LOG_PATH()));   // a deletion log that leads out
    write_file(plx_const::APP_LOG_PATH() + "book", "not ours");  // no dot after the name
    QDir().mkpath(plx_const::APP_LOG_PATH() + ".d");             // a folder is never deleted

    QStringList unresolved;
    // Seven is the two current logs emptied, their four rotated copies deleted and the one link
    // removed.
    EXPECT_EQ(_clear_log_files(&unresolved), 7);
    EXPECT_TRUE(unresolved.isEmpty());
    for (const QString& log : {plx_const::APP_LOG_PATH(), plx_const::DEBUG_LOG_PATH()}) {
        EXPECT_TRUE(QFileInfo::exists(log));
        EXPECT_EQ(QFileInfo(log).size(), 0);
        EXPECT_FALSE(present(log + ".1"));
        EXPECT_FALSE(present(log + ".2"));
    }
    EXPECT_FALSE(present(plx_const::LOG_PATH()));   // the link went as a link
    EXPECT_EQ(read_file(precious), QByteArray("mine"));
    EXPECT_TRUE(present(plx_const::APP_LOG_PATH() + "book"));
    EXPECT_TRUE(QFileInfo(plx_const::APP_LOG_PATH() + ".d").isDir());

    RefusingFiles files;
    write_file(plx_const::DEBUG_LOG_PATH() + ".3", "x");
    files.refused = {plx_const::DEBUG_LOG_PATH() + ".3"};
    ClearingSeam::ScopedOverride scope(&files);
    // The refused copy is not counted. The two are the current logs, which count again although
    // the first pass already emptied them.
    EXPECT_EQ(_clear_log_files(&unresolved), 2);
    EXPECT_EQ(unresolved, QStringList{plx_const::DEBUG_LOG_PATH() + ".3"});
}

TEST_F(CacheClear, LinksInTheCachesLeadNowhereOutside) {
    plx_test::TempTree outside;
    // 20000 bytes each, far above the limit checked for the thumbnail folder below, so following
    // even one link would break it.
    outside.write("photos/a.jpg", plx_test::patterned_bytes(20000, 1));
    outside.write("photos/deep/b.jpg", plx_test::patterned_bytes(20000, 2));
    const QString loose = outside.write("loose.jpg", plx_test::patterned_bytes(20000, 3));
    const QString thumbs = plx_const::THUMB_DIR();
    write_file(thumbs + "/k3-1.png", "t1");
    write_file(thumbs + "/nested/k3-2.png", "t2");
    // Links at both depths and to both kinds of target, a folder and a file, so that neither the
    // top level nor the recursion may follow them.
    ASSERT_TRUE(QFile::link(outside.path("photos"), thumbs + "/to-folder"));
    ASSERT_TRUE(QFile::link(outside.path("photos"), thumbs + "/nested/to-folder"));
    ASSERT_TRUE(QFile::link(loose, thumbs + "/to-file.png"));
    write_file(plx_const::BACKUP_DIR() + "/plx_backup_1.zip", "zip");
    QDir().mkpath(plx_const::BACKUP_DIR() + "/kept");
    write_file(plx_const::BACKUP_DIR() + "/kept/inner.zip", "inner");
    ASSERT_TRUE(QFile::link(loose, plx_const::BACKUP_DIR() + "/plx_backup_0.zip"));
    ASSERT_TRUE(QFile::link(loose, plx_const::RESULTS_PATH()));
    // Taken before the clearing and compared twice later, so a change through a link of either
    // part of the test shows up.
    const auto before = plx_test::tree_contents(outside.root());

    // Measuring counts links as themselves, never what they lead to.
    EXPECT_LT(_cache_dir_bytes(thumbs), 2000);
    // The linked archive is listed under its own name, while the folder kept and the archive
    // inside it are not: backups are looked for only at the top level.
    EXPECT_EQ(backup_files(), (QStringList{plx_const::BACKUP_DIR() + "/plx_backup_0.zip",
                                           plx_const::BACKUP_DIR() + "/plx_backup_1.zip"}));

    const ClearTally tally = clear_stores({"thumbs", "results", "backups"}, false);
    EXPECT_TRUE(tally.unresolved.isEmpty());
    EXPECT_EQ(tally.removed, 2 + 3 + 1 + 2);   // thumbnails, links in them, the results link, backups
    EXPECT_EQ(plx_test::tree_contents(outside.root()), before);
    // The nested folder is gone as well, yet the sum above has no place for it: folders are
    // removed but not counted.
    EXPECT_TRUE(QDir(thumbs).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_FALSE(present(plx_const::RESULTS_PATH()));
    EXPECT_TRUE(QFileInfo::exists(plx_const::BACKUP_DIR() + "/kept/inner.zip"));   // subfolders stay

    // A cache folder that is itself a link is not entered at all.
    ClearingTest::reset();
    // QFile::link does not replace an existing entry, so this succeeds only if the reset took the
    // old thumbnail folder away.
    ASSERT_TRUE(QFile::link(outside.path("photos"), thumbs));
    EXPECT_EQ(_cache_dir_bytes(thumbs), 0);
    const FolderSweep sweep = wipe_thumb_dir();
    EXPECT_EQ(sweep.removed, 0);
    ASSERT_TRUE(QFile::link(outside.path("photos"), plx_const::BACKUP_DIR()));
    EXPECT_TRUE(backup_files().isEmpty());
    clear_cached_data();
    EXPECT_EQ(plx_test::tree_contents(outside.root()), before);
}

// Refuses one of two thumbnails in a subfolder. The sweep must go on past the failure, count only
// what it deleted and keep the folder that still has a file in it.
TEST_F(CacheClear, AFileTheSweepCannotDeleteIsReportedAndItsFolderKept) {
    const QString stuck = plx_const::THUMB_DIR() + "/sub/k3-held.png";
    write_file(stuck, "held");
    write_file(plx_const::THUMB_DIR() + "/sub/k3-free.png", "free!");
    RefusingFiles files;
    files.refused = {stuck};
    ClearingSeam::ScopedOverride scope(&files);
    const FolderSweep sweep = wipe_thumb_dir();
    EXPECT_EQ(sweep.removed, 1);
    // The five bytes are the content "free!"; the refused file adds nothing to the freed size.
    EXPECT_EQ(sweep.freed, 5);
    EXPECT_EQ(sweep.stuck, QStringList{stuck});
    EXPECT_TRUE(QFileInfo::exists(stuck));
    EXPECT_EQ(wipe_thumb_dir().removed, 0);   // nothing more to do, the same file reported again
    EXPECT_EQ(plx_test::tree_contents(plx_const::THUMB_DIR()).size(), 2);   // the folder and its file
    // A missing cache folder is nothing to do.
    QDir(plx_const::THUMB_DIR()).removeRecursively();
    // The refusal is still in force, but the QDir call above deletes directly and does not pass
    // through it, so the folder really is missing here.
    const FolderSweep none = wipe_thumb_dir();
    EXPECT_EQ(none.removed + none.freed + none.stuck.size(), 0);
}

TEST_F(CacheClear, NothingIsClearedWhileAScanRunsAndTheWindowClosesItsStoresFirst) {
    plx_test::make_hash_cache();
    // A count of 0 alone could also mean that there was nothing to clear, so the next check makes
    // sure the database is still there.
    EXPECT_EQ(clear_cached_data({.in_use = [] { return true; }}), 0);
    EXPECT_TRUE(present(db()));
    bool db_was_there = false;
    // The callback notes whether the database exists at the moment it is called. The flag starts
    // as false, so the test fails both if the callback is never called and if it comes only after
    // the deletion.
    clear_cached_data({.close_own_stores = [&db_was_there] { db_was_there = present(db()); }});
    EXPECT_TRUE(db_was_there);
    EXPECT_FALSE(present(db()));
}

TEST_F(CacheClear, PairsStillInTheHashCacheAreCarriedOverBeforeItGoes) {
    plx_test::make_hash_cache();
    {
        // Puts the table of pairs into the hash cache by hand. The scope closes the connection
        // before the clearing, as an open one would keep the database from being deleted.
        auto con = plx_cache::cache_connect(db());
        con.execute_script("CREATE TABLE ignore_pairs (a TEXT, b TEXT, PRIMARY KEY (a, b));");
        con.execute("INSERT INTO ignore_pairs VALUES (?, ?)", QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"));
    }
    EXPECT_TRUE(clear_hash_cache_files().isEmpty());
    EXPECT_FALSE(present(db()));
    EXPECT_TRUE(present(key_path()));   // the next store is made under the same key
    // Counted after the database is gone, so the pair must have reached the separate memory first.
    EXPECT_EQ(plx_grouping::_ignore_pairs_count(), 1);
}
