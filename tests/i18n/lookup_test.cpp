/*
 * Checks how texts are looked up, how a count picks a plural row, how fields are filled and how
 * numbers are grouped for each language. One half of the tests works on a small catalogue built in
 * memory, which names its language on each call. The other half goes through the process-wide
 * current language and the shipped tables, so those tests use a fixture that puts English back
 * afterwards. Case tables drive the parametrised tests, and one number table is run twice, the
 * second time under a comma-decimal system locale. The last parts switch languages while another
 * thread reads, and count how many shipped texts still equal the English ones.
 */
#include "core/display_format.h"
#include "i18n/catalogue.h"
#include "core/number_text.h"
#include "i18n/i18n.h"
#include "support/comma_locale.h"

#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace plx_i18n;

namespace {

const QString NBSP = QString(QChar(0x00A0));

int lang(const char* code) { return language_index(QString::fromLatin1(code)); }

// Replaces the whole entry for the key, so text and rows must be given together. The rows stand in
// the order one, few, many; an empty row means there is none for that form, and the lookup then
// uses the base text.
void put(Catalogue& cat, const char* code, std::string key, const QString& text,
         std::array<QString, 3> rows = {}) {
    cat.table(lang(code)).entries[std::move(key)] = Entry{text, std::move(rows)};
}

// English as shipped plus a few rows in the inflecting languages, written as
// their translators write them.
Catalogue sample_catalogue() {
    Catalogue cat;
    // Only English is copied from the built-in tables. The other languages hold just the rows put
    // below, so a key missing there really does take the fallback path.
    cat.table(ENGLISH) = Catalogue::load_builtin().table(ENGLISH);
    // The base text is the form for 5, 11 or 25. The Russian rule gives only one and few, so the
    // third row stays empty.
    put(cat, "ru", "pn_n_files", QStringLiteral("{n} файлов"),
        {QStringLiteral("{n} файл"), QStringLiteral("{n} файла"), {}});
    // This one row has no {n}. It is right for 1 but would be false for 21, which the same rule
    // also calls one, so 21 has to get the base text.
    put(cat, "ru", "renamed_toast", QStringLiteral("Переименовано файлов: {n}"),
        {QStringLiteral("Переименован один файл"), QStringLiteral("Переименовано {n} файла"), {}});
    put(cat, "ar", "pn_n_files", QStringLiteral("{n} ملف"),
        {QStringLiteral("ملف واحد"), QStringLiteral("{n} ملفات"), QStringLiteral("{n} ملفًا")});
    put(cat, "fr", "pn_n_files", QStringLiteral("{n} fichiers"), {QStringLiteral("{n} fichier"), {}, {}});
    // French counts 0 as one, yet this row spells out the 1. It must be passed over for 0, unlike
    // the row above, which has {n}.
    put(cat, "fr", "renamed_toast", QStringLiteral("{n} fichiers renommés"),
        {QStringLiteral("1 fichier renommé"), {}, {}});
    put(cat, "zh", "renamed_toast", QStringLiteral("已重命名 {n} 个文件"),
        {QStringLiteral("已重命名 1 个文件"), {}, {}});
    put(cat, "de", "scan", QString());   // an empty text counts as missing
    put(cat, "de", "settings", QStringLiteral("Einstellungen"));
    // Stored with a small letter after the middle dot on purpose: the GroupMeta test expects a
    // capital E from the lookup.
    put(cat, "es", "group_meta", QStringLiteral("{n} copias  ·  eliminar {r}, ahorra hasta {size}"));
    // A field follows the dot here, so there is no letter directly after it to change and the text
    // must come back as written.
    put(cat, "tr", "group_meta", QStringLiteral("{n} kopya  ·  {r} tanesini sil, {size} kazan"));
    put(cat, "it", "group_meta", QStringLiteral("{n} copie  ·  il resto"));
    cat.table(lang("tr")).entries["x_turkish"].text = QStringLiteral("a  ·  istanbul");
    // One tooltip reads the same in both languages and one differs, so a hit that equals the
    // English wording is covered too.
    cat.table(lang("de")).tooltips = {{QStringLiteral("Details"), QStringLiteral("Details")},
                                      {QStringLiteral("Zoom in"), QStringLiteral("Vergrößern")}};
    // Comes last, after the rows and tooltips are in place; from here on the tests only read the
    // catalogue.
    cat.finish();
    return cat;
}

const Catalogue& sample() {
    // A function-local static is built once, on first use, and being const it can be shared
    // without one test changing what another sees.
    static const Catalogue cat = sample_catalogue();
    return cat;
}

// Base for tests that call set_language. The current language outlives a single test, and some
// tests here expect English without setting it, so it is reset in TearDown, which runs even when
// an ASSERT has ended the test body early.
class CurrentLanguage : public ::testing::Test {
protected:
    void TearDown() override { set_language(QStringLiteral("en")); }
};

}  // namespace

