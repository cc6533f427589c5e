// The validation of saved items, straight from the bytes of a file: what is
// refused (with its text) and what loads as no value.

#include "store/saved_results.h"
#include "store/saved_results_detail.h"

#include <gtest/gtest.h>

#include <QLatin1StringView>

#include <cmath>
#include <limits>
#include <string>

using namespace plx_persist;
using plx_persist::detail::LoadFailure;
using plx_persist::detail::LoadOutcome;

namespace {

// Builds one item as JSON text: the five required fields with valid values, then `extra`. Because
// the last repeated key counts, passing `"size": -1` replaces the valid 10 without editing the
// base text. An empty `extra` adds no comma, since a comma before the closing brace would make the
// JSON itself malformed and hide what a test is after.
QByteArray item_with(const std::string& extra) {
    QByteArray item = R"({"path": "/p/a.jpg", "size": 10, "width": 2, "height": 3, "mtime": 1.5)";
    if (!extra.empty()) item += ", " + QByteArray::fromStdString(extra);   // a repeated key: the last one counts
    return item + "}";
}

// The item is the sole member of the sole set, which is why loaded_item can read index 0 twice.
QByteArray payload_of_item(const QByteArray& item) {
    return R"({"version": 5, "groups": [{"label": null, "items": [)" + item + "]}]}";
}

// The failure text of decoding `bytes`, or "" when it loads.
QString failure_of(const QByteArray& bytes) {
    // The outcome is filled but thrown away here, as the callers want just the text. Any exception
    // other than LoadFailure passes through and fails the test instead of counting as a refusal.
    LoadOutcome out;
    try {
        detail::decode_results(bytes, &out);
    } catch (const LoadFailure& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

// Decodes an item that must be accepted and hands back its record. A LoadFailure is not caught, so
// an unexpected refusal fails the calling test. Callers read fields through the returned pointer
// after `sets` has gone, so the record must not depend on that local.
plx_models::PhotoPtr loaded_item(const std::string& extra) {
    LoadOutcome out;
    const ScanResult sets = detail::decode_results(payload_of_item(item_with(extra)), &out);
    // This has to be EXPECT: the ASSERT macros return without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(sets.size(), 1u);
    return sets.at(0).members.at(0);
}

// One refused item and the exact text it must produce. `item` is raw JSON and need not be an
// object: one row is a bare string.
struct Refused {
    const char* name;
    QByteArray item;
    const char* text;
};

// Rows pair a bad value with the check that catches it. Integer fields reject 1.0 and true by
// type, then by range: 9223372036854775808 is one more than a signed 64-bit integer holds, and
// -9223372036854775808 is refused too although it would fit. Width stops at 32 bits, so 2147483648
// is out. For reals, 1e400 and a 401-digit integer both exceed a double. The colour value 1e39 is
// a finite double but beyond the largest float, about 3.4e38, and that is enough to refuse it.
const Refused REFUSED[] = {
    {"size_float", item_with(R"("size": 1.0)"), "saved results: size is float, not an int"},
    {"size_bool", item_with(R"("size": true)"), "saved results: size is bool, not an int"},
    {"size_null", item_with(R"("size": null)"), "saved results: size is null, not an int"},
    {"size_text", item_with(R"("size": "10")"), "saved results: size is str, not an int"},
    {"size_negative", item_with(R"("size": -1)"), "saved results: size is negative"},
    {"size_2_pow_63", item_with(R"("size": 9223372036854775808)"), "saved results: size is out of range"},
    {"size_minus_2_pow_63", item_with(R"("size": -9223372036854775808)"), "saved results: size is out of range"},
    {"size_beyond_64_bits", item_with(R"("size": 123456789012345678901234567890)"),
     "saved results: size is out of range"},
    {"width_beyond_32_bits", item_with(R"("width": 2147483648)"), "saved results: width is out of range"},
    {"height_list", item_with(R"("height": [])"), "saved results: height is list, not an int"},
    {"size_missing", R"({"path": "/p/a.jpg", "width": 2, "height": 3, "mtime": 1.5})",
     "saved results: size is missing"},
    {"mtime_missing", R"({"path": "/p/a.jpg", "size": 1, "width": 2, "height": 3})",
     "saved results: mtime is missing"},
    {"mtime_text", item_with(R"("mtime": "1.5")"), "saved results: mtime is str, not a number"},
    {"mtime_bool", item_with(R"("mtime": false)"), "saved results: mtime is bool, not a number"},
    {"mtime_overflows", item_with(R"("mtime": 1e400)"), "saved results: mtime is not a finite number"},
    {"mtime_huge_integer", item_with("\"mtime\": -1" + std::string(400, '0')),
     "saved results: mtime is not a finite number"},
    {"no_path", R"({"size": 1, "width": 2, "height": 3, "mtime": 1.5})", "saved results: entry has no usable path"},
    {"empty_path", item_with(R"("path": "")"), "saved results: entry has no usable path"},
    {"path_number", item_with(R"("path": 5)"), "saved results: entry has no usable path"},
    {"item_not_object", R"("/p/a.jpg")", "saved results: entry has no usable path"},
    {"path_with_nul", item_with(R"("path": "/p/a\u0000.jpg")"), "saved results: path contains a NUL byte"},
    {"phash_negative", item_with(R"("phash_ints": [1, -1])"), "saved results: phash_ints is not a list of 64-bit ints"},
    {"phash_2_pow_64", item_with(R"("phash_ints": [18446744073709551616])"),
     "saved results: phash_ints is not a list of 64-bit ints"},
    {"dhash_real", item_with(R"("dhash_ints": [1.0])"), "saved results: dhash_ints is not a list of 64-bit ints"},
    {"dhash_bool", item_with(R"("dhash_ints": [true])"), "saved results: dhash_ints is not a list of 64-bit ints"},
    {"mrch_object", item_with(R"("mrch_hashes": {})"), "saved results: mrch_hashes is not a list of 64-bit ints"},
    {"temporal_text", item_with(R"("video_temporal": "1")"),
     "saved results: video_temporal is not a list of 64-bit ints"},
    {"sharpness_text", item_with(R"("sharpness": "0.5")"), "saved results: sharpness is str, not a number"},
    {"exposure_overflows", item_with(R"("exposure": -1e999)"), "saved results: exposure is not a finite number"},
    {"face_count_real", item_with(R"("face_count": 1.5)"), "saved results: face_count is float, not an int"},
    {"ssh_text", item_with(R"("ssh_hash": "1")"), "saved results: ssh_hash is str, not an int"},
    {"fft_bool", item_with(R"("fft_hash": true)"), "saved results: fft_hash is bool, not an int"},
    {"embedding_text", item_with(R"("embedding": "x")"), "saved results: embedding is not a list of numbers"},
    {"cnn_holds_text", item_with(R"("cnn_emb": [1, "a"])"), "saved results: cnn_emb is not a list of numbers"},
    {"colour_beyond_float", item_with(R"("video_color": [1, 1e39])"),
     "saved results: video_color holds a non-finite number"},
    {"cnn_overflows", item_with(R"("cnn_emb": [1e400])"), "saved results: cnn_emb holds a non-finite number"},
    {"embedding_huge_integer", item_with("\"embedding\": [1" + std::string(400, '0') + "]"),
     "saved results: embedding holds unrepresentable numbers"},
};

class RefusedItem : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedItem, FailsTheWholeLoadWithItsText) {
    const Refused& c = GetParam();
    // A valid set first: one bad item anywhere refuses everything.
    const QByteArray payload = R"({"version": 5, "groups": [{"label": null, "items": [)" + item_with("") +
                               R"(]}, {"label": "burst", "items": [)" + c.item + "]}]}";
    // failure_of gives an empty string when the payload loads, so this comparison fails both for
    // an accepted item and for a changed wording.
    EXPECT_EQ(failure_of(payload), QString::fromUtf8(c.text));
}

// The row's name becomes the last part of the test's name, so it must be unique in the table and
// use nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedItem, ::testing::ValuesIn(REFUSED),
                         [](const auto& info) { return std::string(info.param.name); });

// These three tokens are not JSON, though some writers emit them. The text names the token and not
// the field, unlike the refusal of 1e400, which is valid JSON and is caught when its field is
// converted.
TEST(SavedItems, NonFiniteTokensAnywhereRefuseTheFile) {
    for (const char* token : {"NaN", "Infinity", "-Infinity"}) {
        const QString extra = QStringLiteral(R"("video_secs": %1)").arg(QLatin1StringView(token));
        EXPECT_EQ(failure_of(payload_of_item(item_with(extra.toStdString()))),
                  QStringLiteral("saved results: %1 is not a JSON number").arg(QLatin1StringView(token)));
    }
    // Also outside the items, where nothing else would look.
    EXPECT_EQ(failure_of(R"({"version": 5, "groups": [], "extra": [NaN]})"),
              QStringLiteral("saved results: NaN is not a JSON number"));
}

// The first four inputs break the text itself, and the test asks just for some failure text,
// leaving the parser's wording free. The remaining ones are valid JSON of the wrong shape, and
// there the text is fixed.
TEST(SavedItems, MalformedPayloadsAreRefused) {
    EXPECT_FALSE(failure_of("").isEmpty());
    EXPECT_FALSE(failure_of("{\"version\": 5, \"groups\": [").isEmpty());
    // A byte order mark in front of an otherwise valid payload is refused, not skipped.
    EXPECT_FALSE(failure_of("\xEF\xBB\xBF{\"version\": 5, \"groups\": []}").isEmpty());
    // The byte C3 opens a two-byte UTF-8 sequence, but a quote follows it. Bad UTF-8 refuses the
    // file even under a key the decoder has no use for.
    EXPECT_FALSE(failure_of("{\"version\": 5, \"groups\": [], \"x\": \"\xC3\"}").isEmpty());
    EXPECT_EQ(failure_of(R"({"version": 5})"), QStringLiteral("saved results: groups is missing"));
    EXPECT_EQ(failure_of(R"({"version": 5, "groups": {}})"), QStringLiteral("saved results: groups is not a list"));
    EXPECT_EQ(failure_of(R"({"version": 5, "groups": [[]]})"), QStringLiteral("saved results: a set record is not a dict"));
    EXPECT_EQ(failure_of(R"({"version": 5, "groups": [{"items": 3}]})"), QStringLiteral("saved results: items is not a list"));
    // In version 4 a set is a bare list, so an object is wrong here, while in version 5 it is the
    // list that is wrong.
    EXPECT_EQ(failure_of(R"({"version": 4, "groups": [{}]})"), QStringLiteral("saved results: a set is not a list"));
}

// A version the decoder does not read is a failure of its own kind, and its text is just the
// version as written, ready to be put into the caller's log sentence.
TEST(SavedItems, OtherVersionsAreNamedForTheLog) {
    const auto version_of = [](const QByteArray& bytes) -> QString {
        LoadOutcome out;
        try {
            detail::decode_results(bytes, &out);
        } catch (const LoadFailure& e) {
            EXPECT_EQ(e.kind(), LoadFailure::Kind::OtherVersion);
            return QString::fromStdString(e.what());
        }
        return QStringLiteral("loaded");
    };
    EXPECT_EQ(version_of(R"({"version": 6, "groups": []})"), "6");
    // The quotes stay in the text, so a version stored as a string can be told from the number 5.
    EXPECT_EQ(version_of(R"({"version": "5", "groups": []})"), "\"5\"");
    EXPECT_EQ(version_of(R"({"groups": []})"), "None");
    // A top-level list has no version of its own, even when an object inside it carries one.
    EXPECT_EQ(version_of(R"([{"version": 5}])"), "None");
    // The version is compared by value, so 5.0 counts as 5. The size field is stricter and refuses
    // 1.0.
    EXPECT_EQ(version_of(R"({"version": 5.0, "groups": []})"), "loaded");
}

// Bad values in these fields cost the field and not the file. That is the opposite of the table
// above, so moving a field from one treatment to the other changes which files can be opened.
TEST(SavedItems, LenientFieldsLoadAsNoValue) {
    // A creation time must be a JSON number above 0 and at most 40000000000. The last value is
    // half a second over that limit, and the next check shows that the limit itself is accepted.
    for (const char* created : {"0", "-1", "5e10", "\"1600000000\"", "true", "40000000000.5"})
        EXPECT_FALSE(loaded_item(std::string("\"created\": ") + created)->created) << created;
    EXPECT_EQ(*loaded_item(R"("created": 40000000000)")->created, 4e10);
    EXPECT_EQ(*loaded_item(R"("created": 1.25)")->created, 1.25);

    // The dpi needs a list whose first two entries are usable. Zero, 20001, booleans and
    // non-numeric text each spoil the pair, and half a pair is no value either.
    for (const char* dpi : {"[0, 300]", "[300, 20001]", "\"300\"", "[300]", "[true, true]", "[\"x\", 72]", "300",
                            "{\"0\": 1}"})
        EXPECT_FALSE(loaded_item(std::string("\"dpi\": ") + dpi)->dpi) << dpi;
    // Shows the conversions: 300.9 is cut to 300, the text " 72 " is read as 72 in spite of its
    // spaces, and a third entry is ignored.
    EXPECT_EQ(loaded_item(R"("dpi": [300.9, " 72 ", 5])")->dpi, plx_models::Dpi(300, 72));

    // Text of 100 characters is cut to 80, not dropped.
    EXPECT_EQ(loaded_item("\"camera\": \"" + std::string(100, 'c') + "\"")->camera, QString(80, u'c'));
    EXPECT_EQ(loaded_item(R"("camera": "  \u0000\u0000 Canon R5\u0000 ")")->camera, QStringLiteral("Canon R5"));
    // Text with nothing left after stripping becomes a null string, the same as a field of the
    // wrong type, and not an empty one.
    EXPECT_TRUE(loaded_item(R"("camera": "  \u0000 ")")->camera.isNull());
    EXPECT_TRUE(loaded_item(R"("colour_space": 5)")->colour_space.isNull());
    // A character beyond the 16-bit range counts once and is never split.
    const QString emoji = QStringLiteral("\U0001F600");
    // The input is 79 letters, one surrogate pair and an x, which makes 81 characters. Cutting to
    // 80 drops the x and keeps the pair whole, so the resulting QString holds 81 UTF-16 units. A
    // cut by units would leave half a character.
    const QString cut = loaded_item("\"camera\": \"" + std::string(79, 'c') + "\\ud83d\\ude00x\"")->camera;
    EXPECT_EQ(cut, QString(79, u'c') + emoji);

    // A single hash may be written as a signed number: -1 is taken as the 64-bit pattern with all
    // bits set. One step beyond either end, 2 to the 64th or one below minus 2 to the 63rd, loads
    // as no value. The hash lists differ, since a -1 in phash_ints refuses the file.
    EXPECT_EQ(loaded_item(R"("ssh_hash": -1)")->ssh_hash(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(loaded_item(R"("ssh_hash": 18446744073709551616)")->ssh_hash());
    EXPECT_FALSE(loaded_item(R"("pbhf_hash": -9223372036854775809)")->pbhf_hash());
    // A face count of -1 is a stored value in its own right and must survive. 2147483648 does not
    // fit 32 bits and becomes no value, where the same number as a width would refuse the file.
    EXPECT_EQ(loaded_item(R"("face_count": -1)")->face_count, -1);
    EXPECT_FALSE(loaded_item(R"("face_count": 2147483648)")->face_count);

    // Null and empty are different states for the hash lists. For mrch_hashes `[]` stays an empty
    // list and null stays null, while phash_ints turns null into an empty list.
    EXPECT_FALSE(loaded_item(R"("mrch_hashes": [])")->mrch_hashes().is_null());
    EXPECT_TRUE(loaded_item(R"("mrch_hashes": null)")->mrch_hashes().is_null());
    EXPECT_TRUE(loaded_item("")->phash_rotations.is_null());
    EXPECT_FALSE(loaded_item(R"("phash_ints": null)")->phash_ints.is_null());
    EXPECT_TRUE(loaded_item(R"("phash_ints": null)")->phash_ints.empty());
    EXPECT_TRUE(loaded_item(R"("video_color": null)")->video_color.is_null());
    EXPECT_FALSE(loaded_item(R"("sharpness": null)")->sharpness);
    // A real field accepts an integer and widens it.
    EXPECT_EQ(*loaded_item(R"("sharpness": 3)")->sharpness, 3.0);
}

// The flag need not be a JSON boolean. Zero, null and empty text or containers count as false. The
// text "0" and the list [0] are not empty and so count as true, as does an integer too large for
// 64 bits.
TEST(SavedItems, AiAttachedFollowsTruthiness) {
    for (const char* v : {"false", "null", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(loaded_item(std::string("\"ai_attached\": ") + v)->ai_attached()) << v;
    EXPECT_FALSE(loaded_item("")->ai_attached());
    for (const char* v : {"true", "1", "-2", "0.5", "\"0\"", "[0]", "{\"a\": 0}", "123456789012345678901234567890"})
        EXPECT_TRUE(loaded_item(std::string("\"ai_attached\": ") + v)->ai_attached()) << v;
}

// The two embeddings are held as 32-bit floats, so 0.1 comes back as about 0.100000001490116,
// while video_color keeps its doubles and 12.3 stays 12.3.
TEST(SavedItems, EmbeddingsInAFileAreRead) {
    const auto p = loaded_item(R"("embedding": [0.1, 2], "cnn_emb": [0.5, -1], "video_color": [12.3, 0])");
    ASSERT_EQ(p->embedding().size(), 2u);
    EXPECT_EQ(p->embedding()[0], double(0.1f));   // the 32-bit value the cache would hold
    EXPECT_EQ(p->cnn_emb().to_vector(), (std::vector<float>{0.5f, -1.0f}));
    EXPECT_EQ(p->video_color.to_vector(), (std::vector<double>{12.3, 0.0}));   // as written
    EXPECT_TRUE(loaded_item(R"("embedding": [])")->embedding().empty());
    // An empty embedding in the file is still a present one, distinct from a null one.
    EXPECT_FALSE(loaded_item(R"("embedding": [])")->embedding().is_null());
}

// Three items carry the same digest in lower case, in upper case and as a number. Just the
// lower-case form is collected, and the other two items still load, so a bad digest costs nothing
// but the digest.
TEST(SavedItems, DigestsAreCollectedOnlyWhenWellFormed) {
    const QByteArray good = "00112233445566778899aabbccddeeff";
    const QByteArray payload = R"({"version": 5, "groups": [{"label": null, "items": [)" +
                               item_with("\"md5\": \"" + good.toStdString() + "\"") + ", " +
                               R"({"path": "/p/b.jpg", "size": 1, "width": 0, "height": 0, "mtime": 0, "md5": ")" +
                               good.toUpper() + R"("}, )" +
                               R"({"path": "/p/c.jpg", "size": 1, "width": 0, "height": 0, "mtime": 0, "md5": 5}]}]})";
    LoadOutcome out;
    const ScanResult sets = detail::decode_results(payload, &out);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].size(), 3u);
    ASSERT_EQ(out.md5s.size(), 1);
    // Digests are returned in the outcome under the item's path and not through the record.
    EXPECT_EQ(out.md5s.value(QStringLiteral("/p/a.jpg")).hex(), QString::fromLatin1(good));
}

