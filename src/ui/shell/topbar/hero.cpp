// The hero for a list of sets and for whichever view is showing.

#include "ui/shell/main_window.h"

#include "i18n/i18n.h"
#include "ui/kit/labels.h"
#include "ui/review/render.h"
#include "ui/shell/scan_bridge.h"

namespace plx_ui {

// On the duplicates view a list of sets rendered there counts as what the
// list on show holds (the tab, chips and filters applied), not every set,
// also when that is none; before its render, or elsewhere, every set.
void MainWindow::_set_result_hero(const plx_models::SetListPtr& groups, const QString& extra,
                                  const std::optional<QString>& sub) {
    std::int64_t n = groups ? std::int64_t(groups->size()) : 0;
    if (!results._review_view && results._cur_view_idx == 0 && render_ && render_->_shows_list_of(groups))
        n = std::int64_t(render_->_sorted_all->size());
    const QString big = plx_i18n::tr_n("hero_n_sets", n, {{"n", plx_i18n::group_num(n)}});
    scan_bridge().live_display()._set_hero(big, sub.value_or(plx_i18n::tr("hero_sets_sub")) + extra);
}

void MainWindow::_restate_dup_hero() {
    if (!results.current_groups || results.current_groups->empty()) return;
    if (results._review_view || results._cur_view_idx != 0) return;
    _set_result_hero(results.current_groups);
}

void MainWindow::_restate_hero_for_view(const plx_models::SetListPtr& groups) {
    const std::int64_t n = groups ? std::int64_t(groups->size()) : 0;
    const QString big = plx_i18n::tr_n("hero_n_groups", n, {{"n", plx_i18n::group_num(n)}});
    if (results._cur_view_idx != 0) {
        std::int64_t members = 0;
        if (groups)
            for (const auto& set : *groups)
                if (set) members += std::int64_t(set->size());
        scan_bridge().live_display()._set_hero(
            big, plx_i18n::tr_n("hero_n_photos_grouped", members, {{"n", plx_i18n::group_num(members)}}));
        return;
    }
    if (results._review_view) {
        const QString sub = top.hero_label ? top.hero_label->text() : QString();
        scan_bridge().live_display()._set_hero(big, sub);
        return;
    }
    _set_result_hero(groups);
}

}  // namespace plx_ui