TEST(Lookup, PlainTextFallsBackToEnglishThenToTheKey) {
    const Catalogue& cat = sample();
    EXPECT_EQ(cat.tr(lang("de"), "settings"), QStringLiteral("Einstellungen"));
    EXPECT_EQ(cat.tr(lang("de"), "scan"), QStringLiteral("Scan for duplicates"));   // empty there
    EXPECT_EQ(cat.tr(lang("ru"), "stop"), QStringLiteral("Stop"));                  // English only
    EXPECT_EQ(cat.tr(lang("ru"), "no_such_key"), QStringLiteral("no_such_key"));
    // tr does not fill fields: the braces come back as they stand in the table. Filling belongs to
    // tr_n.
    EXPECT_EQ(cat.tr(ENGLISH, "w_found_items"), QStringLiteral("Scanning folders… found {n} {items}"));
}

// One count with the full text it must give. The expected text is UTF-8 and is decoded as such in
// the test.
struct PluralCase {
    const char* name;
    const char* lang;
    const char* key;
    long long count;
    const char* expected;
};

// The counts sit on the edges of each rule. In Russian 21 and 22 go by their last digit, while 11
// and 12 take the base text. In Arabic the last two digits decide between few (3 to 10) and many
// (11 to 99): 110 ends in 10 and takes few, while 100 and 101 take the base. Rows for one without
// {n} serve the count 1 only.
const PluralCase PLURAL_CASES[] = {
    {"en_one_row_for_1", "en", "renamed_toast", 1, "Renamed 1 file"},
    {"en_base_for_3", "en", "renamed_toast", 3, "Renamed 3 files"},
    {"en_base_for_0", "en", "pn_n_files", 0, "0 files"},
    {"ru_one_for_1", "ru", "pn_n_files", 1, "1 файл"},
    {"ru_one_for_21", "ru", "pn_n_files", 21, "21 файл"},
    {"ru_few_for_22", "ru", "pn_n_files", 22, "22 файла"},
    {"ru_base_for_11", "ru", "pn_n_files", 11, "11 файлов"},
    {"ru_base_for_12", "ru", "pn_n_files", 12, "12 файлов"},
    {"ru_base_for_25", "ru", "pn_n_files", 25, "25 файлов"},
    {"ru_one_without_n_only_for_1", "ru", "renamed_toast", 1, "Переименован один файл"},
    {"ru_one_without_n_skipped_for_21", "ru", "renamed_toast", 21, "Переименовано файлов: 21"},
    {"ru_few_for_3", "ru", "renamed_toast", 3, "Переименовано 3 файла"},
    {"ar_one_for_1", "ar", "pn_n_files", 1, "ملف واحد"},
    {"ar_base_for_0", "ar", "pn_n_files", 0, "0 ملف"},
    {"ar_base_for_2", "ar", "pn_n_files", 2, "2 ملف"},
    {"ar_base_for_100", "ar", "pn_n_files", 100, "100 ملف"},
    {"ar_base_for_101", "ar", "pn_n_files", 101, "101 ملف"},
    {"ar_few_for_3", "ar", "pn_n_files", 3, "3 ملفات"},
    {"ar_few_for_110", "ar", "pn_n_files", 110, "110 ملفات"},
    {"ar_many_for_11", "ar", "pn_n_files", 11, "11 ملفًا"},
    {"ar_many_for_99", "ar", "pn_n_files", 99, "99 ملفًا"},
    {"fr_zero_takes_one_row_with_n", "fr", "pn_n_files", 0, "0 fichier"},
    {"fr_zero_skips_one_row_without_n", "fr", "renamed_toast", 0, "0 fichiers renommés"},
    {"fr_base_for_2", "fr", "pn_n_files", 2, "2 fichiers"},
    {"zh_one_row_for_1", "zh", "renamed_toast", 1, "已重命名 1 个文件"},
    {"zh_base_for_2", "zh", "renamed_toast", 2, "已重命名 2 个文件"},
    // No text in that language: English text, English rows and English rule.
    {"de_falls_back_with_english_rows", "de", "pn_n_files", 1, "1 file"},
    {"ru_falls_back_to_english_rule", "ru", "w_walk_errors", 21,
     "⚠ 21 folders could not be read and were NOT scanned — duplicates inside them are missing (see the log)"},
    {"unknown_key_is_the_key", "en", "no_such_key", 2, "no_such_key"},
};