// Seven records go in and six sets come out, so from the skipped one onwards the indexes below no
// longer match the payload: sets[5] is the "faces" record. A set is related when its label is
// neither null nor absent, even if that label cannot be used.
TEST(SavedItems, LabelsAndTitles) {
    const QByteArray item = item_with("");
    const QByteArray payload = R"({"version": 5, "groups": [)"
                               R"({"label": "burst", "title": "Morning", "items": [)" + item + "]}, " +
                               R"({"label": null, "title": "kept only by labelled sets", "items": [)" + item + "]}, " +
                               R"({"label": "holiday", "items": [)" + item + "]}, " +
                               R"({"label": 5, "title": 7, "items": [)" + item + "]}, " +
                               R"({"items": [)" + item + "]}, " +
                               R"({"label": "gps", "items": []}, )"
                               R"({"label": "faces", "title": ")" + QByteArray(250, 't') + R"(", "items": [)" + item +
                               "]}]}";
    LoadOutcome out;
    const ScanResult sets = detail::decode_results(payload, &out);
    ASSERT_EQ(sets.size(), 6u);   // the empty "gps" set is skipped
    EXPECT_TRUE(sets[0].is_related);
    EXPECT_EQ(sets[0].label, "burst");
    EXPECT_EQ(sets[0].title, "Morning");
    EXPECT_FALSE(sets[1].is_related);
    // A title belongs to labelled sets, so this one is dropped although it is valid text.
    EXPECT_TRUE(sets[1].title.isEmpty());
    // "holiday" is not a known label. It is replaced by a fixed one and the set stays related,
    // just as for the number 5 in the next set.
    EXPECT_EQ(sets[2].label, QLatin1StringView(LABEL_UNREADABLE));
    EXPECT_TRUE(sets[3].is_related);
    EXPECT_EQ(sets[3].label, QLatin1StringView(LABEL_UNREADABLE));
    EXPECT_TRUE(sets[3].title.isEmpty());
    EXPECT_FALSE(sets[4].is_related);
    // The title was written with 250 letters, so this holds as long as TITLE_MAX is not above 250.
    EXPECT_EQ(sets[5].title, QString(TITLE_MAX, u't'));
}

