// What the parser and the checks after it make of arguments: the values a
// run works from, how whole numbers are read, dates as local
// midnight, skip patterns and folder rules, the file limit of the settings,
// the quoted form of values and the decoding of argument bytes.

#include "app/cli_options.h"
#include "app/quoted.h"
#include "app/roads.h"
#include "core/path_text.h"
#include "support/temp_tree.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace plovex;
using plx_test::TempTree;

namespace {

// The options of an accepted argument list, checked.
CliOptions accepted(const QStringList& args) {
    // Expectations are used here, not assertions: a gtest ASSERT returns without a value and does
    // not compile in a function that returns one. After a failure the function therefore goes on,
    // and the caller's own checks still run.
    const ParseOutcome parsed = parse_arguments(cli_parser_spec(), args);
    EXPECT_EQ(parsed.status, ParseOutcome::Status::Parsed) << parsed.reason.toStdString();
    CliOptions o = cli_options_from(parsed);
    const std::optional<CliRefusal> refusal = validate_cli_options(o);
    EXPECT_FALSE(refusal) << (refusal ? refusal->reason.toStdString() : std::string());
    return o;
}

}  // namespace

TEST(CommandLineParsing, ValuesJoinRepeatAndDefaultAsScriptsExpect) {
    // The folder names in this test are never created. Parsing and checking accept them without
    // looking for them on disk.
    const CliOptions defaults = accepted({"--scan", "a"});
    EXPECT_EQ(defaults.similarity, 90);
    EXPECT_FALSE(defaults.report);
    EXPECT_FALSE(defaults.changed_after);
    EXPECT_EQ(defaults.min_size, 0);

    // --scan takes several values and adds to them each time it appears, while of a repeated
    // --max-size or --report the last one counts. "--sim" and "--exact" are prefixes that fit one
    // option each.
    const CliOptions o = accepted({"--scan", "A", "B", "--sim", "80", "--scan", "C", "--min-size=-5", "--max-size",
                                   "10", "--max-size", "20", "--report", "x.csv", "--report=y.json", "--exact",
                                   "--include-cloud", "--scan=D"});
    EXPECT_EQ(o.scan, (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(o.similarity, 80);
    EXPECT_EQ(o.min_size, -5);   // a negative number is a value, not an option
    EXPECT_EQ(o.max_size, 20);
    EXPECT_EQ(o.report, QStringLiteral("y.json"));
    EXPECT_TRUE(o.exact_only);
    EXPECT_TRUE(o.include_cloud);
    EXPECT_FALSE(o.audio);

    // A value may start with "-" when joined by "=" or when it holds a space.
    EXPECT_EQ(accepted({"--scan", "-my photos", "--report=-r.csv"}).scan, QStringList{"-my photos"});
    // A similarity outside 70 to 100 is moved to the nearer end, not refused: 50 becomes 70 and
    // 120 becomes 100.
    EXPECT_EQ(accepted({"--scan", "a", "--similarity", "50"}).similarity, 70);
    EXPECT_EQ(accepted({"--scan", "a", "--similarity", "120"}).similarity, 100);
    // This number does not fit 64 bits. It is first read as the largest 64-bit value and then
    // brought down to 100.
    EXPECT_EQ(accepted({"--scan", "a", "--similarity", "99999999999999999999999"}).similarity, 100);
}

TEST(CommandLineParsing, WholeNumbersTakeSpacesSignsAnyScriptsDigitsAndUnderscores) {
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
    struct Row {
        // Empty means the text is refused as a number. Too large or too small is no refusal.
        const char16_t* text;
        std::optional<std::int64_t> value;
    };
    // An underscore is taken only singly and between two digits, so "1_000_000" is read but "_1",
    // "1_" and "1__0" are not. Values beyond 64 bits stop at the limit: 9223372036854775808 is one
    // more than MAX and gives MAX.
    const Row rows[] = {
        {u"42", 42},           {u"  42\t\n", 42},      {u"+7", 7},
        {u"-3", -3},           {u"007", 7},            {u"1_000_000", 1000000},
        {u"\u0663\u0664", 34},  // Arabic-Indic digits
        {u"\u3000" u"5\x1f", 5},  // ideographic space, unit separator
        {u"9223372036854775808", MAX}, {u"-99999999999999999999", MIN},
        {u"", std::nullopt},   {u" ", std::nullopt},   {u"-", std::nullopt},
        {u"_1", std::nullopt}, {u"1_", std::nullopt},  {u"1__0", std::nullopt},
        {u"0x10", std::nullopt}, {u"1e3", std::nullopt}, {u"1.0", std::nullopt},
        {u"\u00b2", std::nullopt},   // a superscript is a digit but not a decimal one
        {u"+-1", std::nullopt}, {u"1 2", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(read_whole_number(QString::fromUtf16(r.text)), r.value) << QString::fromUtf16(r.text).toStdString();
}

TEST(CommandLineParsing, DatesBecomeLocalMidnightOrAreRefused) {
    // The expected value is computed in the zone of the machine, as local midnight differs from
    // place to place; fixed numbers would hold in one zone only. In UTC, 1969-07-20 is 165 days
    // before 1970, which gives -14256000.
    const auto midnight = [](int y, int m, int d) {
        return double(QDateTime(QDate(y, m, d), QTime(0, 0), QTimeZone::systemTimeZone()).toSecsSinceEpoch());
    };
    EXPECT_EQ(local_midnight(u"2024-03-05"), midnight(2024, 3, 5));
    EXPECT_EQ(local_midnight(u"2024-3-5"), midnight(2024, 3, 5));
    EXPECT_EQ(local_midnight(u"2024-02-29"), midnight(2024, 2, 29));
    EXPECT_EQ(local_midnight(u"1969-07-20"), midnight(1969, 7, 20));   // before 1970: negative
    // The year needs four digits, month and day one or two, joined by hyphens with nothing around
    // them. The day must exist: 2024 has a 29 February, 2023 has none.
    for (const char16_t* bad : {u"2023-02-29", u"2024-13-01", u"2024-00-10", u"2024-04-31", u"0000-01-01",
                                u"24-01-01", u"2024/01/01", u"2024-01-01 ", u" 2024-01-01", u"2024-001-01",
                                u"2024-01-01-01", u"today", u""})
        EXPECT_FALSE(local_midnight(bad)) << QString::fromUtf16(bad).toStdString();

    EXPECT_EQ(accepted({"--scan", "a", "--changed-since", "2024-3-5"}).changed_after, midnight(2024, 3, 5));
    // An empty value means no date limit, although local_midnight() refuses empty text in the list
    // above.
    EXPECT_FALSE(accepted({"--scan", "a", "--changed-since", ""}).changed_after);
}

TEST(CommandLineParsing, SkipPatternsAreNormalisedAndFolderRulesKeyedByFolder) {
    TempTree tree;
    const QString real = tree.mkdir("Photos");
    // An assertion, because the link is needed by all the checks on joined rules and keys below.
    ASSERT_TRUE(QFile::link(real, tree.path("link")));

    const CliOptions o = accepted({"--scan", "a", "--skip-glob", "  */Cache/*  ", "--skip-glob", "   ",
                                   "--skip-glob", QStringLiteral("*/Cafe\u0301[1]/*"), "--skip-glob-in",
                                   real + QStringLiteral(" = *.tmp "), "--skip-glob-in", tree.path("other") + "=*.x",
                                   "--skip-glob-in", tree.path("link") + "=a=b"});
    // Three patterns go in and two come out. The first loses its outer spaces and the blank one is
    // dropped. In the third, "e" and the combining accent become the single character é, and "["
    // becomes "[[]", which a glob matches as a plain bracket.
    EXPECT_EQ(o.skip_glob, (QStringList{"*/Cache/*", QStringLiteral("*/Caf\u00e9[[]1]/*")}));
    // Asserted before the entries are indexed below; a missing entry would otherwise be read past
    // the end.
    ASSERT_EQ(o.folder_globs.size(), 2u);
    // The link names the same folder: its rule joins the first one.
    EXPECT_EQ(o.folder_globs[0].first, root_key(real));
    // A rule is split at its first "=": "link=a=b" is the folder link with the pattern "a=b".
    // Spaces around the folder and the pattern are dropped, and rules for one folder keep the
    // order they were given in.
    EXPECT_EQ(o.folder_globs[0].second, (QStringList{"*.tmp", "a=b"}));
    EXPECT_EQ(o.folder_globs[1].first, root_key(tree.path("other")));
    EXPECT_EQ(o.folder_globs[1].second, QStringList{"*.x"});

    // A key names the folder itself, however the path reaches it.
    EXPECT_EQ(root_key(tree.path("link")), root_key(real));
    EXPECT_EQ(root_key(tree.path("link/../Photos/")), root_key(real));
    // The part of the path that exists is resolved through the link, and the part that does not
    // exist yet is added unchanged.
    EXPECT_EQ(root_key(tree.path("link/not yet")), root_key(real) + QStringLiteral("/not yet"));
    EXPECT_TRUE(QDir::isAbsolutePath(root_key(QStringLiteral("relative/folder"))));
}

TEST(CommandLineParsing, TheFileLimitComesFromTheSettingsOrIsNone) {
    struct Row {
        const char* name;
        QByteArray file;   // empty: no file
        long long limit;
    };
    // 0 means no limit, and every unusable value leads to it, a negative one included. Usable
    // values stop at 100000000, even when the number is too long for 64 bits. A fraction is cut,
    // not rounded: 12.9 gives 12.
    const Row rows[] = {
        {"number", R"({"perf_max_files": 5000})", 5000},
        {"above_the_cap", R"({"perf_max_files": 250000000})", 100000000},
        {"beyond_64_bits", R"({"perf_max_files": 123456789012345678901234567890})", 100000000},
        {"fraction_cut", R"({"perf_max_files": 12.9})", 12},
        {"whole_number_text", R"({"perf_max_files": " 300 "})", 300},
        {"negative", R"({"perf_max_files": -5})", 0},
        {"not_a_number", R"({"perf_max_files": "lots"})", 0},
        {"list", R"({"perf_max_files": [1]})", 0},
        {"missing_key", R"({"language": "de"})", 0},
        {"no_file", "", 0},
        {"not_json", "perf_max_files = 10", 0},
        {"not_an_object", "[10]", 0},
    };
    for (const Row& r : rows) {
        TempTree tree;
        const QString path = tree.path("settings.json");
        // An empty entry leaves the file out altogether, so that row tests a missing file and not
        // an empty one.
        if (!r.file.isEmpty()) tree.write("settings.json", r.file);
        EXPECT_EQ(file_limit_from(path), r.limit) << r.name;
    }
    TempTree tree;
    // The path exists here but is a folder, which cannot be read as a file. That also counts as no
    // limit.
    EXPECT_EQ(file_limit_from(tree.mkdir("a folder")), 0);
}

TEST(QuotedForm, ShowsEveryValueUnambiguously) {
    struct Row {
        const char16_t* text;
        const char16_t* quoted;
    };
    const Row rows[] = {
        {u"plain", u"'plain'"},
        {u"", u"''"},
        {u"it's", u"\"it's\""},                       // a single quote alone: double quotes
        {u"say \"hi\"", u"'say \"hi\"'"},
        {u"it's \"x\"", u"'it\\'s \"x\"'"},            // both: single quotes, the inner one escaped
        {u"C:\\Photos\\", u"'C:\\\\Photos\\\\'"},
        {u"a\tb\nc\rd", u"'a\\tb\\nc\\rd'"},
        {u"\x01\x1b\x7f", u"'\\x01\\x1b\\x7f'"},
        {u"\u00a0\u00ad", u"'\\xa0\\xad'"},            // no-break space, soft hyphen
        {u"\u200b\u202e\u2028\u3000", u"'\\u200b\\u202e\\u2028\\u3000'"},   // format, line separator, wide space
        {u"\ue000\U000F0000", u"'\\ue000\\U000f0000'"},   // private use
        {u"\U000E0001", u"'\\U000e0001'"},             // a tag: format
        {u"\u0378", u"'\\u0378'"},                     // unassigned
        {u"\xdc80", u"'\\udc80'"},                     // a lone surrogate
        {u"Caf\u00e9 \u65e5\u672c \U0001F600 \u05d0", u"'Caf\u00e9 \u65e5\u672c \U0001F600 \u05d0'"},
    };
    for (const Row& r : rows) {
        const QString text = QString::fromUtf16(r.text);
        EXPECT_EQ(quoted(text), QString::fromUtf16(r.quoted)) << text.toStdString();
    }
}

TEST(ListingText, KeepsOneFileOnOneLineAndTheTerminalUndriven) {
    struct Row {
        const char16_t* path;
        const char16_t* shown;
    };
    // Unlike quoted(), this adds no quotes and leaves a no-break space alone. Control characters
    // and the backslash are what it rewrites.
    const Row rows[] = {
        {u"/p/a\nb.png", u"/p/a\\nb.png"},
        {u"/p/a\tb\rc.png", u"/p/a\\tb\\rc.png"},
        {u"/p/\x1b[31mred\x1b[0m.png", u"/p/\\x1b[31mred\\x1b[0m.png"},
        {u"/p/\x01\x7f\u009b.png", u"/p/\\x01\\x7f\\x9b.png"},   // C0, DEL, the C1 escape
        // A backslash is doubled: the two characters "\n" never read as a line break.
        {u"/p/a\\nb.png", u"/p/a\\\\nb.png"},
        {u"C:\\Photos\\x.png", u"C:\\\\Photos\\\\x.png"},
        {u"/p/Caf\u00e9 \u65e5 \u00a0.png", u"/p/Caf\u00e9 \u65e5 \u00a0.png"},
    };
    for (const Row& r : rows) {
        const QString path = QString::fromUtf16(r.path);
        // A failure prints the path through quoted(), so the control characters in these rows do
        // not reach the terminal of whoever runs the test.
        EXPECT_EQ(plx_const::listing_text(path), QString::fromUtf16(r.shown)) << quoted(path).toStdString();
    }
}

TEST(ArgumentBytes, UndecodableBytesSurviveAsLoneSurrogates) {
    struct Row {
        QByteArray bytes;
        const char16_t* text;
    };
    // Each byte b that is not part of valid UTF-8 becomes the single unit 0xDC00 + b, so 0xE9
    // gives U+DCE9 and the byte can be worked out again. An encoded surrogate is also taken byte
    // by byte. A lone surrogate in the result therefore marks a bad byte, never valid input.
    const Row rows[] = {
        {"plain/path", u"plain/path"},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", u"caf\u00e9 \u65e5 \U0001F600"},
        {"caf\xe9", u"caf\xdce9"},                    // Latin-1
        {"\xc0\xaf", u"\xdcc0\xdcaf"},                // overlong "/"
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},      // an encoded surrogate
        {"\xe6\x97", u"\xdce6\xdc97"},                // cut short
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},   // beyond U+10FFFF
    };
    // The bytes are printed in hex because several rows are not valid text.
    for (const Row& r : rows) EXPECT_EQ(decode_argument(r.bytes), QString::fromUtf16(r.text)) << r.bytes.toHex().toStdString();
}
