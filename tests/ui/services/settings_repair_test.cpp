/*
 * Checks the two ways of repairing settings, both in memory and without touching a file.
 * _sanitize_cfg takes parsed JSON and converts, bounds or drops each value by the class its key
 * belongs to, while _salvage_safety_lists takes raw text that may not parse and pulls out the two
 * protected lists. The helpers _as_bool and _strip_non_finite are also tried on their own. Results
 * are compared as dumped text, so key order and the difference between 1 and 1.0 count.
 */
#include "ui/services/settings_repair.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace plx_ui;
using plx_json::Object;
using plx_json::Value;

namespace {

// Non-finite numbers are allowed so that NaN and Infinity reach the code under test instead of
// stopping at the parser. A text that fails to parse fails the test with the parser's message and
// yields a default Value.
Value json(const QByteArray& text) {
    plx_json::ParseError why;
    auto v = plx_json::parse(text, {.allow_non_finite = true}, &why);
    EXPECT_TRUE(v) << why.message.toStdString();
    return v ? *v : Value();
}

QByteArray text_of(const Object& o) { return plx_json::dump(o); }

}  // namespace

// The sizes are written out so that a key added to or lost from one class fails here, rather than
// quietly changing how that key is cleaned. A deliberate change to a table needs the matching
// number changed too.
TEST(SettingsKeys, ClassesHaveTheirSizes) {
    EXPECT_EQ(CFG_INT_KEYS.size(), 28u);
    EXPECT_EQ(CFG_BOOL_KEYS.size(), 61u);
    EXPECT_EQ(CFG_STR_KEYS.size(), 15u);
    // Every class plus "version" ("version" is also a whole-number key).
    EXPECT_EQ(KNOWN_CFG_KEYS().size(), 28 + 1 + 8 + 61 + 15 + 9 + 6);
    // Membership decides what a save does with a key the caller leaves out: a known one is dropped
    // from the file, an unknown one is carried over.
    EXPECT_TRUE(KNOWN_CFG_KEYS().contains("perf_max_files"));
    EXPECT_FALSE(KNOWN_CFG_KEYS().contains("zz_future"));
}

// ---- Sanitiser ------------------------------------------------------------------------