TEST(SavedItems, ValuesLeftForTheCaller) {
    struct Row {
        const char* members;
        bool complete, hard_links;
    };
    // Just a literal false switches these flags off. 0, null, the text "false" and an absent key
    // all leave them true.
    for (const Row& r : {Row{R"("complete": false, "hard_links": false)", false, false},
                         Row{R"("complete": 0, "hard_links": null)", true, true},
                         Row{R"("complete": "false")", true, true}, Row{"", true, true}}) {
        QByteArray payload = R"({"version": 5, "groups": [])";
        // An empty row adds no comma, for the same reason as in item_with.
        if (*r.members) payload += QByteArray(", ") + r.members;
        LoadOutcome out;
        detail::decode_results(payload + "}", &out);
        EXPECT_EQ(out.complete, r.complete) << r.members;
        EXPECT_EQ(out.saw_hard_links, r.hard_links) << r.members;
        // With no such key in the file the optional stays unset, which callers can tell from a
        // list that was present and empty.
        EXPECT_FALSE(out.false_positives);
        EXPECT_FALSE(out.ai_sets);
    }

    LoadOutcome out;
    // Non-text entries are left out of their list, so 5 vanishes between the two paths. The text
    // "x" is no list and yields nothing, but `[]` and `[null]` each yield an empty list. Four
    // entries therefore give three lists.
    detail::decode_results(R"({"version": 5, "groups": [], "ai_sets": [["/a", 5, "/b"], "x", [], [null]]})", &out);
    ASSERT_TRUE(out.ai_sets);
    EXPECT_EQ(*out.ai_sets, (std::vector<QStringList>{{"/a", "/b"}, {}, {}}));
}

