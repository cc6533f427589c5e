/*
 * Answers lookups over small fixed tables by linear search: a kind's place and colour, a label's
 * membership of a set, the text key for an ending or action word, and the step of a scan phase. A
 * row's position in the kind table serves as its rank, and both the colour lookup and the sorting
 * of kinds go through it. Matching is exact and case-sensitive.
 */
#include "ui/services/detect_kinds.h"

#include <algorithm>

namespace plx_ui {

// Moving a row changes its rank and so the order of kinds with equal counts. The size 17 must
// agree with the declaration in the header.
const std::array<DetectKind, 17> DETECT_KIND_ORDER = {{
    {u"exact", u"#34D399", "rel_exact"},
    {u"resized", u"#FBBF24", "rel_resized"},
    {u"compressed", u"#FB923C", "rel_compressed"},
    {u"similar", u"#A78BFA", "similar"},
    {u"raw+jpeg", u"#38BDF8", "rawjpeg_pairs"},
    {u"filename", u"#F472B6", "filename_copies"},
    {u"burst", u"#60A5FA", "burst_shots"},
    {u"same-moment", u"#818CF8", "kind_same_moment"},
    {u"animation", u"#FCA5A5", "kind_animation"},
    {u"cover-art", u"#FDBA74", "kind_cover_art"},
    {u"faces", u"#F87171", "kind_faces"},
    {u"gps", u"#4ADE80", "kind_gps"},
    {u"exif-date", u"#C084FC", "kind_exifdate"},
    {u"video", u"#F0ABFC", "videos"},
    {u"audio", u"#2DD4BF", "audio"},
    {u"document", u"#94A3B8", "documents"},
    {u"unverified", u"#78716C", "kind_unverified"},
}};

std::optional<int> detect_kind_rank(QStringView kind) {
    for (std::size_t i = 0; i < DETECT_KIND_ORDER.size(); ++i)
        if (DETECT_KIND_ORDER[i].kind == kind) return int(i);
    return std::nullopt;
}

QStringView detect_kind_color(QStringView kind) {
    const std::optional<int> rank = detect_kind_rank(kind);
    // Rank 0 is a real hit: the test is for presence, so "exact" keeps its own colour.
    return rank ? DETECT_KIND_ORDER[std::size_t(*rank)].color : UNKNOWN_KIND_COLOR;
}

std::vector<QString> order_detect_kinds(const std::vector<std::pair<QString, int>>& set_counts) {
    std::vector<std::size_t> order(set_counts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const int outside = int(DETECT_KIND_ORDER.size());
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Example: burst 2, exact 2, other 2 and gps 5 give gps, exact (rank 0), burst (6), other
        // (17, one past the last rank).
        if (set_counts[a].second != set_counts[b].second) return set_counts[a].second > set_counts[b].second;
        return detect_kind_rank(set_counts[a].first).value_or(outside) <
               detect_kind_rank(set_counts[b].first).value_or(outside);
    });
    std::vector<QString> kinds;
    kinds.reserve(order.size());
    for (std::size_t i : order) kinds.push_back(set_counts[i].first);
    return kinds;
}

namespace {

template <std::size_t N>
bool holds(const std::array<QStringView, N>& labels, QStringView label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

bool is_unsure_tab_label(QStringView label) { return holds(UNSURE_TAB_LABELS, label); }
bool is_copy_label(QStringView label) { return holds(COPY_LABELS, label); }
bool is_no_autodelete_label(QStringView label) { return holds(NO_AUTODELETE_LABELS, label); }
bool is_time_grouped_label(QStringView label) { return holds(TIME_GROUPED_LABELS, label); }

std::optional<int> auto_mark_reach(int set_size, int keeper_index) {
    // A keeper at index 120 gives nothing, one at 119 still counts. A set of 300 then gives 120,
    // and a negative size gives 0.
    if (keeper_index >= GROUP_CARD_LIMIT) return std::nullopt;
    return std::clamp(set_size, 0, GROUP_CARD_LIMIT);
}

QString view_unit_key(const QString& key, QStringView ending) {
    QString variant = key;
    variant.append(ending);
    // "no_match_filters" with "_files" is listed and returned joined; a key without a listed
    // variant comes back unchanged.
    for (const char* unit : VIEW_UNIT_KEYS)
        if (variant == QLatin1String(unit)) return variant;
    return key;
}

std::optional<int> scan_step_of(QStringView phase) {
    for (const auto& [name, step] : SCAN_STEP_OF)
        if (name == phase) return step;
    return std::nullopt;
}

const char* log_action_key(QStringView action) {
    for (const auto& [word, key] : LOG_ACTION_KEYS)
        if (word == action) return key;
    return nullptr;
}

}  // namespace plx_ui
