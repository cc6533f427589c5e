// The settings values as the window reads and writes them: each key's
// default, truth rule, clamp, fallback and migration, for a dictionary handed
// over directly and for one read from a file through the sanitiser; the
// derivations of a save; and that writing what was read reads back the same.

#include "support/temp_tree.h"
#include "ui/scan/settings_binding.h"
#include "ui/services/settings_file.h"
#include "ui/services/settings_values.h"

#include <climits>

#include <gtest/gtest.h>

using plx_json::Object;
using plx_json::Value;

namespace {

// A parse error or a value that is not an object adds a test failure carrying the text and hands
// back an empty Object, so an empty optional is not dereferenced. The check is an EXPECT because
// googletest's ASSERT macros need a function that returns void.
Object parse_object(const char* json) {
    plx_json::ParseError why;
    auto doc = plx_json::parse(QByteArray(json), {}, &why);
    EXPECT_TRUE(doc && doc->is_object()) << json;
    return doc && doc->is_object() ? doc->as_object() : Object();
}

// What a save writes after reading `cfg` on a fresh window.
Object read_then_write(const Object& cfg) {
    // A new migration state for each call keeps the cases independent: the 350 rule can apply
    // again every time, as on a window that has not restored anything yet.
    plx_ui::RamMigration ram;
    // Reading over a default BoundSettings means that a key absent from `cfg` ends up with its
    // default, so "{}" is enough to test the defaults. The value then goes through the write as
    // well, and an expectation sees the limits of both steps together.
    return plx_ui::write_bound(plx_ui::read_bound(cfg, plx_ui::BoundSettings(), ram));
}

// Like parse_object, but for any JSON value, since the expectations are also plain numbers, texts,
// booleans and arrays. After a failed parse it returns a default Value, so the caller's comparison
// can still run.
Value parsed_value(const char* json) {
    plx_json::ParseError why;
    auto doc = plx_json::parse(QByteArray(json), {}, &why);
    EXPECT_TRUE(doc.has_value()) << json;
    return doc ? *doc : Value();
}

// Both tables share this row type. Its fields point at string literals, so a row can be copied as
// a test parameter without owning anything.
struct KeyCase {
    // Becomes the last part of the googletest name, so it may hold letters, digits and underscores
    // only and must not repeat within a table.
    const char* name;
    const char* cfg;        // the dictionary as JSON
    // Need not occur in `cfg`: {"raw_jpeg": true} is checked through fname_similar, which follows
    // raw_jpeg when it has no value of its own.
    const char* key;        // the key a save writes
    // Being JSON, a text carries its own quotes: "\"smart\"" is the string smart, while "90" is
    // the number 90.
    const char* expected;   // its value as JSON
};

// A row checks one key, so an input that affects two keys needs two rows, as with
// legacy_exclude_pattern and its _include_empty twin. Limits differ in kind: sched_at 2000 is
// clamped to 1439, sched_day -1 wraps round to 6, and watch_interval_min moves to a fixed choice,
// 20 to 15 and 25 to 30. An unreadable value does not have to give the default of an empty
// dictionary: confirm_over goes to 200, but perf_chunk_size goes to 0 although its default is 500.
const KeyCase DIRECT_CASES[] = {
    // No settings at all: the window's first start.
    {"no_file_types_unticked", "{}", "photos", "false"},
    {"no_file_strength_90", "{}", "similarity", "90"},
    {"no_file_rule_smart", "{}", "rule", "\"smart\""},
    {"no_file_tile_medium", "{}", "thumb", "1"},
    {"no_file_found_band_open", "{}", "pn_rep_open_found", "true"},
    {"no_file_sure_band_closed", "{}", "pn_rep_open_sure", "false"},
    {"no_file_schedule_off", "{}", "sched_enabled", "false"},
    {"no_file_schedule_every", "{}", "sched_mode", "\"every\""},
    {"no_file_schedule_24h", "{}", "sched_hours", "24"},
    {"no_file_weekday_0", "{}", "sched_day", "0"},
    {"no_file_time_0900", "{}", "sched_at", "540"},
    {"no_file_watch_off", "{}", "watch_enabled", "false"},
    {"no_file_watch_15", "{}", "watch_interval_min", "15"},
    {"no_file_chunk_500", "{}", "perf_chunk_size", "500"},
    // Tile size against the grid sizes of the version that wrote it.
    {"thumb3_without_steps_is_list", R"({"thumb": 3})", "thumb", "4"},
    {"thumb3_with_4_steps_is_xl", R"({"thumb": 3, "thumb_steps": 4})", "thumb", "3"},
    {"thumb7_with_9_steps_is_xl", R"({"thumb": 7, "thumb_steps": 9})", "thumb", "3"},
    {"thumb_zero_stays", R"({"thumb": 0})", "thumb", "0"},
    {"thumb_unreadable_medium", R"({"thumb": "big", "thumb_steps": 3})", "thumb", "1"},
    {"thumb_negative_clamped", R"({"thumb": -4, "thumb_steps": 4})", "thumb", "0"},
    // Scope.
    {"min_pixels_1_is_0", R"({"min_pixels": 1})", "min_pixels", "0"},
    {"min_pixels_unreadable_zeroes_days", R"({"min_pixels": "abc", "changed_days": 30})", "changed_days", "0"},
    {"changed_days_unreadable_zeroes_pixels", R"({"min_pixels": 500, "changed_days": [1]})", "min_pixels", "0"},
    {"changed_days_negative_0", R"({"changed_days": -3})", "changed_days", "0"},
    {"skip_globs_trimmed", R"({"skip_globs": [" *.tmp ", "", 5, "   ", "a"]})", "skip_globs", R"(["*.tmp", "a"])"},
    {"folder_skips_cleaned", R"({"folder_skips": {"/a": [" x ", ""], "/b": [], "/c": "y"}})", "folder_skips",
     R"({"/a": ["x"]})"},
    {"scan_recursive_off_only_if_false", R"({"scan_recursive": 0})", "scan_recursive", "true"},
    {"follow_links_on_only_if_true", R"({"scan_follow_links": 1})", "scan_follow_links", "false"},
    // Removal.
    {"confirm_over_0_is_1", R"({"confirm_over": 0})", "confirm_over", "1"},
    {"confirm_over_unreadable_200", R"({"confirm_over": "lots"})", "confirm_over", "200"},
    {"confirm_over_fraction_cut", R"({"confirm_over": 12.9})", "confirm_over", "12"},
    {"action_boolean_is_0", R"({"action": true})", "action", "0"},
    {"action_2_kept", R"({"action": 2})", "action", "2"},
    {"action_3_is_0", R"({"action": 3})", "action", "0"},
    {"rule_legacy_index", R"({"rule": 1})", "rule", "\"res\""},
    {"rule_prefer_is_smart", R"({"rule": "prefer"})", "rule", "\"smart\""},
    {"rule_legacy_out_of_range", R"({"rule": 42})", "rule", "\"smart\""},
    {"rule_key_kept", R"({"rule": "newest"})", "rule", "\"newest\""},
    {"secure_delete_on_only_if_true", R"({"secure_delete": "yes"})", "secure_delete", "false"},
    {"big_file_negative_0", R"({"big_file_bytes": -10})", "big_file_bytes", "0"},
    // Schedule and watch.
    {"sched_day_minus1_is_6", R"({"sched_day": -1})", "sched_day", "6"},
    {"sched_day_unreadable_0", R"({"sched_day": "monday"})", "sched_day", "0"},
    {"sched_at_2000_is_1439", R"({"sched_at": 2000})", "sched_at", "1439"},
    {"sched_at_unreadable_540", R"({"sched_at": null})", "sched_at", "540"},
    {"sched_hours_0_is_1", R"({"sched_hours": 0})", "sched_hours", "1"},
    {"sched_hours_10080_is_720", R"({"sched_hours": 10080})", "sched_hours", "720"},
    {"sched_mode_unknown_every", R"({"sched_mode": "monthly"})", "sched_mode", "\"every\""},
    {"watch_0_is_5", R"({"watch_interval_min": 0})", "watch_interval_min", "5"},
    {"watch_20_is_15", R"({"watch_interval_min": 20})", "watch_interval_min", "15"},
    {"watch_25_is_30", R"({"watch_interval_min": 25})", "watch_interval_min", "30"},
    {"watch_mode_unknown_auto", R"({"watch_mode": "sometimes"})", "watch_mode", "\"auto\""},
    {"watch_baseline_texts_sorted", R"({"watch_baseline": ["b", 3, "a", "b"]})", "watch_baseline", R"(["a", "b"])"},
    // Performance values.
    {"workers_500_is_64", R"({"perf_workers": 500})", "perf_workers", "64"},
    {"chunk_text_is_automatic", R"({"perf_chunk_size": "x"})", "perf_chunk_size", "0"},
    {"ram_350_old_file_automatic", R"({"perf_ram_mb": 350, "version": 2})", "perf_ram_mb", "0"},
    {"ram_350_no_version_automatic", R"({"perf_ram_mb": 350})", "perf_ram_mb", "0"},
    {"ram_350_current_file_kept", R"({"perf_ram_mb": 350, "version": 3})", "perf_ram_mb", "350"},
    {"deletion_log_65536_is_cap", R"({"deletion_log_max": 65536})", "deletion_log_max", "50000"},
    {"deletion_log_negative_keeps", R"({"deletion_log_max": -5})", "deletion_log_max", "0"},
    {"ai_cosine_out_of_range_0", R"({"ai_cosine": 1.5})", "ai_cosine", "0.0"},
    {"ai_cosine_in_range", R"({"ai_cosine": 0.25})", "ai_cosine", "0.25"},
    // Detection, fields and view.
    {"fname_follows_raw_jpeg", R"({"raw_jpeg": true})", "fname_similar", "true"},
    {"fname_own_value_wins", R"({"raw_jpeg": true, "fname_similar": false})", "fname_similar", "false"},
    {"similarity_clamped_to_slider", R"({"similarity": 40})", "similarity", "70"},
    {"default_similarity_clamped_on_write", R"({"default_similarity": 150})", "default_similarity", "100"},
    {"default_similarity_unreadable_90", R"({"default_similarity": "strict"})", "default_similarity", "90"},
    {"default_similarity_from_similarity", R"({"similarity": 80})", "default_similarity", "80"},
    {"legacy_exclude_pattern", R"({"pattern_text": "*.mp4", "pattern_mode": "exclude"})", "exclude_text", "\"*.mp4\""},
    {"legacy_exclude_pattern_include_empty", R"({"pattern_text": "*.mp4", "pattern_mode": "exclude"})",
     "include_text", "\"\""},
    {"legacy_include_patterns_key", R"({"include_patterns": "*.jpg"})", "include_text", "\"*.jpg\""},
    {"legacy_exclude_patterns_wins", R"({"include_patterns": "*.jpg", "exclude_patterns": "*.tmp"})",
     "include_text", "\"\""},
    {"new_pattern_keys_win", R"({"include_text": "a*", "pattern_text": "b*", "pattern_mode": "include"})",
     "include_text", "\"a*\""},
    {"pattern_not_text_empties", R"({"include_text": 7})", "include_text", "\"\""},
    {"minsize_legacy_index", R"({"minsize": 4})", "minsize_bytes", "1048576"},
    {"minsize_bytes_wins_over_index", R"({"minsize": 4, "minsize_bytes": 2097152})", "minsize", "-1"},
    {"maxsize_legacy_out_of_range", R"({"maxsize": 9})", "maxsize_bytes", "0"},
    {"showsize_boolean_is_0", R"({"showsize": true})", "showsize", "0"},
    {"showsize_in_range", R"({"showsize": 5})", "showsize", "5"},
    {"sort_out_of_range_0", R"({"sort": 5})", "sort", "0"},
    {"band_open_only_if_true", R"({"pn_rep_open_found": 1, "pn_rep_open_run": true})", "pn_rep_open_found", "false"},
    {"show_card_size_off_only_if_false", R"({"show_card_size": null})", "show_card_size", "true"},
    {"filter_custom_invalid_dropped",
     R"({"filter_custom": {"showsize_combo": {"op": "ge", "a": 0, "u": "MB"}, "other": {"op": "ge", "a": 1, "u": "MB"}}})",
     "filter_custom", "{}"},
    {"filter_custom_valid_kept", R"({"filter_custom": {"setsize_combo": {"op": "le", "a": 2, "u": "GB"}}})",
     "filter_custom", R"({"setsize_combo": {"op": "le", "a": 2, "u": "GB"}})"},
    {"filter_recent_first_two_valid",
     R"({"filter_recent": {"showsize_combo": [{"op": "ge", "a": 1, "u": "KB"}, {"op": "xx"}, {"op": "le", "a": 3, "u": "MB"}]}})",
     "filter_recent", R"({"showsize_combo": [{"op": "ge", "a": 1, "u": "KB"}]})"},
    {"font_unreadable_1", R"({"font_size_idx": "big"})", "font_size_idx", "1"},
    {"font_clamped", R"({"font_size_idx": 9})", "font_size_idx", "3"},
    {"geometry_not_text_empty", R"({"geometry": 12})", "geometry", "\"\""},
    // Setups: blank names go; bad parts of a record fall back.
    {"setup_blank_name_dropped", R"({"scan_setups": {"  ": {"folders": ["/a"]}}})", "scan_setups", "{}"},
    {"setup_empty_folder_dropped",
     R"({"scan_setups": {" Mine ": {"settings": 3, "folders": ["/a", "", "/b"], "at": "soon"}}})", "scan_setups",
     R"({" Mine ": {"settings": {}, "folders": ["/a", "/b"], "at": 0}})"},
    {"setup_not_a_map_dropped", R"({"scan_setups": {"x": [1]}})", "scan_setups", "{}"},
    {"scan_defaults_not_a_map_empty", R"({"scan_defaults": [1]})", "scan_defaults", "{}"},
};

// Has its own fixture because googletest runs each TEST_P body of a suite over all tables
// instantiated for it; with a shared one the direct body would also run over the file table.
class DirectRead : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DirectRead, EachKeyFallsBackAsItsRuleSays) {
    const KeyCase& c = GetParam();
    // The key is looked up in what a save would write, not in BoundSettings, so a limit applied on
    // writing shows here too: default_similarity 150 comes out as 100.
    const Object written = read_then_write(parse_object(c.cfg));
    const Value* got = written.find(QString::fromLatin1(c.key));
    // Asserted, not expected, because `got` is dereferenced next and is null for a key the save
    // did not write.
    ASSERT_TRUE(got) << c.key;
    // Both sides are compared as dumped text. The expectation is parsed and dumped first, so the
    // spacing used in the table plays no part.
    EXPECT_EQ(plx_json::dump(*got), plx_json::dump(parsed_value(c.expected))) << c.cfg;
}

// The lambda puts the row's name in place of a running index, so a failure names its rule and
// stays findable when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Cases, DirectRead, ::testing::ValuesIn(DIRECT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The same keys read from a settings file: the sanitiser drops or reshapes
// some values first, so where the two roads differ the file's answer is
// the one the user sees after a restart.
const KeyCase FILE_CASES[] = {
    // The sanitiser drops the unreadable pixel minimum alone: the days stay.
    {"file_min_pixels_unreadable_keeps_days", R"({"min_pixels": "abc", "changed_days": 30})", "changed_days", "30"},
    {"file_numeric_text_weekday", R"({"sched_day": "-1"})", "sched_day", "6"},
    {"file_numeric_text_interval", R"({"watch_interval_min": "20"})", "watch_interval_min", "15"},
    {"file_confirm_over_text_dropped", R"({"confirm_over": "lots"})", "confirm_over", "200"},
    {"file_boolean_words", R"({"secure_delete": "yes", "scan_recursive": "off"})", "secure_delete", "true"},
    {"file_boolean_words_off", R"({"secure_delete": "yes", "scan_recursive": "off"})", "scan_recursive", "false"},
    {"file_legacy_rule_index", R"({"rule": 1})", "rule", "\"res\""},
    {"file_huge_interval_capped", R"({"sched_hours": 1e30})", "sched_hours", "720"},
    {"file_action_boolean", R"({"action": true})", "action", "0"},
};

