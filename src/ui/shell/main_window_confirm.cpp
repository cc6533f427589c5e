// What the removal confirmation reads of the window: the removal settings,
// the scan's records and folders, the recent destinations, the shown sets by
// path, and the two placement switches it writes back at once.

#include "ui/shell/main_window.h"

#include "core/probes.h"
#include "ui/removal/removal_runner.h"
#include "ui/review/render.h"

namespace plx_ui {

std::optional<long long> MainWindow::_confirm_over() const { return opts._confirm_over; }
std::optional<bool> MainWindow::_secure_delete() const { return opts._secure_delete; }
std::optional<bool> MainWindow::_backup_zip() const { return settings_attrs_._backup_zip; }

// No records (a saved scan without them, say) is no knowledge of what stays,
// not a folder left empty.
const plx_models::PhotoList* MainWindow::scanned_infos() const {
    const auto& infos = results.scanned_infos;
    return infos && !infos->empty() ? infos.get() : nullptr;
}

std::optional<QStringList> MainWindow::folders() const { return lists.folders; }
std::optional<QStringList> MainWindow::recent_dests() const { return lists.recent_dests; }

std::optional<std::vector<QStringList>> MainWindow::_free_set_groups(const QStringList& keys) const {
    std::vector<QStringList> out;
    for (const auto& group : results._free_set_groups(keys)) out.emplace_back(group.second.begin(), group.second.end());
    return out;
}

// The sets as their cards number them: their place in the render order,
// which sorting and the tabs make differ from their place in the model. A set
// the render order leaves out (a filter hides it) has no card and no number.
std::optional<QHash<QString, int>> MainWindow::_group_index_by_path() const {
    if (!render_ || render_->_sorted_all->empty()) return results._group_index_by_path();
    QHash<QString, int> index;
    int i = 0;
    for (const plx_models::SetPtr& set : *render_->_sorted_all) {
        if (set)
            for (const auto& p : set->members)
                if (p && !p->path.isEmpty()) index.insert(plx_const::normpath_key(p->path), i);
        ++i;
    }
    return index;
}

std::optional<QSet<QString>> MainWindow::_linkable(const QStringList& keys) {
    return _linkable_by_scan(keys, *results.current_groups, [this](const QString& path) { return results._md5_of(path); });
}

std::optional<bool> MainWindow::_keep_tree() const { return opts._keep_tree; }
std::optional<bool> MainWindow::_clash_skip() const { return opts._clash_skip; }

bool MainWindow::set_keep_tree(bool on) {
    opts._keep_tree = on;
    return true;
}

bool MainWindow::set_clash_skip(bool on) {
    opts._clash_skip = on;
    return true;
}

}  // namespace plx_ui
