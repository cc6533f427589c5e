// Settings export and import: the exact export form, the import's checks
// and counts as one table, hostile files, and the dialog's commands with
// their boxes.

#include "automation_support.h"
#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "ui/automation/settings_transfer.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <optional>

using namespace plx_ui;
using plx_json::Object;
using plx_json::Value;

namespace {

// Tests settings export and import on two levels: read_settings_import and settings_export_text
// are fed bytes and objects directly, and the dialog's commands run through Open over a fake
// window. A test puts a path in window.picks before it starts a command, then reads the message
// boxes from window.boxes and the applied values from sent. The import's checks, the hostile files
// and the failed imports are tables, each row becoming a test of its own. EXPORT_FIXTURE serves as
// the expected export and as a valid import, so a changed key or default has to be changed there
// too, along with the count of 30.
Object parse_object(const char* json) {
    auto v = plx_json::parse(QByteArray(json));
    // Text that does not parse, or is no object, quietly gives an empty object, so a typo in a
    // test's JSON shows up as missing keys and not as a parse failure.
    return v && v->is_object() ? v->as_object() : Object();
}

// Written by hand from the export file's description: the key table's order,
// two-space indent, non-ASCII as \u escapes, no line break at the end.
const char EXPORT_FIXTURE[] = R"({
  "perf_max_cores": 0,
  "perf_ram_mb": 0,
  "perf_thumb_threads": 0,
  "perf_cache_mb": 0,
  "perf_max_files": 0,
  "perf_chunk_size": 500,
  "fast_thumb": true,
  "language": "fr",
  "font_size_idx": 1,
  "sidebar_default_open": true,
  "default_similarity": 90,
  "ai_cosine": 0.99,
  "prevent_sleep": true,
  "ignore_same_folder": false,
  "exclude_hardlinks": false,
  "ai_in_scan": true,
  "confirm_delete": true,
  "cloud_warn": true,
  "backup_zip": false,
  "deletion_log_max": 5000,
  "notif_scan_done": true,
  "notif_bg_only": true,
  "notif_watch": true,
  "tray_always": false,
  "clear_thumbs_on_exit": false,
  "learn_keep": true,
  "reduce_motion": false,
  "theme": "dark",
  "high_contrast": false,
  "accent_color": "#3D8BFD"
})";

// The members' order matters: window is the dialog's parent and must be there before it, and the
// connected lambdas write into sent and window for as long as the dialog lives.
struct Open {
    plx_test::FakeSettingsWindow window;
    SettingsDialog* dialog;
    std::vector<Object> sent;
    explicit Open(const Object& cfg = {}) {
        // Box titles and texts are compared word for word in English, so the language is fixed
        // before the dialog is built.
        plx_i18n::set_language("en");
        dialog = new SettingsDialog(cfg, &window, false, plx_test::test_seams());
        QObject::connect(dialog, &SettingsDialog::applied, [this](const Object& o) { sent.push_back(o); });
    }
    // Deleting the dialog here takes it out of its parent while sent still exists. Left to the
    // window, it would go only after sent had been destroyed, as members are destroyed in reverse
    // order.
    ~Open() { delete dialog; }
    // As the main window does: its apply ends by setting the flag.
    void wire_like_the_window() {
        // With this flag the dialog judges an import by window.applied_ok after it has emitted
        // applied. An import that should succeed therefore needs the second handler as well;
        // AnApplyThatStopsPartWayIsReported leaves it out on purpose.
        dialog->_applies_to_window = true;
        QObject::connect(dialog, &SettingsDialog::applied, [this] { window.applied_ok = true; });
    }
    // Needs at least one box: back() on an empty list is undefined, so check the size first where
    // a box might be missing.
    const AskRequest& last_box() const { return window.boxes.back(); }
};

// Files and sub-folders by name, so comparing the whole list also reveals a leftover beside the
// target.
QStringList dir_entries(const QString& dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

}  // namespace

// ---- Export ---------------------------------------------------------------------------