class PluralRows : public ::testing::TestWithParam<PluralCase> {};
TEST_P(PluralRows, ChoosesTheRowTheLanguageRuleGives) {
    const auto& c = GetParam();
    // No fields are passed, so the number shown for {n} comes from the count itself.
    EXPECT_EQ(sample().tr_n(lang(c.lang), c.key, c.count, {}), QString::fromUtf8(c.expected));
}
// The case name becomes part of the test name, so a failure names its case. Google Test wants
// these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PluralRows, ::testing::ValuesIn(PLURAL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lookup, FieldsAreFilledOrTheTextComesBackUnfilled) {
    const Catalogue& cat = sample();
    // {n} is filled from the count 150 and {items} from the caller's field; both sources work
    // together in one text.
    EXPECT_EQ(cat.tr_n(ENGLISH, "w_found_items", 150, {{"items", "photos"}}),
              QStringLiteral("Scanning folders… found 150 photos"));
    // The caller's own n is shown; the count only chooses the row.
    EXPECT_EQ(cat.tr_n(ENGLISH, "pn_n_files", 1234, {{"n", group_num(1234, 0, QStringLiteral("en"))}}),
              QStringLiteral("1,234 files"));
    // {items} has no value here. The whole text then comes back unfilled, so even {n} stays in
    // braces although its value is known.
    EXPECT_EQ(cat.tr_n(ENGLISH, "w_found_items", 3, {}), QStringLiteral("Scanning folders… found {n} {items}"));
    // A field may be a real number: 2.5 is written with a dot, next to the count 5.
    EXPECT_EQ(cat.tr_n(ENGLISH, "w_disk_mode", 5, {{"gb", 2.5}}), QStringLiteral("5 files · 2.5 GB free — memory-safe disk mode"));
}

TEST(Lookup, FillingNeverThrows) {
    // An expected nullopt means that filling must report failure through the empty optional
    // instead of throwing.
    struct Case { const char* text; std::optional<const char*> expected; };
    // Doubled braces stand for literal ones, so {{n}} gives {n} and not 7. Unknown names, numbered
    // or empty fields, a format such as :>5 and unpaired braces each make the whole text fail.
    const Case cases[] = {
        {"{n} of {total}", "7 of 9"},
        {"{missing}", std::nullopt},
        {"lone { brace", std::nullopt},
        {"lone } brace", std::nullopt},
        {"{0}", std::nullopt},
        {"{n:>5}", std::nullopt},
        {"{n", std::nullopt},
        {"{}", std::nullopt},
        {"{{n}}", "{n}"},
        {"no fields", "no fields"},
        {"{n}{n}", "77"},
    };
    // The value for {n} is handed over apart from the named fields, as a pointer to a text that is
    // already formatted.
    const QString n = QStringLiteral("7");
    for (const auto& c : cases) {
        const auto got = fill_fields(QString::fromUtf8(c.text), {{"total", 9}}, &n);
        // Comparing an optional with a plain QString is true only when it holds a value, so a
        // failed fill cannot pass for an expected text.
        if (c.expected) EXPECT_EQ(got, QString::fromUtf8(*c.expected)) << c.text;
        else EXPECT_FALSE(got.has_value()) << c.text;
    }
}

