/*
 * Answers lookups and makes orderings over the constant tables of card_tables.h, for showing files
 * as tiles, list rows and preview properties. list_order picks a sort value per column and hands
 * it to by_number or by_name, which both end in stable_order, so callers get indexes and the rows
 * themselves are never moved. Name comparisons all go through the collator that name_collator
 * keeps for each thread, which is the only state held here. The wording functions turn numbers
 * into text keys or finished text, and unknown labels mostly give an empty result.
 */
#include "ui/services/card_tables.h"

#include "i18n/i18n.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace plx_ui {

// The label is compared exactly, case included, so "m" finds nothing.
std::optional<ThumbSize> thumb_size(QStringView label) {
    for (const ThumbSize& size : THUMB_SIZES)
        if (size.label == label) return size;
    return std::nullopt;
}

// ---- List columns -------------------------------------------------------------------

int list_actions_width(int mark_check_box_width) { return std::max(LIST_ACTIONS_W, mark_check_box_width + 40); }

// The need is worked out again after each dropped column. With the least widths of LIST_COLS, 0
// for name and folder, and 118 for the actions, all eight columns need 544 + 80 + 20 + 118 + 180 =
// 942; at 900 pixels "created" goes and 828 fits. When all five droppable columns are gone the
// rest is returned even if it is still too wide.
std::vector<QStringView> list_live_columns(int available, bool show_paths, int actions_width,
                                           const std::function<int(QStringView key)>& width_of) {
    std::vector<QStringView> live;
    for (const ListColumn& col : LIST_COLS)
        if (!(show_paths && col.key == u"folder")) live.push_back(col.key);
    // width_of is asked about each live key, the stretching name and folder included, so it must
    // have an answer for those too.
    const auto need = [&] {
        int sum = 0;
        for (QStringView key : live) sum += width_of(key) + 10;
        return sum + 20 + actions_width + LIST_NAME_MIN;
    };
    for (QStringView drop : LIST_DROP_ORDER) {
        if (need() <= available) break;
        std::erase(live, drop);
    }
    return live;
}

// ---- List sorting -------------------------------------------------------------------

namespace {

// The indexes 0..n-1 in a stable order by `less`: rows that compare equal keep theirs.
template <class Less>
std::vector<std::size_t> stable_order(std::size_t n, Less less) {
    // `less` receives two indexes, not rows, so it has to look the rows up itself.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

template <class Key>
std::vector<std::size_t> by_number(std::span<const ListRowFacts> rows, bool descending, Key key) {
    // Descending swaps the operands instead of reversing the finished order, so rows with equal
    // keys keep their given order in both directions.
    return stable_order(rows.size(), [&](std::size_t a, std::size_t b) {
        return descending ? key(rows[b]) < key(rows[a]) : key(rows[a]) < key(rows[b]);
    });
}

std::vector<std::size_t> by_name(std::span<const ListRowFacts> rows, bool descending,
                                 QString ListRowFacts::*field) {
    // One sort key per row is made up front, at the same index as its row, so the collation work
    // is not repeated for each comparison.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const ListRowFacts& row : rows) keys.push_back(name_sort_key(row.*field));
    return stable_order(rows.size(), [&](std::size_t a, std::size_t b) {
        // Emptiness is settled before the keys are compared, in line with compare_names; two empty
        // names fall through to their equal keys.
        const bool empty_a = (rows[a].*field).isEmpty(), empty_b = (rows[b].*field).isEmpty();
        // An empty name sorts first in the ascending order.
        if (empty_a != empty_b) return descending ? empty_b : empty_a;
        return descending ? keys[b].compare(keys[a]) < 0 : keys[a].compare(keys[b]) < 0;
    });
}

}  // namespace

std::vector<std::size_t> list_order(std::span<const ListRowFacts> rows, QStringView column, bool descending) {
    std::vector<std::size_t> order;
    if (column == u"name") {
        order = by_name(rows, descending, &ListRowFacts::name);
    } else if (column == u"folder") {
        order = by_name(rows, descending, &ListRowFacts::folder);
    } else if (column == u"size") {
        order = by_number(rows, descending, [](const ListRowFacts& r) { return r.size; });
    } else if (column == u"res") {
        // An unknown width or height is 0, so the product is 0 and such rows come first in the
        // ascending order.
        order = by_number(rows, descending, [](const ListRowFacts& r) { return r.width * r.height; });
    } else if (column == u"age") {
        order = by_number(rows, descending, [](const ListRowFacts& r) { return r.mtime; });
    } else if (column == u"created") {
        // The 0.0 only gives missing dates something to compare by; the partition at the end
        // decides their place.
        order = by_number(rows, descending, [](const ListRowFacts& r) { return r.created.value_or(0.0); });
    } else if (column == u"match") {
        order = by_number(rows, descending, [](const ListRowFacts& r) { return r.match_pct.value_or(100.0); });
    } else {
        // Nothing is ever less than anything else here, so the stable sort returns 0..n-1
        // unchanged.
        order = stable_order(rows.size(), [](std::size_t, std::size_t) { return false; });
    }
    // Runs after the sort and keeps the order within both halves. With created 5, missing and 3,
    // ascending sorts to indexes 1, 2, 0 and this makes it 2, 0, 1; descending gives 0, 2, 1, with
    // the missing one last again.
    if (std::find(LIST_SORT_MISSING.begin(), LIST_SORT_MISSING.end(), column) != LIST_SORT_MISSING.end())
        std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return rows[i].created.has_value(); });
    return order;
}

