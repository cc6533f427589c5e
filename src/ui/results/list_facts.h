#pragma once
// What the list view and the tiles need to know of files before any widget
// is made: the facts a card shows at a thumbnail step, the list's sort over
// file records, and which list columns give way at a row width. Pure; GUI
// thread only where the name order reads the current locale.

#include "core/models.h"
#include "ui/services/card_tables.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace plx_ui {

// The facts of a card: the list facts in list mode, else the first
// VIEW_RUNGS keys of FACT_LADDER for the thumbnail step, clamped to 0..3.
std::span<const QStringView> _card_facts(int step, bool list_mode);

// One file of a list as the sort sees it: its name and folder, size,
// dimensions, times and similarity (nothing counts as 100).
ListRowFacts list_row_facts(const plx_models::PhotoInfo& info, std::optional<double> sim);

// A row to sort: the record and its similarity percent, if any.
struct ListSortRow {
    const plx_models::PhotoInfo* info = nullptr;
    std::optional<double> sim;
};
// The rows' indexes in the order of `column` (see LIST_SORT_KEYS), stable;
// for "created" the rows without a creation time come last in both
// directions. An unknown column keeps the given order.
std::vector<std::size_t> list_sort_order(std::span<const ListSortRow> rows, QStringView column, bool descending);

// The columns hidden at a row width `avail`: "folder" whenever full paths are
// shown; with no width known (0) nothing else; otherwise LIST_DROP_ORDER's
// columns one after another while the row's need exceeds `avail`. `width_of`
// gives each fixed column's width.
std::vector<QStringView> list_dropped_columns(int avail, bool show_paths, int actions_width,
                                              const std::function<int(QStringView key)>& width_of);

}  // namespace plx_ui