// Kept apart from DirectRead because the two roads can disagree on the same input: secure_delete
// "yes" is false when handed over directly and true when read from a file.
class FileRead : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FileRead, TheSanitisedFileFallsBackAsTheWindowShows) {
    const KeyCase& c = GetParam();
    // Has to live until load_config has read the file, so it is a local of the whole test body.
    plx_test::TempTree tree;
    const QString path = tree.write(QStringLiteral(".plovex_config.json"), QByteArray(c.cfg));
    // Done before the load, so that flags set by an earlier case in the same process do not carry
    // over into this one.
    plx_ui::detail::reset_config_flags();
    // From here on the route is that of the direct cases, with load_config placed in front. For
    // sched_day "-1" the text is first taken as the number -1, which then wraps to 6.
    const Object written = read_then_write(plx_ui::load_config(path));
    const Value* got = written.find(QString::fromLatin1(c.key));
    ASSERT_TRUE(got) << c.key;
    EXPECT_EQ(plx_json::dump(*got), plx_json::dump(parsed_value(c.expected))) << c.cfg;
}

INSTANTIATE_TEST_SUITE_P(Cases, FileRead, ::testing::ValuesIn(FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(SettingsBinding, TheTypeBoxesAndAutoPickKeepTheControlsStateWhereTheDictionaryIsSilent) {
    plx_ui::BoundSettings current;
    // The type boxes are off by default, so a true after the read can only have come from
    // `current`.
    current.photos = true;
    current.mode_auto = true;
    plx_ui::RamMigration ram;
    // videos is the number 1, not true: a type box goes by truthiness, unlike scan_follow_links,
    // where 1 does not count as on.
    const plx_ui::BoundSettings kept = plx_ui::read_bound(parse_object(R"({"videos": 1, "mode_auto": false})"), current, ram);
    EXPECT_TRUE(kept.photos);    // absent: the box as it is
    EXPECT_TRUE(kept.videos);    // present: its truth
    EXPECT_TRUE(kept.mode_auto); // false never turns automatic picking off
    // Starts from `current` again, where photos is ticked, so the untick is the work of the key
    // itself: an empty string is present and counts as false.
    const plx_ui::BoundSettings fresh = plx_ui::read_bound(parse_object(R"({"photos": ""})"), current, ram);
    EXPECT_FALSE(fresh.photos);
}

TEST(SettingsBinding, TheMemoryMigrationHappensOncePerWindowAndWaitsOutAnUnreadableVersion) {
    const Object old_file = parse_object(R"({"perf_ram_mb": 350, "version": 2})");
    // One state for all three reads, standing for one window. Their order matters: the read that
    // migrates has to come before the one showing that the migration is spent.
    plx_ui::RamMigration ram;
    // "two" gives no version to judge by, so 350 is kept and the migration stays open for a later
    // read. A missing version is different: it counts as an old file, and 350 becomes 0.
    EXPECT_EQ(plx_ui::read_bound(parse_object(R"({"perf_ram_mb": 350, "version": "two"})"), {}, ram).perf_ram_mb, 350);
    EXPECT_FALSE(ram.done);
    // Version 2 is below the 3 at which 350 is kept, so the value turns into 0, the automatic
    // setting, and the state is marked as done.
    EXPECT_EQ(plx_ui::read_bound(old_file, {}, ram).perf_ram_mb, 0);
    EXPECT_TRUE(ram.done);
    // A later restore of the same window (a language switch) keeps 350.
    EXPECT_EQ(plx_ui::read_bound(old_file, {}, ram).perf_ram_mb, 350);
}

TEST(SettingsBinding, ARealtimeWatchWithoutANotifierFallsBackToAuto) {
    plx_ui::RamMigration ram;
    const Object cfg = parse_object(R"({"watch_mode": "realtime"})");
    // The dictionary is the same in both reads; the capability passed in alone decides. The
    // fallback is "auto", which is also what an unknown mode gives.
    EXPECT_EQ(plx_ui::read_bound(cfg, {}, ram, {.realtime_watch = false}).watch_mode, QStringLiteral("auto"));
    EXPECT_EQ(plx_ui::read_bound(cfg, {}, ram, {.realtime_watch = true}).watch_mode, QStringLiteral("realtime"));
}

TEST(SettingsBinding, ASaveDerivesPresetIndexesWeekdayTimeAndCaps) {
    plx_ui::BoundSettings s;
    // 2 MiB is none of the smallest-size presets, so the index is written as -1 and the byte value
    // alone carries the setting.
    s.minsize_bytes = 2 * 1'048'576;
    // 1 MiB is preset 2 in the largest-size list but preset 4 in the smallest-size list, as the
    // last check shows, so an index from one list means nothing in the other.
    s.maxsize_bytes = 1'048'576;
    // A weekday wraps by seven, so 9 is written as 9 - 7 = 2, whereas the time of -5 below is
    // clamped to 0.
    s.sched_day = 9;
    s.sched_at = -5;
    // One entry above the cap. The numbers are all different, so none of them collapse as
    // duplicates and the count really passes the limit.
    for (int i = 0; i < plx_ui::WATCH_BASELINE_MAX + 1; ++i) s.watch_baseline.insert(QString::number(i));
    // Not a map, so the write leaves this setup out while its neighbour stays.
    s.scan_setups.insert(QStringLiteral("broken"), Value(3));
    // `at` is cut to a whole number, 5.5 to 5.
    s.scan_setups.insert(QStringLiteral("ok"), parse_object(R"({"settings": {"photos": true}, "folders": ["/p"], "at": 5.5})"));
    const Object o = plx_ui::write_bound(s);
    EXPECT_EQ(*o.find(u"minsize_bytes"), Value(2'097'152));
    EXPECT_EQ(*o.find(u"minsize"), Value(-1));
    EXPECT_EQ(*o.find(u"maxsize"), Value(2));
    EXPECT_EQ(*o.find(u"sched_day"), Value(2));
    EXPECT_EQ(*o.find(u"sched_at"), Value(0));
    // Written although nothing above sets it. Without it a stored thumb of 3 would be read as
    // coming from the older set of sizes and turn into 4.
    EXPECT_EQ(*o.find(u"thumb_steps"), Value(4));
    // Above the cap the whole baseline goes; it is not shortened to the first WATCH_BASELINE_MAX
    // entries.
    EXPECT_TRUE(o.find(u"watch_baseline")->as_array().empty());
    EXPECT_EQ(plx_json::dump(*o.find(u"scan_setups")),
              QByteArray(R"({"ok": {"settings": {"photos": true}, "folders": ["/p"], "at": 5}})"));
    // Now the minimum sits exactly on a preset. Index 4 is also what a legacy {"minsize": 4} reads
    // as 1048576 bytes, so both directions agree.
    s.minsize_bytes = 1'048'576;
    EXPECT_EQ(*plx_ui::write_bound(s).find(u"minsize"), Value(4));
}

TEST(SettingsBinding, OnlyTheLastTwentyHistoryRecordsAreKept) {
    plx_json::Array history;
    // Each record equals its position, so the survivors show which end was cut: 25 - 20 = 5
    // records go from the front, leaving 5 to 24 in their order.
    for (int i = 0; i < 25; ++i) history.emplace_back(i);
    const plx_json::Array tail = plx_ui::_history_tail(history);
    // Stops the test on a wrong size, since front and back must not be called on an empty array.
    ASSERT_EQ(tail.size(), 20u);
    EXPECT_EQ(tail.front(), Value(5));
    EXPECT_EQ(tail.back(), Value(24));
}

TEST(SettingsBinding, WritingWhatWasReadReadsBackTheSameOverARichDictionary) {
    // A value added here must already be in the form a save writes, or the loop at the end fails:
    // a watch_interval_min of 25 would come back as 30. Keys that can follow another key differ
    // from it, so following would be noticed: fname_similar is false beside a true raw_jpeg, and
    // default_similarity is 85 beside a similarity of 95.
    const Object rich = parse_object(R"({
        "photos": true, "videos": false, "audio": true, "documents": true, "scan_all_types": false,
        "scan_archives": true, "show_paths": true, "show_card_size": false, "ungrouped": true,
        "pn_rep_open_found": false, "pn_rep_open_had": true, "scan_recursive": false, "scan_follow_links": true,
        "min_pixels": 4000, "changed_days": 12, "skip_cloud": false, "skip_globs": ["*.tmp"],
        "folder_skips": {"/p": ["cache"]}, "scan_defaults": {"photos": true}, "scan_defaults_at": 1700000000,
        "scan_setups": {"Trip": {"settings": {"videos": true}, "folders": ["/t"], "at": 17}},
        "deep_refine": false, "confirm_over": 50, "move_dest": "/dest", "auto_save_scan": true,
        "auto_consolidate": true, "find_empty_dirs": false, "find_zero_byte": false, "find_system_junk": false,
        "find_partial": true, "big_file_bytes": 1048576, "prevent_sleep": false, "learn_keep": false,
        "ignore_same_folder": true, "exclude_hardlinks": true, "secure_delete": true, "ai_in_scan": false,
        "rule": "oldest", "minsize_bytes": 51200, "maxsize_bytes": 104857600, "showsize": 3, "ftype": 2,
        "date_filter": 4, "sort": 2, "thumb": 4, "filter_custom": {"showsize_combo": {"op": "bt", "a": 1, "b": 2, "u": "MB"}},
        "filter_recent": {"setsize_combo": [{"op": "ge", "a": 5, "u": "KB"}]}, "action": 1,
        "raw_jpeg": true, "fname_similar": false, "include_text": "*.jpg", "exclude_text": "*.png",
        "default_similarity": 85, "similarity": 95, "perf_workers": 4, "perf_max_cores": 6, "perf_ram_mb": 700,
        "perf_thumb_threads": 3, "perf_max_files": 1000, "perf_chunk_size": 800, "perf_cache_mb": 300,
        "ai_cosine": 0.5, "deletion_log_max": 900, "cloud_warn": false, "backup_zip": true, "keep_tree": true,
        "clash_skip": true, "tray_always": true, "notif_scan_done": false, "notif_bg_only": false,
        "notif_watch": false, "watch_interval_min": 30, "watch_mode": "timer", "watch_intro_seen": true,
        "tray_min_told": true, "watch_baseline": ["s1", "s2"], "sched_enabled": true, "sched_hours": 48,
        "sched_last": 1700000001, "sched_mode": "weekly", "sched_day": 3, "sched_at": 1200,
        "sidebar_width": 400, "confirm_delete": false, "clear_thumbs_on_exit": true, "fast_thumb": false,
        "mode_auto": true, "geometry": "AAAA", "watch_enabled": true, "font_size_idx": 2, "version": 3})");
    const Object once = read_then_write(rich);
    // The second pass reads the output of a save, including derived keys such as thumb_steps and
    // the preset indexes, and so shows that these do not pull a setting away from its value.
    const Object twice = read_then_write(once);
    // On its own this would also hold if both passes lost the same value, hence the comparison
    // with the input below.
    EXPECT_EQ(plx_json::dump(twice), plx_json::dump(once));
    // Every value of the rich dictionary survives as given.
    for (const Object::Member& m : rich) {
        // The version is consulted on reading, for the memory migration; the loop does not ask for
        // it back.
        if (m.key() == u"version") continue;
        const Value* got = once.find(m.key());
        ASSERT_TRUE(got) << m.key().toStdString();
        EXPECT_EQ(plx_json::dump(*got), plx_json::dump(m.value)) << m.key().toStdString();
    }
}

TEST(SettingsBinding, WholeNumbersAreReadTheWayTheSettingsAlwaysWere) {
    struct Row {
        const char* json;
        // Empty means unreadable, which leaves the fallback to each key. It has to be distinct
        // from 0, a proper result that false also gives.
        std::optional<long long> expected;
    };
    // A number's fraction is cut toward zero, so -7.9 gives -7 and not -8, but the text "4.5" is
    // unreadable. Text may have spaces around it and underscores between digits. Numbers beyond 64
    // bits stop at the nearest limit, since converting them directly would be undefined behaviour.
    const Row rows[] = {{"true", 1},      {"false", 0},          {"7", 7},        {"-7.9", -7},  {"7.9", 7},
                        {"\" 42 \"", 42}, {"\"1_000\"", 1000},   {"\"4.5\"", {}}, {"null", {}}, {"[1]", {}},
                        {"\"\"", {}},     {"1e300", LLONG_MAX}, {"-1e300", LLONG_MIN}};
    for (const Row& r : rows) {
        const Value v = parsed_value(r.json);
        EXPECT_EQ(plx_ui::_int_of(&v), r.expected) << r.json;
    }
    // A key that is missing, which find reports as null, counts as unreadable.
    EXPECT_EQ(plx_ui::_int_of(nullptr), std::nullopt);
}