struct SanitizeCase {
    const char* name;
    QByteArray in;
    QByteArray out;
};
void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }
// Two bounds apply to whole numbers. Ordinary keys stop at 2000000000, and a value beyond it on
// either side becomes the positive bound: -5000000000 gives 2000000000, while -5 stays. Byte sizes
// stop at 2 to the 53rd, up to which a double holds whole numbers exactly, and keep their sign.
// Being too large is not the same as being infinite: a 30-digit integer is bounded, but the text
// "1e999" overflows to infinity and loses its key. Text is read as a number first and then cut
// toward zero, so " -7.9 " gives -7.
const SanitizeCase SANITIZE_CASES[] = {
    // Whole numbers: bounded to plus the bound from either side, except byte sizes.
    {"int_far_above", R"({"sidebar_width": 5000000000})", R"({"sidebar_width": 2000000000})"},
    {"int_far_below_becomes_plus_bound", R"({"sidebar_width": -5000000000})", R"({"sidebar_width": 2000000000})"},
    {"int_small_negative_kept", R"({"sidebar_width": -5})", R"({"sidebar_width": -5})"},
    {"int_at_bounds_kept", R"({"sort": 2000000000, "thumb": -2000000000})", R"({"sort": 2000000000, "thumb": -2000000000})"},
    {"int_text_fraction_cut", R"({"sidebar_width": "12.9"})", R"({"sidebar_width": 12})"},
    {"int_text_exponent", R"({"sidebar_width": "1e3", "sort": " -7.9 ", "thumb": "1_000"})",
     R"({"sidebar_width": 1000, "sort": -7, "thumb": 1000})"},
    {"int_fraction_cut_toward_zero", R"({"similarity": 12.9, "sort": -12.9})", R"({"similarity": 12, "sort": -12})"},
    {"int_dropped_kinds", R"({"sidebar_width": true, "sort": null, "thumb": [1], "action": {}, "ftype": "x", "version": "nan"})",
     "{}"},
    {"int_beyond_64_bits", R"({"sort": 123456789012345678901234567890, "thumb": -123456789012345678901234567890})",
     R"({"sort": 2000000000, "thumb": 2000000000})"},
    {"int_text_infinite_dropped", R"({"sort": "inf", "thumb": "1e999"})", "{}"},
    {"bytes_bounded_at_2_53", R"({"minsize_bytes": 100000000000000000, "maxsize_bytes": 9007199254740992})",
     R"({"minsize_bytes": 9007199254740992, "maxsize_bytes": 9007199254740992})"},
    {"bytes_below_become_minus_bound",
     R"({"minsize_bytes": -100000000000000000, "big_file_bytes": -1e300, "maxsize_bytes": -123456789012345678901234567890})",
     R"({"minsize_bytes": -9007199254740992, "big_file_bytes": -9007199254740992, "maxsize_bytes": -9007199254740992})"},
    // Fractions.
    {"float_from_text", R"({"ai_cosine": "0.95"})", R"({"ai_cosine": 0.95})"},
    {"float_nan_dropped", R"({"ai_cosine": NaN})", "{}"},
    {"float_from_bool_and_int", R"({"ai_cosine": true})", R"({"ai_cosine": 1.0})"},
    {"float_unreadable_dropped", R"({"ai_cosine": "inf"})", "{}"},
    {"float_int_becomes_fraction", R"({"ai_cosine": 1})", R"({"ai_cosine": 1.0})"},
    {"float_list_dropped", R"({"ai_cosine": [0.5]})", "{}"},
    // Switches.
    {"bool_text_trimmed_any_case", R"({"exact": "Yes ", "similar": " OFF", "crop": "1", "rotate": "no"})",
     R"({"exact": true, "similar": false, "crop": true, "rotate": false})"},
    {"bool_zero_and_one", R"({"exact": 0, "similar": 1})", R"({"exact": false, "similar": true})"},
    {"bool_unrecognised_dropped", R"({"exact": 2, "similar": 1.0, "crop": null, "rotate": [], "faces": "y"})", "{}"},
    // Keep rule.
    {"rule_legacy_index", R"({"rule": 2})", R"({"rule": "largest"})"},
    {"rule_legacy_prefer_is_smart", R"({"rule": 6})", R"({"rule": "smart"})"},
    {"rule_index_outside", R"({"rule": 99})", R"({"rule": "smart"})"},
    {"rule_negative_index", R"({"rule": -1})", R"({"rule": "smart"})"},
    {"rule_text_kept_as_is", R"({"rule": "newest"})", R"({"rule": "newest"})"},
    {"rule_bool_dropped_as_text", R"({"rule": true})", "{}"},
    // Texts, lists, path lists, history, objects.
    {"text_wrong_kind_dropped", R"({"language": 5, "theme": ""})", R"({"theme": ""})"},
    {"folders_object_dropped", R"({"folders": {"a": 1}})", "{}"},
    {"path_list_keeps_non_empty_texts", R"({"folders": [1, "", "/a", null, "/a"], "recent": []})",
     R"({"folders": ["/a", "/a"], "recent": []})"},
    {"plain_list_contents_unchecked", R"({"skip_globs": [1, "", null]})", R"({"skip_globs": [1, "", null]})"},
    {"scan_history_cleaned",
     R"({"scan_history": [1, {"strength": true, "sets": 3, "bytes": "x", "elapsed": 1.5, "dup_sets": null, "note": "k"}]})",
     R"({"scan_history": [{"sets": 3, "elapsed": 1.5, "note": "k"}]})"},
    {"object_key_wrong_kind_dropped", R"({"watch_types": [], "filter_custom": {"op": "ge"}})",
     R"({"filter_custom": {"op": "ge"}})"},
    // Non-finite numbers anywhere.
    {"nan_in_nested_setup_removed", R"({"scan_setups": {"x": {"y": NaN, "z": [1, Infinity, -Infinity, 2]}}})",
     R"({"scan_setups": {"x": {"z": [1, 2]}}})"},
    {"unknown_keys_pass_unchanged", R"({"zz": {"a": "b"}, "perf_workers": "lots", "yy": Infinity})",
     R"({"zz": {"a": "b"}, "perf_workers": "lots"})"},
    {"order_kept", R"({"zz": 1, "exact": "on", "sort": "3", "aa": 2})", R"({"zz": 1, "exact": true, "sort": 3, "aa": 2})"},
};
class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};
// The input is parsed, cleaned and dumped again. Keys outside the known classes pass through with
// any kind of value, apart from non-finite numbers, which are removed at every depth; the
// surviving keys keep their order.
TEST_P(Sanitize, CleansByKeyClass) { EXPECT_EQ(text_of(_sanitize_cfg(json(GetParam().in))), GetParam().out); }
INSTANTIATE_TEST_SUITE_P(Cases, Sanitize, ::testing::ValuesIn(SANITIZE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameterised tests run under the suite name Cases/Sanitize, so this plain test can share
// the class's name without taking a parameter.
TEST(Sanitize, AnythingButAnObjectGivesEmpty) {
    for (const char* in : {"[1]", "3", "null", "\"x\""}) EXPECT_TRUE(_sanitize_cfg(json(in)).empty()) << in;
}

// An empty optional means "not recognised", which is different from false: in the sanitiser it
// drops the key. Of the numbers, just the integers 0 and 1 are accepted, so -1 and the fraction
// 1.0 are both refused.
TEST(Sanitize, AsBoolAndStripStandAlone) {
    EXPECT_EQ(_as_bool(Value(true)), true);
    EXPECT_EQ(_as_bool(Value(QStringLiteral("\tTrue\n"))), true);
    EXPECT_EQ(_as_bool(Value(-1)), std::nullopt);
    EXPECT_EQ(_as_bool(Value(1.0)), std::nullopt);
    // Lists close up when an element goes: the outer NaN disappears and 3 moves from index 2 to
    // index 1. Objects lose the whole pair, so "a" goes with its value and "b" stays.
    EXPECT_EQ(plx_json::dump(_strip_non_finite(json("[NaN, [Infinity, {\"a\": -Infinity, \"b\": 0.5}], 3]"))),
              R"([[{"b": 0.5}], 3])");
}

// ---- Salvage ----------------------------------------------------------------------------

struct SalvageCase {
    const char* name;
    // Raw text, handed over without parsing, because most of these cases are deliberately not
    // valid JSON.
    const char* text;
    QByteArray out;
};
void PrintTo(const SalvageCase& c, std::ostream* os) { *os << c.name; }
// A list is recovered whole or not at all: one nested list, one number or a missing comma refuses
// it. Finding its end means following the strings, since in "a]b" the bracket is text and in
// "c\"]" the escaped quote does not close the string. The search for a key stops at its first
// occurrence, so a 5 there hides a good list further on. Empty texts are kept at this stage, and
// "protected" comes out before "protected_files" whatever their order in the text.
const SalvageCase SALVAGE_CASES[] = {
    {"truncated_file_intact_list", R"({"rule": "smart", "protected": ["/a", ""], "folders": ["/b)",
     R"({"protected": ["/a", ""]})"},
    {"files_key_not_mistaken_for_folders", R"({"protected_files" : ["/f"]})", R"({"protected_files": ["/f"]})"},
    {"both_in_key_order", R"({"protected_files": ["f"], "protected": ["p"]})",
     R"({"protected": ["p"], "protected_files": ["f"]})"},
    {"separators_allowed_before_bracket", "\"protected\" :: \r\n\t [\"a\"]", R"({"protected": ["a"]})"},
    {"only_first_occurrence_tried", R"({"protected": 5, "protected": ["x"]})", "{}"},
    {"brackets_and_quotes_inside_strings", R"("protected": ["a]b", "c\"]", "[d"] junk)",
     R"({"protected": ["a]b", "c\"]", "[d"]})"},
    {"nested_list_refused", R"("protected": [["x"]])", "{}"},
    {"non_text_element_refused", R"("protected": ["a", 1])", "{}"},
    {"empty_list_kept", R"("protected": [])", R"({"protected": []})"},
    {"no_closing_bracket", R"("protected": ["a", "b")", "{}"},
    {"broken_list_text", R"("protected": ["a" "b"])", "{}"},
    {"no_key", R"({"folders": ["/a"]})", "{}"},
};
class Salvage : public ::testing::TestWithParam<SalvageCase> {};
// An object without keys means that nothing could be recovered, whereas a key with an empty list
// means that the list was found and had no entries.
TEST_P(Salvage, RecoversOnlyWholeListsOfTexts) {
    EXPECT_EQ(text_of(_salvage_safety_lists(QString::fromUtf8(GetParam().text))), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Cases, Salvage, ::testing::ValuesIn(SALVAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });
