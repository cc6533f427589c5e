/*
 * Checks a JSON reader and writer against exact bytes, value kinds, error kinds and size or depth
 * limits. Two tables drive the bulk of it: one sends input through parse and then dump and
 * compares the text, the other expects parse to refuse the input with a given error kind. Further
 * tests look at the parsed tree directly, compare the streaming writer with the tree form, and
 * check the ordered object that holds members. Expected strings are byte-exact, so a change in
 * spacing, escaping or number format shows up as a failure here.
 */
#include "core/json.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

using namespace plx_json;

namespace {

// Folds a parse failure into the returned bytes, so a comparison that fails prints the reader's
// message instead of just an empty result.
QByteArray reparse(const QByteArray& in, ParseOptions options = {}) {
    ParseError why;
    const auto v = parse(in, options, &why);
    if (!v) return "FAILED: " + why.message.toUtf8();
    return dump(*v);
}

// Gives arrays nested to the given depth with an empty innermost one: nested(2) is "[[]]".
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

}  // namespace

// ---- Reading and writing back -------------------------------------------------------

struct RoundTrip {
    const char* name;
    QByteArray in;
    QByteArray out;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name; without it
// a failing case would be shown as raw object bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
const RoundTrip ROUND_TRIPS[] = {
    {"order_and_layout_kept", R"({"b": 1, "a": [true, false, null], "c": {"d": "x"}})",
     R"({"b": 1, "a": [true, false, null], "c": {"d": "x"}})"},
    {"compact_input_gets_separators", "{\"a\":1,\n\t\"b\" : [1,2,{}],\"c\":[]}", R"({"a": 1, "b": [1, 2, {}], "c": []})"},
    {"integers_exact_at_every_size",
     "[9223372036854775807, 9223372036854775808, 18446744073709551615, 18446744073709551616, "
     "-9223372036854775808, -9223372036854775809, 123456789012345678901234567890, -0]",
     "[9223372036854775807, 9223372036854775808, 18446744073709551615, 18446744073709551616, "
     "-9223372036854775808, -9223372036854775809, 123456789012345678901234567890, 0]"},
    {"fractions_in_shortest_form", "[1.0, 1E16, 1e-5, 2.50, -0.0, 0.1, 1e22, 123456.789e3, 5e-324]",
     "[1.0, 1e+16, 1e-05, 2.5, -0.0, 0.1, 1e+22, 123456789.0, 5e-324]"},
    {"overflow_and_underflow", "[1e400, -1e400, 1e-400, 0.0001e-330, 1000e306]",
     "[Infinity, -Infinity, 0.0, 0.0, Infinity]"},
    {"non_ascii_escaped_lower_case", "[\"\xc3\xa9\", \"\\u00E9\", \"\xe2\x82\xac\", \"\xf0\x9f\x98\x80\"]",
     R"(["\u00e9", "\u00e9", "\u20ac", "\ud83d\ude00"])"},
    {"escaped_pair_and_lone_surrogates_kept", R"(["\ud83d\ude00", "\ud800", "x\udc00y"])",
     R"(["\ud83d\ude00", "\ud800", "x\udc00y"])"},
    {"short_escapes_slash_plain_control_u", R"(["a/b\/c", "\b\f\n\r\t\"\\", "\u0001\u001f\u007f~ "])",
     R"(["a/b/c", "\b\f\n\r\t\"\\", "\u0001\u001f\u007f~ "])"},
    {"repeated_key_last_value_first_place", R"({"a": 1, "b": 2, "a": 3})", R"({"a": 3, "b": 2})"},
    {"repeated_key_written_with_escape", R"({"a": 1, "\u0061": 2, "b": 3, "a": 4})", R"({"a": 4, "b": 3})"},
    {"nested_repeats_each_level", R"({"x": {"k": 1, "k": 2}, "x": {"k": 3}})", R"({"x": {"k": 3}})"},
    {"empty_key_and_empty_string", R"({"": ""})", R"({"": ""})"},
};
class JsonRoundTrip : public ::testing::TestWithParam<RoundTrip> {};
TEST_P(JsonRoundTrip, WritesTheExactForm) { EXPECT_EQ(reparse(GetParam().in), GetParam().out); }
// The case name becomes part of the test name, so it must be unique within the table and use only
// letters, digits and underscores, or GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Cases, JsonRoundTrip, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRead, RepeatedKeysInLargeObjectsKeepFirstPlace) {
    // Beyond the small-object scan the reader and lookups use an index.
    QByteArray in = "{";
    // Every member leaves a trailing comma, which the two repeated keys appended next rely on.
    for (int i = 0; i < 200; ++i) in += "\"k" + QByteArray::number(i) + "\": " + QByteArray::number(i) + ", ";
    in += "\"k7\": \"again\", \"k150\": null}";
    const auto v = parse(in);
    ASSERT_TRUE(v && v->is_object());
    const Object& o = v->as_object();
    // 202 members are written but k7 and k150 repeat, leaving 200. Position 7 must still hold k7,
    // now with the later value.
    ASSERT_EQ(o.size(), 200);
    EXPECT_EQ(o.at(7).key(), "k7");
    EXPECT_EQ(o.at(7).value, Value("again"));
    EXPECT_TRUE(o.at(150).value.is_null());
    EXPECT_EQ(*o.find(u"k199"), Value(199));
}

