// The list's pure parts: the facts by thumbnail step, the sort over file
// records and the columns that give way at a row width.

#include "ui/results/list_facts.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace plx_ui;

namespace {

QStringList keys(std::span<const QStringView> facts) {
    QStringList out;
    for (QStringView f : facts) out << f.toString();
    return out;
}

}  // namespace

TEST(CardFacts, StepsAreClampedAndTheListHasItsOwnFacts) {
    const QStringList medium{"size", "dims", "age", "folder", "dpi"};
    const QStringList all{"size", "dims", "age", "folder", "dpi", "mp", "quality"};
    struct Case { int step; bool list; QStringList facts; };
    const Case cases[] = {
        {-3, false, {}},   {0, false, {}},  {1, false, medium}, {2, false, all},
        {3, false, all},   {9, false, all}, {1, true, {"size", "dims", "age", "folder"}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys(_card_facts(c.step, c.list)), c.facts) << c.step << c.list;
}

TEST(ListSort, RecordsSortByEachColumnWithMissingValuesWhereTheyBelong) {
    const auto rec = [](const char* path, long long size, int w, int h, double mtime, std::optional<double> created) {
        plx_models::PhotoFields f;
        f.path = QString::fromUtf8(path);
        f.size = size;
        f.width = w;
        f.height = h;
        f.mtime = mtime;
        f.created = created;
        return plx_models::make_photo(std::move(f));
    };
    const std::vector<plx_models::PhotoPtr> recs = {
        rec("/b/IMG_10.jpg", 300, 0, 0, 30.0, std::nullopt),
        rec("/a/img_2.jpg", 100, 40, 30, 10.0, 500.0),
        rec("/c/IMG_9.jpg", 200, 20, 10, 20.0, 100.0),
        rec("/a/B.jpg", 400, 10, 10, 40.0, std::nullopt),
    };
    const std::vector<ListSortRow> rows = {
        {recs[0].get(), 50.0}, {recs[1].get(), std::nullopt}, {recs[2].get(), 99.0}, {recs[3].get(), 80.0}};
    using Order = std::vector<std::size_t>;
    struct Case { const char* column; bool desc; Order order; };
    const Case cases[] = {
        {"name", false, {3, 1, 2, 0}},       // B, img_2, IMG_9, IMG_10: numbers by value, case ignored
        {"size", true, {3, 0, 2, 1}},
        {"res", false, {0, 3, 2, 1}},        // a missing side counts as 0
        {"age", false, {1, 2, 0, 3}},
        {"created", false, {2, 1, 0, 3}},    // without a creation time: last
        {"created", true, {1, 2, 0, 3}},     // last in this direction too
        {"match", false, {0, 3, 2, 1}},      // no value counts as 100
        {"folder", false, {1, 3, 0, 2}},
        {"nonsense", false, {0, 1, 2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_sort_order(rows, QString::fromUtf8(c.column), c.desc), c.order) << c.column << c.desc;
}

TEST(ListDrop, ColumnsGiveWayInOrderAndTheFolderGoesWithFullPaths) {
    // The least widths: a full row needs 942 px with a 118 px action cell.
    const auto least = [](QStringView key) {
        for (const ListColumn& col : LIST_COLS)
            if (col.key == key) return col.least_width;
        return 0;
    };
    using Keys = std::vector<QStringView>;
    struct Case { int avail; bool paths; Keys dropped; };
    const Case cases[] = {
        {0, false, {}},
        {0, true, {u"folder"}},
        {942, false, {}},
        {941, false, {u"created"}},
        {828, false, {u"created"}},
        {827, false, {u"created", u"res"}},
        {454, false, {u"created", u"res", u"match", u"age", u"size"}},
        {100, false, {u"created", u"res", u"match", u"age", u"size"}},   // squeezed, nothing more goes
        {5000, true, {u"folder"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_dropped_columns(c.avail, c.paths, LIST_ACTIONS_W, least), c.dropped) << c.avail << c.paths;
}
