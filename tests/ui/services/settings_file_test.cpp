/*
 * Runs load_config and save_config against real files, nearly all in a temporary tree, and checks
 * the returned settings, the bytes on disk, the log and the flags that loading leaves behind. A
 * load ends in one of three ways: the settings are read and cleaned, a damaged file is moved aside
 * and a fresh start is made from what could be salvaged, or the file stays where it is and
 * CONFIG_LOAD_FAILED is set. After the third outcome a save to that path is refused, so the order
 * of load and save matters in these tests. A successful save stamps version 3 and carries over
 * keys the program does not know.
 */
#include "ui/services/settings_file.h"

#include "core/data_home.h"
#include "core/file_test_support.h"
#include "core/json.h"
#include "support/temp_tree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>

using namespace plx_ui;
using plx_json::Object;
using plx_json::Value;
using plx_test::LogCapture;
using plx_test::TempTree;

namespace {

// Comparing dumped text rather than objects makes key order and the spelling of numbers part of
// the expectation.
QByteArray text_of(const Object& o) { return plx_json::dump(o); }

// A text that does not give an object fails the running test but still returns an empty Object, so
// the empty optional is not dereferenced and the test can go on.
Object object(const QByteArray& text) {
    auto v = plx_json::parse(text, {.allow_non_finite = true});
    EXPECT_TRUE(v && v->is_object()) << text.constData();
    return v && v->is_object() ? v->as_object() : Object();
}

// Every test starts with the flags of a fresh run and its own settings file.
class SettingsFile : public ::testing::Test {
protected:
    // The flags live outside the fixture, so the outcome of one test's load would otherwise still
    // show in the next.
    void SetUp() override { detail::reset_config_flags(); }
    void TearDown() override { detail::reset_config_flags(); }
    // The bytes go to disk as given, without passing through the JSON writer, so a test can put
    // down damaged content.
    QString write_config(const QByteArray& bytes) { return tree.write(".plovex_config.json", bytes); }
    QString config() const { return tree.path(".plovex_config.json"); }

    TempTree tree;
    LogCapture log;
};

}  // namespace

// ---- Loading ---------------------------------------------------------------------------

TEST_F(SettingsFile, MissingFileIsEmptyWithoutFlags) {
    // A missing file has to be told apart from an unreadable one: the latter sets
    // CONFIG_LOAD_FAILED and blocks saving, which would be wrong on a first run.
    EXPECT_TRUE(load_config(config()).empty());
    EXPECT_FALSE(CONFIG_LOAD_FAILED());
    EXPECT_FALSE(CONFIG_WAS_RESET());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(SettingsFile, GoodFileLoadsSanitised) {
    // Five repairs in one file: rule index 2 becomes "largest", the NaN leaves the unknown list,
    // the empty folder goes, 1e999 overflows to infinity and takes its key with it, and "on"
    // becomes true. None of this counts as damage, so the file is not moved aside.
    write_config(R"({"rule": 2, "zz": [NaN, 1], "folders": ["", "/a"], "sidebar_width": 1e999, "exact": "on"})");
    EXPECT_EQ(text_of(load_config(config())), R"({"rule": "largest", "zz": [1], "folders": ["/a"], "exact": true})");
    EXPECT_FALSE(CONFIG_WAS_RESET());
    EXPECT_TRUE(QFile::exists(config()));
}

TEST_F(SettingsFile, DefaultPathIsTheDataHomeFile) {
    EXPECT_EQ(plx_const::CONFIG_PATH(), plx_const::HOME_DIR() + "/.plovex_config.json");
    ASSERT_TRUE(plx_const::ensure_data_home());
    // With no path given, saving and loading both use CONFIG_PATH().
    ASSERT_TRUE(save_config(object(R"({"theme": "light"})")));
    EXPECT_EQ(text_of(load_config()), R"({"theme": "light", "version": 3})");
    // This path comes from HOME_DIR() and not from the fixture's tree, so the file is removed by
    // hand to keep it from later tests.
    QFile::remove(plx_const::CONFIG_PATH());
}

struct DamagedCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // A QByteArray with an explicit length can hold zero bytes; built from a plain literal it
    // would end at the first one.
    QByteArray bytes;
    QByteArray loaded;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }
// Salvage covers the two protected lists and nothing else: the truncated case loses "language"
// although that pair is still readable. Its list ["/keep", ""] comes back as ["/keep"], because
// salvaged lists are cleaned of empty paths as well. Well-formed JSON that is not an object, such
// as 42, is treated as damage too.
const DamagedCase DAMAGED_CASES[] = {
    {"empty", "", "{}"},
    {"truncated_with_intact_protected_list", R"({"language": "de", "protected": ["/keep", ""], "folders": ["/x)",
     R"({"protected": ["/keep"]})"},
    {"binary", QByteArray("\x00\xff\xfe\x01PK\x03\x04", 8), "{}"},
    {"byte_order_mark", "\xEF\xBB\xBF{\"protected_files\": [\"/f\"]}", R"({"protected_files": ["/f"]})"},
    {"a_list", R"(["protected", 1])", "{}"},
    {"a_number", "42", "{}"},
    {"deep_nesting", "{\"a\": " + QByteArray(100'000, '['), "{}"},
    {"invalid_utf8_protected_list_recovered", "{\"protected\": [\"/p\xff\"], \"language\": \"de\"}",
     "{\"protected\": [\"/p\\ufffd\"]}"},
    {"nul_bytes", QByteArray("{\"a\":\0 1}", 9), "{}"},
};
class DamagedSettings : public SettingsFile, public ::testing::WithParamInterface<DamagedCase> {};
TEST_P(DamagedSettings, SetAsideAsBadAndStartsFresh) {
    const DamagedCase& c = GetParam();
    write_config(c.bytes);
    EXPECT_EQ(text_of(load_config(config())), c.loaded);
    EXPECT_FALSE(QFile::exists(config()));
    EXPECT_EQ(TempTree::read(config() + ".bad"), c.bytes);   // the original, byte for byte
    EXPECT_EQ(plx_test::mode_of(config() + ".bad"), 0600u);
    EXPECT_TRUE(CONFIG_WAS_RESET());
    EXPECT_FALSE(CONFIG_LOAD_FAILED());
    EXPECT_EQ(CONFIG_BAD_WRITTEN(), config() + ".bad");
    EXPECT_TRUE(log.has("config was corrupt ("));
    // Saves go on and write a fresh file.
    EXPECT_TRUE(save_config(object(R"({"exact": true})"), config()));
    EXPECT_EQ(TempTree::read(config()), R"({"exact": true, "version": 3})");
}
INSTANTIATE_TEST_SUITE_P(Cases, DamagedSettings, ::testing::ValuesIn(DAMAGED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, SalvageIsLogged) {
    // The missing closing brace makes the whole text corrupt, yet both lists are complete. The
    // empty one is reported with a count of 0, not as missing.
    write_config(R"({"protected": ["/a"], "protected_files": [], )");
    load_config(config());
    EXPECT_TRUE(log.has("salvaged protected (1), protected_files (0) from the corrupt config"));
}

// Each load moves the damaged file away, so each write puts down a new one. "first" takes .bad,
// "second" takes .bad2, and "third" then replaces "second" there, which leaves the earliest and
// the latest copy.
TEST_F(SettingsFile, LaterDamagedFilesGoToBad2) {
    write_config("first");
    load_config(config());
    write_config("second");
    load_config(config());
    EXPECT_EQ(CONFIG_BAD_WRITTEN(), config() + ".bad2");
    write_config("third");
    load_config(config());
    EXPECT_EQ(TempTree::read(config() + ".bad"), "first");   // never replaced
    EXPECT_EQ(TempTree::read(config() + ".bad2"), "third");
    EXPECT_FALSE(QFile::exists(config()));
}

TEST_F(SettingsFile, DamagedFileThatCannotBeMovedIsLeftAndNeverSaved) {
    const QByteArray bytes = R"({"protected": ["/p"], broken)";
    write_config(bytes);
    // Both destinations are blocked: .bad holds an older copy that must not be replaced, and .bad2
    // is a folder, over which a file cannot be renamed.
    tree.write(".plovex_config.json.bad", "older");
    tree.write(".plovex_config.json.bad2/x", "a folder where the second copy would go");
    EXPECT_EQ(text_of(load_config(config())), R"({"protected": ["/p"]})");
    // Both flags are set here: the settings did start afresh from the salvaged list, but the
    // damaged text still sits at the config path, and a save would destroy its sole copy.
    EXPECT_TRUE(CONFIG_LOAD_FAILED());
    EXPECT_TRUE(CONFIG_WAS_RESET());
    EXPECT_TRUE(CONFIG_BAD_WRITTEN().isEmpty());
    EXPECT_TRUE(log.has("config is corrupt AND could not be moved aside: "));
    EXPECT_FALSE(save_config(object(R"({"exact": true})"), config()));
    EXPECT_FALSE(save_config(Object(), config()));
    EXPECT_TRUE(log.has("skipping config save"));
    EXPECT_EQ(TempTree::read(config()), bytes);
    EXPECT_EQ(TempTree::read(config() + ".bad"), "older");
}

TEST_F(SettingsFile, FolderInItsPlaceIsUnreadableNotDamaged) {
    // Writing a file beneath the config path turns that path into a folder. Reading it fails
    // before there is any text to judge, so this is a failed load and not a reset.
    tree.write(".plovex_config.json/inside", "x");
    EXPECT_TRUE(load_config(config()).empty());
    EXPECT_TRUE(CONFIG_LOAD_FAILED());
    EXPECT_FALSE(CONFIG_WAS_RESET());
    EXPECT_TRUE(log.has("config unreadable (" + config() + ") — keeping the file, not overwriting: "));
    EXPECT_FALSE(save_config(Object(), config()));
    EXPECT_EQ(TempTree::read(config() + "/inside"), "x");
    EXPECT_FALSE(QFile::exists(config() + ".bad"));
}

TEST_F(SettingsFile, NamedPipeInItsPlaceIsUnreadableAndLeft) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(config()).constData(), 0600), 0);
    EXPECT_TRUE(load_config(config()).empty());   // never blocks waiting for a writer
    EXPECT_TRUE(CONFIG_LOAD_FAILED());
    EXPECT_FALSE(save_config(Object(), config()));
    // lstat looks at the entry itself, so a save that had renamed a regular file over the pipe
    // would show up here as a changed type.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(config()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---- Saving ------------------------------------------------------------------------------

TEST_F(SettingsFile, SavedFileExactBytes) {
    Object cfg;
    cfg.insert("rule", "smart");
    cfg.insert("folders", plx_json::Array{QStringLiteral("/ph\u00f6tos/\U0001F600"), "C:\\x/y"});
    cfg.insert("ai_cosine", 0.95);
    cfg.insert("sidebar_width", 0);
    cfg.insert("geometry", "AdnQywADAAA=\n\t\"");
    cfg.insert("nothing", nullptr);
    cfg.insert("maybe", std::nan(""));
    ASSERT_TRUE(save_config(cfg, config()));
    EXPECT_EQ(TempTree::read(config()),
              R"({"rule": "smart", "folders": ["/ph\u00f6tos/\ud83d\ude00", "C:\\x/y"], "ai_cosine": 0.95, )"
              R"("sidebar_width": 0, "geometry": "AdnQywADAAA=\n\t\"", "nothing": null, "maybe": NaN, "version": 3})");
    EXPECT_EQ(plx_test::mode_of(config()), 0600u);
}