TEST(JsonRead, NumbersKeepTheirKind) {
    // The values straddle the integer ranges: 18446744073709551615 is 2^64 - 1, too big for int64
    // but not for uint64, and the 20-digit nines fit neither, so they are kept as decimal text. A
    // point or an exponent makes a number a double even when it is whole, as in 1e2.
    const auto v = parse("[1, 1.0, 1e2, -5, 18446744073709551615, 99999999999999999999, -99999999999999999999]");
    ASSERT_TRUE(v);
    const Array& a = v->as_array();
    EXPECT_EQ(a[0].kind(), Kind::Integer);
    EXPECT_EQ(a[1].kind(), Kind::Double);
    EXPECT_EQ(a[2].kind(), Kind::Double);
    EXPECT_EQ(a[3].to_int64(), -5);
    // The conversions return an empty result when the value does not fit; they do not wrap or
    // clamp.
    EXPECT_FALSE(a[3].to_uint64());
    EXPECT_TRUE(a[3].is_negative_integer());
    EXPECT_FALSE(a[4].to_int64());
    EXPECT_EQ(a[4].to_uint64(), 18446744073709551615ull);
    ASSERT_TRUE(a[5].if_big_integer());
    EXPECT_EQ(a[5].if_big_integer()->text, "99999999999999999999");
    EXPECT_EQ(a[5].to_double(), 1e20);
    EXPECT_FALSE(a[5].is_negative_integer());
    EXPECT_TRUE(a[6].is_negative_integer());
    // A boolean must not pass as the number 1.
    EXPECT_FALSE(Value(true).to_double());
    EXPECT_FALSE(Value(true).is_integer());
    // Minus one followed by 400 zeros is -1e400, beyond the range of double, so the conversion
    // gives negative infinity.
    EXPECT_EQ(Value(BigInteger{"-1" + QByteArray(400, '0')}).to_double(), -HUGE_VAL);
    EXPECT_EQ(Value(BigInteger{"42"}), Value(42));   // in range: a plain integer
}

TEST(JsonRead, NonFiniteTokensOnlyWhenAllowed) {
    const QByteArray in = "[NaN, Infinity, -Infinity, 1]";
    const auto v = parse(in, {.allow_non_finite = true});
    ASSERT_TRUE(v);
    // NaN is unequal to itself, so it needs isnan where the infinity below can be compared
    // directly.
    EXPECT_TRUE(std::isnan(*v->as_array()[0].if_double()));
    EXPECT_EQ(*v->as_array()[2].if_double(), -HUGE_VAL);
    EXPECT_EQ(dump(*v), in);
    // With default options the same tokens get an error kind of their own and are named in the
    // error, minus sign included, so a caller can tell them from plain syntax errors.
    for (const char* token : {"NaN", "Infinity", "-Infinity"}) {
        ParseError why;
        EXPECT_FALSE(parse(QByteArray("{\"a\": [1, ") + token + "]}", {}, &why));
        EXPECT_EQ(why.kind, ParseErrorKind::NonFiniteToken);
        EXPECT_EQ(why.token, QString::fromLatin1(token));
    }
}

// ---- Refusals -----------------------------------------------------------------------