TEST(SavedItems, FalsePositivesAreOptional) {
    const QByteArray item = item_with("");
    LoadOutcome out;
    // In this record things that are not items are passed over: the text and the number beside the
    // item, the text in place of a set, and the sets left with no item. The same bare text among a
    // group's items would refuse the whole file.
    ScanResult sets = detail::decode_results(
        R"({"version": 5, "groups": [{"label": null, "items": [)" + item + R"(]}], "false_positives": [[)" + item +
            R"(, "skipped", 3], "not a set", [], [7]]})",
        &out);
    EXPECT_EQ(sets.size(), 1u);
    ASSERT_TRUE(out.false_positives);
    ASSERT_EQ(out.false_positives->size(), 1u);
    EXPECT_EQ((*out.false_positives)[0].members.at(0)->path, "/p/a.jpg");

    // A fresh outcome, so that what is checked next comes from this decode and not from the one
    // before.
    out = {};
    detail::decode_results(R"({"version": 5, "groups": [], "false_positives": []})", &out);
    ASSERT_TRUE(out.false_positives);
    EXPECT_TRUE(out.false_positives->empty());

    // One bad item: the record counts as absent, the sets still load.
    out = {};
    sets = detail::decode_results(R"({"version": 5, "groups": [{"label": null, "items": [)" + item +
                                      R"(]}], "false_positives": [[)" + item_with(R"("size": -1)") + "]]}",
                                  &out);
    EXPECT_EQ(sets.size(), 1u);
    EXPECT_FALSE(out.false_positives);
}

// Version 4 keeps each set as a bare list of items. Its empty set is skipped, the same item twice
// stays two members, and keys of the later format are ignored: "complete" remains true despite the
// false in the file, and no digest is collected.
TEST(SavedItems, VersionFourLoadsPlainSets) {
    const QByteArray item = item_with(R"("md5": "00112233445566778899aabbccddeeff")");
    LoadOutcome out;
    const ScanResult sets =
        detail::decode_results(R"({"version": 4, "complete": false, "groups": [[], [)" + item + ", " + item + "]]}", &out);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_FALSE(sets[0].is_related);
    EXPECT_EQ(sets[0].size(), 2u);
    EXPECT_TRUE(out.complete);
    EXPECT_TRUE(out.md5s.isEmpty());
    // The items themselves are checked as strictly as in version 5.
    EXPECT_EQ(failure_of(R"({"version": 4, "groups": [[)" + item_with(R"("size": 1.0)") + "]]}"),
              QStringLiteral("saved results: size is float, not an int"));
}

}  // namespace
