#include "ui/results/set_order.h"

#include "core/probes.h"
#include "ui/results/set_classification.h"
#include "ui/services/card_tables.h"

#include <QCollatorSortKey>
#include <QFileInfo>

#include <algorithm>
#include <tuple>
#include <vector>

namespace plx_ui {

using plx_models::PhotoSet;

namespace {

QString lower_ext(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (dot <= slash) return {};
    return path.mid(dot).toLower();
}

bool any_member(const PhotoSet& set, const auto& test) {
    return std::any_of(set.begin(), set.end(), [&](const plx_models::PhotoPtr& p) { return p && test(*p); });
}

std::int64_t wasted_bytes(const PhotoSet& set) {
    std::int64_t total = 0, largest = 0;
    for (const auto& p : set) {
        total += p->size;
        largest = std::max(largest, p->size);
    }
    return total - largest;
}

double newest_mtime(const PhotoSet& set) {
    double newest = 0.0;
    bool any = false;
    for (const auto& p : set) {
        newest = any ? std::max(newest, p->mtime) : p->mtime;
        any = true;
    }
    return newest;
}

}  // namespace

SetListPtr chip_filtered(const SetListPtr& groups, const ChipFilter& chips) {
    const bool ai = chips.ai_paths && !chips.ai_paths->isEmpty();
    if (!chips.kind && !chips.ext && !ai) return groups;
    std::vector<plx_models::SetPtr> kept;
    for (const plx_models::SetPtr& set : *groups) {
        if (chips.kind && _detection_kind(*set) != *chips.kind) continue;
        if (chips.ext && !any_member(*set, [&](const plx_models::PhotoInfo& p) { return lower_ext(p.path) == *chips.ext; }))
            continue;
        if (ai && !any_member(*set, [&](const plx_models::PhotoInfo& p) { return chips.ai_paths->contains(p.path); }))
            continue;
        kept.push_back(set);
    }
    if (kept.size() == groups->size()) return groups;
    return make_set_list(std::move(kept));
}

QString BaseOrderMemo::key_of(const SetListPtr& list, const PhotoSet* set) {
    if (list.get() != list_) {
        keys_.clear();
        list_ = list.get();
        hold_ = list;
    }
    auto it = keys_.find(set);
    if (it != keys_.end()) return *it;
    QString smallest;
    bool any = false;
    for (const auto& p : *set) {
        if (!p) continue;
        QString key = plx_const::normpath_key(p->path);
        if (!any || key < smallest) smallest = std::move(key);
        any = true;
    }
    return *keys_.insert(set, smallest);
}

SetListPtr order_sets(const SetListPtr& sets, const SetListPtr& source, int order, BaseOrderMemo& memo,
                      const PositionOf& position) {
    std::vector<plx_models::SetPtr> out(sets->begin(), sets->end());
    {
        std::vector<std::pair<QString, plx_models::SetPtr>> keyed;
        keyed.reserve(out.size());
        for (const auto& set : out) keyed.emplace_back(memo.key_of(source, set.get()), set);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = std::move(keyed[i].second);
    }
    // Each order computes its key once per set, then sorts stably on it.
    auto by_key = [&out](auto key_fn, auto less) {
        using Key = decltype(key_fn(*out.front()));
        std::vector<std::pair<Key, plx_models::SetPtr>> keyed;
        keyed.reserve(out.size());
        for (const auto& set : out) keyed.emplace_back(key_fn(*set), set);
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
        for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = std::move(keyed[i].second);
    };
    if (!out.empty()) switch (order) {
        case SORT_COPIES:
            by_key([](const PhotoSet& s) { return s.size(); }, std::greater<>());
            break;
        case SORT_NEWEST:
            by_key(newest_mtime, std::greater<>());
            break;
        case SORT_FOLDER:
            by_key(
                [](const PhotoSet& s) {
                    return name_sort_key(s.empty() ? QString() : QFileInfo(s[0]->path).path());
                },
                [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
            break;
        case SORT_LOCATION:
            by_key(
                [&position](const PhotoSet& s) {
                    if (position)
                        for (const auto& p : s)
                            if (const auto at = position(*p)) return std::tuple<int, double, double>(0, at->first, at->second);
                    return std::tuple<int, double, double>(1, 0.0, 0.0);
                },
                std::less<>());
            break;
        default:
            by_key(wasted_bytes, std::greater<>());
            break;
        }
    return make_set_list(std::move(out));
}

}  // namespace plx_ui