TEST(PluralForm, RulesPerLanguage) {
    // An empty form stands for the base text. Count takes whole and real numbers alike, so both
    // appear in the table.
    struct Case { const char* code; Count count; std::string_view form; };
    // Real counts are judged by their whole part: 2.7 acts as 2 and gives few, 0.5 acts as 0 and
    // gives one in Portuguese. Negative ones match a remainder that is never negative: -19 leaves
    // 1 by 10 and 81 by 100, so it is one, while -21 leaves 9 and gets the base. NaN and infinity
    // have no digits to judge and get the base. An unknown code follows the English rule.
    const Case cases[] = {
        {"en", 1, "one"}, {"en", 1.0, "one"}, {"en", 0, ""}, {"en", 21, ""},
        {"de", 1, "one"}, {"zh", 2, ""}, {"xx", 1, "one"}, {"xx", 2, ""},
        {"ru", 21, "one"}, {"ru", 11, ""}, {"ru", 111, ""}, {"ru", 22, "few"}, {"ru", 12, ""},
        {"ru", 14, ""}, {"ru", 104, "few"}, {"ru", 5, ""}, {"ru", -21, ""}, {"ru", -19, "one"}, {"ru", 2.7, "few"},
        {"ar", 0, ""}, {"ar", 2, ""}, {"ar", 3, "few"}, {"ar", 10, "few"}, {"ar", 11, "many"},
        {"ar", 99, "many"}, {"ar", 100, ""}, {"ar", 102, ""}, {"ar", 103, "few"},
        {"fr", 0, "one"}, {"hi", 0, "one"}, {"pt", 0, "one"}, {"pt", 0.5, "one"}, {"fr", 2, ""},
        {"ru", std::nan(""), ""}, {"ar", INFINITY, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plural_form(QString::fromLatin1(c.code), c.count), c.form) << c.code << " " << c.count.text().toStdString();
}

// Both counts lie above the signed 64-bit range. For Russian, ...601 ends in 01 and gives one; a
// signed conversion would make it -15 and a double would round it to ...616, and either would give
// the base instead.
TEST(PluralForm, HugeUnsignedCountsKeepTheirLastDigits) {
    EXPECT_EQ(plural_form(QStringLiteral("fr"), Count(std::uint64_t(18446744073709551600ULL))), "");
    EXPECT_EQ(plural_form(QStringLiteral("ru"), Count(std::uint64_t(18446744073709551601ULL))), "one");
}

TEST(ParseTable, BadFilesFailCleanly) {
    // The faults run from an empty input through a wrong top-level type, a wrong type for texts, a
    // cut-off object and a byte that is not UTF-8 to bad values, an unknown suffix and a repeated
    // key. The last input holds several at once, and the loop asks only that at least one problem
    // is reported.
    const char* files[] = {
        "", "not json", "[]", "{\"texts\": 5}", "{\"texts\": {\"a\": \"x\"", "{\"texts\": {\"a\": \"\xff\"}}",
        "{\"texts\": {\"a\": 1, \"b#other\": \"x\", \"c\": \"y\", \"c\": \"z\"}, \"tooltips\": {\"A\": 2}}",
    };
    for (const char* f : files) {
        const TableLoad load = parse_table(QByteArray(f), false);
        EXPECT_FALSE(load.problems.isEmpty()) << f;
    }
    // A fault in one entry must not cost the others: a is dropped because its value is a number,
    // b#two because of its suffix, while b and its one row survive.
    const TableLoad mixed = parse_table(QByteArray("{\"texts\": {\"a\": 1, \"b\": \"B\", \"b#one\": \"1 B\", \"b#two\": \"x\"}}"), false);
    EXPECT_EQ(mixed.problems.size(), 2);   // the number and the unknown suffix
    EXPECT_EQ(mixed.table.entries.at("b").text, QStringLiteral("B"));
    // The suffix #one lands in the first row, the same order that the sample catalogue uses.
    EXPECT_EQ(mixed.table.entries.at("b").rows[0], QStringLiteral("1 B"));
    // The rejected key must not leave an empty entry behind.
    EXPECT_FALSE(mixed.table.entries.count("a"));
}

TEST(PluralForm, UnsignedAndRealCountsShowTheirText) {
    // The largest unsigned 64-bit value; read as signed it would show -1.
    EXPECT_EQ(Count(std::uint64_t(18446744073709551615ULL)).text(), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(Count(2.5).text(), QStringLiteral("2.5"));
    // A real count keeps its .0, so it can be told from the whole number 3.
    EXPECT_EQ(Count(3.0).text(), QStringLiteral("3.0"));
}

TEST(GroupMeta, CapitalAfterTheMiddleDotWhereTheLanguageHasCase) {
    const Catalogue& cat = sample();
    // The English text is the shipped one, so this line has to change along with the table.
    EXPECT_EQ(cat.tr(ENGLISH, "group_meta"), QStringLiteral("{n} copies  ·  Remove {r}, save up to {size}"));
    EXPECT_EQ(cat.tr(lang("es"), "group_meta"), QStringLiteral("{n} copias  ·  Eliminar {r}, ahorra hasta {size}"));
    // The first letters after the field, in tanesini, stay small: the change looks only directly
    // behind the dot and does not search further.
    EXPECT_EQ(cat.tr(lang("tr"), "group_meta"), QStringLiteral("{n} kopya  ·  {r} tanesini sil, {size} kazan"));
    EXPECT_EQ(cat.tr(lang("it"), "group_meta"), QStringLiteral("{n} copie  ·  Il resto"));
    EXPECT_EQ(cat.tr(lang("ja"), "group_meta"), cat.tr(ENGLISH, "group_meta"));   // no table yet
    EXPECT_EQ(cat.tr(lang("tr"), "x_turkish"), QStringLiteral("a  ·  istanbul"));  // only group_meta changes
}

TEST(Tooltips, LookedUpByExactEnglishWording) {
    const Catalogue& cat = sample();
    const int de = lang("de");
    EXPECT_EQ(cat.trt(de, QStringLiteral("Zoom in")), QStringLiteral("Vergrößern"));
    EXPECT_EQ(cat.trt(de, QStringLiteral("Details")), QStringLiteral("Details"));
    // The doubled space makes this a different wording. A miss returns the argument untouched,
    // with no trimming or loose matching.
    EXPECT_EQ(cat.trt(de, QStringLiteral("Zoom  in")), QStringLiteral("Zoom  in"));
    EXPECT_EQ(cat.trt(ENGLISH, QStringLiteral("CPU")), QStringLiteral("CPU"));
    // The sample gives Russian no tooltips at all, which must behave like a miss and not fail.
    EXPECT_EQ(cat.trt(lang("ru"), QStringLiteral("Zoom in")), QStringLiteral("Zoom in"));
}

// One number with its language and the text it must give. The table below serves both the plain
// test and the one under a comma-decimal locale.
struct GroupCase {
    const char* name;
    double value;
    int decimals;
    const char* code;
    const char* expected;
};
// Hindi and Bengali group the last three digits and then pairs: 12345678 becomes 1,23,45,678. Ties
// go to the even digit, so 2.5 gives 2 and 3.5 gives 4; 0.125 is exact in binary and is thus a
// true tie, giving 0.12. A value that rounds to zero loses its minus sign. Negative decimals
// switch formatting off, and NaN and infinity come back as plain words.
const GroupCase GROUP_CASES[] = {
    {"en_two_decimals", 1234567.891, 2, "en", "1,234,567.89"},
    {"de_two_decimals", 1234567.891, 2, "de", "1.234.567,89"},
    {"fr_two_decimals", 1234567.891, 2, "fr", "1\u00A0234\u00A0567,89"},
    {"hi_two_decimals", 1234567.891, 2, "hi", "12,34,567.89"},
    {"en_whole", 1234567, 0, "en", "1,234,567"},
    {"tr_whole", 1234567, 0, "tr", "1.234.567"},
    {"bn_whole", 1234567, 0, "bn", "12,34,567"},
    {"hi_eight_digits", 12345678, 0, "hi", "1,23,45,678"},
    {"hi_four_digits", 1234, 0, "hi", "1,234"},
    {"hi_three_digits", 999, 0, "hi", "999"},
    {"de_negative", -1234.5, 1, "de", "-1.234,5"},
    {"tie_to_even_down", 2.5, 0, "en", "2"},
    {"tie_to_even_up", 3.5, 0, "en", "4"},
    {"binary_value_rounds", 0.125, 2, "en", "0.12"},
    {"unknown_code_like_english", 1234.5, 1, "xx", "1,234.5"},
    {"small", 7, 0, "ru", "7"},
    {"ru_nbsp", 12345, 0, "ru", "12\u00A0345"},
    {"rounds_to_zero_has_no_sign", -0.4, 0, "en", "0"},
    {"negative_decimals_plain", 2.5, -1, "en", "2.5"},
    {"nan_plain", std::nan(""), 0, "en", "nan"},
    {"inf_plain", -INFINITY, 0, "en", "-inf"},
};
class GroupNum : public ::testing::TestWithParam<GroupCase> {};
TEST_P(GroupNum, GroupsDigitsForTheLanguage) {
    const auto& c = GetParam();
    EXPECT_EQ(group_num(c.value, c.decimals, QString::fromLatin1(c.code)), QString::fromUtf8(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Cases, GroupNum, ::testing::ValuesIn(GROUP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A system whose numbers read "1,5" (German, French): Qt's application object
// takes LC_NUMERIC from it, and the C library's formatting follows it.
TEST(GroupNumLocale, SameTextsUnderACommaDecimalSystemLocale) {
    // Has to live until the end of the test, since the checks below rely on the locale it sets up.
    plx_test::CommaNumericLocale comma;
    // A system may have no such locale to offer. The test is then skipped with the reason, as
    // running on would only repeat the plain test.
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale could be made: " << comma.why().toStdString();
    // The expected texts are the same as without the locale: the mark must come from the language
    // code alone.
    for (const GroupCase& c : GROUP_CASES)
        EXPECT_EQ(group_num(c.value, c.decimals, QString::fromLatin1(c.code)), QString::fromUtf8(c.expected)) << c.name;
    // A number given as text is read with a dot even here. A reader that followed the locale would
    // stop at the dot and lose the .5.
    EXPECT_EQ(group_num(QStringLiteral("1234.5"), 2, QStringLiteral("en")), QStringLiteral("1,234.50"));
    EXPECT_EQ(plx_const::float_repr(1.5e-7), QStringLiteral("1.5e-07"));
    EXPECT_EQ(plx_const::parse_float(QStringLiteral("1.5")), 1.5);
}

TEST(GroupNumOther, WholeNumbersAndTexts) {
    const QString en = QStringLiteral("en");
    // Whole numbers must not pass through a double, which would round this one up to ...616.
    EXPECT_EQ(group_num(std::uint64_t(18446744073709551615ULL), 0, en), QStringLiteral("18,446,744,073,709,551,615"));
    EXPECT_EQ(group_num(-1234567, 0, en), QStringLiteral("-1,234,567"));
    // Whole numbers are padded with zeros when decimals are asked for, after the mark of the
    // language.
    EXPECT_EQ(group_num(1234, 2, QStringLiteral("de")), QStringLiteral("1.234,00"));
    EXPECT_EQ(group_num(5, -1, en), QStringLiteral("5"));
    EXPECT_EQ(group_num(QStringLiteral("1234567"), 0, en), QStringLiteral("1,234,567"));
    // Spaces around a number in text form are ignored, and the result carries the French comma.
    EXPECT_EQ(group_num(QStringLiteral(" 12.5 "), 1, QStringLiteral("fr")), QStringLiteral("12,5"));
    // Text that is no finite number comes back as given. NaN therefore keeps its capitals, while
    // the real value NaN in the table above reads nan.
    EXPECT_EQ(group_num(QStringLiteral("many"), 0, en), QStringLiteral("many"));
    EXPECT_EQ(group_num(QStringLiteral("NaN"), 0, en), QStringLiteral("NaN"));
}

// The two lists together hold the sixteen language codes plus xx, an unknown code that behaves
// like English.
TEST(DecimalMark, FollowsTheGroupSeparator) {
    for (const char* code : {"en", "zh", "ja", "ko", "ar", "ur", "hi", "bn", "xx"})
        EXPECT_EQ(decimal_mark(QString::fromLatin1(code)), QLatin1Char('.')) << code;
    for (const char* code : {"de", "es", "it", "pt", "id", "tr", "fr", "ru"})
        EXPECT_EQ(decimal_mark(QString::fromLatin1(code)), QLatin1Char(',')) << code;
}

TEST_F(CurrentLanguage, SetLanguageMovesTheDecimalMarkOfSizes) {
    set_language(QStringLiteral("de"));
    EXPECT_EQ(current_language(), QStringLiteral("de"));
    // 1536 bytes are 1.5 times 1024. human_size is given no language; it shows the comma because
    // set_language also moves the shared decimal mark.
    EXPECT_EQ(plx_const::human_size(1536), QStringLiteral("1,5 KB"));
    // Without a code, group_num follows the current language.
    EXPECT_EQ(group_num(1234567), QStringLiteral("1.234.567"));
    EXPECT_EQ(tr("stop"), QStringLiteral("Anhalten"));
    // An unknown code switches to English; it does not leave German in place. The mark has to move
    // back with it, or sizes would go on showing a comma.
    set_language(QStringLiteral("klingon"));
    EXPECT_EQ(current_language(), QStringLiteral("en"));
    EXPECT_EQ(plx_const::DECIMAL_MARK.load(), u'.');
    EXPECT_EQ(plx_const::human_size(1536), QStringLiteral("1.5 KB"));
}

TEST_F(CurrentLanguage, RightToLeftOnlyForArabicAndUrdu) {
    for (const auto& l : available()) {
        set_language(l.code);
        EXPECT_EQ(is_rtl(), l.code == QLatin1String("ar") || l.code == QLatin1String("ur")) << l.code.toStdString();
    }
    // The threaded test below indexes the list modulo 16, so a change of this number must be
    // carried over there.
    EXPECT_EQ(available().size(), 16u);
    // Compares addresses: available() has to hand out the one shared list, not a copy.
    EXPECT_EQ(&available(), &LANGUAGES());
}

TEST_F(CurrentLanguage, UpperCasingKnowsTurkishDottedI) {
    EXPECT_EQ(upper_all(QStringLiteral("istanbul")), QStringLiteral("ISTANBUL"));
    // Upper-casing can lengthen a text, as one ß turns into SS, so a result must not be assumed to
    // have the length of its source.
    EXPECT_EQ(upper_all(QStringLiteral("straße")), QStringLiteral("STRASSE"));
    EXPECT_EQ(cap_first(QStringLiteral("ölçek")), QStringLiteral("Ölçek"));
    EXPECT_EQ(cap_first(QString()), QString());
    set_language(QStringLiteral("tr"));
    // Under Turkish the small dotted i keeps its dot as a capital, so the same input gives another
    // result than under English above.
    EXPECT_EQ(upper_all(QStringLiteral("istanbul")), QStringLiteral("İSTANBUL"));
    EXPECT_EQ(cap_first(QStringLiteral("istanbul")), QStringLiteral("İstanbul"));
    // A section heading of the shipped table, shown in capitals: dotted and dotless i apart.
    EXPECT_EQ(upper_all(tr("st_thumb_engine")), QStringLiteral("KÜÇÜK RESİM MOTORU"));
    EXPECT_EQ(upper_all(tr("st_cpu")), QStringLiteral("CPU VE ÇALIŞANLAR"));
}

TEST_F(CurrentLanguage, JoinKindsFallsBackToFiles) {
    EXPECT_EQ(join_kinds({}), QStringLiteral("files"));
    // Empty names are dropped before joining, so no stray comma is left between the two others.
    EXPECT_EQ(join_kinds({QStringLiteral("photos"), QString(), QStringLiteral("videos")}),
              QStringLiteral("photos, videos"));
    // Naming all four kinds says no more than the general word, so the list collapses to it.
    EXPECT_EQ(join_kinds({tr("kind_photos"), tr("kind_videos"), tr("kind_audio"), tr("kind_documents")}),
              QStringLiteral("files"));
    // The second argument sets how many kinds count as all of them; with 2, two names are enough
    // to collapse.
    EXPECT_EQ(join_kinds({QStringLiteral("a"), QStringLiteral("b")}, 2), QStringLiteral("files"));
}

TEST_F(CurrentLanguage, LookupsStayWholeWhileTheLanguageChanges) {
    // Every answer a reader may see: the text of some language, never a torn one.
    QSet<QString> whole;
    // Filled before the thread starts and only read afterwards, so the set needs no lock. It asks
    // the catalogue by index, which does not depend on the current language.
    for (std::size_t i = 0; i < available().size(); ++i) whole.insert(catalogue().tr_n(int(i), "pn_n_files", 3, {}));
    std::atomic<bool> stop{false};
    // The reader uses the calls that depend on the current language. A failed ASSERT only returns
    // from this lambda, which ends the thread early; the join below still works.
    std::thread reader([&] {
        while (!stop.load()) {
            const QString t = tr_n("pn_n_files", 3);
            ASSERT_TRUE(whole.contains(t)) << t.toStdString();
            ASSERT_FALSE(group_num(1234.5, 1).isEmpty());
        }
    });
    // 2000 switches make 125 full rounds through the 16 languages.
    for (int i = 0; i < 2000; ++i) set_language(available()[std::size_t(i % 16)].code);
    // The flag must be set before the join, or the reader would loop for good. The join must come
    // before the end of the test because the lambda refers to its locals.
    stop.store(true);
    reader.join();
}

// The shipped tables as the program shows them: the row each count takes across
// the rule's boundaries, with the count written in the language's own grouping.
// Languages without a rule beyond 1 take their singular row for exactly 1 only.
struct ShippedCase {
    const char* name;
    const char* lang;
    const char* key;
    long long count;
    const char* expected;
};
// The rule sees the raw count, the text shows the grouped one: 12345 ends in 45 and takes the
// Russian base text, 1203 ends in 03 and takes the Arabic few row. A form without a row goes
// straight to the base text and not to a neighbouring form: 12 is many in Arabic, and w_vid_match
// answers with its base.
const ShippedCase SHIPPED_CASES[] = {
    {"ru_files_1", "ru", "pn_n_files", 1, "1 файл"},
    {"ru_files_21", "ru", "pn_n_files", 21, "21 файл"},
    {"ru_files_22", "ru", "pn_n_files", 22, "22 файла"},
    {"ru_files_11", "ru", "pn_n_files", 11, "11 файлов"},
    {"ru_files_25", "ru", "pn_n_files", 25, "25 файлов"},
    {"ru_files_grouped", "ru", "pn_n_files", 12345, "12\u00A0345 файлов"},
    {"ru_one_without_count_only_for_1", "ru", "age_years", 1, "год назад"},
    {"ru_one_without_count_skipped_for_21", "ru", "age_years", 21, "21 г. назад"},
    {"ru_few_22", "ru", "age_years", 22, "22 года назад"},
    {"ru_entries_21", "ru", "hash_cache_entries", 21, "Кэш хешей: 21 запись"},
    {"ru_entries_14", "ru", "hash_cache_entries", 14, "Кэш хешей: 14 записей"},
    {"ru_label_form_needs_no_rows", "ru", "t_added_folders", 3,
     "Добавлено папок: 3 — нажмите «Сканировать», когда будете готовы"},
    {"ar_files_1", "ar", "pn_n_files", 1, "ملف واحد"},
    {"ar_files_0", "ar", "pn_n_files", 0, "0 ملف"},
    {"ar_files_2", "ar", "pn_n_files", 2, "2 ملف"},
    {"ar_files_100", "ar", "pn_n_files", 100, "100 ملف"},
    {"ar_files_5", "ar", "pn_n_files", 5, "5 ملفات"},
    {"ar_files_11", "ar", "pn_n_files", 11, "11 ملفًا"},
    {"ar_files_grouped", "ar", "pn_n_files", 1203, "1,203 ملفات"},
    {"ar_years_99", "ar", "age_years", 99, "قبل 99 سنةً"},
    {"ar_no_one_row_gives_base", "ar", "hash_cache_entries", 1, "ذاكرة التجزئة المؤقتة: 1 إدخال"},
    {"ar_few_without_many_gives_base", "ar", "w_vid_match", 12,
     "جارٍ البحث عن نسخ مقصوصة بين مقاطع الفيديو: 12…"},
    {"zh_one_row_for_1", "zh", "renamed_toast", 1, "已重命名 1 个文件"},
    {"zh_base_for_0", "zh", "renamed_toast", 0, "已重命名 0 个文件"},
    {"zh_base_grouped", "zh", "renamed_toast", 12345, "已重命名 12,345 个文件"},
    {"ja_one_row_for_1", "ja", "renamed_toast", 1, "1 件のファイルの名前を変更しました"},
    {"ja_base_for_21", "ja", "renamed_toast", 21, "21 件のファイルの名前を変更しました"},
    {"ja_singular_free_text", "ja", "pn_n_files", 1, "1 ファイル"},
    {"ko_one_row_for_1", "ko", "renamed_toast", 1, "파일 1개의 이름을 바꿨습니다"},
    {"ko_base_grouped", "ko", "renamed_toast", 1001, "파일 1,001개의 이름을 바꿨습니다"},
    {"de_files_1", "de", "pn_n_files", 1, "1 Datei"},
    {"de_files_0", "de", "pn_n_files", 0, "0 Dateien"},
    {"de_files_grouped", "de", "pn_n_files", 12345, "12.345 Dateien"},
    {"de_one_keeping_count_only_for_1", "de", "hash_cache_entries", 21, "Hash-Cache: 21 Einträge"},
    {"de_years_1", "de", "age_years", 1, "vor einem Jahr"},
    {"it_sets_1", "it", "pn_n_sets", 1, "1 gruppo"},
    {"it_sets_0", "it", "pn_n_sets", 0, "0 gruppi"},
    {"it_label_form_needs_no_rows", "it", "t_results_loaded", 1, "Gruppi caricati dal disco: 1"},
    {"id_only_singular_row", "id", "renamed_toast", 1, "1 berkas diganti namanya"},
    {"id_no_row_reads_for_1", "id", "pn_n_files", 1, "1 berkas"},
    {"id_files_grouped", "id", "pn_n_files", 1234, "1.234 berkas"},
    {"tr_only_singular_row", "tr", "renamed_toast", 1, "1 dosya yeniden adlandırıldı"},
    {"tr_files_grouped", "tr", "pn_n_files", 1234567, "1.234.567 dosya"},
    {"hi_files_0_takes_row_with_count", "hi", "pn_n_files", 0, "0 फ़ाइल"},
    {"hi_files_1", "hi", "pn_n_files", 1, "1 फ़ाइल"},
    {"hi_files_2", "hi", "pn_n_files", 2, "2 फ़ाइलें"},
    {"hi_files_grouped", "hi", "pn_n_files", 1234567, "12,34,567 फ़ाइलें"},
    {"hi_one_without_count_only_for_1", "hi", "age_years", 1, "एक साल पहले"},
    {"hi_zero_skips_row_without_count", "hi", "age_years", 0, "0 साल पहले"},
    {"bn_one", "bn", "renamed_toast", 1, "একটি ফাইলের নাম বদলানো হয়েছে"},
    {"bn_zero_takes_base", "bn", "renamed_toast", 0, "0টি ফাইলের নাম বদলানো হয়েছে"},
    {"bn_files_grouped", "bn", "pn_n_files", 1234567, "12,34,567টি ফাইল"},
    {"ur_files_1", "ur", "pn_n_files", 1, "ایک فائل"},
    {"ur_files_0_takes_base", "ur", "pn_n_files", 0, "0 فائلیں"},
    {"ur_files_grouped", "ur", "pn_n_files", 1234567, "1,234,567 فائلیں"},
};
// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ShippedRows : public CurrentLanguage, public ::testing::WithParamInterface<ShippedCase> {};
TEST_P(ShippedRows, TheLanguageAnswersWithTheRowItsRuleGives) {
    const auto& c = GetParam();
    set_language(QString::fromLatin1(c.lang));
    // An unknown code would quietly switch to English. Stopping here shows that cause instead of a
    // puzzling difference in the text.
    ASSERT_EQ(current_language(), QString::fromLatin1(c.lang));
    // The grouped number is passed as n, while the bare count still picks the row.
    EXPECT_EQ(tr_n(c.key, c.count, {{"n", group_num(c.count)}}), QString::fromUtf8(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Cases, ShippedRows, ::testing::ValuesIn(SHIPPED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A key with no text of its own answers with the English one, so counting equal texts finds gaps.
// The counts are exact: a missing translation raises the number, and so does a new key whose text
// is rightly the same in both languages. Either way the expected number has to be looked at again.
TEST_F(CurrentLanguage, ShippedLanguagesLeaveNoKeyToEnglish) {
    struct Case {
        const char* code;
        int english;          // the names, signs and shared words of the content figures
        bool cpu_stays;       // the tooltip word that most languages keep
        const char* decimal;  // 1234.5 with one decimal, in the language's grouping
    };
    const Case cases[] = {{"ru", 9, false, "1\u00A0234,5"}, {"ar", 10, false, "1,234.5"}, {"de", 35, true, "1.234,5"},
                          {"it", 33, true, "1.234,5"},       {"id", 38, true, "1.234,5"},  {"tr", 13, false, "1.234,5"},
                          {"zh", 11, true, "1,234.5"},       {"ja", 12, true, "1,234.5"},  {"ko", 11, true, "1,234.5"},
                          {"hi", 11, true, "1,234.5"},       {"bn", 12, true, "1,234.5"},  {"ur", 11, true, "1,234.5"}};
    const Table& en = catalogue().table(ENGLISH);
    for (const Case& c : cases) {
        set_language(QString::fromLatin1(c.code));
        int english = 0;
        for (const auto& [key, entry] : en.entries)
            if (tr(key) == entry.text) ++english;
        EXPECT_EQ(english, c.english) << c.code;
        EXPECT_EQ(trt(QStringLiteral("CPU")) == QLatin1String("CPU"), c.cpu_stays) << c.code;
        EXPECT_EQ(group_num(1234.5, 1), QString::fromUtf8(c.decimal)) << c.code;
        // This tooltip must differ from its English wording in each listed language, which shows
        // that the tooltips are loaded as well as the texts.
        EXPECT_NE(trt(QStringLiteral("Zoom in")), QStringLiteral("Zoom in")) << c.code;
    }
}