struct Refusal {
    const char* name;
    QByteArray in;
    ParseErrorKind kind;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
// Some rows fix which error wins. Invalid UTF-8 is reported even when a syntax error comes earlier
// or a complete value precedes it. The 600 open braces are a syntax error, not too deep, because
// the second brace stands where a key must be, long before level 512.
const Refusal REFUSALS[] = {
    {"empty", "", ParseErrorKind::Syntax},
    {"only_space", " \n\t", ParseErrorKind::Syntax},
    {"byte_order_mark", "\xEF\xBB\xBF{}", ParseErrorKind::ByteOrderMark},
    {"trailing_comma_array", "[1,]", ParseErrorKind::Syntax},
    {"trailing_comma_object", R"({"a": 1,})", ParseErrorKind::Syntax},
    {"leading_zero", "01", ParseErrorKind::Syntax},
    {"bare_point", "1.", ParseErrorKind::Syntax},
    {"no_integer_part", ".5", ParseErrorKind::Syntax},
    {"plus_sign", "+1", ParseErrorKind::Syntax},
    {"exponent_without_digits", "[1e]", ParseErrorKind::Syntax},
    {"missing_comma", "[1 2]", ParseErrorKind::Syntax},
    {"single_quotes", "{'a': 1}", ParseErrorKind::Syntax},
    {"unquoted_key", "{a: 1}", ParseErrorKind::Syntax},
    {"missing_colon", R"({"a" 1})", ParseErrorKind::Syntax},
    {"unterminated_string", "\"abc", ParseErrorKind::Syntax},
    {"backslash_at_end", "\"abc\\", ParseErrorKind::Syntax},
    {"raw_control_character", "\"a\x01\"", ParseErrorKind::Syntax},
    {"raw_line_break_in_string", "\"a\nb\"", ParseErrorKind::Syntax},
    {"unknown_escape", R"("\x41")", ParseErrorKind::Syntax},
    {"short_u_escape", R"("\u12")", ParseErrorKind::Syntax},
    {"bad_hex", R"("\u12G4")", ParseErrorKind::Syntax},
    {"truncated_literal", "tru", ParseErrorKind::Syntax},
    {"wrong_case_literal", "True", ParseErrorKind::Syntax},
    {"lower_case_nan", "nan", ParseErrorKind::Syntax},
    {"minus_nan", "-NaN", ParseErrorKind::Syntax},
    {"extra_value", "{} {}", ParseErrorKind::Syntax},
    {"non_ascii_outside_string", "[\xc3\xa9]", ParseErrorKind::Syntax},
    {"invalid_byte_in_string", "[\"\xff\"]", ParseErrorKind::InvalidUtf8},
    {"truncated_sequence", "[\"\xe2\x82\"]", ParseErrorKind::InvalidUtf8},
    {"encoded_surrogate", "[\"\xed\xa0\x80\"]", ParseErrorKind::InvalidUtf8},
    {"overlong_slash", "[\"\xc0\xaf\"]", ParseErrorKind::InvalidUtf8},
    {"overlong_three_bytes", "[\"\xe0\x80\xaf\"]", ParseErrorKind::InvalidUtf8},
    {"beyond_u10ffff", "[\"\xf4\x90\x80\x80\"]", ParseErrorKind::InvalidUtf8},
    {"invalid_byte_after_a_syntax_error", "{x \xff}", ParseErrorKind::InvalidUtf8},
    {"invalid_byte_after_the_value", "{} \xff", ParseErrorKind::InvalidUtf8},
    {"deeper_than_512", nested(513), ParseErrorKind::TooDeep},
    {"open_braces_without_keys", QByteArray(600, '{'), ParseErrorKind::Syntax},
};
class JsonRefusal : public ::testing::TestWithParam<Refusal> {};
TEST_P(JsonRefusal, FailsWithItsKind) {
    ParseError why;
    // Non-finite tokens are enabled here so that "nan" and "-NaN" are refused for their spelling
    // and not merely because the option is off.
    EXPECT_FALSE(parse(GetParam().in, {.allow_non_finite = true}, &why));
    EXPECT_EQ(why.kind, GetParam().kind) << why.message.toStdString();
    EXPECT_FALSE(why.message.isEmpty());
}
INSTANTIATE_TEST_SUITE_P(Cases, JsonRefusal, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRead, DepthLimitIsInclusiveAndConfigurable) {
    // 512 levels are accepted and 513 are not, which the refusal table covers. With max_depth 10,
    // the eleventh level fails.
    EXPECT_TRUE(parse(nested(512)));
    EXPECT_FALSE(parse(nested(11), {.max_depth = 10}));
    // Objects count toward the same limit as arrays: 513 of them, one inside the other, around a
    // single number.
    QByteArray objects;
    for (int i = 0; i < 513; ++i) objects += "{\"a\": ";
    objects += "1" + QByteArray(513, '}');
    ParseError why;
    EXPECT_FALSE(parse(objects, {}, &why));
    EXPECT_EQ(why.kind, ParseErrorKind::TooDeep);
}

TEST(JsonRead, ErrorNamesLineColumnAndOffset) {
    ParseError why;
    EXPECT_FALSE(parse("{\n  \"a\": }", {}, &why));
    EXPECT_EQ(why.offset, 9);
    EXPECT_EQ(why.message, "expected a value: line 2 column 8 (byte 9)");
}

TEST(JsonRead, EveryTruncationFailsCleanly) {
    // The document has to be an object or array: a bare number such as 12 has the valid prefix 1.
    // Its contents make cuts land inside escapes, a surrogate pair, an exponent and a literal.
    const QByteArray doc = R"({"path": "/p/\u00e9\ud83d\ude00.jpg", "n": [1, -2.5e-3, 18446744073709551616], "o": {"t": true}})";
    ASSERT_TRUE(parse(doc));
    for (qsizetype cut = 0; cut < doc.size(); ++cut) EXPECT_FALSE(parse(doc.left(cut))) << "cut at " << cut;
}

// ---- Writing ------------------------------------------------------------------------

TEST(JsonWrite, IndentedFormOneItemPerLine) {
    Object row;
    row.insert("a", Array{});
    row.insert("b", Array{1, 2.5});
    Object doc;
    doc.insert("schema_version", 1);
    doc.insert("scope", Object{});
    doc.insert("rows", Array{row, "\u00e9"});
    EXPECT_EQ(dump(doc, 2),
              "{\n"
              "  \"schema_version\": 1,\n"
              "  \"scope\": {},\n"
              "  \"rows\": [\n"
              "    {\n"
              "      \"a\": [],\n"
              "      \"b\": [\n"
              "        1,\n"
              "        2.5\n"
              "      ]\n"
              "    },\n"
              "    \"\\u00e9\"\n"
              "  ]\n"
              "}");
    // Indent 0 still puts each item on its own line, just without leading spaces, and an empty
    // container stays on one line.
    EXPECT_EQ(dump(Array{1, Array{}}, 0), "[\n1,\n[]\n]");
    EXPECT_EQ(dump(Value(7), 2), "7");
}

TEST(JsonWrite, StreamingMatchesTreeForm) {
    Writer w;
    w.begin_array();
    for (std::uint64_t h : {std::uint64_t(0), std::uint64_t(42), ~std::uint64_t(0)}) w.value(h);
    w.end_array();
    EXPECT_EQ(w.take(), "[0, 42, 18446744073709551615]");

    // The same writer starts a second document: take() must leave no bytes or separator state
    // behind, or this one would begin with leftovers.
    w.begin_object();
    w.key(u"paths");
    w.begin_array();
    w.value(QStringLiteral("/a/\u00fc"));
    // A string literal converts to bool more readily than to QString, so this checks that it is
    // written as text and not as true.
    w.value("b\"c");
    w.end_array();
    w.key(u"n");
    w.value(-3);
    w.key(u"x");
    w.value(0.5);
    w.key(u"nan");
    w.value(std::nan(""));
    w.key(u"none");
    w.null();
    w.key(u"ok");
    w.value(true);
    w.end_object();
    EXPECT_EQ(w.take(), R"({"paths": ["/a/\u00fc", "b\"c"], "n": -3, "x": 0.5, "nan": NaN, "none": null, "ok": true})");

    // append_quoted adds to what the buffer already holds, and supplies the quotes itself.
    QByteArray out = "x=";
    append_quoted(out, u"tab\there");
    EXPECT_EQ(out, "x=\"tab\\there\"");
}