TEST_F(SettingsFile, UnknownKeysSurviveKnownOmittedKeysGo) {
    // The number 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit integer
    // can hold, so it shows that carried-over numbers are not squeezed into a machine integer. The
    // lone surrogate must survive too.
    write_config(R"({"zz_future": {"a": [1, 2]}, "exact": true, "version": 2, "folders": ["/x"], )"
                 R"("perf_workers": 3, "big": [18446744073709551616, NaN, 1.5e300, "\ud800", -0.0]})");
    // Known keys that the caller leaves out ("exact", "folders", "perf_workers") are taken as
    // removed. The unknown "big" is copied from the old file after the caller's keys, while for
    // "zz_future", present in both, the caller's value wins.
    ASSERT_TRUE(save_config(object(R"({"similar": false, "zz_future": "mine"})"), config()));
    EXPECT_EQ(TempTree::read(config()),
              R"({"similar": false, "zz_future": "mine", "big": [18446744073709551616, NaN, 1.5e+300, "\ud800", -0.0], )"
              R"("version": 3})");
    // A caller's own "version" keeps its place.
    ASSERT_TRUE(save_config(object(R"({"version": 1, "exact": true})"), config()));
    EXPECT_EQ(TempTree::read(config()),
              R"({"version": 3, "exact": true, "zz_future": "mine", )"
              R"("big": [18446744073709551616, NaN, 1.5e+300, "\ud800", -0.0]})");
}

// No load comes first, so the save itself has to find the damage in the file it is about to
// replace. The fresh file holds the caller's settings alone: "/p" is not salvaged into it and
// survives only in the .bad copy.
TEST_F(SettingsFile, SaveKeepsAsideAFileDamagedSinceLoading) {
    write_config(R"({"protected": ["/p"], oops)");
    ASSERT_TRUE(save_config(object(R"({"exact": true})"), config()));
    EXPECT_EQ(TempTree::read(config() + ".bad"), R"({"protected": ["/p"], oops)");
    EXPECT_EQ(TempTree::read(config()), R"({"exact": true, "version": 3})");
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFile) {
    write_config(R"({"exact": true})");
    {
        // The block confines the limit to this one save, so it is lifted before the checks that
        // follow.
        plx_test::WriteLimit limit(8);   // writes fail as on a full disk
        EXPECT_FALSE(save_config(object(R"({"exact": false, "folders": ["/a/long/enough/path"]})"), config()));
    }
    EXPECT_EQ(TempTree::read(config()), R"({"exact": true})");
    EXPECT_TRUE(log.has("atomic write failed for"));
    EXPECT_EQ(plx_test::entries(tree.root()), QStringList{".plovex_config.json"});   // no temporary left
    // A missing parent folder is reported as a failed save; it is not created on the way.
    EXPECT_FALSE(save_config(Object(), tree.path("missing/folder/.plovex_config.json")));
}
