#pragma once
// The vocabulary of showing files as tiles and list rows: the list columns
// with their widths and the order in which they give way, the list's sort
// keys, the facts each thumbnail size shows, the preview's property groups,
// the orientation, aspect and age wordings, the preview picture sizes, and
// the one name order of the whole program. The cards and lists are built
// from these tables elsewhere.

#include <QCollatorSortKey>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QCollator;

namespace plx_ui {

// ---- Thumbnail sizes ------------------------------------------------------------

struct ThumbSize {
    QStringView label;
    int width;    // logical pixels
    int height;
};
inline constexpr std::array<ThumbSize, 4> THUMB_SIZES = {{
    {u"S", 146, 110},
    {u"M", 182, 138},
    {u"L", 240, 182},
    {u"XL", 300, 228},
}};
std::optional<ThumbSize> thumb_size(QStringView label);

// ---- List columns -------------------------------------------------------------------

struct ListColumn {
    QStringView key;
    const char* heading_key;   // null: no heading
    int least_width;           // 0: takes the free space by its stretch
    int stretch;
    Qt::Alignment align;
};
inline constexpr std::array<ListColumn, 8> LIST_COLS = {{
    {u"badges", nullptr, 106, 0, Qt::AlignLeft},
    {u"name", "col_name", 0, 3, Qt::AlignLeft},
    {u"size", "col_size", 80, 0, Qt::AlignRight},
    {u"res", "col_resolution", 94, 0, Qt::AlignRight},
    {u"age", "col_age", 104, 0, Qt::AlignLeft},
    {u"created", "prop_created", 104, 0, Qt::AlignLeft},
    {u"match", "col_match", 56, 0, Qt::AlignRight},
    {u"folder", "col_folder", 0, 2, Qt::AlignLeft},
}};
// The columns that give way when the list is too narrow, first to go first;
// the others never give way by width.
inline constexpr std::array<QStringView, 5> LIST_DROP_ORDER = {u"created", u"res", u"match", u"age", u"size"};
inline constexpr int LIST_NAME_MIN = 180;      // the least width left for the name
inline constexpr int LIST_ACTIONS_W = 118;     // the least width of the action column
inline constexpr int LIST_CARD_CHROME = 34;    // results area width less this is the list's width
// Beside a fixed column's heading: a space and the sort arrow, plus 4 pixels.
inline constexpr QStringView LIST_SORT_ARROW = u"\u25B2";

// The action column: LIST_ACTIONS_W, or a check box labelled "Mark" plus 40
// when that is wider.
int list_actions_width(int mark_check_box_width);

// The columns shown, in display order, at `available` pixels. `width_of`
// gives a fixed column's width (its least width or heading, whichever is
// wider; the measured badge width). The need is the sum of the live columns'
// widths, 10 per live column, 20, the action column and LIST_NAME_MIN;
// columns give way in LIST_DROP_ORDER until it fits or none is left to drop.
// "folder" is left out whenever full paths are shown.
std::vector<QStringView> list_live_columns(int available, bool show_paths, int actions_width,
                                           const std::function<int(QStringView key)>& width_of);

// ---- List sorting -------------------------------------------------------------------

// What the list sorts a file by.
struct ListRowFacts {
    QString name;
    QString folder;
    long long size = 0;
    long long width = 0;    // 0 when unknown
    long long height = 0;
    double mtime = 0.0;
    std::optional<double> created;
    std::optional<double> match_pct;   // nothing counts as 100
};

// The sortable columns, one sort key each.
inline constexpr std::array<QStringView, 7> LIST_SORT_KEYS = {u"name", u"size", u"res",   u"age",
                                                               u"created", u"match", u"folder"};
// Columns whose missing values go behind all others in either direction.
inline constexpr std::array<QStringView, 1> LIST_SORT_MISSING = {u"created"};

// The rows' indexes in list order for a column and direction; the sort is
// stable, and an unknown column keeps the given order.
std::vector<std::size_t> list_order(std::span<const ListRowFacts> rows, QStringView column, bool descending);

// ---- The name order -------------------------------------------------------------------

// The one name collator: numeric ("a2" before "a10") and case-insensitive,
// in the user's language (English where the system names none). One per
// thread, since a collator may not be shared between threads.
const QCollator& name_collator();
// Below zero when `a` sorts before `b`; an empty name sorts first.
int compare_names(const QString& a, const QString& b);
// A key that compares as compare_names does, for sorting many names.
QCollatorSortKey name_sort_key(const QString& name);

// ---- Facts of tiles ---------------------------------------------------------------------

// By importance; a thumbnail size shows the first VIEW_RUNGS of them.
inline constexpr std::array<QStringView, 7> FACT_LADDER = {u"size", u"dims", u"age",    u"folder",
                                                           u"dpi",  u"mp",   u"quality"};
inline constexpr std::array<std::pair<QStringView, int>, 4> VIEW_RUNGS = {{
    {u"S", 0},
    {u"M", 5},
    {u"L", 7},
    {u"XL", 7},
}};
inline constexpr std::array<QStringView, 4> LIST_FACTS = {u"size", u"dims", u"age", u"folder"};
// Drawn over a tile's picture; when they do not fit, "quality" and then
// "dpi" go, never the last one left.
inline constexpr std::array<QStringView, 3> TILE_OVERLAY_FACTS = {u"age", u"quality", u"dpi"};
inline constexpr std::array<QStringView, 2> TILE_OVERLAY_DROP = {u"quality", u"dpi"};

// The facts a tile shows at a thumbnail size (none for an unknown size).
std::span<const QStringView> facts_for_size(QStringView label);

// ---- Preview properties ------------------------------------------------------------------

inline constexpr int DETAIL_HOVER = 0;
inline constexpr int DETAIL_PANEL = 1;
inline constexpr int DETAIL_FULL = 2;

struct PropGroup {
    const char* heading_key;
    std::span<const char* const> properties;
};
// Levels DETAIL_HOVER and DETAIL_PANEL, and DETAIL_FULL; properties that fit
// no group are shown last under no heading.
extern const std::array<PropGroup, 3> PROP_GROUPS;
extern const std::array<PropGroup, 3> PROP_GROUPS_FULL;
std::span<const PropGroup> prop_groups(int detail);

// ---- Wordings ------------------------------------------------------------------------------

// The key of the word for an EXIF orientation value; null for 5, 7 and
// values outside 1..8.
const char* orient_word_key(int orientation);

// The named ratios, tried in this order, each also the other way up.
struct AspectName {
    int w;
    int h;
};
inline constexpr std::array<AspectName, 9> ASPECT_NAMES = {
    {{1, 1}, {5, 4}, {4, 3}, {3, 2}, {16, 10}, {16, 9}, {2, 1}, {21, 9}, {65, 24}}};
inline constexpr double ASPECT_TOL = 0.01;   // of the named ratio
// "3:2", "2:3", or the ratio with two decimals in the language's number
// format ("1.20:1", "1:1.20"); empty when a side is not above 0.
QString aspect_text(long long width, long long height);

// The age wording for two days or more: the text key and the number it is
// filled with.
struct AgeRung {
    const char* key;
    long long n;
};
AgeRung age_rung(long long days);
// The text of age_rung in the current language.
QString age_text(long long days);

// ---- Preview pictures and the set card header ------------------------------------------------

inline constexpr int FIT_PREVIEW_EDGE = 900;   // each side of the compare window
inline constexpr int PEEK_MAX_EDGE = 6000;     // the one-to-one view and the slideshow
inline constexpr int HDR_CLUSTER_GAP = 4;      // between the set card header's controls

}  // namespace plx_ui
