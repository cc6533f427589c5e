/*
 * Turns file records into plain facts, then leaves the ordering and the column widths to the
 * shared card tables, so both are settled without a widget.
 */
#include "ui/results/list_facts.h"

#include "core/path_text.h"

#include <algorithm>

namespace plx_ui {

std::span<const QStringView> _card_facts(int step, bool list_mode) {
    if (list_mode) return LIST_FACTS;
    // A step outside the table is pulled to its nearest end: -1 reads the first size, 9 the last.
    const int clamped = std::clamp(step, 0, int(THUMB_SIZES.size()) - 1);
    return facts_for_size(THUMB_SIZES[std::size_t(clamped)].label);
}

ListRowFacts list_row_facts(const plx_models::PhotoInfo& info, std::optional<double> sim) {
    ListRowFacts row;
    row.name = plx_const::base_name(info.path);
    row.folder = plx_const::folder_part(info.path);
    row.size = info.size;
    row.width = std::max<long long>(0, info.width);
    row.height = std::max<long long>(0, info.height);
    row.mtime = info.mtime;
    // A stored time of 0 counts as no creation time, which puts the file among those listed last
    // for "created".
    if (info.created.has_value() && *info.created != 0.0) row.created = *info.created;
    row.match_pct = sim;
    return row;
}

std::vector<std::size_t> list_sort_order(std::span<const ListSortRow> rows, QStringView column, bool descending) {
    std::vector<ListRowFacts> facts;
    facts.reserve(rows.size());
    // A row without a record still gets an empty entry: the answer holds indexes into `rows`, and
    // skipping one would shift those after it.
    for (const ListSortRow& row : rows)
        facts.push_back(row.info ? list_row_facts(*row.info, row.sim) : ListRowFacts{});
    return list_order(facts, column, descending);
}

std::vector<QStringView> list_dropped_columns(int avail, bool show_paths, int actions_width,
                                              const std::function<int(QStringView key)>& width_of) {
    std::vector<QStringView> dropped;
    if (show_paths) dropped.push_back(u"folder");
    if (avail <= 0) return dropped;
    const std::vector<QStringView> live = list_live_columns(avail, show_paths, actions_width, width_of);
    for (QStringView key : LIST_DROP_ORDER)
        if (std::find(live.begin(), live.end(), key) == live.end()) dropped.push_back(key);
    return dropped;
}

}  // namespace plx_ui