// A long document written in pieces apart, even out of order, and joined in
// order is the document written in one go.
TEST(JsonWrite, PiecesContinuingOpenContainersJoinIntoTheWhole) {
    // Runs the one-line form (-1) and the indented form, as separators and line breaks at the
    // joints differ between them.
    for (int indent : {-1, 2}) {
        Object doc;
        doc.insert("n", 1);
        doc.insert("rows", Array{1, Object{}, "x", Array{2}});
        Writer head(indent);
        head.begin_object();
        head.key(u"n");
        head.value(1);
        head.key(u"rows");
        head.begin_array();
        // The list names the containers already open, outermost first, true for an object and
        // false for an array. has_items says whether the innermost one already holds something,
        // which decides if the piece starts with a comma. In the one-line form the joined text is
        // {"n": 1, "rows": [1, {}, "x", [2]]}.
        Writer second(indent, {true, false}, /*has_items=*/true);
        second.begin_object();
        second.end_object();
        second.value("x");
        Writer first(indent, {true, false}, /*has_items=*/false);
        first.value(1);
        Writer third(indent, {true, false}, /*has_items=*/true);
        third.begin_array();
        third.value(2);
        third.end_array();
        // Closes the array and object that the head opened; this writer only knows of them from
        // its constructor list.
        third.end_array();
        third.end_object();
        const QByteArray joined = head.pending().toByteArray() + first.pending().toByteArray() +
                                  second.pending().toByteArray() + third.pending().toByteArray();
        EXPECT_EQ(joined, dump(doc, indent)) << indent;

        // has_items concerns the array alone. An empty array closes with no line break before its
        // bracket, while the enclosing object counts as filled and puts its brace on a new line
        // when indenting.
        Writer empty_rows(indent, {true, false}, /*has_items=*/false);
        empty_rows.end_array();
        empty_rows.end_object();
        EXPECT_EQ(empty_rows.pending().toByteArray(), indent < 0 ? "]}" : "]\n}");
    }
}

