/*
 * Checks where the program keeps its data and how files get in and out of that folder: path
 * lookup, setting damaged files aside, moving files from an older place, and the mark by which a
 * second launch hands its folders to the running copy. Most file tests work in a TempTree of their
 * own. The raise mark tests share the real data home of the test process, so each must take or
 * remove the mark it leaves there.
 */
#include "core/data_home.h"

#include "core/file_ops.h"
#include "core/file_test_support.h"
#include "core/log.h"
#include "platform/files.h"
#include "support/temp_tree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace plx_const;
using plx_test::TempTree;

namespace {

// Every test process gets its own PLX_HOME from the test main.
QString test_home() { return QDir::cleanPath(qEnvironmentVariable("PLX_HOME")); }

}  // namespace

// ---- Folders and paths -------------------------------------------------------

TEST(DataHome, DevelopmentBuildUsesPlxHomeForBothFolders) {
    ASSERT_TRUE(is_development_build());
    EXPECT_EQ(PROFILE_DIR(), test_home());
    EXPECT_EQ(HOME_DIR(), test_home());
    EXPECT_EQ(LEGACY_HOME_DIR(), PROFILE_DIR());
    // Source and target are the same folder here, so there is nothing to move.
    EXPECT_EQ(migrate_app_data(), 0);
}

TEST(DataHome, PathConstantsInDocumentedOrder) {
    const QStringList expected_names{
        "CONFIG_PATH", "CACHE_DB_PATH", "IGNORE_DB_PATH", "CACHE_PATH", "THUMB_DIR", "RESULTS_PATH", "NOTES_PATH",
        "PREF_DB_PATH", "LOG_PATH", "QUARANTINE_DIR", "APP_LOG_PATH", "DEBUG_LOG_PATH", "RUNNING_MARK_PATH",
        "BACKUP_DIR"};
    EXPECT_EQ(APP_DATA_PATH_NAMES(), expected_names);
    const QString h = HOME_DIR() + u'/';
    // These three lists run in parallel: the name, the path and the file name at one index belong
    // together. A new entry must go to the same place in each.
    const QStringList paths{CONFIG_PATH(),   CACHE_DB_PATH(), IGNORE_DB_PATH(), CACHE_PATH(),        THUMB_DIR(),
                            RESULTS_PATH(),  NOTES_PATH(),    PREF_DB_PATH(),   LOG_PATH(),          QUARANTINE_DIR(),
                            APP_LOG_PATH(),  DEBUG_LOG_PATH(), RUNNING_MARK_PATH(), BACKUP_DIR()};
    const QStringList bases{".plovex_config.json", ".plovex_cache.db", ".plovex_ignored.db", ".plovex_cache.json",
                            ".plovex_thumbs", ".plovex_results.pkl", ".plovex_notes.json", ".plovex_prefs.db",
                            ".plovex_deletions.log", "Vantrel_Quarantine", ".plovex.log", ".plovex_debug.log",
                            ".plovex_running", "Vantrel_Backups"};
    EXPECT_EQ(SHIPPED_DATA_BASENAMES(), bases);
    for (qsizetype i = 0; i < paths.size(); ++i) EXPECT_EQ(paths[i], h + bases[i]);
    EXPECT_EQ(raise_mark_path(), h + QStringLiteral(".plovex_running.raise"));
    EXPECT_EQ(config_bad_path(), h + QStringLiteral(".plovex_config.json.bad"));
}

