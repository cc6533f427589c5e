/*
 * Checks the rules behind the file list and the tiles by calling plain functions with literal
 * input, without making a widget. The column test passes a width and a callback for least widths
 * and compares the keys that survive, in order. The sorting tests compare lists of row indexes, so
 * the rows themselves are not moved. The rest covers name comparison, the facts shown per
 * thumbnail size, and short wordings, for which the language has to be set first.
 */
#include "i18n/i18n.h"
#include "ui/services/card_tables.h"

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// Keeps the order of the keys, so comparing the joined text checks the order of the columns as
// well as which ones are there.
QString joined(const std::vector<QStringView>& keys) {
    QStringList out;
    for (QStringView k : keys) out << k.toString();
    return out.join(u',');
}

// Fixed columns at their least widths; the badge column as measured.
int least_width(QStringView key) {
    for (const ListColumn& c : LIST_COLS)
        if (c.key == key) return c.least_width;
    // A key missing from the table takes no width.
    return 0;
}

}  // namespace

// Columns go in a fixed order of their own, not from the right edge. One pixel short of 942 costs
// created, and at 700 res and match are gone too. Badges, name and folder stay even at width 0.
// With paths shown there is no folder column, however wide the list.
TEST(ListColumns, NarrowListsLoseColumnsInTheirOrder) {
    // Everything: 106 + 80 + 94 + 104 + 104 + 56 + 10 × 8 + 20 + 118 + 180 = 942.
    struct Row {
        int width;
        bool paths;
        const char* live;
    };
    const Row rows[] = {
        {942, false, "badges,name,size,res,age,created,match,folder"},
        {941, false, "badges,name,size,res,age,match,folder"},
        {700, false, "badges,name,size,age,folder"},
        {0, false, "badges,name,folder"},
        {942, true, "badges,name,size,res,age,created,match"},
        {5000, true, "badges,name,size,res,age,created,match"},
        {0, true, "badges,name"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(joined(list_live_columns(r.width, r.paths, LIST_ACTIONS_W, least_width)), r.live)
            << r.width << (r.paths ? " with paths" : "");
    // A small argument gives the floor, LIST_ACTIONS_W; at 100 the result is 40 more than the
    // argument.
    EXPECT_EQ(list_actions_width(60), LIST_ACTIONS_W);
    EXPECT_EQ(list_actions_width(100), 140);
}

TEST(ListSorting, FilesWithoutCreationTimeGoLastEitherWay) {
    std::vector<ListRowFacts> rows(4);
    rows[0].created = 300;
    rows[2].created = 100;
    rows[3].created = 200;   // rows[1] has none
    EXPECT_EQ(list_order(rows, u"created", false), (std::vector<std::size_t>{2, 3, 0, 1}));
    // Not the ascending result reversed: that would put row 1, which has no time, at the front.
    EXPECT_EQ(list_order(rows, u"created", true), (std::vector<std::size_t>{0, 3, 2, 1}));
}

TEST(ListSorting, ColumnsSortByTheirValues) {
    std::vector<ListRowFacts> rows(3);
    // Fields left out keep their defaults, so row 0 has no match value.
    rows[0] = {.name = "IMG10.jpg", .folder = "b", .size = 5, .width = 10, .height = 10, .mtime = 3};
    rows[1] = {.name = "img2.jpg", .folder = "A", .size = 7, .width = 0, .height = 50, .mtime = 1, .match_pct = 80.0};
    rows[2] = {.name = "", .folder = "c", .size = 6, .width = 4, .height = 4, .mtime = 2, .match_pct = 99.0};
    using Order = std::vector<std::size_t>;
    EXPECT_EQ(list_order(rows, u"name", false), (Order{2, 1, 0}));   // empty first, 2 before 10, any case
    EXPECT_EQ(list_order(rows, u"name", true), (Order{0, 1, 2}));
    EXPECT_EQ(list_order(rows, u"folder", false), (Order{1, 0, 2}));
    EXPECT_EQ(list_order(rows, u"size", true), (Order{1, 2, 0}));
    // Compared by pixel count: 0 × 50 is 0, 4 × 4 is 16 and 10 × 10 is 100.
    EXPECT_EQ(list_order(rows, u"res", false), (Order{1, 2, 0}));   // missing dimensions count as 0
    EXPECT_EQ(list_order(rows, u"age", false), (Order{1, 2, 0}));
    EXPECT_EQ(list_order(rows, u"match", false), (Order{1, 2, 0}));   // no value counts as 100
    // An unknown column leaves the rows in the order given.
    EXPECT_EQ(list_order(rows, u"bogus", false), (Order{0, 1, 2}));
}

TEST(NameOrder, NumericAndCaseInsensitive) {
    EXPECT_LT(compare_names("photo2.jpg", "photo10.jpg"), 0);
    EXPECT_LT(compare_names("apple", "Banana"), 0);
    EXPECT_LT(compare_names("Apple", "banana"), 0);
    EXPECT_EQ(compare_names("Photo", "photo"), 0);
    EXPECT_LT(compare_names("", "a"), 0);
    EXPECT_EQ(compare_names("", ""), 0);
    // The sort key must order names as compare_names does: 9 before 10, whatever the case of the
    // letter.
    EXPECT_LT(name_sort_key("x9").compare(name_sort_key("X10")), 0);
}

TEST(TileFacts, EachThumbnailSizeShowsItsRungs) {
    const auto facts = [](QStringView size) {
        QStringList out;
        for (QStringView f : facts_for_size(size)) out << f.toString();
        return out.join(u',');
    };
    EXPECT_EQ(facts(u"S"), "");
    EXPECT_EQ(facts(u"M"), "size,dims,age,folder,dpi");
    EXPECT_EQ(facts(u"XL"), "size,dims,age,folder,dpi,mp,quality");
    // An unknown size gives an empty list, the same answer as S, so the facts alone can't tell the
    // two apart. thumb_size can, as it returns nothing for XXL.
    EXPECT_EQ(facts(u"XXL"), "");
    EXPECT_EQ(thumb_size(u"L")->width, 240);
    EXPECT_FALSE(thumb_size(u"XXL"));
    EXPECT_STREQ(prop_groups(DETAIL_FULL).front().heading_key, "pv_general");
    EXPECT_STREQ(prop_groups(DETAIL_HOVER).front().heading_key, "pv_image");
}

TEST(Wordings, OrientationAspectAndAge) {
    EXPECT_STREQ(orient_word_key(6), "orient_cw90");
    // Orientations without a wording give null, so a caller has to check before using the key.
    EXPECT_EQ(orient_word_key(5), nullptr);
    EXPECT_EQ(orient_word_key(0), nullptr);

    plx_i18n::set_language("en");
    struct Aspect {
        long long w, h;
        const char* text;
    };
    // A ratio close to a common one takes its name: 3000 × 2020 is about 1.485 and still reads
    // 3:2. Otherwise the longer side is given to two decimals against 1, on whichever side it
    // lies. A zero side gives no text.
    const Aspect aspects[] = {
        {6000, 4000, "3:2"}, {4000, 6000, "2:3"},     {1000, 1000, "1:1"}, {1920, 1080, "16:9"},
        {1000, 800, "5:4"},  {800, 1000, "4:5"},      {1200, 1000, "1.20:1"}, {1000, 1200, "1:1.20"},
        {3000, 2020, "3:2"}, {0, 100, ""},
    };
    for (const Aspect& a : aspects) EXPECT_EQ(aspect_text(a.w, a.h), a.text) << a.w << "x" << a.h;

    struct Age {
        long long days;
        const char* key;
        long long n;
    };
    // Each pair sits on the two sides of a border between units, and the counts round down: 59
    // days are 8 whole weeks and 364 days are 12 months of 30 days.
    const Age ages[] = {{13, "age_days", 13},  {14, "age_weeks", 2},    {59, "age_weeks", 8},
                        {60, "age_months", 2}, {364, "age_months", 12}, {365, "age_years", 1}};
    for (const Age& a : ages) {
        EXPECT_STREQ(age_rung(a.days).key, a.key) << a.days;
        EXPECT_EQ(age_rung(a.days).n, a.n) << a.days;
    }
    EXPECT_EQ(age_text(13), "13 days ago");
    EXPECT_EQ(age_text(365), "a year ago");
    EXPECT_EQ(age_text(800), "2 years ago");
}
