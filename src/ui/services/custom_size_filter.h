#pragma once
// The custom size filter: a bound the user types in the side panel ("at
// least 5 MB", "between 5 and 20 MB"), kept in the settings as a dictionary
// {"op", "a", "b", "u"} ("filter_custom", and lists of them in
// "filter_recent"). The amounts are the numbers as typed, texts, though older
// files may hold numbers; both are kept exactly as they came, so a filter read
// from the settings writes back the same. Nothing here fails: an invalid
// filter has no bounds and an empty label.

#include "core/json.h"

#include <QString>

#include <optional>
#include <utility>

namespace plx_ui {

struct CustomSizeFilter {
    QString op;                       // "ge" at least a, "le" at most a, "bt" between a and b
    plx_json::Value a;                // as stored: a number, or a text that reads as one
    std::optional<plx_json::Value> b; // as a; absent in filters that never had one
    QString u;                        // "KB", "MB" or "GB" (CUSTOM_UNITS)

    // The filter of a settings value; nullopt unless it is an object with
    // texts under op and u and some value under a (anything less is no valid
    // filter). Keys beyond the four are not kept.
    static std::optional<CustomSizeFilter> from_settings(const plx_json::Value& value);
    // The settings form: op, a, b (when present) and u, in that order.
    plx_json::Object to_settings() const;

    bool operator==(const CustomSizeFilter&) const = default;
};

// The (low, high) bounds in bytes, high being infinity for "ge"; nullopt when
// the unit or operator is unknown, or an amount needed is missing, does not
// read as a number, or times its unit is not above 0 and finite. "bt" takes
// its amounts in either order.
std::optional<std::pair<double, double>> custom_size_bounds(const CustomSizeFilter& filter);
std::optional<std::pair<double, double>> custom_size_bounds(const plx_json::Value& value);

// "≥ 5 MB", "≤ 2 GB", "5 – 20 MB" (smaller amount first), each amount cut to
// a whole number; empty for an invalid filter.
QString custom_size_label(const CustomSizeFilter& filter);
QString custom_size_label(const plx_json::Value& value);

}  // namespace plx_ui
