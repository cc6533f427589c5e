#pragma once
// Disjoint sets over row indexes, with path halving, for the passes that join
// matching rows into groups.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plx_const {

class UnionFind {
public:
    explicit UnionFind(std::size_t n) : parent_(n) {
        for (std::size_t i = 0; i < n; ++i) parent_[i] = std::uint32_t(i);
    }
    std::uint32_t find(std::uint32_t x) {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];   // path halving
            x = parent_[x];
        }
        return x;
    }
    // The first one's root goes under the second one's.
    void unite(std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = find(a), rb = find(b);
        if (ra != rb) parent_[ra] = rb;
    }
    // `root` (a root) goes under `under`.
    void hang(std::uint32_t root, std::uint32_t under) { parent_[root] = under; }

    // The sets of two or more rows, each in row order, listed in the order of
    // their lowest row. Most rows match nothing, so singletons are left out.
    std::vector<std::vector<std::uint32_t>> components() {
        const auto n = std::uint32_t(parent_.size());
        std::vector<std::uint32_t> root(n), size_of(n, 0);
        for (std::uint32_t x = 0; x < n; ++x) ++size_of[root[x] = find(x)];
        std::vector<std::vector<std::uint32_t>> out;
        std::vector<std::uint32_t> component_of(n, UINT32_MAX);
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t r = root[x];
            if (size_of[r] < 2) continue;
            if (component_of[r] == UINT32_MAX) {
                component_of[r] = std::uint32_t(out.size());
                out.emplace_back().reserve(size_of[r]);
            }
            out[component_of[r]].push_back(x);
        }
        return out;
    }

private:
    std::vector<std::uint32_t> parent_;
};

}  // namespace plx_const