TEST(SettingsExport, WritesExactlyTheDocumentedFormAndReimportsClean) {
    plx_test::TempTree tree;
    const QString target = tree.path("chosen name");   // no extension added
    // Only language and accent_color differ from the defaults in the fixture; the other 28 keys
    // are filled in on export. folders is in the configuration but must not reach the file.
    Open o(parse_object(R"({"language": "fr", "accent_color": "#3D8BFD", "folders": ["/x"]})"));
    o.window.picks = {target};
    o.dialog->export_button()->click();
    EXPECT_EQ(plx_test::TempTree::read(target), QByteArray(EXPORT_FIXTURE));
    EXPECT_EQ(dir_entries(tree.root()), QStringList{"chosen name"}) << "no .part is left";
    ASSERT_EQ(o.window.boxes.size(), 1u);
    EXPECT_EQ(o.last_box().title, QStringLiteral("Exported"));
    EXPECT_EQ(o.last_box().text, QStringLiteral("Settings saved to:\n") + target);
    EXPECT_TRUE(o.sent.empty()) << "an export applies nothing";

    // The export must pass the import's own checks untouched. A default outside its accepted range
    // would raise adjusted here, even though the bytes above match.
    const SettingsImport back = read_settings_import(QByteArray(EXPORT_FIXTURE));
    EXPECT_EQ(back.outcome, SettingsImport::Outcome::Ok);
    EXPECT_EQ(back.adjusted, 0);
    EXPECT_EQ(back.left_out, 0);
    EXPECT_EQ(back.values.size(), 30);
}

TEST(SettingsExport, NonAsciiIsEscaped) {
    Object cfg;
    cfg.insert(QStringLiteral("accent_color"), QStringLiteral("bl\u00E4u \U0001F600"));
    // Only the given key is written, with no defaults added and no check that the value is a
    // colour. U+1F600 lies beyond 16 bits and so becomes a surrogate pair: 0x1F600 - 0x10000 =
    // 0xF600, whose upper ten bits give d83d and lower ten de00.
    EXPECT_EQ(settings_export_text(cfg), QByteArray("{\n  \"accent_color\": \"bl\\u00e4u \\ud83d\\ude00\"\n}"));
}

TEST(SettingsExport, AFailedExportLeavesTheTargetAndNoPart) {
    plx_test::TempTree tree;
    // A file cannot replace a folder that has content, so the export fails whatever rights the
    // tests run with; a read-only mark would not stop an administrator account.
    const QString target = tree.mkdir("taken");   // a folder in the file's place
    tree.write("taken/keep.txt", "old");
    Open o;
    o.window.picks = {target};
    o.dialog->_export_settings();
    ASSERT_EQ(o.window.boxes.size(), 1u);
    EXPECT_EQ(o.last_box().title, QStringLiteral("Export failed"));
    EXPECT_EQ(o.last_box().icon, QMessageBox::Warning);
    EXPECT_FALSE(o.last_box().text.contains(tree.root())) << "paths are cut to their names";
    EXPECT_EQ(dir_entries(tree.root()), QStringList{"taken"});
    EXPECT_EQ(plx_test::TempTree::read(tree.path("taken/keep.txt")), QByteArray("old"));

    // The one path in picks was used up by the first command. The second finds none, which stands
    // for a cancelled picker and must end without a box.
    o.window.boxes.clear();
    o.dialog->_export_settings();   // the picker cancelled
    EXPECT_TRUE(o.window.boxes.empty());
}

// ---- Import: checks and counts ------------------------------------------------------------

struct ImportCase {
    // Becomes the end of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    const char* json;
    // The one key looked up in the result. The counts cover the whole file: non_finite_dropped
    // looks up perf_ram_mb but counts ai_cosine too, hence 2.
    const char16_t* key;
    std::optional<Value> kept;   // nothing: the key is not applied
    // Values the check altered or dropped. Text turned into a number counts, as "8" to 8 does;
    // true to 1 does not, since both have the same value.
    int adjusted;
    // Top-level keys that are not importable settings. A nested object counts once, and folders
    // and geometry are passed over without being counted.
    int left_out;
};

class ImportChecks : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportChecks, AppliesCheckedValuesAndCounts) {
    const SettingsImport r = read_settings_import(QByteArray(GetParam().json));
    ASSERT_EQ(r.outcome, SettingsImport::Outcome::Ok);
    const Value* v = r.values.find(GetParam().key);
    if (GetParam().kept) {
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, *GetParam().kept) << plx_json::dump(*v).toStdString();
    } else {
        // The message dereferences v, yet a null v does no harm: GoogleTest evaluates what is
        // streamed only when the check fails, and here that means v is not null.
        EXPECT_FALSE(v) << plx_json::dump(*v).toStdString();
    }
    EXPECT_EQ(r.adjusted, GetParam().adjusted);
    EXPECT_EQ(r.left_out, GetParam().left_out);
}

