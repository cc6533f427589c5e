#pragma once
// What recording one removal added to the preference store (preference_db.h):
// the rule counts and, per compared term, the wins and losses. Kept with the
// removal so that its undo can take exactly this back. A plain value.

#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace plx_cache {

// The number of compared terms (TERMS of preference_db.h).
inline constexpr std::size_t LESSON_TERMS = 5;

struct Lesson {
    std::vector<std::pair<QString, std::int64_t>> rules;                   // rule → count added
    std::array<std::pair<std::int64_t, std::int64_t>, LESSON_TERMS> terms{};   // wins, losses added, in TERMS order
    bool empty() const {
        if (!rules.empty()) return false;
        for (const auto& [wins, losses] : terms)
            if (wins || losses) return false;
        return true;
    }
};

}  // namespace plx_cache
