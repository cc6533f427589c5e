// The ignored-pairs filter: takes apart the members of result sets that the
// user declared not duplicates.

#include "core/probes.h"
#include "engine/grouping/ignored_pairs.h"

#include <QStringView>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace plx_grouping {

namespace {

using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;

// The comparison key of a member's path. Most paths are their own key, and
// those cost no allocation.
QString key_of(const QString& path) { return plx_const::is_own_path_key(path) ? path : plx_const::normpath_key(path); }

// The last component of a path: what follows its last "/", backslash or
// drive colon. Both sides of a comparison cut the same way, so a cut inside
// a Linux name is harmless.
QStringView last_component(QStringView path) {
    qsizetype i = path.size();
    while (i > 0 && path[i - 1] != u'/' && path[i - 1] != u'\\' && path[i - 1] != u':') --i;
    return path.sliced(i);
}

// A set of names that may answer "maybe" for a name it does not hold, and
// never "no" for one it holds: two bits per name in a table of about 64 bits
// per name, small enough to stay in the processor's cache, so the test of a
// member that is in no pair costs a few instructions and no memory miss.
class NameFilter {
public:
    explicit NameFilter(std::size_t names) {
        std::size_t bits = 1u << 12;
        while (bits < names * 64 && bits < (std::size_t(1) << 24)) bits <<= 1;
        words_.assign(bits / 64, 0);
        mask_ = bits - 1;
    }
    void add(QStringView name) {
        const std::uint64_t h = hash(name);
        set(h);
        set(h >> 32);
    }
    bool may_contain(QStringView name) const {
        const std::uint64_t h = hash(name);
        return test(h) && test(h >> 32);
    }

private:
    // Four UTF-16 units a step.
    static std::uint64_t hash(QStringView s) {
        const char16_t* p = s.utf16();
        std::size_t n = std::size_t(s.size());
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
        for (; n >= 4; n -= 4, p += 4) {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            h = (h ^ v) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, p, n * sizeof(char16_t));
        h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 29);
    }
    void set(std::uint64_t h) { words_[(h & mask_) >> 6] |= std::uint64_t(1) << (h & 63); }
    bool test(std::uint64_t h) const { return words_[(h & mask_) >> 6] >> (h & 63) & 1; }

    std::vector<std::uint64_t> words_;
    std::uint64_t mask_ = 0;
};

// The stored pairs by normalised path: an id per path that is in some pair,
// and each id's partners. Making a member's key costs more than the rest of
// the filter, so a member is first tested by the last component of its
// path, which normalising leaves as it is (unless it is empty, "." or
// ".."); only the few that may match get a key.
class PartnerMap {
public:
    explicit PartnerMap(std::span<const IgnoredPair> pairs)
        : folds_case_(plx_const::normpath_key(QStringLiteral("/A")).endsWith(u'a')), names_(pairs.size() * 2) {
        ids_.reserve(qsizetype(pairs.size()) * 2);
        for (const auto& [a, b] : pairs) {
            const int ia = id_for(key_of(a)), ib = id_for(key_of(b));
            partners_[std::size_t(ia)].push_back(ib);
            if (ia != ib) partners_[std::size_t(ib)].push_back(ia);
        }
    }
    // False when the path is surely in no pair.
    bool may_be_paired(const QString& path) const {
        const QStringView name = last_component(path);
        if (name.isEmpty() || name == u"." || name == u"..") return true;
        return folds_case_ ? names_.may_contain(name.toString().toLower()) : names_.may_contain(name);
    }
    // −1 when the key is in no pair.
    int find(const QString& key) const { return ids_.value(key, -1); }
    const std::vector<int>& partners(int id) const { return partners_[std::size_t(id)]; }

private:
    int id_for(const QString& key) {
        if (const auto it = ids_.constFind(key); it != ids_.cend()) return *it;
        const int id = int(partners_.size());
        ids_.insert(key, id);
        partners_.emplace_back();
        const QStringView name = last_component(key);
        if (folds_case_) names_.add(name.toString().toLower());
        else names_.add(name);
        return id;
    }

    bool folds_case_;
    NameFilter names_;
    QHash<QString, int> ids_;
    std::vector<std::vector<int>> partners_;
};

// Which two positions of a set are kept apart: every such (i, j) in both
// orders, sorted; empty when no two members form a pair.
using Apart = std::vector<std::pair<int, int>>;

bool is_apart(const Apart& apart, int i, int j) {
    return std::binary_search(apart.begin(), apart.end(), std::pair{i, j});
}

Apart kept_apart(const PhotoSet& set, const PartnerMap& map) {
    // (id, position) of the members that are in some pair.
    std::vector<std::pair<int, int>> found;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const QString& path = set[i]->path;
        if (!map.may_be_paired(path)) continue;
        if (const int id = map.find(key_of(path)); id >= 0) found.emplace_back(id, int(i));
    }
    if (found.size() < 2) return {};
    std::sort(found.begin(), found.end());
    // Where two members share a path, the later position stands for it.
    const auto position_of = [&](int id) {
        const auto it = std::upper_bound(found.begin(), found.end(), std::pair{id, INT_MAX});
        return it == found.begin() || std::prev(it)->first != id ? -1 : std::prev(it)->second;
    };
    Apart apart;
    for (const auto& [id, i] : found) {
        for (const int partner : map.partners(id)) {
            const int j = position_of(partner);
            if (j < 0 || j == i) continue;
            apart.emplace_back(i, j);
            apart.emplace_back(j, i);
        }
    }
    std::sort(apart.begin(), apart.end());
    apart.erase(std::unique(apart.begin(), apart.end()), apart.end());
    return apart;
}

// Appends the connected parts of two or more members of the graph that
// joins every two members not kept apart, in order of their lowest member;
// a related group's parts keep its label and title.
void append_parts(const PhotoSet& set, const Apart& apart, ScanResult& out) {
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
            const int u = part[k];
            keep.clear();
            for (const int v : left) {
                if (is_apart(apart, u, v)) keep.push_back(v);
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
    // The sets taken apart, by position, each with the parts that replace it.
    std::vector<std::pair<std::size_t, ScanResult>> changed;
    bool grows = false;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (plx_models::is_circumstance_group(sets[i])) continue;
        const Apart apart = kept_apart(sets[i], map);
        if (apart.empty()) continue;
        ScanResult parts;
        append_parts(sets[i], apart, parts);
        grows = grows || parts.size() > 1;
        changed.emplace_back(i, std::move(parts));
    }
    if (changed.empty()) return sets;
    if (!grows) {
        // In place: each changed set gives way to its one part, or to nothing.
        std::size_t to = 0, next = 0;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (next < changed.size() && changed[next].first == i) {
                ScanResult& parts = changed[next++].second;
                if (!parts.empty()) sets[to++] = std::move(parts.front());
            } else {
                if (to != i) sets[to] = std::move(sets[i]);
                ++to;
            }
        }
        sets.erase(sets.begin() + std::ptrdiff_t(to), sets.end());
        return sets;
    }
    ScanResult out;
    out.reserve(sets.size() + changed.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (next < changed.size() && changed[next].first == i) {
            for (PhotoSet& part : changed[next++].second) out.push_back(std::move(part));
        } else {
            out.push_back(std::move(sets[i]));
        }
    }
    return out;
}

ScanResult _filter_ignored_groups(ScanResult sets) {
    const std::vector<IgnoredPair> pairs = _ignore_pairs_load();
    if (pairs.empty()) return sets;
    return filter_ignored_groups_with(std::move(sets), pairs);
}

}  // namespace plx_grouping
