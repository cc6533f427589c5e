// The ignored-pairs filter: takes apart the members of result sets that the
// user declared not duplicates.

#include "core/probes.h"
#include "engine/ignored_pairs.h"

#include <algorithm>

namespace plx_grouping {

namespace {

using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;

// The comparison key of a member's path. Most paths are their own key, and
// those cost no allocation.
QString key_of(const QString& path) { return plx_const::is_own_path_key(path) ? path : plx_const::normpath_key(path); }

// The stored pairs by normalised path: an id per path that is in some pair,
// and each id's partners.
class PartnerMap {
public:
    explicit PartnerMap(std::span<const IgnoredPair> pairs) {
        ids_.reserve(qsizetype(pairs.size()) * 2);
        for (const auto& [a, b] : pairs) {
            const int ia = id_for(key_of(a)), ib = id_for(key_of(b));
            partners_[std::size_t(ia)].push_back(ib);
            if (ia != ib) partners_[std::size_t(ib)].push_back(ia);
        }
    }
    // −1 when the path is in no pair.
    int find(const QString& key) const { return ids_.value(key, -1); }
    const std::vector<int>& partners(int id) const { return partners_[std::size_t(id)]; }

private:
    int id_for(const QString& key) {
        if (const auto it = ids_.constFind(key); it != ids_.cend()) return *it;
        const int id = int(partners_.size());
        ids_.insert(key, id);
        partners_.emplace_back();
        return id;
    }
    QHash<QString, int> ids_;
    std::vector<std::vector<int>> partners_;
};

// The positions of one set that are kept apart from each position; empty
// when no two members form a pair.
std::vector<std::vector<int>> kept_apart(const PhotoSet& set, const PartnerMap& map) {
    const std::size_t n = set.size();
    // (id, position) of the members that are in some pair.
    std::vector<std::pair<int, int>> found;
    for (std::size_t i = 0; i < n; ++i)
        if (const int id = map.find(key_of(set[i]->path)); id >= 0) found.emplace_back(id, int(i));
    if (found.size() < 2) return {};
    // Where two members share a path, the later position stands for it.
    std::vector<std::pair<int, int>> by_id = found;
    std::stable_sort(by_id.begin(), by_id.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const auto position_of = [&](int id) {
        auto it = std::upper_bound(by_id.begin(), by_id.end(), id, [](int v, const auto& e) { return v < e.first; });
        return it == by_id.begin() || std::prev(it)->first != id ? -1 : std::prev(it)->second;
    };
    std::vector<std::vector<int>> apart;
    for (const auto& [id, i] : found) {
        for (const int partner : map.partners(id)) {
            const int j = position_of(partner);
            if (j < 0 || j == i) continue;
            if (apart.empty()) apart.resize(n);
            apart[std::size_t(i)].push_back(j);
            apart[std::size_t(j)].push_back(i);
        }
    }
    for (auto& list : apart) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return apart;
}

// Appends the connected parts of two or more members of the graph that
// joins every two members not kept apart, in order of their lowest member.
void append_parts(const PhotoSet& set, const std::vector<std::vector<int>>& apart, ScanResult& out) {
    const int n = int(set.size());
    std::vector<int> left(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) left[std::size_t(i)] = i;
    std::vector<int> part, keep;
    while (!left.empty()) {
        part.assign(1, left.front());
        left.erase(left.begin());
        // Each member pulled in pulls every remaining member it is not kept
        // apart from; most are pulled by the first, so this stays near linear.
        for (std::size_t k = 0; k < part.size() && !left.empty(); ++k) {
            const std::vector<int>& no = apart[std::size_t(part[k])];
            keep.clear();
            for (const int v : left) {
                if (std::binary_search(no.begin(), no.end(), v)) keep.push_back(v);
                else part.push_back(v);
            }
            left.swap(keep);
        }
        if (part.size() < 2) continue;
        std::sort(part.begin(), part.end());
        PhotoList members;
        members.reserve(part.size());
        for (const int i : part) members.push_back(set[std::size_t(i)]);
        out.push_back(set.with_members(std::move(members)));
    }
}

}  // namespace

ScanResult filter_ignored_groups_with(ScanResult sets, std::span<const IgnoredPair> pairs) {
    if (pairs.empty()) return sets;
    const PartnerMap map(pairs);
    ScanResult out;
    out.reserve(sets.size());
    for (PhotoSet& set : sets) {
        if (plx_models::is_circumstance_group(set)) {
            out.push_back(std::move(set));
            continue;
        }
        const std::vector<std::vector<int>> apart = kept_apart(set, map);
        if (apart.empty()) out.push_back(std::move(set));
        else append_parts(set, apart, out);
    }
    return out;
}

ScanResult _filter_ignored_groups(ScanResult sets) {
    const std::vector<IgnoredPair> pairs = _ignore_pairs_load();
    if (pairs.empty()) return sets;
    return filter_ignored_groups_with(std::move(sets), pairs);
}

}  // namespace plx_grouping