// ---- Objects ------------------------------------------------------------------------

TEST(JsonWrite, Utf8CharsetWritesTextAsItIsButEscapesWhatJsonAndUtf8Cannot) {
    const QString text = QStringLiteral("caf\u00e9 \U0001F600 \"q\" \\ \t\x01\x7f") + QChar(0xD800) + u'!';
    Writer w(2, Charset::Utf8);
    w.begin_object();
    w.key(QStringLiteral("n\u00e4me"));
    w.value(text);
    w.end_object();
    EXPECT_EQ(w.take(), QByteArray("{\n  \"n\xc3\xa4me\": \"caf\xc3\xa9 \xf0\x9f\x98\x80 \\\"q\\\" \\\\ \\t\\u0001\x7f"
                                   "\\ud800!\"\n}"));
    EXPECT_EQ(dump(Value(text)), QByteArray("\"caf\\u00e9 \\ud83d\\ude00 \\\"q\\\" \\\\ \\t\\u0001\\u007f\\ud800!\""));
}

TEST(JsonObject, InsertKeepsPlaceRemoveCloses) {
    for (int n : {3, 40}) {   // below and above the size where lookups are indexed
        Object o;
        for (int i = 0; i < n; ++i) o.insert(QString::number(i), i);
        // Inserting an existing key replaces the value in place; the size does not grow.
        o.insert("1", "one");
        EXPECT_EQ(o.at(1).value, Value("one"));
        EXPECT_TRUE(o.remove(u"0"));
        EXPECT_FALSE(o.remove(u"0"));
        EXPECT_EQ(o.size(), n - 1);
        // Removal moves later members down, so "1" is now first. Finding the last key afterwards
        // shows that lookups follow the shifted positions.
        EXPECT_EQ(o.at(0).key(), "1");
        EXPECT_EQ(*o.find(QString::number(n - 1)), Value(n - 1));
        // Indexing with a new key appends it at the end.
        o["new"] = 5;
        EXPECT_EQ(o.at(o.size() - 1).key(), "new");
        Object copy = o;
        EXPECT_EQ(copy, o);
        // Key "2" exists in both objects, so only its value differs now. The inequality also
        // proves that changing the copy did not change the original.
        copy.insert("2", 0);
        EXPECT_FALSE(copy == o);
        EXPECT_EQ(*copy.find(u"new"), Value(5));
    }
    EXPECT_FALSE(Object().find(u"a"));
    // Equality respects the number kind: an integer and a double of the same size are different
    // values.
    EXPECT_FALSE(Value(1) == Value(1.0));
}