// One set of lookup answers with the two folders expected from it. The answers are passed in as
// data, so the Windows cases run on other systems too.
struct ResolveCase {
    const char* name;
    HomeFolderLookups in;
    const char* profile;
    const char* home;
    bool last_resort;
};
// Where the shell gives an absolute local folder, the data home is a subfolder of it; otherwise it
// is the profile itself, and LOCALAPPDATA is not consulted. PLX_HOME counts only when it is
// honoured and not blank, and is trimmed. LOCALAPPDATA and then the temporary folder serve only
// when no home was found; "~" and "lad" are not absolute and are passed over.
const ResolveCase RESOLVE_CASES[] = {
    {"windows_shell_folders_win_over_localappdata",
     {.is_windows = true, .shell_profile = QStringLiteral("/users/ann"),
      .shell_local_appdata = QStringLiteral("/users/ann/appdata/local"),
      .environment_home = QStringLiteral("/env/home"), .local_appdata_env = QStringLiteral("/elsewhere")},
     "/users/ann", "/users/ann/appdata/local/Quobrix", false},
    {"windows_without_appdata_lookup_uses_profile",
     {.is_windows = true, .shell_profile = QStringLiteral("/users/ann"),
      .local_appdata_env = QStringLiteral("/elsewhere")},
     "/users/ann", "/users/ann", false},
    {"windows_relative_appdata_answer_ignored",
     {.is_windows = true, .shell_profile = QStringLiteral("/users/ann"), .shell_local_appdata = QStringLiteral("rel")},
     "/users/ann", "/users/ann", false},
    {"plx_home_honoured_for_both",
     {.is_windows = true, .honours_plx_home = true, .plx_home = QStringLiteral("  /dev/home  "),
      .shell_profile = QStringLiteral("/users/ann"), .shell_local_appdata = QStringLiteral("/users/ann/local")},
     "/dev/home", "/dev/home", false},
    {"plx_home_blank_is_unset",
     {.honours_plx_home = true, .plx_home = QStringLiteral("   "), .account_home = QStringLiteral("/home/ann")},
     "/home/ann", "/home/ann", false},
    {"packaged_build_ignores_plx_home",
     {.plx_home = QStringLiteral("/dev/home"), .account_home = QStringLiteral("/home/ann")},
     "/home/ann", "/home/ann", false},
    {"posix_without_account_uses_environment",
     {.environment_home = QStringLiteral("/env/home")}, "/env/home", "/env/home", false},
    {"nothing_found_uses_localappdata",
     {.environment_home = QStringLiteral("~"), .local_appdata_env = QStringLiteral("/lad"),
      .temp_dir = QStringLiteral("/tmp")},
     "/lad", "/lad", true},
    {"nothing_found_relative_localappdata_uses_temp",
     {.local_appdata_env = QStringLiteral("lad"), .temp_dir = QStringLiteral("/tmp")}, "/tmp", "/tmp", true},
};
class ResolveFolders : public ::testing::TestWithParam<ResolveCase> {};
TEST_P(ResolveFolders, FollowsTheLookupOrder) {
    const HomeFolders f = resolve_home_folders(GetParam().in);
    EXPECT_EQ(f.profile_dir, QString::fromUtf8(GetParam().profile));
    EXPECT_EQ(f.home_dir, QString::fromUtf8(GetParam().home));
    EXPECT_EQ(f.used_last_resort, GetParam().last_resort);
}
INSTANTIATE_TEST_SUITE_P(Cases, ResolveFolders, ::testing::ValuesIn(RESOLVE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataHome, OwnFileNames) {
    const ExtSet& names = app_data_basenames();
    // The set holds lower-case names, so a caller must lower the case first: vantrel_quarantine is
    // found and Vantrel_Quarantine is not. It also lacks .plovex.log.1, which the migration below
    // does move, so the two do not cover the same names.
    EXPECT_EQ(names.size(), 27);
    for (const char* n : {".plovex_spool", ".plovex_cache.db-wal", "vantrel_quarantine", ".plovex_ignored.db.key",
                          ".plovex_cache.db.corrupt-flag", ".plovex_config.json.bad2", ".plovex.log"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    for (const char* n : {".plovex_running.raise", ".plovex.log.1", ".plovex_prefs.db-wal", "Vantrel_Quarantine"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(n))) << n;
}

TEST(DataHome, WritableTestCreatesTheHomeAndLeavesNothing) {
    EXPECT_TRUE(home_is_writable());
    EXPECT_TRUE(QFileInfo(HOME_DIR()).isDir());
    // The writability test works by creating a file with this prefix, and none may stay behind.
    for (const QString& n : plx_test::entries(HOME_DIR()))
        EXPECT_FALSE(n.startsWith(QStringLiteral(".plx-home-test-"))) << n.toStdString();

    TempTree tree;
    tree.write("file", "x");
    // A missing folder is reported as not writable and is not created, as the listing at the end
    // confirms.
    EXPECT_FALSE(detail::probe_folder_writable(tree.path("missing")));
    EXPECT_FALSE(detail::probe_folder_writable(tree.path("file")));
    // /proc refuses new files even to root, so this also holds when the tests run as root.
    EXPECT_FALSE(detail::probe_folder_writable(QStringLiteral("/proc")));
    EXPECT_TRUE(detail::probe_folder_writable(tree.root()));
    EXPECT_EQ(plx_test::entries(tree.root()), QStringList{QStringLiteral("file")});
}

// ---- Damaged copies ----------------------------------------------------------

TEST(SetAsideDamaged, FirstCopyKeptLaterOnesReplaceTheRecent) {
    TempTree tree;
    const QString p = tree.path("index.json");
    const auto pair = damaged_copy_paths(p);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, p + QStringLiteral(".bad"));
    EXPECT_EQ(pair->second, p + QStringLiteral(".bad2"));
    // An empty path has no copy names.
    EXPECT_FALSE(damaged_copy_paths(QString()));

    tree.write("index.json", "first damage");
    EXPECT_EQ(set_aside_damaged(p), p + QStringLiteral(".bad"));
    // Only the owner may read the copy.
    EXPECT_EQ(plx_test::mode_of(p + QStringLiteral(".bad")), 0600u);
    tree.write("index.json", "second damage");
    EXPECT_EQ(set_aside_damaged(p), p + QStringLiteral(".bad2"));
    tree.write("index.json", "third damage");
    // The first copy keeps the earliest damage for good. From then on .bad2 is replaced each time,
    // so the second damage is gone and the third remains.
    EXPECT_EQ(set_aside_damaged(p), p + QStringLiteral(".bad2"));

    EXPECT_FALSE(QFile::exists(p));
    EXPECT_EQ(TempTree::read(p + QStringLiteral(".bad")), "first damage");
    EXPECT_EQ(TempTree::read(p + QStringLiteral(".bad2")), "third damage");

    EXPECT_EQ(set_aside_damaged(QString()), QString());
    EXPECT_EQ(set_aside_damaged(tree.path("missing.json")), QString());
}

TEST(SetAsideDamaged, UnmovableFileStaysWhereItWas) {
    TempTree tree;
    const QString p = tree.write("index.json", "damaged");
    tree.write("index.json.bad", "older");
    // A folder with something in it cannot be replaced by a rename. As .bad is already taken and
    // must be kept, no place is left, and the empty result tells the caller that the file was not
    // moved.
    tree.write("index.json.bad2/occupied", "a folder in the way");
    EXPECT_EQ(set_aside_damaged(p), QString());
    EXPECT_EQ(TempTree::read(p), "damaged");
    EXPECT_EQ(TempTree::read(p + QStringLiteral(".bad")), "older");
}

// ---- Migration -----------------------------------------------------------------

TEST(Migration, MovesOwnFilesAndCompanionsIntoAnEmptyHome) {
    TempTree tree;
    tree.write("profile/.plovex_cache.db", "cache");
    tree.write("profile/.plovex_cache.db-wal", "wal");
    tree.write("profile/.plovex.log.1", "old log");
    tree.write("profile/.plovex_thumbs/ab.png", "thumb");
    tree.write("profile/notes.txt", "user's own file");
    // A matching beginning is not enough: this name has neither a known ending nor an exact match,
    // so it must stay.
    tree.write("profile/.plovex_cacheX", "shares a beginning with our names, but is not ours");
    const QString src = tree.path("profile"), dst = tree.path("home/Quobrix");
    plx_log::Logger log;
    plx_test::LogCapture unused;   // the passed logger, not LOG, gets the messages
    struct Capture : plx_log::Handler {
        plx_log::Level level() const override { return plx_log::Level::Debug; }
        void publish(const plx_log::Record& r) override { lines << r.message; }
        QStringList lines;
    };
    // Shared ownership lets the test read the lines while the logger also holds the handler.
    auto capture = std::make_shared<Capture>();
    log.add_handler(capture);

    // The database, its companion, the rotated log and the thumbnail folder make four; a folder
    // counts once, whatever it holds. The target did not exist and is created on the way.
    EXPECT_EQ(migrate_app_data(src, dst, &log), 4);
    EXPECT_EQ(plx_test::entries(dst),
              (QStringList{".plovex.log.1", ".plovex_cache.db", ".plovex_cache.db-wal", ".plovex_thumbs"}));
    EXPECT_EQ(TempTree::read(dst + QStringLiteral("/.plovex_thumbs/ab.png")), "thumb");
    EXPECT_EQ(plx_test::entries(src), (QStringList{".plovex_cacheX", "notes.txt"}));
    ASSERT_EQ(capture->lines.size(), 1);
    EXPECT_EQ(capture->lines[0], QStringLiteral("[home] moved 4 app-data entries from %1 into %2").arg(src, dst));
    EXPECT_FALSE(unused.has(QStringLiteral("[home]")));

    EXPECT_EQ(migrate_app_data(src, src), 0);
    tree.write("profile/.plovex_notes.json", "notes");
    // No folder can be made under /proc, so the move is given up with a log line, the result is 0
    // and the source stays complete.
    EXPECT_EQ(migrate_app_data(src, QStringLiteral("/proc/plx_home"), &log), 0);
    EXPECT_TRUE(capture->lines.last().startsWith(QStringLiteral("app data migration skipped (")));
    EXPECT_TRUE(QFile::exists(tree.path("profile/.plovex_notes.json")));
    EXPECT_EQ(migrate_app_data(tree.path("no_profile"), dst), 0);
}

TEST(Migration, NeverIntoAHomeInUseAndNeverOverwrites) {
    TempTree tree;
    tree.write("profile/.plovex_cache.db", "old cache");
    // A settings file shows that the home is already in use, which stops the whole migration and
    // not just the files that clash.
    tree.write("home/.plovex_config.json", "current settings");
    EXPECT_EQ(migrate_app_data(tree.path("profile"), tree.path("home")), 0);
    EXPECT_TRUE(QFile::exists(tree.path("profile/.plovex_cache.db")));
    EXPECT_FALSE(QFile::exists(tree.path("home/.plovex_cache.db")));

    // A companion already in the data home is skipped, not replaced.
    tree.write("p2/.plovex_cache.db-wal", "old wal");
    tree.write("p2/.plovex_prefs.db", "prefs");
    tree.write("h2/.plovex_cache.db-wal", "newer wal");
    // The companion file alone does not make the home count as in use, so the preferences still
    // move. The clashing file stays in both places and is not counted, which gives 1.
    EXPECT_EQ(migrate_app_data(tree.path("p2"), tree.path("h2")), 1);
    EXPECT_EQ(TempTree::read(tree.path("h2/.plovex_cache.db-wal")), "newer wal");
    EXPECT_EQ(TempTree::read(tree.path("p2/.plovex_cache.db-wal")), "old wal");
    EXPECT_EQ(TempTree::read(tree.path("h2/.plovex_prefs.db")), "prefs");
}

TEST(Migration, AcrossDevicesCopiesThenDeletes) {
    const QString shm = QStringLiteral("/dev/shm");
    TempTree tree;
    const auto a = plx_platform::entry_status(shm, true), b = plx_platform::entry_status(tree.root(), true);
    // A rename only fails over to copying between different devices, so without a second one this
    // test would prove nothing.
    if (!a || !b || a->id.device == b->id.device || !detail::probe_folder_writable(shm))
        GTEST_SKIP() << "no second writable device";
    QTemporaryDir other(shm + QStringLiteral("/plx_test_XXXXXX"));
    ASSERT_TRUE(other.isValid());
    tree.write("profile/.plovex_notes.json", "notes");
    tree.write("profile/.plovex_thumbs/a/b.png", "thumb");
    // The file and the folder count as two. The nested thumbnail checked below shows that folders
    // are copied with their contents.
    EXPECT_EQ(migrate_app_data(tree.path("profile"), other.path()), 2);
    EXPECT_EQ(TempTree::read(other.path() + QStringLiteral("/.plovex_notes.json")), "notes");
    EXPECT_EQ(TempTree::read(other.path() + QStringLiteral("/.plovex_thumbs/a/b.png")), "thumb");
    // The originals are deleted after the copy, so the result looks the same as after a plain
    // rename.
    EXPECT_TRUE(plx_test::entries(tree.path("profile")).isEmpty());
}

// ---- Raise mark ------------------------------------------------------------------

TEST(RaiseMark, HandOverIsTakenOnce) {
    ASSERT_TRUE(ensure_data_home());
    // The empty folder in the middle is dropped on the way, so only two come back.
    ASSERT_TRUE(hand_launch_to_running_copy({QStringLiteral("/photos/2024"), QString(), QStringLiteral("/café")}));
    EXPECT_EQ(plx_test::mode_of(raise_mark_path()), 0600u);
    const auto folders = take_raise_mark();
    ASSERT_TRUE(folders);
    EXPECT_EQ(*folders, (QStringList{QStringLiteral("/photos/2024"), QStringLiteral("/café")}));
    EXPECT_FALSE(QFile::exists(raise_mark_path()));
    // Taking the mark deletes it, so a second call finds no request. This differs from an empty
    // list, which asks to be raised with nothing to scan.
    EXPECT_FALSE(take_raise_mark());
}

struct MarkCase {
    const char* name;
    QByteArray content;
    // No value means the mark is to be ignored; an empty list still raises the window, but scans
    // nothing.
    std::optional<QStringList> expected;
};
QByteArray mark_at(double at, const char* folders = "[\"/a\"]") {
    // The folders are inserted as raw JSON, so a case can pass malformed lists. Fixed notation
    // writes the time as 2000000000.000, without an exponent.
    return "{\"folders\": " + QByteArray(folders) + ", \"at\": " + QByteArray::number(at, 'f', 3) + "}";
}
// A fixed time is handed to the functions, so the age limits do not depend on the clock.
const double NOW = 2'000'000'000.0;
// A readable time 61 seconds off in either direction makes the mark stale. Any other damage gives
// an empty list, even when the folder itself is fine, as in the rows with a missing or mistyped
// time.
const MarkCase MARK_CASES[] = {
    {"fresh", mark_at(NOW - 1), QStringList{"/a"}},
    {"written_61_s_ago_is_stale", mark_at(NOW - 61), std::nullopt},
    {"from_61_s_ahead_is_stale", mark_at(NOW + 61), std::nullopt},
    {"invalid_json", "{\"folders\": [\"/a\"", QStringList{}},
    {"not_an_object", "[\"/a\"]", QStringList{}},
    {"folders_not_a_list", "{\"folders\": \"/a\", \"at\": 2000000000}", QStringList{}},
    {"non_texts_and_empty_dropped", mark_at(NOW, "[\"/a\", 3, null, \"\", [\"/b\"], \"/c\"]"),
     QStringList{"/a", "/c"}},
    {"no_time", "{\"folders\": [\"/a\"]}", QStringList{}},
    {"time_as_text", "{\"folders\": [\"/a\"], \"at\": \"2000000000\"}", QStringList{}},
    {"time_as_bool", "{\"folders\": [\"/a\"], \"at\": true}", QStringList{}},
    {"empty_list", mark_at(NOW, "[]"), QStringList{}},
    {"empty_file", "", QStringList{}},
};
class RaiseMarkContent : public ::testing::TestWithParam<MarkCase> {};
TEST_P(RaiseMarkContent, ParsedDefensivelyAndAlwaysDeleted) {
    // The parser is tried alone first and then through the file, where the same answer is
    // expected. The mark must be gone afterwards even when it was stale or unreadable, or it would
    // be met again at the next look.
    EXPECT_EQ(detail::parse_raise_mark(GetParam().content, NOW), GetParam().expected);
    ASSERT_TRUE(ensure_data_home());
    ASSERT_TRUE(_atomic_write(raise_mark_path(), GetParam().content));
    EXPECT_EQ(take_raise_mark(NOW), GetParam().expected);
    EXPECT_FALSE(QFile::exists(raise_mark_path()));
}
INSTANTIATE_TEST_SUITE_P(Cases, RaiseMarkContent, ::testing::ValuesIn(MARK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RaiseMark, OversizedContentIsCapped) {
    QByteArray many = "[";
    // Builds "/f0","/f1" and so on, with a comma before each entry but the first, and goes 50 past
    // the limit.
    for (int i = 0; i < RAISE_MARK_MAX_FOLDERS + 50; ++i) many += (i ? ",\"/f" : "\"/f") + QByteArray::number(i) + "\"";
    many += "]";
    const auto capped = detail::parse_raise_mark(mark_at(NOW, many.constData()), NOW);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), RAISE_MARK_MAX_FOLDERS);

    // The slash makes this folder one character too long. Only that entry is dropped; the next one
    // is kept.
    const QByteArray long_folder = "[\"/" + QByteArray(RAISE_MARK_MAX_FOLDER_CHARS, 'x') + "\", \"/ok\"]";
    EXPECT_EQ(detail::parse_raise_mark(mark_at(NOW, long_folder.constData()), NOW), QStringList{"/ok"});

    QByteArray huge = mark_at(NOW);
    // Spaces after the opening brace leave the JSON valid, so the size alone causes the rejection.
    huge.insert(1, QByteArray(RAISE_MARK_MAX_BYTES, ' '));
    EXPECT_EQ(detail::parse_raise_mark(huge, NOW), QStringList{});
}

TEST(RaiseMark, SomethingOtherThanAFileRaisesWithNothingToScan) {
    ASSERT_TRUE(ensure_data_home());
    ASSERT_TRUE(QDir().mkpath(raise_mark_path()));
    EXPECT_EQ(take_raise_mark(), QStringList{});
    // The folder must go, or the tests that write a mark at this path would fail.
    QDir().rmdir(raise_mark_path());
}

TEST(RaiseMark, AnotherUsersMarkRaisesWithNothingToScan) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the mark to another user";
    ASSERT_TRUE(ensure_data_home());
    ASSERT_TRUE(_atomic_write(raise_mark_path(), mark_at(NOW, "[\"/their/choice\"]")));
    // The mark now belongs to a user other than the one running the test. Its folders must not be
    // scanned, but the request to raise still counts and the file is removed.
    ASSERT_EQ(::chown(QFile::encodeName(raise_mark_path()).constData(), 65534, 65534), 0);
    EXPECT_EQ(take_raise_mark(NOW), QStringList{});
    EXPECT_FALSE(QFile::exists(raise_mark_path()));
}

TEST(UnhandledExceptions, CountOnlyGrows) {
    // The counter belongs to the whole process and may already be above zero, so only the
    // difference is checked.
    const int before = UNHANDLED_SEEN();
    note_unhandled_exception();
    note_unhandled_exception();
    EXPECT_EQ(UNHANDLED_SEEN(), before + 2);
}