// A bad value meets one of three ends, and each counts once as adjusted. It is pulled to a limit
// (font index 7 to 3), replaced by a fallback (theme "blue" by "dark", cores "eight" by 0), or
// dropped, which leaves its key out. 1e30 is still a finite number and is capped; 1e999 overflows
// a double and is dropped.
const ImportCase IMPORT_CASES[] = {
    {"ram_capped", R"({"perf_ram_mb": 100000})", u"perf_ram_mb", Value(65536), 1, 0},
    {"cores_text_becomes_number", R"({"perf_max_cores": "8"})", u"perf_max_cores", Value(8), 1, 0},
    {"cores_bad_text_is_zero", R"({"perf_max_cores": "eight"})", u"perf_max_cores", Value(0), 1, 0},
    {"files_huge_capped", R"({"perf_max_files": 1e30})", u"perf_max_files", Value(100000000), 1, 0},
    {"chunk_true_is_one_unchanged", R"({"perf_chunk_size": true})", u"perf_chunk_size", Value(1), 0, 0},
    {"cache_fraction_cut", R"({"perf_cache_mb": 300.0})", u"perf_cache_mb", Value(300), 0, 0},
    {"theme_trimmed_lowered", R"({"theme": "Light "})", u"theme", Value("light"), 1, 0},
    {"theme_unknown_is_dark", R"({"theme": "blue"})", u"theme", Value("dark"), 1, 0},
    {"language_unknown_dropped", R"({"language": "xx"})", u"language", std::nullopt, 1, 0},
    {"language_known_kept", R"({"language": "ja"})", u"language", Value("ja"), 0, 0},
    {"ai_percentage_is_automatic", R"({"ai_cosine": 99})", u"ai_cosine", Value(0.0), 1, 0},
    {"ai_text_fraction_changed_type", R"({"ai_cosine": "0.5"})", u"ai_cosine", Value(0.5), 1, 0},
    {"ai_fraction_kept", R"({"ai_cosine": 0.93})", u"ai_cosine", Value(0.93), 0, 0},
    {"accent_short_dropped", R"({"accent_color": "#abc"})", u"accent_color", std::nullopt, 1, 0},
    {"accent_mixed_case_kept", R"({"accent_color": "#A1b2C3"})", u"accent_color", Value("#A1b2C3"), 0, 0},
    {"never_keys_ignored_rule_left_out", R"({"folders": ["/x"], "geometry": "g", "rule": "sharp"})", u"folders",
     std::nullopt, 0, 1},
    {"bool_one_unchanged", R"({"fast_thumb": 1})", u"fast_thumb", Value(true), 0, 0},
    {"bool_word_changed_type", R"({"fast_thumb": "yes"})", u"fast_thumb", Value(true), 1, 0},
    {"bool_nonsense_dropped", R"({"fast_thumb": "maybe"})", u"fast_thumb", std::nullopt, 1, 0},
    {"font_bool_refused", R"({"font_size_idx": true})", u"font_size_idx", std::nullopt, 1, 0},
    {"font_capped", R"({"font_size_idx": 7})", u"font_size_idx", Value(3), 1, 0},
    {"log_capped", R"({"deletion_log_max": 60000})", u"deletion_log_max", Value(50000), 1, 0},
    {"minsize_taken", R"({"minsize": 4})", u"minsize", Value(4), 0, 0},
    {"non_finite_dropped", R"({"perf_ram_mb": NaN, "ai_cosine": Infinity})", u"perf_ram_mb", std::nullopt, 2, 0},
    {"number_overflow_dropped", R"({"deletion_log_max": 1e999})", u"deletion_log_max", std::nullopt, 1, 0},
    {"nothing_owned", R"({"rule": "sharp", "x": {"y": [1, 2]}})", u"rule", std::nullopt, 0, 2},
    {"empty_object", R"({})", u"theme", std::nullopt, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, ImportChecks, ::testing::ValuesIn(IMPORT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// This comparison decides what counts as adjusted, which is why a fast_thumb of 1 read as true
// adds nothing while "yes" read as true adds one.
TEST(SettingsImportValues, NumbersCompareByValueAndTextNeverEqualsANumber) {
    EXPECT_TRUE(import_value_unchanged(Value(1), Value(1.0)));
    EXPECT_TRUE(import_value_unchanged(Value(false), Value(0)));
    EXPECT_TRUE(import_value_unchanged(Value(true), Value(true)));
    EXPECT_FALSE(import_value_unchanged(Value("1"), Value(1)));
    EXPECT_FALSE(import_value_unchanged(Value(1), Value("1")));
    EXPECT_FALSE(import_value_unchanged(Value(2), Value(true)));
    EXPECT_TRUE(import_value_unchanged(Value("dark"), Value("dark")));
}

// ---- Import: hostile files ------------------------------------------------------------------

struct HostileCase {
    const char* name;
    // A byte array and not a C string, because UTF-16 text holds zero bytes that would end a C
    // string early.
    QByteArray bytes;
    SettingsImport::Outcome outcome;
};

QByteArray utf16(const char* text) {
    QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    // The encoder returns a proxy that still refers to enc; the declared return type turns it into
    // bytes before enc is gone. With auto as the return type it would dangle.
    return enc(QString::fromUtf8(text));
}

class HostileImport : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileImport, RefusedOrCheckedNeverCrashes) {
    const SettingsImport r = read_settings_import(GetParam().bytes);
    EXPECT_EQ(r.outcome, GetParam().outcome);
    // A refused file hands back no values, so there is nothing to apply from one that was read
    // half-way.
    if (r.outcome != SettingsImport::Outcome::Ok) EXPECT_TRUE(r.values.empty());
}

// NotJson is for bytes that cannot be read, NotObject for valid JSON of another kind, such as
// null. The deep rows are well-formed, but nesting is limited so that a recursive reader cannot
// run out of stack; 5000 levels inside a key are already too many. An integer beyond 64 bits does
// not spoil the file.
const HostileCase HOSTILE_CASES[] = {
    {"not_utf8", QByteArray("{\"theme\": \"d\xff\xfe\"}"), SettingsImport::Outcome::NotJson},
    {"utf16", utf16(R"({"theme": "light"})"), SettingsImport::Outcome::NotJson},
    {"empty", QByteArray(), SettingsImport::Outcome::NotJson},
    {"truncated", QByteArray(R"({"theme": "li)"), SettingsImport::Outcome::NotJson},
    {"a_list", QByteArray("[1, 2]"), SettingsImport::Outcome::NotObject},
    {"null", QByteArray("null"), SettingsImport::Outcome::NotObject},
    {"deep_lists", QByteArray(100000, '[') + QByteArray(100000, ']'), SettingsImport::Outcome::NotJson},
    {"deep_inside_a_key", QByteArray("{\"x\": ") + QByteArray(5000, '[') + QByteArray(5000, ']') + "}",
     SettingsImport::Outcome::NotJson},
    {"bom_then_object", QByteArray("\xEF\xBB\xBF{\"theme\": \"light\"}"), SettingsImport::Outcome::Ok},
    {"huge_integer", QByteArray("{\"perf_ram_mb\": 123456789012345678901234567890}"), SettingsImport::Outcome::Ok},
};
INSTANTIATE_TEST_SUITE_P(Cases, HostileImport, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Import: the dialog's command ---------------------------------------------------------

TEST(SettingsImportCommand, AnExportedFileImportsWithNothingAdjustedAndClosesTheDialog) {
    plx_test::TempTree tree;
    // The three-byte mark some editors put before UTF-8 text must change nothing, so both rounds
    // expect the same result.
    for (const bool bom : {false, true}) {
        const QString file = tree.write(bom ? "bom.json" : "plain.json",
                                        (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + EXPORT_FIXTURE);
        Open o;
        o.wire_like_the_window();
        o.window.picks = {file};
        o.dialog->import_button()->click();
        ASSERT_EQ(o.sent.size(), 1u) << "bom " << bom;
        EXPECT_EQ(o.sent[0].size(), 30);
        EXPECT_EQ(*o.sent[0].find(u"language"), Value("fr"));
        EXPECT_EQ(o.last_box().title, QStringLiteral("Imported"));
        EXPECT_EQ(o.last_box().text, QStringLiteral("Settings imported and applied.\n\nYour folder list and recent "
                                                    "folders were left unchanged."));
        EXPECT_EQ(o.dialog->result(), QDialog::Accepted);
    }
}

TEST(SettingsImportCommand, ReportsAdjustedAndLeftOutCounts) {
    plx_test::TempTree tree;
    // Two values are adjusted, perf_ram_mb to 65536 and theme to "dark", and rule is the one entry
    // left out. folders is not counted, nor is fast_thumb, whose 1 equals true.
    const QString file = tree.write("s.json", R"({"perf_ram_mb": 100000, "theme": "blue", "rule": "sharp",
                                                  "folders": ["/x"], "fast_thumb": 1})");
    Open o;
    o.wire_like_the_window();
    o.window.picks = {file};
    o.dialog->_import_settings();
    ASSERT_EQ(o.sent.size(), 1u);
    // Just the file's accepted keys are sent, without defaults or current settings, so whoever
    // handles applied must merge them and not replace its configuration.
    EXPECT_EQ(o.sent[0], parse_object(R"({"perf_ram_mb": 65536, "theme": "dark", "fast_thumb": true})"));
    EXPECT_EQ(o.last_box().text,
              QStringLiteral("Settings imported and applied.\n2 values were adjusted or left out because they were not "
                             "valid.\n1 entry in the file is not a setting this window imports and was left as it "
                             "is.\n\nYour folder list and recent folders were left unchanged."));
}

struct FailedImportCase {
    const char* name;
    const char* file;          // written as it is; "" for a folder in its place
    const char16_t* title;
    // Empty skips the comparison, as for a_folder, where the title, the icon and the absence of
    // the full path are still checked.
    const char16_t* text;
};

class FailedImport : public ::testing::TestWithParam<FailedImportCase> {};

TEST_P(FailedImport, WarnsAppliesNothingAndStaysOpen) {
    plx_test::TempTree tree;
    // An empty file text makes a folder called in.json, a path that can be picked but not read as
    // a file.
    const QString path = *GetParam().file ? tree.write("in.json", GetParam().file) : tree.mkdir("in.json");
    Open o;
    o.wire_like_the_window();
    o.window.picks = {path};
    o.dialog->_import_settings();
    EXPECT_TRUE(o.sent.empty());
    ASSERT_EQ(o.window.boxes.size(), 1u);
    EXPECT_EQ(o.last_box().title, QString::fromUtf16(GetParam().title));
    EXPECT_EQ(o.last_box().icon, QMessageBox::Warning);
    if (*GetParam().text) EXPECT_EQ(o.last_box().text, QString::fromUtf16(GetParam().text));
    EXPECT_FALSE(o.last_box().text.contains(tree.root()));
    // A QDialog holds 0 until accept() sets 1, so the import has not accepted it.
    EXPECT_EQ(o.dialog->result(), 0);
}

const FailedImportCase FAILED_IMPORTS[] = {
    {"not_json", "theme = light", u"Import failed",
     u"That file is not a settings file \u2014 it could not be read as JSON."},
    {"a_list", "[{\"theme\": \"light\"}]", u"Import failed", u"not a settings file"},
    {"a_folder", "", u"Import failed", u""},
};
INSTANTIATE_TEST_SUITE_P(Cases, FailedImport, ::testing::ValuesIn(FAILED_IMPORTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsImportCommand, AnApplyThatStopsPartWayIsReported) {
    plx_test::TempTree tree;
    const QString file = tree.write("s.json", R"({"theme": "light"})");
    Open o;
    o.dialog->_applies_to_window = true;   // the window's apply never reaches its end
    // The flag is true beforehand on purpose. The failure is noticed only if the dialog clears it
    // before emitting applied; otherwise this old value would pass for a finished apply.
    o.window.applied_ok = true;
    o.window.picks = {file};
    o.dialog->_import_settings();
    ASSERT_EQ(o.sent.size(), 1u) << "what was applied stays applied";
    EXPECT_EQ(o.last_box().title, QStringLiteral("Import failed"));
    EXPECT_EQ(o.last_box().text, QStringLiteral("the settings were applied part-way"));
    EXPECT_EQ(o.dialog->result(), 0);
}