// ---- The name order -------------------------------------------------------------------

const QCollator& name_collator() {
    // Built on a thread's first call and kept for that thread's life, so a later change of the
    // default locale does not reach a thread that already has its collator.
    thread_local const QCollator collator = [] {
        QLocale locale;
        // The C locale's collator compares code points and ignores the
        // numeric mode, which would put "a10" before "a2".
        if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// With only `a` empty the difference is 0 - 1 = -1, with only `b` empty it is 1, and with both
// empty it is 0.
int compare_names(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return int(b.isEmpty()) - int(a.isEmpty());
    return name_collator().compare(a, b);
}

// The key gives an empty name no special treatment, so code that sorts by keys must test for
// emptiness itself, as by_name does.
QCollatorSortKey name_sort_key(const QString& name) { return name_collator().sortKey(name); }

// ---- Facts of tiles ---------------------------------------------------------------------

std::span<const QStringView> facts_for_size(QStringView label) {
    // "M" has 5 rungs and gives size, dims, age, folder and dpi. "S" has 0 and gives an empty
    // span, just as an unknown label does. A rung count must not exceed the length of FACT_LADDER,
    // since first() does not allow it.
    for (const auto& [size, rungs] : VIEW_RUNGS)
        if (size == label) return std::span<const QStringView>(FACT_LADDER).first(std::size_t(rungs));
    return {};
}

// ---- Preview properties ------------------------------------------------------------------

namespace {
// The groups below hold spans over these arrays, not copies, so the arrays must have static
// storage.
constexpr const char* IMAGE_PROPS[] = {"prop_resolution", "prop_aspect", "prop_dpi", "prop_colour_space"};
constexpr const char* FILE_PROPS[] = {"prop_size", "prop_type", "prop_created", "prop_modified", "prop_folder"};
constexpr const char* CAPTURE_PROPS[] = {"prop_taken", "prop_camera", "prop_exposure", "prop_location"};
constexpr const char* GENERAL_PROPS_FULL[] = {"prop_folder",   "prop_size",     "prop_size_on_disk", "prop_created",
                                              "prop_modified", "prop_accessed", "prop_attributes"};
// The type is listed with the image here, whereas the shorter tables list it with the file.
constexpr const char* IMAGE_PROPS_FULL[] = {"prop_resolution",   "prop_aspect",      "prop_dpi",
                                            "prop_colour_space", "prop_orientation", "prop_type"};
}  // namespace

const std::array<PropGroup, 3> PROP_GROUPS = {{
    {"pv_image", IMAGE_PROPS},
    {"pv_file", FILE_PROPS},
    {"pv_capture", CAPTURE_PROPS},
}};
const std::array<PropGroup, 3> PROP_GROUPS_FULL = {{
    {"pv_general", GENERAL_PROPS_FULL},
    {"pv_image", IMAGE_PROPS_FULL},
    {"pv_capture", CAPTURE_PROPS},
}};

// The test is a threshold: a value above DETAIL_FULL also gets the full groups, and anything below
// it the short ones.
std::span<const PropGroup> prop_groups(int detail) {
    return detail >= DETAIL_FULL ? std::span<const PropGroup>(PROP_GROUPS_FULL) : std::span<const PropGroup>(PROP_GROUPS);
}

// ---- Wordings ------------------------------------------------------------------------------

const char* orient_word_key(int orientation) {
    switch (orientation) {
    case 1: return "orient_normal";
    case 2: return "orient_mirror";
    case 3: return "orient_180";
    case 4: return "orient_mirror_v";
    case 6: return "orient_cw90";
    case 8: return "orient_ccw90";
    default: return nullptr;
    }
}

// 1366 x 768 is 1.7786, within 1 % of 16:9 (1.7778), and gives "16:9"; 2000 x 3000 gives "2:3".
// 2560 x 1080 is 2.370, more than 0.0233 away from 21:9 (2.3333), so it falls through to the
// two-decimal form, 2.37 to 1. The check for sides above 0 also guards both divisions.
QString aspect_text(long long width, long long height) {
    if (width <= 0 || height <= 0) return {};
    const double ratio = double(width) / double(height);
    for (const AspectName& name : ASPECT_NAMES) {
        for (const auto& [w, h] : {std::pair{name.w, name.h}, std::pair{name.h, name.w}}) {
            const double named = double(w) / double(h);
            if (std::abs(ratio - named) <= named * ASPECT_TOL)
                return QStringLiteral("%1:%2").arg(w).arg(h);
            // A square ratio is the same either way up, so its second turn is skipped.
            if (name.w == name.h) break;
        }
    }
    if (ratio >= 1.0) return plx_i18n::group_num(ratio, 2) + QStringLiteral(":1");
    return QStringLiteral("1:") + plx_i18n::group_num(1.0 / ratio, 2);
}

// Whole division rounds down: 13 stays 13 days, 14 is 2 weeks, 59 is 8 weeks, 60 is 2 months, 364
// is 12 months, and 365 to 729 are 1 year. The limits keep weeks and months at 2 or more, while
// years start at 1.
AgeRung age_rung(long long days) {
    if (days < 14) return {"age_days", days};
    if (days < 60) return {"age_weeks", days / 7};
    if (days < 365) return {"age_months", days / 30};
    return {"age_years", days / 365};
}

QString age_text(long long days) {
    const AgeRung rung = age_rung(days);
    return plx_i18n::tr_n(rung.key, rung.n);
}

}  // namespace plx_ui
